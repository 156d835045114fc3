/*
 * Runs the server binary as a child process through posix_spawn, with its stdout and stderr each
 * wired to a pipe that a background thread reads and splits into lines. The two reader threads
 * append under one mutex and notify one condition variable, and wait_for, wait and all_stderr read
 * the same line lists under that mutex. A test constructs the process, calls port to learn the
 * listening port from stderr, and ends it with stop or wait. If it is never waited on, the
 * destructor kills it with SIGKILL, reaps it and joins both readers.
 */
#pragma once

// A quillfen-server process started by its flags, for the tests and the
// load benchmark: its standard output and error are read line by line.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

// Passed to posix_spawn so the child inherits this process's environment.
extern char** environ;

#ifndef QUILLFEN_SERVER_BINARY
// posix_spawn does not search PATH, so this default name is resolved against the working
// directory.
#define QUILLFEN_SERVER_BINARY "quillfen-server"
#endif

namespace quillfen::server::testing {

using namespace std::chrono_literals;

// One quillfen-server process, its two output streams read line by line.
class ServerProcess {
public:
    explicit ServerProcess(std::vector<std::string> args,
                           const std::string& binary = QUILLFEN_SERVER_BINARY) {
        int out[2], err[2];
        // If either pipe fails there is no process and no reader, so closed_ never reaches 2 and
        // wait_for runs to its full limit.
        if (pipe(out) != 0 || pipe(err) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's stdout and stderr become the write ends, and the read ends are closed in the
        // child so that only the parent holds them.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        args.insert(args.begin(), binary);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // On failure pid_ is -1; the readers still start and see end of file at once, because the
        // parent closes its write ends next.
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The readers see end of file only when every write end is closed, so the parent's copies
        // must go or read would block forever.
        close(out[1]);
        close(err[1]);
        readers_.emplace_back([this, fd = out[0]] { read_lines(fd, out_); });
        readers_.emplace_back([this, fd = err[0]] { read_lines(fd, err_); });
    }

    ~ServerProcess() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        // Each join returns once its pipe reaches end of file, which follows the child's death and
        // reaping above.
        for (auto& t : readers_) t.join();
    }

    // The first line of a stream that matches, waiting up to `limit`.
    std::optional<std::smatch> wait_for(bool from_stderr, const std::regex& pattern,
                                        std::chrono::seconds limit = 20s) {
        std::unique_lock lock(mutex_);
        std::optional<std::smatch> found;
        // The predicate rescans every line kept so far, so a line that arrived before this call
        // still matches, and the wait ends early once both streams have closed.
        changed_.wait_for(lock, limit, [&] {
            for (const auto& line : from_stderr ? err_ : out_) {
                std::smatch m;
                if (std::regex_search(line, m, pattern)) {
                    found = m;
                    return true;
                }
            }
            return closed_ == 2;
        });
        return found;
    }

    pid_t pid() const { return pid_; }

    int port() {
        // The port is parsed from the server's stderr; 0 means the line did not appear within the
        // limit or both streams closed first.
        auto m = wait_for(true, std::regex(R"(^listening on http://127\.0\.0\.1:(\d+)$)"));
        return m ? std::stoi((*m)[1].str()) : 0;
    }

    // Sends a signal and gives the exit status, or -1.
    int stop(int signal = SIGTERM) {
        kill(pid_, signal);
        return wait();
    }
    int wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        // Set so that the destructor does not kill or reap a process that has already been reaped.
        exited_ = true;
        // Its last lines may still be on their way through the pipes.
        std::unique_lock lock(mutex_);
        // The wait ends after 10 seconds even if a stream stays open.
        changed_.wait_for(lock, 10s, [&] { return closed_ == 2; });
        // A normal exit gives its exit code, for example 0; a death by signal such as SIGKILL
        // gives -1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string all_stderr() {
        std::lock_guard lock(mutex_);
        std::string text;
        for (const auto& l : err_) text += l + "\n";
        return text;
    }

private:
    void read_lines(int fd, std::vector<std::string>& lines) {
        std::string partial;
        char buffer[4096];
        ssize_t n = 0;
        // read returns 0 at end of file and -1 on error, and either one ends the loop.
        while ((n = read(fd, buffer, sizeof buffer)) > 0) {
            partial.append(buffer, static_cast<std::size_t>(n));
            std::size_t nl = 0;
            // partial carries text after the last newline into the next read; a final fragment
            // with no newline at end of file is never added.
            while ((nl = partial.find('\n')) != std::string::npos) {
                std::lock_guard lock(mutex_);
                // Copies kept: wait_for's matches point into these strings.
                lines.push_back(partial.substr(0, nl));
                partial.erase(0, nl + 1);
                changed_.notify_all();
            }
        }
        close(fd);
        std::lock_guard lock(mutex_);
        // closed_ is incremented once per stream, so it reaches 2 only after both stdout and
        // stderr have ended.
        ++closed_;
        changed_.notify_all();
    }

    pid_t pid_ = -1;
    bool exited_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> out_, err_;
    int closed_ = 0;
    std::vector<std::thread> readers_;
};

}  // namespace quillfen::server::testing
