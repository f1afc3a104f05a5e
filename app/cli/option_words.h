#pragma once
// What k410-init and k410-monitor share on their command lines: naming the word that
// getopt_long refused, the usage-error report and the version line.

#include <getopt.h>

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace molvex::cli {

// The refused option as the user wrote it, for getopt_long's ':' (missing argument)
// and '?' returns; `code` is optopt. Call right after getopt_long returned.
std::string OffendingWord(char* argv[], int code, std::span<const option> options);
// The error text for getopt_long's ':' or '?' return.
std::string RefusedOptionText(char* argv[], int result, std::span<const option> options);

// getopt hands a required value the next word even when that word is another option
// ("--serial --verbose"); only a value written into the option's own word may start
// with '-' ("--serial=-v", "-s-v"). The error text for such a value, right after
// getopt_long returned `code` with it; nothing when the value is the option's own.
std::optional<std::string> SwallowedOptionText(char* argv[], int code);

// The port a --port value names ("7" or "COM7"), or the error text for one that names none.
std::optional<std::string> TakePortOption(const char* value, int& port);

// A decimal integer in [min, max], the whole text and nothing else.
std::optional<long long> ParseWholeNumber(std::string_view text, long long min, long long max);

// "program: error", the synopsis and where to find more; returns the usage exit status.
int ReportUsageError(std::ostream& err, std::string_view program, const std::string& error, const std::string& usage);

// "program 1.0.0.1".
std::string VersionLine(std::string_view program);

} // namespace molvex::cli
