#include "app/cli/guarded_output.h"

#include <streambuf>
#include <string_view>
#include <utility>

namespace molvex::cli {

// Passes whole lines on to the stream's own buffer, each flushed as it ends, so that the
// first one that does not get through is known. It never fails itself: the program's
// output goes on as if read, and is dropped once its reader has gone.
class GuardedOutput::Line final : public std::streambuf {
public:
    Line(std::streambuf* inner, std::string name, std::string program)
        : inner_(inner), name_(std::move(name)), program_(std::move(program))
    {
    }
    ~Line() override { Pass(pending_); }

    void SetOther(Line* other) { other_ = other; }
    std::streambuf* Inner() const { return inner_; }

protected:
    int_type overflow(int_type ch) override
    {
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            const char c = traits_type::to_char_type(ch);
            xsputn(&c, 1);
        }
        return traits_type::not_eof(ch);
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        pending_.append(text, static_cast<std::size_t>(count));
        const std::size_t end = pending_.rfind('\n');
        if (end != std::string::npos) {
            Pass(std::string_view(pending_).substr(0, end + 1));
            pending_.erase(0, end + 1);
        }
        return count;
    }
    // A line is passed on once it ends: a stream flushed after every insertion (standard
    // error) still writes whole lines.
    int sync() override { return 0; }

private:
    void Pass(std::string_view text)
    {
        if (text.empty() || lost_) {
            return;
        }
        const auto size = static_cast<std::streamsize>(text.size());
        if (inner_->sputn(text.data(), size) == size && inner_->pubsync() == 0) {
            return;
        }
        lost_ = true;
        if (other_ != nullptr) {
            const std::size_t end = text.find('\n');
            other_->Note(program_ + ": " + name_ + " is closed (nobody reads it); lost from the line \"" +
                         std::string(text.substr(0, end)) + "\" on\n");
        }
    }
    void Note(const std::string& note) { Pass(note); }

    std::streambuf* inner_;
    std::string name_;
    std::string program_;
    Line* other_ = nullptr;
    std::string pending_;
    bool lost_ = false;
};

GuardedOutput::GuardedOutput(std::ostream& out, std::ostream& err, std::string program)
    : out_(out),
      err_(err),
      outLine_(std::make_unique<Line>(out.rdbuf(), "standard output", program)),
      errLine_(std::make_unique<Line>(err.rdbuf(), "standard error", std::move(program)))
{
    IgnoreClosedPipes();
    outLine_->SetOther(errLine_.get());
    errLine_->SetOther(outLine_.get());
    out_.rdbuf(outLine_.get());
    err_.rdbuf(errLine_.get());
}

GuardedOutput::~GuardedOutput()
{
    out_.rdbuf(outLine_->Inner());
    err_.rdbuf(errLine_->Inner());
    // Whatever was left without its line feed goes now: standard output first.
    outLine_.reset();
    errLine_->SetOther(nullptr);
    errLine_.reset();
}

} // namespace molvex::cli
