#pragma once
// What the whole process needs before it does anything else. Called first thing by the
// program's start-up, by any other front end of the checks, and by the tests and benchmarks
// that fetch, on the main thread before any other thread exists.

namespace tq::app {

// How the allocator spreads the heap over threads.
enum class Heaps {
    // glibc's default: an arena for each thread that meets another in the allocator, up to
    // eight per core. The window's.
    PerThread,
    // One arena for all threads: a terminal run over a long list stays small, its chains
    // spending their time waiting for the network rather than allocating.
    Shared,
};

// Ignores SIGPIPE, fixes the allocator's mmap threshold and sets how it spreads the heap. The
// first call decides; later calls do nothing. libcurl is not touched here: it is loaded and set
// up by the first transfer (src/net/curl.cpp).
void initProcess(Heaps heaps = Heaps::PerThread);

}  // namespace tq::app
