#include "app/process.h"

#include <csignal>
#include <mutex>
// After a C library header, which tells whether this is glibc.
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tq::app {

void initProcess(Heaps heaps) {
    static std::once_flag once;
    std::call_once(once, [heaps] {
        // A peer that closes early must not kill the process while a transfer writes to it:
        // transfers run with CURLOPT_NOSIGNAL, which leaves SIGPIPE to the program. Set before
        // any thread exists, so that none starts with the default disposition in effect.
        std::signal(SIGPIPE, SIG_IGN);
#if defined(__GLIBC__)
        // A page may be hundreds of megabytes, up to the size limit. With glibc's default,
        // freeing such a buffer raises the mmap threshold, after which the next big buffers of a
        // worker come from its thread arena, whose top is never handed back: every huge page
        // would leave up to 32 MiB resident per arena for the rest of the run. A fixed threshold
        // keeps every large buffer in its own mapping, returned to the system when it is freed.
        mallopt(M_MMAP_THRESHOLD, 1 << 20);
        // Only before the first thread starts does this decide every thread's arena.
        if (heaps == Heaps::Shared)
            mallopt(M_ARENA_MAX, 1);
#else
        (void)heaps;
#endif
    });
}

}  // namespace tq::app
