#pragma once
// Another copy of the program: a child process that holds a flock on a file until released.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tq::test {

class OtherCopyHolding {
public:
    // `how` is LOCK_SH or LOCK_EX. The child only makes system calls, so it may be forked from
    // a process that runs threads.
    OtherCopyHolding(const std::string& path, int how) {
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) {
            std::abort();
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            int fd = ::open(path.c_str(), O_RDONLY);
            char ok = (fd >= 0 && ::flock(fd, how | LOCK_NB) == 0) ? '1' : '0';
            (void)!::write(ready[1], &ok, 1);
            char ignored;
            (void)!::read(release[0], &ignored, 1);  // returns when the parent closes its end
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char ok = '0';
        (void)!::read(ready[0], &ok, 1);
        ::close(ready[0]);
        locked_ = ok == '1';
    }
    OtherCopyHolding(const OtherCopyHolding&) = delete;
    OtherCopyHolding& operator=(const OtherCopyHolding&) = delete;
    ~OtherCopyHolding() { release(); }
    bool locked() const { return locked_; }
    void release() {
        if (pid_ > 0) {
            ::close(release_);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool locked_ = false;
};

}  // namespace tq::test
