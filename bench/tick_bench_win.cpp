// tick_bench: one factory run of the Windows build, in-process, against a unit on a COM
// port, on a clock like Windows' timer: every sleep, and every wait that runs out without
// being woken, lasts a whole number of ticks (rounded up); a wait woken by a byte or an
// event returns at once; the millisecond count moves once a tick. Under Wine, which
// sleeps about a millisecond, this shows what the same waits cost on Windows with its
// default 15.625 ms tick.
//
// --waits new runs the port's own waits (a wait for input woken by the byte, pauses in
// one wait that a stop wakes) with their time-outs rounded up to the tick; --waits old
// runs the waits the port had before, each a sleep (1 ms between looks at the input
// queue, pauses in 50 ms steps), rounded up the same way.
//
// The floor is what the run cannot beat: the procedure's own waits (the 2000 ms pause
// after the service command and the pre-flight drain's 100 ms listen for stray lines,
// which with none waiting ends only by its time-out) plus the wire time of every byte
// both ways at 10 bits a byte: the texts sent, and each line received with its CR LF.
//
// Prints the figures, and last a line "RESULT ..." for scripts/compare-speed.sh.

#include <windows.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "bench/quiet_seam.h"
#include "app/procedure/run_setup.h"
#include "util/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kBitsPerByte = 10.0;
constexpr double kServicePauseMs = 2000.0;
constexpr double kDrainListenMs = 100.0;

// User and kernel time of this process so far.
double CpuMs()
{
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto ms = [](const FILETIME& t) {
        return static_cast<double>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e4;
    };
    return ms(kernel) + ms(user);
}

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

using molvex::bench::QuietSeam;

// The system platform's waits on a clock whose timer fires every `tickMs`.
class TickPlatform final : public molvex::Platform {
public:
    TickPlatform(molvex::Platform& system, double tickMs, bool newWaits)
        : system_(system), tickMs_(tickMs), newWaits_(newWaits), start_(Clock::now())
    {
    }

    // The millisecond count moves once a tick, as GetTickCount does.
    std::uint32_t TickCount() override
    {
        const double ticks = std::floor(MsSince(start_) / tickMs_);
        return static_cast<std::uint32_t>(ticks * tickMs_);
    }

    void Sleep(std::uint32_t ms) override
    {
        ++sleeps;
        const Clock::time_point start = Clock::now();
        const double lasts = Rounded(ms);
        system_.Sleep(static_cast<std::uint32_t>(lasts));
        SpinUntil(start, lasts);
    }

    void WaitReadable(int fd, std::uint32_t ms) override
    {
        if (!newWaits_) {
            Sleep(ms);
            return;
        }
        // The wait itself, for as long as it would last before running out: woken by a
        // byte it returns at once, as on Windows.
        const Clock::time_point start = Clock::now();
        const double lasts = Rounded(ms);
        system_.WaitReadable(fd, static_cast<std::uint32_t>(lasts));
        if (MsSince(start) >= std::floor(lasts)) {
            ++runOuts;
            SpinUntil(start, lasts);
        } else {
            ++woken;
        }
    }

    void WaitWritable(int /*fd*/, std::uint32_t ms) override { Sleep(ms); }

    void Pause(std::uint32_t ms, const molvex::CancelToken* stop) override
    {
        if (!newWaits_) {
            Platform::Pause(ms, stop); // in steps, each a sleep of this clock
            return;
        }
        ++pauses;
        const Clock::time_point start = Clock::now();
        const double lasts = Rounded(ms);
        system_.Pause(static_cast<std::uint32_t>(lasts), stop);
        SpinUntil(start, lasts);
    }

    void DebugOutput(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stderr); }

    void Trace(TraceKind kind, std::string_view text) override
    {
        if (kind == TraceKind::Sent) {
            sentBytes += text.size();
        } else if (kind == TraceKind::Received && !text.empty()) {
            receivedBytes += text.size() + 2; // the line and its CR LF
        }
    }

    int sleeps = 0;
    int runOuts = 0;
    int woken = 0;
    int pauses = 0;
    std::size_t sentBytes = 0;
    std::size_t receivedBytes = 0;

private:
    // A whole number of ticks, at least one.
    double Rounded(std::uint32_t ms) const
    {
        const double ticks = std::ceil(static_cast<double>(ms) / tickMs_ - 1e-9);
        return (ticks < 1.0 ? 1.0 : ticks) * tickMs_;
    }

    // The fraction of a millisecond that the system's whole-millisecond waits leave.
    static void SpinUntil(Clock::time_point start, double ms)
    {
        while (MsSince(start) < ms) {
        }
    }

    molvex::Platform& system_;
    double tickMs_;
    bool newWaits_;
    Clock::time_point start_;
};

int Usage(FILE* to, int status)
{
    std::fprintf(to, "usage: tick_bench --port N [--tick MS] [--waits new|old] [--baud B] [--serial TEXT]\n"
                     "One factory run against the unit on COM<N> with every sleep and every wait that\n"
                     "runs out lasting whole ticks of MS milliseconds (default 15.625, Windows' default\n"
                     "timer); --waits old uses the sleeps the port waited with before. B is the unit's\n"
                     "rate, for the floor (default 38400).\n");
    return status;
}

} // namespace

int main(int argc, char* argv[])
{
    int port = 0;
    double tickMs = 15.625;
    bool newWaits = true;
    double baud = 38400.0;
    std::string serial = "BENCH-0001";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help") {
            return Usage(stdout, 0);
        }
        if (i + 1 >= argc) {
            return Usage(stderr, 2);
        }
        const char* value = argv[++i];
        char* end = nullptr;
        if (arg == "--port") {
            port = static_cast<int>(std::strtol(value, &end, 10));
        } else if (arg == "--tick") {
            tickMs = std::strtod(value, &end);
        } else if (arg == "--baud") {
            baud = std::strtod(value, &end);
        } else if (arg == "--waits" && (std::strcmp(value, "new") == 0 || std::strcmp(value, "old") == 0)) {
            newWaits = std::strcmp(value, "new") == 0;
            end = const_cast<char*>(value) + std::strlen(value);
        } else if (arg == "--serial") {
            serial = value;
            end = const_cast<char*>(value) + std::strlen(value);
        } else {
            return Usage(stderr, 2);
        }
        if (end == value || *end != '\0') {
            return Usage(stderr, 2);
        }
    }
    if (port < 1 || port > 255 || !(tickMs >= 1.0) || !(baud > 0)) {
        return Usage(stderr, 2);
    }

    TickPlatform platform(molvex::CurrentPlatform(), tickMs, newWaits);
    molvex::CTecInstrument link;
    link.m_trace = true; // the trace counts the bytes for the floor
    molvex::CancelToken cancel;
    QuietSeam seam;
    molvex::InitOutcome outcome{};
    const double cpu0 = CpuMs();
    const Clock::time_point start = Clock::now();
    {
        const molvex::ScopedPlatform scope(platform);
        outcome = molvex::RunProcedure(
            {.link = link, .cancel = &cancel, .op = seam, .records = seam, .program = "tick_bench"},
            [&](molvex::FactoryProcedure& procedure) { return procedure.Run(port, serial); });
    }
    const double wallMs = MsSince(start);
    const double cpuMs = CpuMs() - cpu0;
    if (outcome != molvex::InitOutcome::Success) {
        std::fprintf(stderr, "tick_bench: the run did not succeed: %s\n", seam.message.c_str());
        return 1;
    }
    const double byteMs = kBitsPerByte * 1000.0 / baud;
    const double floorMs =
        kServicePauseMs + kDrainListenMs + static_cast<double>(platform.sentBytes + platform.receivedBytes) * byteMs;
    std::printf("factory run, %s waits, %.3f ms tick: wall %.1f ms, floor %.1f ms, %.4f x the floor\n",
                newWaits ? "new" : "old", tickMs, wallMs, floorMs, wallMs / floorMs);
    std::printf("  sleeps %d, waits woken %d, waits run out %d, pauses in one wait %d, bytes sent %zu, "
                "received %zu, CPU %.1f ms\n",
                platform.sleeps, platform.woken, platform.runOuts, platform.pauses, platform.sentBytes,
                platform.receivedBytes, cpuMs);
    std::printf("RESULT waits=%s tick=%.3f wall=%.1f floor=%.1f\n", newWaits ? "new" : "old", tickMs, wallMs, floorMs);
    return 0;
}
