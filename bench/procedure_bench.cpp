// procedure_bench: the whole factory procedure, in-process, against a simulated K410
// whose bytes take their real wire time at 38400 baud, on the system clock.
//
// The floor is what the run cannot beat: the procedure's own waits (the pause after
// the service command, and the pre-flight drain's listen for stray lines, which with
// none waiting ends only by its time-out) plus the wire time of every byte both ways
// (10 bits a byte). A few bytes go out while the tool is waiting anyway, so the floor
// is a little high rather than low. The figures
// against it: wall time within 2 % of the floor, and the tool's CPU time under 2 % of
// the wall time (it should wait for the line, not spin).
//
// Then the same run through a simulated FTDI adapter (replies reach the tool in 62-byte
// packets, a shorter rest only once the adapter's latency timer runs out), at the
// chip's default 16 ms, which a Windows station keeps until an administrator changes
// it, and at the 1 ms the tool asks for on Linux: what each costs over the floor.
//
// Then eight units at once, each on its own port, link and thread, against one unit
// alone: the batch should finish within 1.15 times the lone unit's wall time, at about
// the same CPU time per unit. Last, what the EE backup taken before every upload costs
// (written beside, flushed to disk, renamed): under 5 ms.

#include <getopt.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/quiet_seam.h"
#include "bench/wire_floor.h"
#include "app/procedure/run_setup.h"
#include "app/station/station_files.h"
#include "sim/ee_image.h"
#include "sim/k410_simulator.h"
#include "sim/unit.h"
#include "util/utc_time.h"

namespace {

constexpr int kPort = 7;
constexpr std::uint32_t kBaud = 38400;
constexpr double kWallTarget = 1.02;
constexpr double kCpuTarget = 0.02;
constexpr int kBatchUnits = 8;
constexpr double kBatchWallTarget = 1.15; // the batch's wall time against one unit's
constexpr double kBackupTargetMs = 5.0;

using molvex::bench::FloorMs;
using molvex::bench::kBitsPerByte;
using molvex::bench::kDrainListenMs;
using molvex::bench::kServicePauseMs;
using molvex::bench::QuietSeam;
using molvex::bench::ReplyBytes;

double CpuMs(int who)
{
    rusage u{};
    getrusage(who, &u);
    const auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

struct Figures {
    double wallMs = 0;
    double floorMs = 0;
    double toolCpuMs = 0;    // the thread that ran the procedure
    double processCpuMs = 0; // the simulator's thread included
    std::size_t sentBytes = 0;
    std::size_t receivedBytes = 0;
};

// Backups and log lines go to a scratch folder, not the user's.
class ScratchStation {
public:
    ScratchStation()
    {
        path_ = (std::filesystem::temp_directory_path() / "procedure-bench-station-XXXXXX").string();
        if (mkdtemp(path_.data()) != nullptr) {
            setenv("XDG_DATA_HOME", (path_ + "/data").c_str(), 1);
            setenv("XDG_STATE_HOME", (path_ + "/state").c_str(), 1);
        }
    }
    ~ScratchStation() { std::filesystem::remove_all(path_); }
    ScratchStation(const ScratchStation&) = delete;
    ScratchStation& operator=(const ScratchStation&) = delete;

private:
    std::string path_;
};

struct BatchFigures {
    double wallMs = 0;          // first start to last finish
    std::vector<Figures> units; // each unit's own run, on its own thread
};

// `count` units on ports 7, 8, ..., each run on its own thread with its own link;
// replies through a simulated USB adapter with this latency timer when it is not 0.
std::optional<BatchFigures> RunUnits(int count, std::string* error, int adapterLatencyMs = 0)
{
    std::string dir = (std::filesystem::temp_directory_path() / "procedure-bench-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) {
        *error = "cannot make a ports directory";
        return std::nullopt;
    }
    setenv("MOLVEX_PORTS", dir.c_str(), 1);
    const ScratchStation station;

    k410sim::SimOptions options;
    options.baud = kBaud;
    options.paceAtLineRate = true;
    options.adapterLatencyMs = adapterLatencyMs;
    std::vector<std::unique_ptr<k410sim::Simulator>> sims;
    for (int i = 0; i < count; ++i) {
        sims.push_back(std::make_unique<k410sim::Simulator>(options));
        if (!sims.back()->Start(error) || !sims.back()->RegisterPort(dir, kPort + i, error)) {
            sims.clear();
            std::filesystem::remove_all(dir);
            return std::nullopt;
        }
    }

    BatchFigures batch;
    batch.units.resize(static_cast<std::size_t>(count));
    std::vector<molvex::InitOutcome> outcomes(static_cast<std::size_t>(count), molvex::InitOutcome::PortNotOpened);
    std::vector<std::string> messages(static_cast<std::size_t>(count));
    const double processCpu0 = CpuMs(RUSAGE_SELF);
    const auto wall0 = std::chrono::steady_clock::now();
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < count; ++i) {
            threads.emplace_back([&, i] {
                const auto at = static_cast<std::size_t>(i);
                molvex::CTecInstrument link;
                QuietSeam seam;
                const double cpu0 = CpuMs(RUSAGE_THREAD);
                const auto t0 = std::chrono::steady_clock::now();
                outcomes[at] = molvex::RunProcedure({.link = link, .op = seam, .records = seam},
                                                    [i](molvex::FactoryProcedure& procedure) {
                                                        return procedure.Run(kPort + i, "BENCH-0001");
                                                    });
                const auto t1 = std::chrono::steady_clock::now();
                batch.units[at].toolCpuMs = CpuMs(RUSAGE_THREAD) - cpu0;
                batch.units[at].wallMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
                messages[at] = seam.message;
            });
        }
    }
    const auto wall1 = std::chrono::steady_clock::now();
    batch.wallMs = std::chrono::duration<double, std::milli>(wall1 - wall0).count();
    const double processCpu = CpuMs(RUSAGE_SELF) - processCpu0;

    // The last texts were written just before the port closed; let the units take them in.
    for (const auto& sim : sims) {
        for (std::size_t seen = 0; seen != sim->Transcript().size();) {
            seen = sim->Transcript().size();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        sim->Stop();
    }
    std::filesystem::remove_all(dir);
    for (std::size_t i = 0; i < sims.size(); ++i) {
        if (outcomes[i] != molvex::InitOutcome::Success) {
            *error = "unit " + std::to_string(i + 1) + ": the procedure did not succeed: " + messages[i];
            return std::nullopt;
        }
        Figures& f = batch.units[i];
        f.processCpuMs = processCpu / static_cast<double>(count);
        f.sentBytes = sims[i]->Transcript().size();
        f.receivedBytes = ReplyBytes(sims[i]->ReceivedLines(), options);
        f.floorMs = FloorMs(f.sentBytes, f.receivedBytes, kBaud);
    }
    return batch;
}

std::optional<Figures> RunOnce(std::string* error, int adapterLatencyMs = 0)
{
    const std::optional<BatchFigures> batch = RunUnits(1, error, adapterLatencyMs);
    if (!batch) {
        return std::nullopt;
    }
    return batch->units[0];
}

// What writing one backup costs: the file written, flushed to disk and renamed.
double BackupMs(int saves)
{
    const ScratchStation station;
    molvex::ee::Backup backup;
    const k410sim::EeImage ee = k410sim::DefaultEe();
    std::copy(ee.banks[0].begin(), ee.banks[0].end(), backup.bank0.begin());
    std::copy(ee.banks[1].begin(), ee.banks[1].end(), backup.bank1.begin());
    molvex::ee::TakeIdentityFromBanks(backup);
    backup.port = "COM7";
    std::vector<double> times;
    for (int i = 0; i < saves; ++i) {
        backup.time = molvex::util::UtcTimeText();
        std::string error;
        const auto t0 = std::chrono::steady_clock::now();
        const bool saved = molvex::SaveBackup(backup, &error).has_value();
        const auto t1 = std::chrono::steady_clock::now();
        if (!saved) {
            std::fprintf(stderr, "procedure_bench: backup: %s\n", error.c_str());
            return -1.0;
        }
        times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

void PrintRow(const char* label, const Figures& f)
{
    std::printf("%-5s %9.1f %9.1f %9.4f %8.1f %7.2f %% %9.1f %6zu %6zu\n", label, f.wallMs, f.floorMs,
                f.wallMs / f.floorMs, f.toolCpuMs, 100.0 * f.toolCpuMs / f.wallMs, f.processCpuMs, f.sentBytes,
                f.receivedBytes);
}

int Usage(FILE* to, int status)
{
    std::fprintf(to,
                 "usage: procedure_bench [--runs N]\n"
                 "Runs the factory procedure N times (default 3) against a simulated K410 paced\n"
                 "at %u baud and prints wall time, CPU time, peak memory and the floor; then N\n"
                 "runs through a simulated FTDI adapter at 16 ms and at 1 ms latency, N batches of\n"
                 "8 units at once against one unit alone, and the cost of an EE backup.\n",
                 static_cast<unsigned>(kBaud));
    return status;
}

} // namespace

int main(int argc, char* argv[])
{
    int runs = 3;
    const std::array<option, 3> longOptions{{
        {"runs", required_argument, nullptr, 'n'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    }};
    for (int c; (c = getopt_long(argc, argv, "n:h", longOptions.data(), nullptr)) != -1;) {
        if (c == 'n') {
            char* end = nullptr;
            const long n = std::strtol(optarg, &end, 10);
            if (end == optarg || *end != '\0' || n < 1 || n > 1000) {
                return Usage(stderr, 2);
            }
            runs = static_cast<int>(n);
        } else {
            return Usage(c == 'h' ? stdout : stderr, c == 'h' ? 0 : 2);
        }
    }
    if (optind < argc) {
        return Usage(stderr, 2);
    }

    std::printf("factory procedure against a simulated K410 paced at %u baud, %d run(s)\n",
                static_cast<unsigned>(kBaud), runs);
    std::printf("floor = %.0f ms service pause + %.0f ms drain listen + wire time of every byte both ways\n"
                "        at %.0f bits a byte (%.4f ms a byte)\n\n",
                kServicePauseMs, kDrainListenMs, kBitsPerByte, kBitsPerByte * 1000.0 / kBaud);
    std::printf("%-5s %9s %9s %9s %8s %9s %9s %6s %6s\n", "run", "wall ms", "floor ms", "wall/flr", "tool CPU",
                "CPU/wall", "proc CPU", "sent", "recv");

    Figures total;
    std::vector<double> ratios;
    std::vector<double> cpuShares;
    for (int i = 1; i <= runs; ++i) {
        std::string error;
        const std::optional<Figures> f = RunOnce(&error);
        if (!f) {
            std::fprintf(stderr, "procedure_bench: run %d: %s\n", i, error.c_str());
            return 1;
        }
        PrintRow(std::to_string(i).c_str(), *f);
        total.wallMs += f->wallMs;
        total.floorMs += f->floorMs;
        total.toolCpuMs += f->toolCpuMs;
        total.processCpuMs += f->processCpuMs;
        total.sentBytes += f->sentBytes;
        total.receivedBytes += f->receivedBytes;
        ratios.push_back(f->wallMs / f->floorMs);
        cpuShares.push_back(f->toolCpuMs / f->wallMs);
    }
    Figures mean = total;
    const auto n = static_cast<double>(runs);
    mean.wallMs /= n;
    mean.floorMs /= n;
    mean.toolCpuMs /= n;
    mean.processCpuMs /= n;
    mean.sentBytes /= static_cast<std::size_t>(runs);
    mean.receivedBytes /= static_cast<std::size_t>(runs);
    PrintRow("mean", mean);

    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    std::printf("\npeak memory (max RSS, simulator included): %.1f MiB\n", static_cast<double>(u.ru_maxrss) / 1024.0);
    // Judged on the median run: one run slowed by another process on the machine says
    // nothing about the tool; the worst run is shown beside it.
    const double ratio = Median(ratios);
    const double cpu = Median(cpuShares);
    std::printf("wall within 2 %% of floor:   median %.4f, worst %.4f  %s\n", ratio,
                *std::max_element(ratios.begin(), ratios.end()), ratio <= kWallTarget ? "met" : "NOT met");
    std::printf("tool CPU under 2 %% of wall: median %.2f %%, worst %.2f %%  %s\n", 100.0 * cpu,
                100.0 * *std::max_element(cpuShares.begin(), cpuShares.end()), cpu < kCpuTarget ? "met" : "NOT met");

    // Through a USB adapter: the same run with its replies held by the adapter's latency timer.
    std::printf("\nthrough a simulated FTDI adapter (replies in 62-byte packets, a shorter rest held\n"
                "until the latency timer runs out), median of %d run(s) each\n",
                runs);
    std::printf("%-9s %9s %9s %9s %11s\n", "latency", "wall ms", "floor ms", "wall/flr", "over floor");
    for (const int latencyMs : {16, 1}) {
        std::vector<double> walls;
        double floorMs = 0;
        for (int i = 1; i <= runs; ++i) {
            std::string error;
            const std::optional<Figures> f = RunOnce(&error, latencyMs);
            if (!f) {
                std::fprintf(stderr, "procedure_bench: adapter at %d ms, run %d: %s\n", latencyMs, i, error.c_str());
                return 1;
            }
            walls.push_back(f->wallMs);
            floorMs = f->floorMs;
        }
        const double wall = Median(walls);
        std::printf("%6d ms %9.1f %9.1f %9.4f %8.1f ms\n", latencyMs, wall, floorMs, wall / floorMs, wall - floorMs);
    }

    // Several units at once: each on its own link and thread, against one unit alone.
    std::printf("\n%d units at once, each paced at %u baud on its own port, %d run(s)\n", kBatchUnits,
                static_cast<unsigned>(kBaud), runs);
    std::printf("%-5s %12s %12s %9s %14s %14s\n", "run", "batch wall", "1 unit wall", "ratio", "CPU/unit batch",
                "CPU 1 unit");
    std::vector<double> batchRatios;
    std::vector<double> cpuRatios;
    for (int i = 1; i <= runs; ++i) {
        std::string error;
        const std::optional<Figures> one = RunOnce(&error);
        const std::optional<BatchFigures> batch = one ? RunUnits(kBatchUnits, &error) : std::nullopt;
        if (!batch) {
            std::fprintf(stderr, "procedure_bench: batch run %d: %s\n", i, error.c_str());
            return 1;
        }
        double cpuPerUnit = 0;
        for (const Figures& unit : batch->units) {
            cpuPerUnit += unit.toolCpuMs / kBatchUnits;
        }
        batchRatios.push_back(batch->wallMs / one->wallMs);
        cpuRatios.push_back(cpuPerUnit / one->toolCpuMs);
        std::printf("%-5d %9.1f ms %9.1f ms %9.4f %11.1f ms %11.1f ms\n", i, batch->wallMs, one->wallMs,
                    batchRatios.back(), cpuPerUnit, one->toolCpuMs);
    }
    const double batchRatio = Median(batchRatios);
    std::printf("batch wall within %.2f x one unit: median %.4f, worst %.4f  %s\n", kBatchWallTarget, batchRatio,
                *std::max_element(batchRatios.begin(), batchRatios.end()),
                batchRatio <= kBatchWallTarget ? "met" : "NOT met");
    std::printf("CPU per unit, batch against alone: median %.2f x\n", Median(cpuRatios));

    const double backupMs = BackupMs(21);
    if (backupMs < 0) {
        return 1;
    }
    std::printf("\nEE backup (written beside, flushed to disk, renamed): median %.2f ms of 21  %s\n", backupMs,
                backupMs < kBackupTargetMs ? "met" : "NOT met");
    return 0;
}
