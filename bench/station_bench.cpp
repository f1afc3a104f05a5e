// station_bench: k410-init --station serving 8 slots while 100 simulated units arrive at
// random moments, both ways a unit arrives: its adapter plugged in (a simulator starts and
// its COMn appears) or a unit connected to an adapter that stays (the simulator's unit
// comes back as a new one). Each unit is taken away a random moment after its result
// shows, again either way. Prints the time from a unit's arrival to the first byte the
// station sends it and to its run's first byte (median and worst; goal under 1 s), the
// units per hour, whether any unit ran twice or never, whether any serial number was used
// twice or skipped, and that a port no slot names heard nothing.
//
//     station_bench [--seed N] [--units N] [--slots N]

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/k410_simulator.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kFirstNumber = 1000; // the counter's start
constexpr const char* kPattern = "SN-%06d";
constexpr double kGoalSeconds = 1.0;
// The moments are drawn from these: before a unit arrives, and before it is taken away
// once its result shows.
constexpr int kMostGapMs = 1500;
constexpr int kMostDwellMs = 1000;
// A run that has not begun in this long is counted as never run (the goal is a second),
// and one that has not ended in the next as without a result.
constexpr auto kStartLimit = 5s;
constexpr auto kRunLimit = 30s;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// What the station's standard output says of each slot's results, as lines come.
class BoardReader {
public:
    void Take(const std::string& line)
    {
        // "TIME Slot NAME PORT PASS SERIAL ..." or "... FAIL ..."
        std::istringstream in(line);
        std::string time, word, name, port, result;
        in >> time >> word >> name >> port >> result;
        std::lock_guard lock(mutex_);
        if (word == "done") {
            summary_ = line;
        }
        if (word != "Slot" || (result != "PASS" && result != "FAIL")) {
            return;
        }
        std::string serial;
        in >> serial;
        Result r{result == "PASS", result == "PASS" ? serial : line};
        results_[name].push_back(r);
        changed_.notify_all();
    }

    // Waits until slot `name` has more than `seen` results; the newest, or nothing in time.
    struct Result {
        bool pass;
        std::string serialOrLine;
    };
    std::optional<Result> WaitBeyond(const std::string& name, std::size_t seen, Clock::duration limit)
    {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, limit, [&] { return results_[name].size() > seen; })) {
            return std::nullopt;
        }
        return results_[name].back();
    }

    std::size_t Count(const std::string& name)
    {
        std::lock_guard lock(mutex_);
        return results_[name].size();
    }

    std::vector<Result> All()
    {
        std::lock_guard lock(mutex_);
        std::vector<Result> all;
        for (const auto& [name, list] : results_) {
            all.insert(all.end(), list.begin(), list.end());
        }
        return all;
    }

    std::string Summary()
    {
        std::lock_guard lock(mutex_);
        return summary_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::vector<Result>> results_;
    std::string summary_;
};

struct Arrival {
    std::string slot;
    int gapMs = 0;                   // since the unit before it left the slot
    bool plugged;                    // the adapter plugged in, else a unit connected to it
    std::optional<double> firstByte; // seconds from the arrival
    std::optional<double> runFirstByte;
    int runs = 0; // resets the unit received while it was there
    bool result = false;
};

int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) {
        ++n;
    }
    return n;
}

// One slot's fixture: its adapter (a simulator on COM`port`) and the units that come and go.
class Fixture {
public:
    Fixture(std::string name, int port, std::string ports, unsigned seed)
        : name_(std::move(name)), port_(port), ports_(std::move(ports)), random_(seed)
    {
    }

    // Serves units until `next` reaches `units`.
    void Serve(std::atomic<int>& next, int units, BoardReader& board, std::vector<Arrival>& arrivals,
               std::mutex& arrivalsLock)
    {
        std::uniform_int_distribution<int> gap(0, kMostGapMs);
        std::uniform_int_distribution<int> dwell(0, kMostDwellMs);
        std::bernoulli_distribution pull(0.5);
        for (int unit = next++; unit < units; unit = next++) {
            Arrival a;
            a.slot = name_;
            a.gapMs = gap(random_);
            std::this_thread::sleep_for(std::chrono::milliseconds(a.gapMs));
            a.plugged = !sim_;
            const std::size_t results = board.Count(name_);
            std::size_t from = 0;
            Clock::time_point at;
            if (a.plugged) {
                k410sim::SimOptions options;
                options.paceAtLineRate = true;
                sim_ = std::make_unique<k410sim::Simulator>(options);
                std::string error;
                if (!sim_->Start(&error)) {
                    std::fprintf(stderr, "station_bench: cannot start a simulator: %s\n", error.c_str());
                    std::exit(1);
                }
                at = Clock::now();
                if (!sim_->RegisterPort(ports_, port_, &error)) {
                    std::fprintf(stderr, "station_bench: cannot list COM%d: %s\n", port_, error.c_str());
                    std::exit(1);
                }
            } else {
                sim_->ClearTranscript();
                at = Clock::now();
                sim_->ConnectNewUnit();
                from = sim_->Transcript().size(); // past the simulator's own note
            }
            // The first byte, and the run's: it begins by turning the terminal off, a probe does not.
            while (Clock::now() - at < kStartLimit) {
                const std::string text = sim_->Transcript();
                if (!a.firstByte && text.size() > from) {
                    a.firstByte = Seconds(Clock::now() - at);
                }
                if (text.find("TERMINAL OFF", from) != std::string::npos) {
                    a.runFirstByte = Seconds(Clock::now() - at);
                    break;
                }
                std::this_thread::sleep_for(1ms);
            }
            const auto result = a.runFirstByte ? board.WaitBeyond(name_, results, kRunLimit) : std::nullopt;
            a.result = result && result->pass;
            std::this_thread::sleep_for(std::chrono::milliseconds(dwell(random_)));
            a.runs = Count(sim_->Transcript().substr(from), "*RST");
            if (pull(random_)) {
                sim_.reset(); // the adapter pulled: its COMn goes
            } else {
                sim_->Disconnect();
            }
            std::lock_guard lock(arrivalsLock);
            arrivals[static_cast<std::size_t>(unit)] = a;
        }
        // The last unit's result was read before it left: wait for no further one.
        std::this_thread::sleep_for(1500ms);
        extraResults_ = board.Count(name_);
    }

    std::size_t Results() const { return extraResults_; }

private:
    std::string name_;
    int port_;
    std::string ports_;
    std::mt19937 random_;
    std::unique_ptr<k410sim::Simulator> sim_;
    std::size_t extraResults_ = 0;
};

struct Figures {
    double median = 0;
    double worst = 0;
    std::size_t count = 0;
};

Figures Of(std::vector<double> values)
{
    Figures f;
    f.count = values.size();
    if (values.empty()) {
        return f;
    }
    std::sort(values.begin(), values.end());
    f.median = values[values.size() / 2];
    f.worst = values.back();
    return f;
}

std::string Text(const Figures& f)
{
    char text[96];
    std::snprintf(text, sizeof text, "median %.3f s, worst %.3f s", f.median, f.worst);
    return text;
}

std::string CounterSerial(int number)
{
    char text[32];
    std::snprintf(text, sizeof text, kPattern, number);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    unsigned seed = 41;
    int units = 100;
    int slots = 8;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (option == "--seed") {
            seed = static_cast<unsigned>(value);
        } else if (option == "--units" && value > 0) {
            units = value;
        } else if (option == "--slots" && value > 0 && value < 200) {
            slots = value;
        } else {
            std::fprintf(stderr, "usage: station_bench [--seed N] [--units N] [--slots N]\n");
            return 2;
        }
    }

    char pattern[] = "/tmp/station-bench-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) {
        std::perror("station_bench: mkdtemp");
        return 1;
    }
    const fs::path dir = made;
    const std::string ports = (dir / "ports").string();
    fs::create_directories(ports);
    fs::create_directories(dir / "config" / "molvex-settings-update");
    ::setenv("MOLVEX_PORTS", ports.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    {
        std::ofstream ini(dir / "config" / "molvex-settings-update" / "station.ini");
        ini << "[Slots]\n";
        for (int s = 1; s <= slots; ++s) {
            ini << s << "=COM" << s << "\n";
        }
        ini << "[Serials]\nSource=counter\nPattern=" << kPattern << "\nStart=" << kFirstNumber << "\n";
    }
    // A port no slot names, listed beside them all along.
    const int otherPort = slots + 1;
    k410sim::Simulator other;
    std::string error;
    if (!other.Start(&error) || !other.RegisterPort(ports, otherPort, &error)) {
        std::fprintf(stderr, "station_bench: cannot start the simulator on COM%d: %s\n", otherPort, error.c_str());
        return 1;
    }

    int out[2];
    if (::pipe(out) != 0) {
        std::perror("station_bench: pipe");
        return 1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string errors = (dir / "station.err").string();
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> words{K410_INIT_PATH, "--station", "--database", "none"};
    std::vector<char*> args;
    for (auto& w : words) {
        args.push_back(w.data());
    }
    args.push_back(nullptr);
    pid_t station = 0;
    if (posix_spawn(&station, args[0], &actions, nullptr, args.data(), environ) != 0) {
        std::perror("station_bench: posix_spawn");
        return 1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);

    BoardReader board;
    std::thread reader([&] {
        std::string pending;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) {
            pending.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
                board.Take(pending.substr(0, end));
                pending.erase(0, end + 1);
            }
        }
    });

    const Clock::time_point begin = Clock::now();
    std::vector<Arrival> arrivals(static_cast<std::size_t>(units));
    std::mutex arrivalsLock;
    std::atomic<int> next{0};
    std::vector<std::unique_ptr<Fixture>> fixtures;
    for (int s = 1; s <= slots; ++s) {
        fixtures.push_back(
            std::make_unique<Fixture>(std::to_string(s), s, ports, seed * 1000U + static_cast<unsigned>(s)));
    }
    {
        std::vector<std::jthread> threads;
        for (auto& f : fixtures) {
            threads.emplace_back(
                [&, fixture = f.get()] { fixture->Serve(next, units, board, arrivals, arrivalsLock); });
        }
    }
    const double elapsed = Seconds(Clock::now() - begin);
    ::kill(station, SIGINT);
    int status = 0;
    ::waitpid(station, &status, 0);
    reader.join();
    ::close(out[0]);

    // What the figures rest on.
    std::vector<double> first, run, runPlugged, runConnected;
    int plugged = 0, twice = 0, never = 0, failed = 0;
    for (const Arrival& a : arrivals) {
        plugged += a.plugged ? 1 : 0;
        if (a.firstByte) {
            first.push_back(*a.firstByte);
        }
        if (a.runFirstByte) {
            run.push_back(*a.runFirstByte);
            (a.plugged ? runPlugged : runConnected).push_back(*a.runFirstByte);
        }
        if (a.runs != 1 || !a.result) {
            std::fprintf(stderr, "station_bench: slot %s, %s %d ms after the unit before left: %d runs%s\n",
                         a.slot.c_str(), a.plugged ? "adapter plugged in" : "unit connected", a.gapMs, a.runs,
                         a.result ? "" : ", no result");
        }
        twice += a.runs > 1 ? 1 : 0;
        never += a.runs == 0 ? 1 : 0;
        failed += a.runs == 1 && !a.result ? 1 : 0;
    }
    std::size_t results = 0;
    for (const auto& f : fixtures) {
        results += f->Results();
    }
    std::multiset<std::string> used;
    for (const auto& r : board.All()) {
        if (r.pass) {
            used.insert(r.serialOrLine);
        } else {
            std::fprintf(stderr, "station_bench: %s\n", r.serialOrLine.c_str());
        }
    }
    // The station takes the counter's numbers in turn: as many as it passed units, from the start.
    const int passes = static_cast<int>(used.size());
    int doubled = 0, skipped = 0;
    std::set<std::string> expected;
    for (int n = kFirstNumber; n < kFirstNumber + passes; ++n) {
        expected.insert(CounterSerial(n));
        const std::size_t c = used.count(CounterSerial(n));
        doubled += c > 1 ? 1 : 0;
        skipped += c == 0 ? 1 : 0;
    }
    const auto outside =
        std::count_if(used.begin(), used.end(), [&](const std::string& s) { return !expected.contains(s); });
    const std::size_t otherBytes = other.Transcript().size();
    const Figures f = Of(first);
    const Figures r = Of(run);
    const bool exited = WIFEXITED(status);

    std::printf("station_bench: %d slots, %d units at random moments (seed %u): %d by an adapter plugged in, %d by a\n"
                "  unit connected to an adapter that stays; each taken away 0-%d ms after its result, either way\n",
                slots, units, seed, plugged, units - plugged, kMostDwellMs);
    std::printf("  arrival to the station's first byte (a probe or the run): %s\n", Text(f).c_str());
    std::printf("  arrival to the run's first byte: %s (goal under %.0f s: %s)\n", Text(r).c_str(), kGoalSeconds,
                r.count == static_cast<std::size_t>(units) && r.worst < kGoalSeconds ? "met" : "NOT met");
    std::printf("    adapter plugged in: %s; unit connected: %s\n", Text(Of(runPlugged)).c_str(),
                Text(Of(runConnected)).c_str());
    std::printf("  %zu results in %.1f s: %.0f units per hour (the board's last summary: %s)\n", results, elapsed,
                static_cast<double>(results) * 3600.0 / elapsed, board.Summary().c_str());
    std::printf("  runs: %d units ran once, %d twice or more, %d never; %d failed\n", units - twice - never, twice,
                never, failed);
    std::printf("  serial numbers of the %d passes, %s..%s: %d used twice, %d skipped, %ld others\n", passes,
                CounterSerial(kFirstNumber).c_str(), CounterSerial(kFirstNumber + passes - 1).c_str(), doubled, skipped,
                static_cast<long>(outside));
    std::printf("  COM%d, no slot's: %zu bytes received\n", otherPort, otherBytes);
    std::printf("  k410-init --station after Ctrl+C: %s %d\n", exited ? "exit status" : "killed by signal",
                exited ? WEXITSTATUS(status) : WTERMSIG(status));

    const bool sound = twice == 0 && never == 0 && failed == 0 && doubled == 0 && skipped == 0 && outside == 0 &&
                       results == static_cast<std::size_t>(units) && otherBytes == 0 && exited &&
                       WEXITSTATUS(status) == 0;
    std::error_code ec;
    if (sound) {
        fs::remove_all(dir, ec);
    } else {
        std::printf("  the station's files stay in %s\n", dir.c_str());
    }
    return sound ? 0 : 1;
}
