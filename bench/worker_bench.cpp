// worker_bench: the polling worker and k410-monitor against k410-sim, on the system clock.
//
// 1. Period 0, all four readings, the unit paced at 38400 baud: the cycle rate against
//    its floor. A cycle cannot beat the wire time of its four exchanges (10 bits a
//    byte), each a query up to its carriage return (the unit answers then, while the
//    line feed after it is still on its way) and a reply up to its carriage return (the
//    link reads the next query's reply past the line feed that follows), and then the
//    drain, which waits only for that last line feed: once it is in, one read finds the
//    line quiet. A worker that waited out the drain's 50 ms listen, or slept between
//    cycles, would fall far short of the floor. Also the
//    worker's CPU time per cycle (this process's CPU: the owner thread only sleeps
//    meanwhile; the unit is another process).
// 2. Period 1000 ms: k410-monitor's CPU time as a share of its wall time: it waits, it
//    does not spin.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/wire_floor.h"
#include "instrument/tec_instrument.h"

extern char** environ;

namespace {

constexpr int kPort = 7;
constexpr std::uint32_t kBaud = 38400;
using molvex::bench::kBitsPerByte;

// The goals each figure is judged against. The unit's and the worker's wake-ups cost a
// fraction of a millisecond an exchange beyond the wire, more on a loaded machine; a
// cycle 3 ms longer than the wire (a 1 ms sleep per exchange) misses the rate goal.
constexpr double kRateGoal = 0.85;       // cycle rate at least this share of the floor rate
constexpr double kWorkerCpuGoal = 0.05;  // worker CPU under this share of the wall time
constexpr double kMonitorCpuGoal = 0.05; // k410-monitor's CPU at 1 s periods, the same

double Ms(const timeval& t)
{
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
}

double SelfCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return Ms(u.ru_utime) + Ms(u.ru_stime);
}

// A child process with its standard output on a pipe.
struct Child {
    pid_t pid = -1;
    int out = -1;
};

Child Spawn(const std::vector<std::string>& args, bool keepOutput)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, keepOutput ? fds[1] : open("/dev/null", O_WRONLY | O_CLOEXEC), 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> words = args;
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    Child child;
    if (posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        child.pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    child.out = fds[0];
    return child;
}

// k410-sim prints its device path once it is serving.
bool WaitForFirstLine(int fd)
{
    char c = 0;
    while (read(fd, &c, 1) == 1) {
        if (c == '\n') {
            return true;
        }
    }
    return false;
}

void Stop(Child& child)
{
    if (child.pid > 0) {
        kill(child.pid, SIGTERM);
        waitpid(child.pid, nullptr, 0);
        child.pid = -1;
    }
    if (child.out >= 0) {
        close(child.out);
        child.out = -1;
    }
}

int CycleRate(double seconds)
{
    Child sim = Spawn({K410_SIM_PATH, "--com", std::to_string(kPort), "--pace"}, true);
    if (sim.pid < 0 || !WaitForFirstLine(sim.out)) {
        std::fprintf(stderr, "worker_bench: k410-sim did not start\n");
        Stop(sim);
        return 1;
    }
    molvex::CTecInstrument link;
    if (!link.Connect(kPort, kBaud)) {
        std::fprintf(stderr, "worker_bench: the simulated unit did not answer\n");
        Stop(sim);
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    const double cpuBefore = SelfCpuMs();
    link.StartWorker(0);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const auto last = link.GetLastCycle();
    const double cpuMs = SelfCpuMs() - cpuBefore;
    const double wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    link.StopWorker(5000);
    link.Disconnect();
    Stop(sim);

    // One cycle's bytes on the wire's critical path: each query and each reply (as long
    // as the last cycle's) up to its carriage return, then the last reply's line feed.
    double bytes = 1;
    for (std::size_t i = 0; i < molvex::kReadings.size(); ++i) {
        const std::string query = molvex::ReadingQuery(molvex::kReadings[i], -1);
        bytes += static_cast<double>(query.find('\r') + 1);
        bytes += static_cast<double>(molvex::FixedText(last.values[i], last.decimals[i]).size() + 1);
    }
    const double wireMs = bytes * kBitsPerByte * 1000.0 / kBaud;
    const double floorMs = wireMs;
    const auto cycles = static_cast<double>(last.cycle);
    std::printf("period 0, all four readings, unit paced at %u baud, %.1f s\n", kBaud, seconds);
    std::printf("  cycles                 %8.0f\n", cycles);
    std::printf("  cycle rate             %8.2f /s\n", cycles * 1000.0 / wallMs);
    std::printf("  floor rate             %8.2f /s  (%.0f bytes = %.2f ms on the wire)\n", 1000.0 / floorMs, bytes,
                wireMs);
    std::printf("  beyond the wire        %8.2f ms a cycle\n", cycles > 0 ? wallMs / cycles - wireMs : 0.0);
    const double rateShare = (cycles * 1000.0 / wallMs) * floorMs / 1000.0;
    std::printf("  rate / floor           %8.3f\n", rateShare);
    std::printf("  worker CPU per cycle   %8.3f ms  (%.2f %% of the wall time)\n", cycles > 0 ? cpuMs / cycles : 0.0,
                100.0 * cpuMs / wallMs);
    std::printf("  goal: rate at least %.0f %% of the floor rate  %s\n", 100.0 * kRateGoal,
                rateShare >= kRateGoal ? "met" : "NOT met");
    std::printf("  goal: worker CPU under %.0f %% of the wall time  %s\n", 100.0 * kWorkerCpuGoal,
                cpuMs < kWorkerCpuGoal * wallMs ? "met" : "NOT met");
    return 0;
}

int MonitorIdle(double seconds)
{
    Child sim = Spawn({K410_SIM_PATH, "--com", std::to_string(kPort)}, true);
    if (sim.pid < 0 || !WaitForFirstLine(sim.out)) {
        std::fprintf(stderr, "worker_bench: k410-sim did not start\n");
        Stop(sim);
        return 1;
    }
    const int lines = static_cast<int>(seconds);
    const auto start = std::chrono::steady_clock::now();
    Child monitor = Spawn({K410_MONITOR_PATH, "--port", std::to_string(kPort), "--period", "1000", "--count",
                           std::to_string(lines)},
                          false);
    int status = 0;
    rusage u{};
    wait4(monitor.pid, &status, 0, &u);
    close(monitor.out);
    const double wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    Stop(sim);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "worker_bench: k410-monitor failed\n");
        return 1;
    }
    const double cpuMs = Ms(u.ru_utime) + Ms(u.ru_stime);
    std::printf("k410-monitor, period 1000 ms, %d lines\n", lines);
    std::printf("  wall                   %8.0f ms\n", wallMs);
    std::printf("  CPU                    %8.1f ms  (%.2f %% of the wall time)\n", cpuMs, 100.0 * cpuMs / wallMs);
    std::printf("  peak memory (max RSS)  %8.1f MiB\n", static_cast<double>(u.ru_maxrss) / 1024.0);
    std::printf("  goal: CPU under %.0f %% of the wall time  %s\n", 100.0 * kMonitorCpuGoal,
                cpuMs < kMonitorCpuGoal * wallMs ? "met" : "NOT met");
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    double seconds = 5.0;
    if (argc == 3 && std::string(argv[1]) == "--seconds") {
        seconds = std::atof(argv[2]);
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: worker_bench [--seconds S]   (default 5)\n");
        return 2;
    }
    if (seconds < 1.0) {
        std::fprintf(stderr, "worker_bench: give at least 1 second\n");
        return 2;
    }
    // A private ports directory, so that no real COM7 is touched.
    char dir[] = "/tmp/worker-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        std::perror("worker_bench: mkdtemp");
        return 1;
    }
    setenv("MOLVEX_PORTS", dir, 1);
    const int rate = CycleRate(seconds);
    std::printf("\n");
    const int idle = MonitorIdle(seconds);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return rate != 0 ? rate : idle;
}
