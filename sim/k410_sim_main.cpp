// k410-sim: a simulated K410 on a pseudo-terminal, registered as COMn in $MOLVEX_PORTS.

#include <charconv>
#include <pthread.h>
#include <signal.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "molvex_version.h"
#include "sim/k410_simulator.h"
#include "sim/line_settings.h"

namespace {

constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: k410-sim --com N [options]\n"
    "\n"
    "Serves a simulated K410 on a pseudo-terminal and registers it as COM<N> in the\n"
    "directory named by $MOLVEX_PORTS. The first line of standard output is the device\n"
    "path. Runs until SIGINT or SIGTERM, then removes COM<N> and saves the EE file.\n"
    "\n"
    "  --com N                   port number 1..255 (required)\n"
    "  --ee FILE                 keep the EE banks in FILE (772 bytes; made when missing),\n"
    "                            or start from an EE backup of k410-init (read, never written)\n"
    "  --baud B                  the rate the unit listens at (default 38400)\n"
    "  --silent                  never answer\n"
    "  --second-brand            identify as the second brand\n"
    "  --idn TEXT                identity reply\n"
    "  --version TEXT            firmware version reply (default v1.07)\n"
    "  --build TEXT              build reply (default 1234)\n"
    "  --equip-ready-after N|never\n"
    "                            not-ready equipment answers after the service command\n"
    "  --stray-lines N           unasked lines after each TERMINAL OFF\n"
    "  --reply-delay MS          hold every reply back MS milliseconds\n"
    "  --pace                    bytes take their wire time at the baud rate\n"
    "  --wrong-length-read N[:DELTA]\n"
    "                            the N-th EE read (from 0) replies DELTA characters off (default 1)\n"
    "  --silent-after-writes N   stop answering after N EE writes\n"
    "  --hangup-after-writes N   hang up the line after N EE writes, then exit\n"
    "  --setpoint-offset X       report set points X away from what was set\n"
    "  --silent-readings-after N stop answering the TEC readings after N of them\n"
    "  --reading-text TEXT       answer every TEC reading with TEXT (e.g. --, 1,5 or 1e999)\n"
    "  --transcript FILE         append every received byte to FILE\n"
    "  --help                    show this text\n"
    "  --version                 with nothing after it: show the program's version and exit\n"
    "\n"
    "Exit status:\n"
    "  0  stopped by SIGINT, SIGTERM or SIGHUP, or the line hung up as --hangup-after-writes asked\n"
    "  1  could not start: the EE file, the MOLVEX_PORTS directory or COM<N> in it\n"
    "  2  bad usage, or MOLVEX_PORTS not set\n";

std::optional<int> ParseInt(std::string_view text)
{
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<int> ParseCount(std::string_view text)
{
    const auto value = ParseInt(text);
    if (!value || *value < 0) {
        return std::nullopt;
    }
    return value;
}

int UsageError(const std::string& message)
{
    std::fprintf(stderr, "k410-sim: %s\n\n%s", message.c_str(), kUsage);
    return kExitUsage;
}

struct Arguments {
    int com = 0;
    k410sim::SimOptions options;
};

// Fills `args`; returns an exit code when the program should end at once.
std::optional<int> Parse(int argc, char** argv, Arguments& args)
{
    auto& o = args.options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&]() -> std::optional<std::string_view> {
            if (i + 1 >= argc) {
                return std::nullopt;
            }
            return std::string_view(argv[++i]);
        };
        auto needs = [&](std::string_view what) {
            return UsageError(std::string(arg) + " needs " + std::string(what));
        };

        // --version TEXT is the unit's firmware; a bare --version (nothing after it) the program's.
        if (arg == "--version" && i + 1 >= argc) {
            std::printf("k410-sim %s\n", molvex::kVersion);
            return 0;
        }
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--silent") {
            o.silent = true;
        } else if (arg == "--second-brand") {
            o.secondBrand = true;
        } else if (arg == "--pace") {
            o.paceAtLineRate = true;
        } else if (arg == "--com") {
            const auto v = value();
            const auto n = v ? ParseInt(*v) : std::nullopt;
            if (!n || *n < 1 || *n > 255) {
                return needs("a port number from 1 to 255");
            }
            args.com = *n;
        } else if (arg == "--ee" || arg == "--idn" || arg == "--version" || arg == "--build" || arg == "--transcript") {
            const auto v = value();
            if (!v) {
                return needs("a value");
            }
            std::string& target = arg == "--ee" ? o.eeFile
                                  : arg == "--idn" ? o.idnText
                                  : arg == "--version" ? o.versionText
                                  : arg == "--build" ? o.buildText
                                                     : o.transcriptFile;
            target = std::string(*v);
        } else if (arg == "--baud") {
            const auto v = value();
            const auto n = v ? ParseInt(*v) : std::nullopt;
            if (!n || *n <= 0 || !k410sim::SpeedCode(static_cast<std::uint32_t>(*n))) {
                return needs("a standard baud rate such as 38400 or 9600");
            }
            o.baud = static_cast<std::uint32_t>(*n);
        } else if (arg == "--equip-ready-after") {
            const auto v = value();
            if (v && *v == "never") {
                o.equipReadyAfter = -1;
            } else {
                const auto n = v ? ParseCount(*v) : std::nullopt;
                if (!n) {
                    return needs("a count or \"never\"");
                }
                o.equipReadyAfter = *n;
            }
        } else if (arg == "--stray-lines" || arg == "--reply-delay" || arg == "--silent-after-writes" ||
                   arg == "--hangup-after-writes") {
            const auto v = value();
            const auto n = v ? ParseCount(*v) : std::nullopt;
            if (!n) {
                return needs("a count of 0 or more");
            }
            int& target = arg == "--stray-lines"           ? o.strayLinesAfterTerminalOff
                          : arg == "--reply-delay"         ? o.replyDelayMs
                          : arg == "--silent-after-writes" ? o.silentAfterWrites
                                                           : o.hangupAfterWrites;
            target = *n;
        } else if (arg == "--setpoint-offset") {
            const auto v = value();
            double offset = 0.0;
            const auto [end, ec] = v ? std::from_chars(v->data(), v->data() + v->size(), offset)
                                     : std::from_chars_result{nullptr, std::errc::invalid_argument};
            if (!v || ec != std::errc{} || end != v->data() + v->size() || !std::isfinite(offset)) {
                return needs("a number");
            }
            o.setPointOffset = offset;
        } else if (arg == "--reading-text") {
            const auto v = value();
            if (!v) {
                return needs("a text");
            }
            o.readingText = std::string(*v);
        } else if (arg == "--silent-readings-after") {
            const auto v = value();
            const auto n = v ? ParseCount(*v) : std::nullopt;
            if (!n) {
                return needs("a count of 0 or more");
            }
            o.silentReadingsAfter = *n;
        } else if (arg == "--wrong-length-read") {
            const auto v = value();
            if (!v) {
                return needs("N or N:DELTA");
            }
            const std::size_t colon = v->find(':');
            const auto n = ParseCount(v->substr(0, colon));
            const auto delta = colon == std::string_view::npos ? std::optional<int>(1) : ParseInt(v->substr(colon + 1));
            if (!n || !delta || *delta == 0) {
                return needs("N or N:DELTA with a non-zero DELTA");
            }
            o.wrongLengthReadIndex = *n;
            o.wrongLengthDelta = *delta;
        } else {
            return UsageError("unknown argument " + std::string(arg));
        }
    }
    if (args.com == 0) {
        return UsageError("--com N is required");
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    Arguments args;
    if (const auto code = Parse(argc, argv, args)) {
        return *code;
    }
    const char* ports = std::getenv("MOLVEX_PORTS");
    if (ports == nullptr || *ports == '\0') {
        std::fprintf(stderr,
                     "k410-sim: MOLVEX_PORTS is not set; point it at the directory where COM%d should appear\n",
                     args.com);
        return kExitUsage;
    }
    std::error_code ec;
    std::filesystem::create_directories(ports, ec);
    if (ec) {
        std::fprintf(stderr, "k410-sim: cannot create %s: %s\n", ports, ec.message().c_str());
        return 1;
    }

    // Signals are taken by this thread alone, so the serving thread is never interrupted.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);  // its terminal closed
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    k410sim::Simulator sim(args.options);
    std::string error;
    if (!sim.Start(&error)) {
        std::fprintf(stderr, "k410-sim: cannot start: %s\n", error.c_str());
        return 1;
    }
    if (const std::string warning = sim.LoadWarning(); !warning.empty()) {
        std::fprintf(stderr, "k410-sim: warning: %s\n", warning.c_str());
    }
    if (!sim.RegisterPort(ports, args.com, &error)) {
        std::fprintf(stderr, "k410-sim: cannot register COM%d: %s\n", args.com, error.c_str());
        sim.Stop();
        return 1;
    }
    std::printf("%s\n", sim.DevicePath().c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "k410-sim: COM%d is %s at %u baud; SIGINT or SIGTERM stops it\n", args.com,
                 sim.DevicePath().c_str(), static_cast<unsigned>(args.options.baud));

    const timespec tick{0, 100'000'000};
    while (sim.Serving()) {
        const int signal = sigtimedwait(&stopSignals, nullptr, &tick);
        if (signal > 0) {
            break;
        }
    }
    const bool hungUp = !sim.Serving();
    sim.Stop();
    if (sim.TranscriptDropped() > 0) {
        std::fprintf(stderr, "k410-sim: the transcript kept only the newest bytes; %zu older ones were dropped\n",
                     sim.TranscriptDropped());
    }
    if (sim.RepliesDropped() > 0) {
        std::fprintf(stderr, "k410-sim: %zu replies were dropped because the tool did not read them\n",
                     sim.RepliesDropped());
    }
    if (hungUp) {
        std::fprintf(stderr, "k410-sim: the line was hung up after %d EE writes\n", sim.EeWriteCount());
    }
    return 0;
}
