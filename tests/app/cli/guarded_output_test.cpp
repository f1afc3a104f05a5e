// Standard output and error through the guard: whole lines pass as they end, and a stream
// that stops taking them (a closed pipe) loses them quietly, the first one named once on
// the other stream.

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "app/cli/guarded_output.h"

namespace molvex::cli {
namespace {

// A stream's own buffer as a pipe is: each flush a write, which fails once it is closed.
class PipeBuffer : public std::streambuf {
public:
    std::vector<std::string> writes;
    bool closed = false;

protected:
    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        pending_.append(text, static_cast<std::size_t>(count));
        return count;
    }
    int_type overflow(int_type ch) override
    {
        pending_ += traits_type::to_char_type(ch);
        return ch;
    }
    int sync() override
    {
        if (closed) {
            pending_.clear();
            return -1;
        }
        if (!pending_.empty()) {
            writes.push_back(pending_);
        }
        pending_.clear();
        return 0;
    }

private:
    std::string pending_;
};

TEST(GuardedOutputTest, WholeLinesPassAndTheFirstLostIsNamedOnceOnTheOther)
{
    PipeBuffer outPipe;
    PipeBuffer errPipe;
    std::ostream out(&outPipe);
    std::ostream err(&errPipe);
    err.setf(std::ios::unitbuf); // as standard error is
    {
        const GuardedOutput guard(out, err, "k410-init");
        err << "k410-init: "
            << "a step" << '\n';
        out << "Factory fields:\n"
            << "* 1:208" << std::flush << " \"SN-1\"\n";
        outPipe.closed = true;
        out << "K410 Ssuccessfully initialized.\n" << std::flush;
        out << "more\n" << std::flush;
        EXPECT_TRUE(out.good()); // the program goes on as if it had been read
        err << "k410-init: Station database not reached\n";
        out << "last, without its line feed";
    }
    // A flush in the middle of a line does not split it.
    EXPECT_EQ(outPipe.writes, (std::vector<std::string>{"Factory fields:\n", "* 1:208 \"SN-1\"\n"}));
    EXPECT_EQ(errPipe.writes,
              (std::vector<std::string>{"k410-init: a step\n",
                                        "k410-init: standard output is closed (nobody reads it); lost from the line "
                                        "\"K410 Ssuccessfully initialized.\" on\n",
                                        "k410-init: Station database not reached\n"}));
    // The streams' own buffers are back.
    EXPECT_EQ(out.rdbuf(), &outPipe);
    EXPECT_EQ(err.rdbuf(), &errPipe);
}

TEST(GuardedOutputTest, BothClosedNothingIsNamedAndNothingFails)
{
    PipeBuffer outPipe;
    PipeBuffer errPipe;
    outPipe.closed = true;
    errPipe.closed = true;
    std::ostream out(&outPipe);
    std::ostream err(&errPipe);
    {
        const GuardedOutput guard(out, err, "k410-monitor");
        out << "0.1,25.0\n" << std::flush;
        err << "k410-monitor: the unit went away\n" << std::flush;
        EXPECT_TRUE(out.good() && err.good());
    }
    EXPECT_TRUE(outPipe.writes.empty());
    EXPECT_TRUE(errPipe.writes.empty());
}

} // namespace
} // namespace molvex::cli
