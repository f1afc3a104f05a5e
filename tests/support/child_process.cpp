/*
 * Starts a program with posix_spawn, its two outputs led into pipes, and gathers them until both
 * close or the time runs out. A StartedChild owns the process and the read ends from its
 * constructor until WaitSignalling closes the pipes, reaps the child and clears pid_. Wait, the
 * destructor and the two Run functions all end in that one method, and a pid_ of -1 marks that
 * there is no child left to act on.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <sstream>
#include <utility>

#include "tests/support/command_line.h"

extern char** environ;

namespace molvex::testing {
namespace {

// Index 0 is the read end and 1 the write end. An end set to -1 is closed or handed over, and the
// destructor leaves it alone.
struct Pipe {
    std::array<int, 2> fd{-1, -1};
    // Close-on-exec keeps these descriptors out of started programs; a stray write end there would
    // hold off the end of file that the reader waits for.
    bool Open() { return pipe2(fd.data(), O_CLOEXEC) == 0; }
    void Close(int i)
    {
        if (fd[static_cast<std::size_t>(i)] >= 0) {
            close(fd[static_cast<std::size_t>(i)]);
            fd[static_cast<std::size_t>(i)] = -1;
        }
    }
    ~Pipe()
    {
        Close(0);
        Close(1);
    }
};

} // namespace

// Every early return leaves pid_ at -1, so Started() is false and a later wait gives back a
// default ChildResult.
StartedChild::StartedChild(const std::string& program, const std::vector<std::string>& args)
{
    Pipe out;
    Pipe err;
    if (!out.Open() || !err.Open()) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);

    // The program's path is also its first argument, as main() expects.
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    CommandLine line(std::move(words));

    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, line.Words(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return;
    }
    pid_ = pid;
    out_ = out.fd[0];
    err_ = err.fd[0];
    // The read ends now belong to this object, so the Pipe destructors must not close them. They
    // do close the parent's write ends, without which the reads would never see end of file.
    out.fd[0] = -1;
    err.fd[0] = -1;
}

// With a time-out of 0 the deadline has passed at the first check, so a child not yet waited for
// is killed and reaped here.
StartedChild::~StartedChild()
{
    if (pid_ > 0) {
        Wait(0);
    }
}

void StartedChild::Signal(int signal) const
{
    // After a wait pid_ is -1, and kill() with -1 would signal every process the caller may reach.
    if (pid_ > 0) {
        kill(pid_, signal);
    }
}

ChildResult StartedChild::Wait(int timeoutMs)
{
    return WaitSignalling(0, 0, timeoutMs);
}

// Usable once per child: it clears pid_, so a second call returns a default result at once. A
// signal of 0 means none is to be sent.
ChildResult StartedChild::WaitSignalling(int signal, std::size_t afterLines, int timeoutMs)
{
    bool signalled = signal == 0;
    ChildResult result;
    if (pid_ <= 0) {
        return result;
    }
    // Both pipes are drained together so that neither can fill and stall the child.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::array<pollfd, 2> fds{{{out_, POLLIN, 0}, {err_, POLLIN, 0}}};
    std::array<std::string*, 2> sinks{&result.out, &result.err};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            kill(pid_, SIGKILL);
            break;
        }
        if (poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0) {
            continue;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // poll skips a negative descriptor and sets its revents to 0. A hang-up also sets
            // revents, and the read below then finds the end of file.
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
                // Line feeds are counted over all of standard output so far: with afterLines 2,
                // "a\nb" is not enough. The check runs when bytes arrive, so even 0 waits for the
                // first output on either pipe.
                if (!signalled &&
                    std::count(result.out.begin(), result.out.end(), '\n') >= static_cast<std::ptrdiff_t>(afterLines)) {
                    kill(pid_, signal);
                    signalled = true;
                }
            } else {
                fds[i].fd = -1;
            }
        }
    }
    close(out_);
    close(err_);
    out_ = err_ = -1;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    // A child ended by a signal, the SIGKILL above included, keeps the exit status of -1.
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    }
    return result;
}

ChildResult RunChild(const std::string& program, const std::vector<std::string>& args, int timeoutMs)
{
    StartedChild child(program, args);
    return child.Wait(timeoutMs);
}

ChildResult RunChildThenSignal(const std::string& program, const std::vector<std::string>& args, int signal,
                               std::size_t afterLines, int timeoutMs)
{
    StartedChild child(program, args);
    return child.WaitSignalling(signal, afterLines, timeoutMs);
}

// A final line feed adds no empty line, but empty lines inside count: "a\n\nb\n" gives "a", "" and
// "b".
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string LastLine(const std::string& text)
{
    std::string trimmed = text;
    // Just one line feed is taken off: "a\nb\n" gives "b", while "a\n\n" gives an empty last line.
    if (!trimmed.empty() && trimmed.back() == '\n') {
        trimmed.pop_back();
    }
    const std::size_t cut = trimmed.rfind('\n');
    return cut == std::string::npos ? trimmed : trimmed.substr(cut + 1);
}

} // namespace molvex::testing
