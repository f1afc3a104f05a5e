// The command line of k410-init: what each form of an argument becomes, and which
// lines are refused before anything is opened.

#include "app/init/init_options.h"
#include "tests/support/case_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace molvex::init {
namespace {

// Turns a list of words into the argc and argv that ParseCommandLine takes, so the tests below
// judge the parser alone, with no port and no unit. Two tables drive it. Lines that must be
// accepted are compared option by option, and lines that must be refused are matched against a
// fragment of the error text. An empty error stands for acceptance in both. One separate test
// looks at the data-source name, which the first table has no column for.
ParseResult Parse(std::vector<std::string> words)
{
    // The program's name takes place 0, where getopt expects it and does not look for options.
    // Without it the first real word of each case would be skipped.
    words.insert(words.begin(), "k410-init");
    // The pointers are collected only after the insert, because inserting can move the strings.
    // From here on `words` must not change until the parser has returned.
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    // As in main, argv ends with a null pointer that argc does not count: {"-h"} gives argc 2 and
    // three entries in argv.
    argv.push_back(nullptr);
    return ParseCommandLine(static_cast<int>(words.size()), argv.data());
}

// One accepted line and what must come out of it. A case lists the defaults too, so an option that
// leaks into another field is caught. The batch file, the database name and --force have no column
// here; cases that use them check that the line is accepted and that the listed fields are right.
struct Accepted {
    std::vector<std::string> words;
    Action action;
    // The number itself, whichever way the port was written: "COM255" gives 255, "com1" gives 1
    // and "12" gives 12. It is 0 when the line names no port.
    int port;
    std::string serial;
    bool verbose;
    bool trace;
    bool showFields;
};

class AcceptedLine : public ::testing::TestWithParam<Accepted> {};

// gtest finds this by argument-dependent lookup and prints it when a case fails. The brackets keep
// an empty word visible as [] and show where a word with spaces ends.
void PrintTo(const Accepted& c, std::ostream* os)
{
    for (const std::string& w : c.words) {
        *os << '[' << w << "] ";
    }
}

TEST_P(AcceptedLine, GivesTheseOptions)
{
    const Accepted& c = GetParam();
    const ParseResult r = Parse(c.words);
    // An assertion that ends the test, so a line refused by mistake shows its error text alone and
    // not a row of option mismatches after it.
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.options.action, c.action);
    EXPECT_EQ(r.options.port, c.port);
    EXPECT_EQ(r.options.serial, c.serial);
    EXPECT_EQ(r.options.verbose, c.verbose);
    EXPECT_EQ(r.options.trace, c.trace);
    EXPECT_EQ(r.options.showFields, c.showFields);
}

// Each case runs the parser again in the same process, which also checks that
// getopt's state is started afresh every time.
INSTANTIATE_TEST_SUITE_P(
    Cases, AcceptedLine,
    ::testing::Values(
        Accepted{{"--port", "7", "--serial", "SN-1"}, Action::Init, 7, "SN-1", false, false, false},
        Accepted{{"--port", "COM255", "--serial", "x"}, Action::Init, 255, "x", false, false, false},
        Accepted{{"--port=com1", "--serial=x"}, Action::Init, 1, "x", false, false, false},
        Accepted{{"-p", "12", "-s", "AB"}, Action::Init, 12, "AB", false, false, false},
        Accepted{{"-s", "AB", "-vp3"}, Action::Init, 3, "AB", true, false, false},
        // An empty serial number is a value: it writes a single zero byte.
        Accepted{{"--port", "7", "--serial", ""}, Action::Init, 7, "", false, false, false},
        Accepted{{"--port", "7", "--serial="}, Action::Init, 7, "", false, false, false},
        // The text is taken whole, whatever it looks like; one that begins with '-'
        // is written into the option's own word.
        Accepted{{"--port", "7", "--serial=-v"}, Action::Init, 7, "-v", false, false, false},
        Accepted{{"--port", "7", "--serial=--verbose"}, Action::Init, 7, "--verbose", false, false, false},
        Accepted{{"--port", "7", "-s-v"}, Action::Init, 7, "-v", false, false, false},
        Accepted{{"--port", "7", "--serial", "-"}, Action::Init, 7, "-", false, false, false},
        Accepted{{"--port", "7", "--serial=A=B C"}, Action::Init, 7, "A=B C", false, false, false},
        Accepted{{"--port", "7", "--serial", "\xC3\xA9\x01"}, Action::Init, 7, "\xC3\xA9\x01", false, false, false},
        Accepted{{"--trace", "--show-fields", "--verbose", "--port", "7", "--serial", "x"},
                 Action::Init,
                 7,
                 "x",
                 true,
                 true,
                 true},
        Accepted{{"--list-ports"}, Action::ListPorts, 0, "", false, false, false},
        Accepted{{"--list-backups"}, Action::ListBackups, 0, "", false, false, false},
        Accepted{{"--batch", "units.txt"}, Action::Batch, 0, "", false, false, false},
        Accepted{{"--batch", "units.txt", "--database", "none"}, Action::Batch, 0, "", false, false, false},
        Accepted{{"--station", "--no-verify", "--database", "none"}, Action::Station, 0, "", false, false, false},
        Accepted{{"--flush-database"}, Action::FlushDatabase, 0, "", false, false, false},
        Accepted{{"--flush-database", "--database=line3"}, Action::FlushDatabase, 0, "", false, false, false},
        Accepted{
            {"--restore", "b.k410ee", "--port", "7", "--force", "--trace"}, Action::Restore, 7, "", false, true, false},
        Accepted{{"--version"}, Action::Version, 0, "", false, false, false},
        // Help needs nothing else, and wins over a line that would otherwise be incomplete.
        Accepted{{"--help", "--port", "7"}, Action::Help, 7, "", false, false, false},
        Accepted{{"-h", "--version"}, Action::Help, 0, "", false, false, false}),
    [](const ::testing::TestParamInfo<Accepted>& c) { return testing::CaseName(c.index, c.param.words); });

TEST(DatabaseOption, NamesTheDataSourceOrNone)
{
    const ParseResult parsed = Parse({"--port", "7", "--serial", "x", "--database", "line3"});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.database, "line3");
}

// A line that must be refused, with a piece of the reason. Only a piece is compared, so the
// wording around it can change; it must still be long enough to tell one refusal from another, and
// never empty, since an empty piece is found in every text.
struct Refused {
    std::vector<std::string> words;
    std::string errorPart;
};

class RefusedLine : public ::testing::TestWithParam<Refused> {};

void PrintTo(const Refused& c, std::ostream* os)
{
    for (const std::string& w : c.words) {
        *os << '[' << w << "] ";
    }
}

TEST_P(RefusedLine, SaysWhy)
{
    const ParseResult r = Parse(GetParam().words);
    // This also catches a line that was accepted: its error is empty, the fragment is not found in
    // it, and find gives npos.
    EXPECT_NE(r.error.find(GetParam().errorPart), std::string::npos) << "error: " << r.error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedLine,
    ::testing::Values(Refused{{}, "--port is required"},
                      // A station's ports and serial numbers are station.ini's.
                      Refused{{"--station", "--port", "7"},
                              "--station takes its ports and serial numbers from station.ini"},
                      Refused{{"--station", "--batch", "units.txt"}, "--station takes its ports"},
                      Refused{{"--station", "--trace"}, "--station takes its ports"},
                      Refused{{"--station", "--list-ports"}, "--list-ports takes no other action"},
                      Refused{{"--station", "--flush-database"}, "--flush-database takes no other action"},
                      Refused{{"--serial", "x"}, "--port is required"},
                      Refused{{"--port", "7"}, "--serial is required"},
                      Refused{{"--port", "0", "--serial", "x"}, "bad port '0'"},
                      Refused{{"--port", "256", "--serial", "x"}, "bad port '256'"},
                      Refused{{"--port", "COM", "--serial", "x"}, "bad port 'COM'"},
                      Refused{{"--port", "/dev/ttyUSB0", "--serial", "x"}, "bad port '/dev/ttyUSB0'"},
                      Refused{{"--port", "7", "--serial", "x", "--bogus"}, "unknown option '--bogus'"},
                      Refused{{"--port", "7", "--serial", "x", "-x"}, "unknown option '-x'"},
                      Refused{{"--port", "7", "--serial", "x", "--trace=1"}, "option '--trace=1' takes no value"},
                      Refused{{"--port", "7", "--serial", "x", "--verbose=2"}, "option '--verbose=2' takes no value"},
                      Refused{{"--port", "7", "--serial", "x", "-vx"}, "unknown option '-x'"},
                      Refused{{"--trace", "-xv", "--port", "7", "--serial", "x"}, "unknown option '-x'"},
                      Refused{{"--port", "7", "--serial"}, "option '--serial' needs an argument"},
                      Refused{{"--serial", "x", "-p"}, "option '-p' needs an argument"},
                      // A value word that is another option is not taken as the value.
                      Refused{{"--port", "7", "--serial", "--verbose"}, "option '--serial' needs an argument"},
                      Refused{{"--port", "7", "--serial", "-v"}, "written as --serial=VALUE"},
                      Refused{{"--serial", "x", "-vp", "-v"}, "option '-p' needs an argument"},
                      Refused{{"--serial", "x", "-p", "-v"}, "written as -pVALUE"},
                      Refused{{"--serial", "x", "--port", "--trace"}, "option '--port' needs an argument"},
                      Refused{{"--port", "7", "--serial", "x", "extra"}, "unexpected argument 'extra'"},
                      Refused{{"--batch", "f", "--port", "7"}, "--batch takes its ports"},
                      Refused{{"--batch", "f", "--trace"}, "--batch takes its ports"},
                      Refused{{"--batch", "f", "--batch", "g"}, "--batch given more than once"},
                      Refused{{"--restore", "b"}, "--port is required"},
                      Refused{{"--restore", "b", "--port", "7", "--serial", "x"}, "--restore takes its serial"},
                      Refused{{"--force", "--port", "7", "--serial", "x"}, "--force only goes with --restore"},
                      Refused{{"--list-backups", "--port", "7"}, "--list-backups takes neither --port nor --serial"},
                      Refused{{"--list-backups", "--batch", "f"}, "--list-backups takes no other action"},
                      Refused{{"--port", "7", "--serial", "a", "--serial", "b"}, "--serial given more than once"},
                      Refused{{"--port", "7", "--port", "8", "--serial", "b"}, "--port given more than once"},
                      Refused{{"--list-ports", "--port", "7"}, "--list-ports takes neither"},
                      Refused{{"--list-ports", "--database", "x"}, "--list-ports takes no --database"},
                      Refused{{"--port", "7", "--serial", "x", "--database"}, "option '--database' needs an argument"},
                      Refused{{"--port", "7", "--serial", "x", "--database="}, "--database needs an ODBC data-source"},
                      Refused{{"--port", "7", "--serial", "x", "--database", "a", "--database", "b"},
                              "--database given more than once"},
                      Refused{{"--flush-database", "--port", "7"}, "--flush-database takes no other action"}),
    [](const ::testing::TestParamInfo<Refused>& c) { return testing::CaseName(c.index, c.param.words); });

} // namespace
} // namespace molvex::init
