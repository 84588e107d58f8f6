#pragma once
// Runs tessmoorquarvel-check as a child process and collects what it says.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace tq::cli::test {

struct ChildRun {
    int status = -1;  // the exit status; -1 when the child did not exit on its own in time
    std::string out;
    std::string err;
};

struct ChildSetup {
    std::string input;             // written to its standard input, then closed
    std::vector<std::string> env;  // NAME=value pairs added to the test's environment
    // Called with the child's pid and what it has printed so far, whenever it prints; may send
    // it a signal.
    std::function<void(pid_t, const std::string& out)> watch;
};

inline ChildRun runChild(const std::string& exe, const std::vector<std::string>& args,
                         const ChildSetup& setup = {}) {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);

    std::vector<std::string> argvText{exe};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argvText)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The local server is reached directly, whatever proxy the caller's environment names.
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        const std::string_view name = entry.substr(0, entry.find('='));
        if (name.find("proxy") == std::string_view::npos &&
            name.find("PROXY") == std::string_view::npos)
            envText.emplace_back(entry);
    }
    envText.insert(envText.end(), setup.env.begin(), setup.env.end());
    std::vector<char*> envp;
    for (std::string& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    ChildRun run;
    if (spawned != 0) {
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        run.err = "cannot start " + exe;
        return run;
    }
    // Small inputs only: the pipe's buffer takes them whole.
    if (!setup.input.empty() &&
        ::write(in[1], setup.input.data(), setup.input.size()) != ssize_t(setup.input.size()))
        run.err = "input not written";
    ::close(in[1]);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        if (::poll(fds, 2, 200) < 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[65536];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, std::size_t(got));
                if (i == 0 && setup.watch)
                    setup.watch(pid, run.out);
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd& f : fds) {
        if (f.fd >= 0)
            ::close(f.fd);
    }
    if (open > 0)
        ::kill(pid, SIGKILL);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    run.status = open == 0 && WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return run;
}

}  // namespace tq::cli::test
