// run_cost_bench: what k410-init costs as a program, against simulated K410s paced at
// 38400 baud, on the system clock: each run is the real program in a child process, so
// its start, its port's open with the look for other users, and its waits all count.
//
// First one unit on a quiet machine and then on a crowded one (idle processes holding
// many descriptors, as a desktop session with a browser and an IDE does): wall time
// against the floor, CPU time, context switches and (under strace, in runs of their own
// that are not timed) system calls. Goals: the crowded run within 1.01 times its floor
// and within 10 % of the quiet run's CPU; a run under 20 ms of CPU.
//
// Then --batch with 1, 8, 32, 64 and 128 units, each on its own paced simulator: the
// batch's wall time against one unit's, and its CPU per unit. Goals: 64 units within
// 1.02 times one unit's time, 128 within 1.05, and the CPU per unit at 128 no higher
// than at 8.

#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/wire_floor.h"
#include "sim/k410_simulator.h"

// Measures a command-line program from outside and prints tables with verdicts. main drives two
// parts that can be chosen separately: RunSeries repeats OneRun, first without and then with a
// Crowd alive, and RunBatch does the multi-unit runs. In both, a Scratch comes first because it
// sets the environment the child inherits; Units then starts simulators in its ports folder, Run
// spawns and times the tool, and Units::Floor is read last, while the simulators still exist. A
// failed run comes back as an empty optional and ends main with 1, whereas a missed goal is only
// printed and leaves the exit code at 0.
extern char** environ;

namespace {

// Units registers its simulators from this number up, and OneUnitWords and the batch file name the
// same ports, so all three must keep using this constant.
constexpr int kFirstPort = 7;
// Sets the simulators' pace and also the rate the floor is worked out at; if the two differed, the
// wall-to-floor ratios would mean nothing.
constexpr std::uint32_t kBaud = 38400;
constexpr double kCrowdWallTarget = 1.01; // the crowded run against its floor
constexpr double kCrowdCpuTarget = 1.10;  // the crowded run's CPU against the quiet run's
// A strict limit: a median of exactly 20.0 ms is not met, while the ratio goals here accept
// equality.
constexpr double kRunCpuTargetMs = 20.0;
constexpr double kBatch64Target = 1.02;
constexpr double kBatch128Target = 1.05;

using molvex::bench::FloorMs;
using molvex::bench::ReplyBytes;

// Seconds and microseconds to milliseconds: 1 s and 250000 us give 1000 + 250 = 1250.
double Ms(const timeval& t)
{
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
}

// Takes the first number of /proc/loadavg, the one-minute average. If the file can't be read the
// result stays 0, so the load column is information and never stops a run.
double LoadAverage()
{
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

// A scratch folder for the ports and the station's files, removed at the end.
class Scratch {
public:
    Scratch()
    {
        // mkdtemp overwrites the six X's in place, which is why it is given path_'s own buffer. On
        // failure path_ is emptied, and that is what Made() reports.
        path_ = (std::filesystem::temp_directory_path() / "run-cost-bench-XXXXXX").string();
        if (mkdtemp(path_.data()) == nullptr) {
            path_.clear();
            return;
        }
        // Set in this process, because Run hands its environ to the child. The last argument, 1,
        // overwrites earlier values, so each new Scratch redirects the runs that follow; two alive
        // at once would both run against the later one.
        setenv("MOLVEX_PORTS", Ports().c_str(), 1);
        setenv("XDG_DATA_HOME", (path_ + "/data").c_str(), 1);
        setenv("XDG_STATE_HOME", (path_ + "/state").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (path_ + "/config").c_str(), 1);
        std::filesystem::create_directories(Ports());
    }
    ~Scratch()
    {
        // An empty path_ means no folder was made, so there is nothing to remove.
        if (!path_.empty()) {
            // The error_code overload reports a failed removal without throwing, which a
            // destructor must not do.
            std::error_code ec;
            std::filesystem::remove_all(path_, ec);
        }
    }
    // Not copyable: the destructor of a copy would delete the folder while the other object still
    // used it.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    bool Made() const { return !path_.empty(); }
    std::string Ports() const { return path_ + "/ports"; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Idle processes holding descriptors: each child opens /dev/null until it holds
// `fdsEach` descriptors (its standard three included) and waits to be killed.
class Crowd {
public:
    // Returns once the children have reported that their descriptors are open, so a measurement
    // started afterwards doesn't overlap with the crowd's own start. If a fork fails the crowd
    // stays smaller than asked, and Size() gives the real number.
    Crowd(int processes, int fdsEach)
    {
        int ready[2];
        if (pipe(ready) != 0) {
            return;
        }
        for (int i = 0; i < processes; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                close(ready[0]);
                // Starts at 4 because four descriptors are already held: the three standard ones
                // and the pipe's write end. With fdsEach = 10 the loop opens six more, 4 + 6 = 10.
                for (int fd = 4; fd < fdsEach; ++fd) {
                    open("/dev/null", O_RDONLY);
                }
                const char byte = 1;
                [[maybe_unused]] const ssize_t n = write(ready[1], &byte, 1); // the pipe's end is the tenth
                // The child must never leave this loop, or it would go on as a second copy of the
                // benchmark. pause() returns after a handled signal, hence the loop around it.
                for (;;) {
                    pause();
                }
            }
            if (pid < 0) {
                break;
            }
            pids_.push_back(pid);
        }
        // The parent gives up its own write end before reading; otherwise read() could never
        // report end of file if the children died, and the wait below would hang.
        close(ready[1]);
        // Each child writes one byte, so bytes received are children ready. One read may collect
        // the bytes of many children, up to 256 here.
        for (std::size_t got = 0; got < pids_.size();) {
            char buffer[256];
            const ssize_t n = read(ready[0], buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        close(ready[0]);
    }
    ~Crowd()
    {
        // Two passes: all children are signalled first, so they can die side by side while the
        // second pass reaps them. Without the waitpid calls they would remain as zombies for the
        // rest of the benchmark.
        for (const pid_t pid : pids_) {
            kill(pid, SIGKILL);
        }
        for (const pid_t pid : pids_) {
            waitpid(pid, nullptr, 0);
        }
    }
    Crowd(const Crowd&) = delete;
    Crowd& operator=(const Crowd&) = delete;

    std::size_t Size() const { return pids_.size(); }

private:
    std::vector<pid_t> pids_;
};

// What one child process cost, filled in by Run from wait4's figures.
struct ChildCost {
    // The exit code, or 128 plus the signal number if a signal ended the child: SIGKILL, 9, gives
    // 137. Callers take 0 alone as success.
    int status = -1;
    double wallMs = 0;
    double cpuMs = 0; // user and system
    // Voluntary switches (the process waited) and involuntary ones (it was preempted) added
    // together.
    long contextSwitches = 0;
};

// Runs `words` with standard output and error to /dev/null and waits for it.
std::optional<ChildCost> Run(const std::vector<std::string>& words)
{
    std::vector<char*> argv;
    for (const std::string& w : words) {
        // posix_spawn wants char* entries but doesn't write to them. The pointers lead into
        // `words`, which therefore has to stay unchanged until the spawn is done.
        argv.push_back(const_cast<char*>(w.c_str()));
    }
    // The argument list has to end with a null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // The clock starts before the spawn and stops after the wait, so process creation, loading and
    // exit are all inside wallMs.
    const auto t0 = std::chrono::steady_clock::now();
    // posix_spawn does not search PATH, so words[0] must be a path to the program; a bare name is
    // looked for in the current directory.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return std::nullopt;
    }
    int status = 0;
    rusage usage{};
    // wait4 reaps this one child and returns its own usage. getrusage with RUSAGE_CHILDREN would
    // add up all children reaped so far, earlier runs included.
    if (wait4(pid, &status, 0, &usage) != pid) {
        return std::nullopt;
    }
    const auto t1 = std::chrono::steady_clock::now();
    ChildCost cost;
    cost.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    cost.wallMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
    cost.cpuMs = Ms(usage.ru_utime) + Ms(usage.ru_stime);
    cost.contextSwitches = usage.ru_nvcsw + usage.ru_nivcsw;
    return cost;
}

// The system calls of one run, counted by strace when it is installed; -1 otherwise.
long CountSystemCalls(std::vector<std::string> words, const std::string& countFile)
{
    if (access("/usr/bin/strace", X_OK) != 0) {
        return -1;
    }
    // -f follows threads and child processes, and -c prints a summary table in place of each call.
    // -o is needed because Run sends standard error, strace's usual output, to /dev/null.
    words.insert(words.begin(), {"/usr/bin/strace", "-f", "-c", "-o", countFile});
    const std::optional<ChildCost> run = Run(words);
    std::ifstream in(countFile);
    long total = -1;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string first;
        fields >> first;
        std::vector<std::string> rest;
        for (std::string f; fields >> f;) {
            rest.push_back(f);
        }
        // The first column is already in `first`, so a row `100.00 0.001234 3 400 20 total` leaves
        // 0.001234, 3, 400, 20, total in `rest`, and rest[2] is the 400 calls.
        if (!rest.empty() && rest.back() == "total" && rest.size() >= 3) {
            total = std::strtol(rest[2].c_str(), nullptr, 10); // % time, seconds, usecs/call, calls
        }
    }
    // strace exits with the traced program's status, so a tool that failed under it also gives -1
    // and its partial count is dropped.
    return run && run->status == 0 ? total : -1;
}

// Paced simulators on COM7, COM8, ... in the scratch ports folder.
class Units {
public:
    // All or nothing: if one simulator can't start or register its port, the list is emptied,
    // Started() turns false and `error` is handed to the simulator calls for the reason.
    Units(int count, const Scratch& scratch, std::string* error)
    {
        // The options are kept as a member because Floor needs the same ones to work out the reply
        // bytes.
        options_.baud = kBaud;
        options_.paceAtLineRate = true;
        for (int i = 0; i < count; ++i) {
            sims_.push_back(std::make_unique<k410sim::Simulator>(options_));
            if (!sims_.back()->Start(error) || !sims_.back()->RegisterPort(scratch.Ports(), kFirstPort + i, error)) {
                sims_.clear();
                return;
            }
        }
    }
    ~Units()
    {
        for (const auto& sim : sims_) {
            sim->Stop();
        }
    }
    Units(const Units&) = delete;
    Units& operator=(const Units&) = delete;

    bool Started() const { return !sims_.empty(); }

    // Unit `i`'s floor, once its run has ended: the last texts were written just before
    // the port closed, so the unit is given the time to take them in first.
    double Floor(std::size_t i) const
    {
        const k410sim::Simulator& sim = *sims_[i];
        // Waits until the transcript has kept its size for 50 ms. If it grows from 900 to 920
        // during one sleep, another round follows; at 920 twice running the loop ends. An empty
        // transcript ends it at once, without a sleep.
        for (std::size_t seen = 0; seen != sim.Transcript().size();) {
            seen = sim.Transcript().size();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return FloorMs(sim.Transcript().size(), ReplyBytes(sim.ReceivedLines(), options_), kBaud);
    }

private:
    k410sim::SimOptions options_;
    std::vector<std::unique_ptr<k410sim::Simulator>> sims_;
};

// One unit's result: cost and floor from the timed run, systemCalls from the separate counted one,
// or -1 if nothing was counted.
struct RunFigures {
    ChildCost cost;
    double floorMs = 0;
    long systemCalls = -1;
};

std::vector<std::string> OneUnitWords(const std::string& tool, const std::string& serial)
{
    return {tool, "--port", std::to_string(kFirstPort), "--serial", serial, "--database", "none"};
}

// One factory run of `tool` on a fresh unit; with `countCalls` a second run on a second
// fresh unit under strace for its system calls.
std::optional<RunFigures> OneRun(const std::string& tool, bool countCalls, std::string* error)
{
    RunFigures figures;
    {
        const Scratch scratch;
        // Declared after scratch and so destroyed before it: the simulators are stopped before the
        // folder with their ports is removed.
        const Units unit(1, scratch, error);
        if (!scratch.Made() || !unit.Started()) {
            return std::nullopt;
        }
        const std::optional<ChildCost> cost = Run(OneUnitWords(tool, "BENCH-0001"));
        if (!cost || cost->status != 0) {
            *error = tool + ": the run did not succeed (status " + std::to_string(cost ? cost->status : -1) + ")";
            return std::nullopt;
        }
        figures.cost = *cost;
        // Must come after Run, since the floor is worked out from what the unit has received and
        // sent during it.
        figures.floorMs = unit.Floor(0);
    }
    if (countCalls) {
        const Scratch scratch;
        const Units unit(1, scratch, error);
        if (!unit.Started()) {
            return std::nullopt;
        }
        figures.systemCalls = CountSystemCalls(OneUnitWords(tool, "BENCH-0002"), scratch.File("strace.txt"));
    }
    return figures;
}

// Sorts its own copy, so the caller's order is kept. {3, 1, 2} gives 2 and {1, 2, 3, 10} gives
// 2.5. `values` must not be empty: for an even size mid - 1 is read, which would wrap at size 0.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

// The medians of one series. systemCalls is -1 if no count was obtained.
struct Summary {
    double wallRatio = 0;
    double cpuMs = 0;
    double contextSwitches = 0;
    double systemCalls = -1;
};

// Prints a row for each run as it finishes and then a median row. The first failed run abandons
// the series, so a Summary always rests on all `runs` runs.
std::optional<Summary> RunSeries(const char* label, const std::string& tool, int runs, std::string* error)
{
    std::vector<double> ratios;
    std::vector<double> cpu;
    std::vector<double> switches;
    std::vector<double> calls;
    for (int i = 1; i <= runs; ++i) {
        // Only the first run asks for the system call count, which costs a whole extra run;
        // `calls` therefore holds one value or none.
        const std::optional<RunFigures> f = OneRun(tool, i == 1, error);
        if (!f) {
            return std::nullopt;
        }
        // Each run is divided by its own floor and the median taken of the ratios, so a run whose
        // unit exchanged more bytes isn't counted as slower for that.
        ratios.push_back(f->cost.wallMs / f->floorMs);
        cpu.push_back(f->cost.cpuMs);
        switches.push_back(static_cast<double>(f->cost.contextSwitches));
        if (f->systemCalls >= 0) {
            calls.push_back(static_cast<double>(f->systemCalls));
        }
        // The string made by to_string lives until the end of the whole printf call, so its
        // c_str() may be passed here but must not be stored in a variable first.
        std::printf("%-7s %3d %9.1f %9.1f %9.4f %8.2f %8ld %9s  %5.1f\n", label, i, f->cost.wallMs, f->floorMs,
                    ratios.back(), f->cost.cpuMs, f->cost.contextSwitches,
                    f->systemCalls >= 0 ? std::to_string(f->systemCalls).c_str() : "-", LoadAverage());
    }
    Summary s;
    s.wallRatio = Median(ratios);
    s.cpuMs = Median(cpu);
    s.contextSwitches = Median(switches);
    s.systemCalls = calls.empty() ? -1 : Median(calls);
    std::printf("%-7s med %9s %9s %9.4f %8.2f %8.0f %9s\n", label, "", "", s.wallRatio, s.cpuMs, s.contextSwitches,
                s.systemCalls >= 0 ? std::to_string(static_cast<long>(s.systemCalls)).c_str() : "-");
    return s;
}

struct BatchFigures {
    double wallMs = 0;
    double cpuPerUnitMs = 0;
    double floorMs = 0; // the slowest unit's
};

// Times one --batch child serving `units` simulators at once. `units` must be at least 1, as it
// divides the CPU time.
std::optional<BatchFigures> RunBatch(const std::string& tool, int units, std::string* error)
{
    const Scratch scratch;
    const Units sims(units, scratch, error);
    if (!scratch.Made() || !sims.Started()) {
        return std::nullopt;
    }
    const std::string file = scratch.File("batch.txt");
    {
        std::ofstream out(file);
        for (int i = 0; i < units; ++i) {
            // One line for each unit, port then serial: i = 0 gives `COM7 BENCH-1000`, i = 5 gives
            // `COM12 BENCH-1005`.
            out << "COM" << kFirstPort + i << " BENCH-" << 1000 + i << '\n';
        }
    }
    const std::optional<ChildCost> cost = Run({tool, "--batch", file, "--database", "none"});
    if (!cost || cost->status != 0) {
        *error = tool + " --batch with " + std::to_string(units) + " units did not succeed (status " +
                 std::to_string(cost ? cost->status : -1) + ")";
        return std::nullopt;
    }
    BatchFigures figures;
    figures.wallMs = cost->wallMs;
    figures.cpuPerUnitMs = cost->cpuMs / units;
    for (int i = 0; i < units; ++i) {
        // The largest floor counts because the batch can't end before its slowest unit. Each call
        // may sleep 50 ms or more, but wallMs has been taken already, so this doesn't distort the
        // result.
        figures.floorMs = std::max(figures.floorMs, sims.Floor(static_cast<std::size_t>(i)));
    }
    return figures;
}

const char* Verdict(bool met)
{
    return met ? "met" : "NOT met";
}

// Hands `status` back so that main can print the text and return in one statement.
int Usage(FILE* to, int status)
{
    std::fprintf(to,
                 "usage: run_cost_bench [--runs N] [--crowd PROCESSES] [--fds-each N] [--units LIST]\n"
                 "                      [--only crowd|batch] [--tool PATH]\n"
                 "Runs k410-init (or PATH) against simulated K410s paced at %u baud: N runs (default 3)\n"
                 "on a quiet machine and with PROCESSES idle processes (default 2000) holding N\n"
                 "descriptors each (default 10); then --batch with each count of LIST units (default\n"
                 "1,8,32,64,128), each on its own simulator, N times each. Prints wall time against\n"
                 "the floor, CPU, context switches, system calls (strace) and the load average.\n",
                 static_cast<unsigned>(kBaud));
    return status;
}

// Reads a list such as `1,8,32`. An empty word between commas, trailing characters or a count
// outside 1 to 200 rejects the whole list.
std::optional<std::vector<int>> UnitCounts(const char* text)
{
    std::vector<int> counts;
    std::istringstream in(text);
    for (std::string word; std::getline(in, word, ',');) {
        char* end = nullptr;
        const long n = std::strtol(word.c_str(), &end, 10);
        if (word.empty() || *end != '\0' || n < 1 || n > 200) {
            return std::nullopt;
        }
        counts.push_back(static_cast<int>(n));
    }
    // 1 has to come first, not just be present: main fills the one-unit time when it meets that
    // count and divides by it from then on.
    if (counts.empty() || counts.front() != 1) {
        return std::nullopt; // every ratio is against one unit
    }
    return counts;
}

} // namespace

int main(int argc, char* argv[])
{
    int runs = 3;
    int crowd = 2000;
    int fdsEach = 10;
    std::vector<int> unitCounts{1, 8, 32, 64, 128};
    std::string only;
    std::string tool = K410_INIT_PATH;
    // The last character of each entry is what getopt_long returns for it. These are not short
    // options: the option string below is just `h`, so `-n` is refused. The all-null entry ends
    // the table.
    const std::array<option, 8> longOptions{{
        {"runs", required_argument, nullptr, 'n'},
        {"crowd", required_argument, nullptr, 'c'},
        {"fds-each", required_argument, nullptr, 'f'},
        {"units", required_argument, nullptr, 'u'},
        {"only", required_argument, nullptr, 'o'},
        {"tool", required_argument, nullptr, 't'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    }};
    // Accepts a whole decimal number from low to high. Text without digits leaves end == text,
    // `12x` leaves *end at x, and a number too large for long is clamped to its limit, which lies
    // outside the ranges used here.
    const auto number = [](const char* text, long low, long high) -> std::optional<int> {
        char* end = nullptr;
        const long n = std::strtol(text, &end, 10);
        if (end == text || *end != '\0' || n < low || n > high) {
            return std::nullopt;
        }
        return static_cast<int>(n);
    };
    for (int c; (c = getopt_long(argc, argv, "h", longOptions.data(), nullptr)) != -1;) {
        std::optional<int> n;
        switch (c) {
        case 'n':
            if (!(n = number(optarg, 1, 100))) {
                return Usage(stderr, 2);
            }
            runs = *n;
            break;
        case 'c':
            if (!(n = number(optarg, 0, 20000))) {
                return Usage(stderr, 2);
            }
            crowd = *n;
            break;
        case 'f':
            // At least 5, since a crowd process already holds four descriptors before it opens its
            // first /dev/null.
            if (!(n = number(optarg, 5, 1000))) {
                return Usage(stderr, 2);
            }
            fdsEach = *n;
            break;
        case 'u':
            if (const auto counts = UnitCounts(optarg)) {
                unitCounts = *counts;
            } else {
                return Usage(stderr, 2);
            }
            break;
        case 'o':
            only = optarg;
            if (only != "crowd" && only != "batch") {
                return Usage(stderr, 2);
            }
            break;
        case 't':
            tool = optarg;
            break;
        // `h` prints the help to standard output with status 0; an unknown option or a missing
        // argument arrives as `?` and gives 2.
        default:
            return Usage(c == 'h' ? stdout : stderr, c == 'h' ? 0 : 2);
        }
    }
    if (optind < argc) {
        return Usage(stderr, 2);
    }
    std::printf("k410-init (%s) against simulated K410s paced at %u baud; %d run(s) each\n", tool.c_str(),
                static_cast<unsigned>(kBaud), runs);
    std::string error;

    if (only != "batch") {
        std::printf("\none unit; floor = service pause + drain listen + wire time of every byte both ways\n");
        std::printf("%-7s %3s %9s %9s %9s %8s %8s %9s  %5s\n", "machine", "run", "wall ms", "floor ms", "wall/flr",
                    "CPU ms", "ctx sw", "syscalls", "load");
        const std::optional<Summary> quiet = RunSeries("quiet", tool, runs, &error);
        if (!quiet) {
            std::fprintf(stderr, "run_cost_bench: %s\n", error.c_str());
            return 1;
        }
        std::optional<Summary> crowded;
        if (crowd > 0) {
            // Built after the quiet series, so those figures are free of it, and alive until the
            // end of this block: the children are killed before the verdicts and the batch part.
            const Crowd idle(crowd, fdsEach);
            std::printf("crowded: %zu idle processes holding %d descriptors each\n", idle.Size(), fdsEach);
            crowded = RunSeries("crowded", tool, runs, &error);
            if (!crowded) {
                std::fprintf(stderr, "run_cost_bench: %s\n", error.c_str());
                return 1;
            }
        }
        std::printf("a run under %.0f ms of CPU: quiet median %.2f ms  %s\n", kRunCpuTargetMs, quiet->cpuMs,
                    Verdict(quiet->cpuMs < kRunCpuTargetMs));
        if (crowded) {
            std::printf("crowded wall within %.2f x floor: median %.4f  %s\n", kCrowdWallTarget, crowded->wallRatio,
                        Verdict(crowded->wallRatio <= kCrowdWallTarget));
            std::printf("crowded CPU within %.0f %% of quiet: %.2f ms against %.2f ms (%.3f x)  %s\n",
                        (kCrowdCpuTarget - 1.0) * 100.0, crowded->cpuMs, quiet->cpuMs, crowded->cpuMs / quiet->cpuMs,
                        Verdict(crowded->cpuMs <= kCrowdCpuTarget * quiet->cpuMs));
        }
    }

    if (only != "crowd") {
        std::printf("\n--batch, each unit on its own paced simulator (medians of %d)\n", runs);
        std::printf("%6s %10s %10s %9s %12s %9s  %5s\n", "units", "wall ms", "floor ms", "x 1 unit", "CPU/unit ms",
                    "wall/flr", "load");
        double oneUnitMs = 0;
        // -1 marks a count that wasn't measured. With `--units 1,8` the goals for 64 and 128 print
        // no verdict at all.
        double cpuAt8 = -1;
        double cpuAt128 = -1;
        double ratioAt64 = -1;
        double ratioAt128 = -1;
        for (const int units : unitCounts) {
            std::vector<double> walls;
            std::vector<double> cpus;
            std::vector<double> floors;
            double load = 0;
            for (int i = 0; i < runs; ++i) {
                const std::optional<BatchFigures> b = RunBatch(tool, units, &error);
                if (!b) {
                    std::fprintf(stderr, "run_cost_bench: %s\n", error.c_str());
                    return 1;
                }
                walls.push_back(b->wallMs);
                cpus.push_back(b->cpuPerUnitMs);
                floors.push_back(b->floorMs);
                // The highest load seen after a run, not a median, so that one disturbed run shows
                // in the row.
                load = std::max(load, LoadAverage());
            }
            const double wall = Median(walls);
            // Set before the division below, so the one-unit row shows a ratio of 1.0000 and later
            // rows compare with this median.
            if (units == 1) {
                oneUnitMs = wall;
            }
            const double ratio = wall / oneUnitMs;
            const double cpu = Median(cpus);
            std::printf("%6d %10.1f %10.1f %9.4f %12.2f %9.4f  %5.1f\n", units, wall, Median(floors), ratio, cpu,
                        wall / Median(floors), load);
            if (units == 8) {
                cpuAt8 = cpu;
            } else if (units == 64) {
                ratioAt64 = ratio;
            } else if (units == 128) {
                ratioAt128 = ratio;
                cpuAt128 = cpu;
            }
        }
        if (ratioAt64 >= 0) {
            std::printf("64 units within %.2f x one unit: %.4f  %s\n", kBatch64Target, ratioAt64,
                        Verdict(ratioAt64 <= kBatch64Target));
        }
        if (ratioAt128 >= 0) {
            std::printf("128 units within %.2f x one unit: %.4f  %s\n", kBatch128Target, ratioAt128,
                        Verdict(ratioAt128 <= kBatch128Target));
        }
        // Needs both counts in the list; a run with only one of them has nothing to compare.
        if (cpuAt8 >= 0 && cpuAt128 >= 0) {
            std::printf("CPU per unit at 128 no higher than at 8: %.2f ms against %.2f ms  %s\n", cpuAt128, cpuAt8,
                        Verdict(cpuAt128 <= cpuAt8));
        }
    }
    return 0;
}
