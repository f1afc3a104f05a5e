// k410-sim: a simulated K410 on a pseudo-terminal, registered as COMn in $MOLVEX_PORTS.

#include <array>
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
#include "util/option_table.h"

namespace {

// Exit code for a wrong command line or a missing MOLVEX_PORTS; failures after that end with 1.
constexpr int kExitUsage = 2;

enum Option : int {
    kCom = 1,
    kEe,
    kNextEe,
    kBaud,
    kSilent,
    kSecondBrand,
    kIdn,
    kFirmware,
    kBuild,
    kEquipReadyAfter,
    kStrayLines,
    kReplyDelay,
    kPace,
    kAdapterLatency,
    kWrongLengthRead,
    kSilentAfterWrites,
    kHangupAfterWrites,
    kRefuseWrites,
    kSetPointOffset,
    kSilentReadingsAfter,
    kReadingText,
    kTranscript,
    kHelp,
    kProgramVersion
};

using molvex::util::OptionRow;

constexpr std::array<OptionRow, 24> kOptions{{
    {kCom, "com", '\0', "N", "port number 1..255 (required)"},
    {kEe, "ee", '\0', "FILE",
     "keep the EE banks in FILE (772 bytes; made when missing),\n"
     "or start from an EE backup of k410-init (read, never written)"},
    {kNextEe, "next-ee", '\0', "FILE",
     "each new unit (SIGUSR2) starts from FILE, read once at the start\n"
     "(772 bytes or an EE backup); default: the EE the first unit started with"},
    {kBaud, "baud", '\0', "B", "the rate the unit listens at (default 38400)"},
    {kSilent, "silent", '\0', {}, "never answer"},
    {kSecondBrand, "second-brand", '\0', {}, "identify as the second brand"},
    {kIdn, "idn", '\0', "TEXT", "identity reply"},
    {kFirmware, "version", '\0', "TEXT", "firmware version reply (default v1.07)"},
    {kBuild, "build", '\0', "TEXT", "build reply (default 1234)"},
    {kEquipReadyAfter, "equip-ready-after", '\0', "N|never", "not-ready equipment answers after the service command"},
    {kStrayLines, "stray-lines", '\0', "N", "unasked lines after each TERMINAL OFF"},
    {kReplyDelay, "reply-delay", '\0', "MS", "hold every reply back MS milliseconds"},
    {kPace, "pace", '\0', {}, "bytes take their wire time at the baud rate"},
    {kAdapterLatency, "adapter-latency", '\0', "MS",
     "replies come as through an FTDI adapter whose latency timer is MS:\n"
     "in 62-byte packets, a shorter rest held until MS have passed"},
    {kWrongLengthRead, "wrong-length-read", '\0', "N[:DELTA]",
     "the N-th EE read (from 0) replies DELTA characters off (default 1)"},
    {kSilentAfterWrites, "silent-after-writes", '\0', "N", "stop answering after N EE writes"},
    {kHangupAfterWrites, "hangup-after-writes", '\0', "N", "hang up the line after N EE writes, then exit"},
    {kRefuseWrites, "refuse-writes", '\0', {}, "store no EE write; its error query answers -222"},
    {kSetPointOffset, "setpoint-offset", '\0', "X", "report set points X away from what was set"},
    {kSilentReadingsAfter, "silent-readings-after", '\0', "N", "stop answering the TEC readings after N of them"},
    {kReadingText, "reading-text", '\0', "TEXT", "answer every TEC reading with TEXT (e.g. --, 1,5 or 1e999)"},
    {kTranscript, "transcript", '\0', "FILE", "append every received byte to FILE"},
    {kHelp, "help", 'h', {}, "show this text"},
    // Found only by the bare-word check in Parse: a --version with a word after it is the firmware's.
    {kProgramVersion, "version", '\0', {}, "with nothing after it: show the program's version and exit"},
}};

constexpr molvex::util::OptionHelpLayout kHelpLayout{.column = 28, .minGap = 1, .letters = false, .wrapLong = true};

std::string UsageText()
{
    return "usage: k410-sim --com N [options]\n"
           "\n"
           "Serves a simulated K410 on a pseudo-terminal and registers it as COM<N> in the\n"
           "directory named by $MOLVEX_PORTS. The first line of standard output is the device\n"
           "path. Runs until SIGINT or SIGTERM, then removes COM<N> and saves the EE file.\n"
           "\n"
           "SIGUSR1 takes the unit off its adapter: COM<N> stays, what is sent to it is\n"
           "dropped and nothing answers. SIGUSR2 connects a new unit in its place: a\n"
           "power-on from the new units' EE (--next-ee), saved to the EE file. The\n"
           "transcript notes both on lines of their own (\"# k410-sim: ...\").\n"
           "\n" +
           molvex::util::OptionHelpLines(kOptions, kHelpLayout) +
           "\n"
           "Exit status:\n"
           "  0  stopped by SIGINT, SIGTERM or SIGHUP, or the line hung up as --hangup-after-writes asked\n"
           "  1  could not start: the EE file, the MOLVEX_PORTS directory or COM<N> in it\n"
           "  2  bad usage, or MOLVEX_PORTS not set\n";
}

// Accepts a decimal number that fills the whole text. "12x" fails because parsing stops before the
// x, and a number too large for int fails through ec. A leading minus is accepted, but a plus sign
// or a space is not.
std::optional<int> ParseInt(std::string_view text)
{
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Refuses negative numbers, which leaves negative values free for special meanings in the options,
// such as -1 for "never".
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
    std::fprintf(stderr, "k410-sim: %s\n\n%s", message.c_str(), UsageText().c_str());
    return kExitUsage;
}

struct Arguments {
    // 0 means that --com was not given, as valid numbers start at 1.
    int com = 0;
    k410sim::SimOptions options;
};

// Takes the option `row`, written as `arg`, with the word after it when it takes one
// (none at the end of the line); returns an exit code when the program should end at once.
std::optional<int> TakeOption(const OptionRow& row, std::string_view arg, std::optional<std::string_view> v,
                              Arguments& args)
{
    auto& o = args.options;
    auto needs = [&](std::string_view what) { return UsageError(std::string(arg) + " needs " + std::string(what)); };
    switch (row.code) {
    case kProgramVersion:
        std::printf("k410-sim %s\n", molvex::kVersion);
        return 0;
    case kHelp:
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    case kSilent:
        o.silent = true;
        break;
    case kSecondBrand:
        o.secondBrand = true;
        break;
    case kPace:
        o.paceAtLineRate = true;
        break;
    case kRefuseWrites:
        o.refuseWrites = true;
        break;
    case kCom: {
        const auto n = v ? ParseInt(*v) : std::nullopt;
        if (!n || *n < 1 || *n > 255) {
            return needs("a port number from 1 to 255");
        }
        args.com = *n;
        break;
    }
    case kEe:
    case kNextEe:
    case kIdn:
    case kFirmware:
    case kBuild:
    case kTranscript: {
        if (!v) {
            return needs("a value");
        }
        std::string& target = row.code == kEe         ? o.eeFile
                              : row.code == kNextEe   ? o.nextEeFile
                              : row.code == kIdn      ? o.idnText
                              : row.code == kFirmware ? o.versionText
                              : row.code == kBuild    ? o.buildText
                                                      : o.transcriptFile;
        target = std::string(*v);
        break;
    }
    case kBaud: {
        const auto n = v ? ParseInt(*v) : std::nullopt;
        if (!n || *n <= 0 || !k410sim::SpeedCode(static_cast<std::uint32_t>(*n))) {
            return needs("a standard baud rate such as 38400 or 9600");
        }
        o.baud = static_cast<std::uint32_t>(*n);
        break;
    }
    case kEquipReadyAfter:
        if (v && *v == "never") {
            o.equipReadyAfter = -1;
        } else {
            const auto n = v ? ParseCount(*v) : std::nullopt;
            if (!n) {
                return needs("a count or \"never\"");
            }
            o.equipReadyAfter = *n;
        }
        break;
    case kStrayLines:
    case kReplyDelay:
    case kAdapterLatency:
    case kSilentAfterWrites:
    case kHangupAfterWrites:
    case kSilentReadingsAfter: {
        const auto n = v ? ParseCount(*v) : std::nullopt;
        if (!n) {
            return needs("a count of 0 or more");
        }
        int& target = row.code == kStrayLines          ? o.strayLinesAfterTerminalOff
                      : row.code == kReplyDelay        ? o.replyDelayMs
                      : row.code == kAdapterLatency    ? o.adapterLatencyMs
                      : row.code == kSilentAfterWrites ? o.silentAfterWrites
                      : row.code == kHangupAfterWrites ? o.hangupAfterWrites
                                                       : o.silentReadingsAfter;
        target = *n;
        break;
    }
    case kSetPointOffset: {
        double offset = 0.0;
        const auto [end, ec] = v ? std::from_chars(v->data(), v->data() + v->size(), offset)
                                 : std::from_chars_result{nullptr, std::errc::invalid_argument};
        if (!v || ec != std::errc{} || end != v->data() + v->size() || !std::isfinite(offset)) {
            return needs("a number");
        }
        o.setPointOffset = offset;
        break;
    }
    case kReadingText:
        if (!v) {
            return needs("a text");
        }
        o.readingText = std::string(*v);
        break;
    case kWrongLengthRead: {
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
        break;
    }
    default:
        break;
    }
    return std::nullopt;
}

// Fills `args`; returns an exit code when the program should end at once. Options are
// taken in order and written whole: no abbreviations, no "--name=value".
std::optional<int> Parse(int argc, char** argv, Arguments& args)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // --version TEXT is the unit's firmware; a bare --version (nothing after it) the program's.
        const OptionRow* row = arg == "--version" && i + 1 >= argc ? molvex::util::FindOption(kOptions, kProgramVersion)
                                                                   : molvex::util::FindOptionWord(kOptions, arg);
        if (row == nullptr) {
            return UsageError("unknown argument " + std::string(arg));
        }
        std::optional<std::string_view> value;
        if (!row->argument.empty() && i + 1 < argc) {
            value = argv[++i];
        }
        if (const auto code = TakeOption(*row, arg, value, args)) {
            return code;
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
    // A reader that went away (`k410-sim ... | head -1`) makes a failed write, not the end.
    signal(SIGPIPE, SIG_IGN);
    Arguments args;
    if (const auto code = Parse(argc, argv, args)) {
        return *code;
    }
    const char* ports = std::getenv("MOLVEX_PORTS");
    if (ports == nullptr || *ports == '\0') {
        std::fprintf(stderr, "k410-sim: MOLVEX_PORTS is not set; point it at the directory where COM%d should appear\n",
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
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);  // its terminal closed
    sigaddset(&signals, SIGUSR1); // the unit taken off the adapter
    sigaddset(&signals, SIGUSR2); // a new unit connected
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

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
        const int signal = sigtimedwait(&signals, nullptr, &tick);
        if (signal == SIGUSR1) {
            if (sim.UnitConnected()) {
                sim.Disconnect();
                std::fprintf(stderr, "k410-sim: COM%d: unit disconnected\n", args.com);
            }
        } else if (signal == SIGUSR2) {
            sim.ConnectNewUnit();
            std::fprintf(stderr, "k410-sim: COM%d: new unit connected\n", args.com);
        } else if (signal > 0) {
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
