#include "app/cli/option_words.h"

#include <charconv>

#include "app/cli/exit_status.h"
#include "serial/port_namespace.h"
#include "molvex_version.h"

namespace molvex::cli {
namespace {

bool IsOurs(int code, std::span<const option> options)
{
    for (const option& o : options) {
        if (o.name != nullptr && o.val == code) {
            return true;
        }
    }
    return false;
}

bool TakesNoValue(int code, std::span<const option> options)
{
    for (const option& o : options) {
        if (o.name != nullptr && o.val == code) {
            return o.has_arg == no_argument;
        }
    }
    return false;
}

} // namespace

// A long option has been stepped over (optind is past it), and optopt is 0 for an
// unknown one or its own code for one misused; an unknown short option may sit inside
// a cluster ("-vx"), so optopt is the only way to name it.
std::string OffendingWord(char* argv[], int code, std::span<const option> options)
{
    std::string word = argv[optind - 1];
    if (word.starts_with("--") && (code == 0 || IsOurs(code, options))) {
        return word;
    }
    return std::string("-") + static_cast<char>(code);
}

std::string RefusedOptionText(char* argv[], int result, std::span<const option> options)
{
    // MinGW's getopt_long (BSD's) reports a value given to a flag with ':' too.
    if (result == ':' && !TakesNoValue(optopt, options)) {
        return "option '" + OffendingWord(argv, optopt, options) + "' needs an argument";
    }
    // One of ours reported here was given a value it does not take ("--trace=1").
    return IsOurs(optopt, options) ? "option '" + OffendingWord(argv, optopt, options) + "' takes no value"
                                   : "unknown option '" + OffendingWord(argv, optopt, options) + "'";
}

std::optional<std::string> SwallowedOptionText(char* argv[], int code)
{
    // A lone "-" is not an option.
    const char* value = argv[optind - 1];
    if (optarg != value || value[0] != '-' || value[1] == '\0') {
        return std::nullopt;
    }
    const std::string word = argv[optind - 2];
    const std::string option = word.starts_with("--") ? word : std::string("-") + static_cast<char>(code);
    return "option '" + option + "' needs an argument (a value that begins with '-' is written as " +
           (option.starts_with("--") ? option + "=VALUE" : option + "VALUE") + ")";
}

std::optional<long long> ParseWholeNumber(std::string_view text, long long min, long long max)
{
    long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

int ReportUsageError(std::ostream& err, std::string_view program, const std::string& error, const std::string& usage)
{
    err << program << ": " << error << '\n' << usage << "Try '" << program << " --help' for more.\n" << std::flush;
    return kExitUsage;
}

std::string VersionLine(std::string_view program)
{
    return std::string(program) + " " + kVersion + "\n";
}

std::optional<std::string> TakePortOption(const char* value, int& port)
{
    const auto number = ParsePortName(value);
    if (!number) {
        return std::string("bad port '") + value + "': give 1..255 or COM1..COM255";
    }
    port = *number;
    return std::nullopt;
}

} // namespace molvex::cli
