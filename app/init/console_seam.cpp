#include "app/init/console_seam.h"

#include <sstream>

#include "app/cli/elapsed_stamp.h"
#include "app/init/init_options.h"
#include "util/platform.h"

namespace molvex::init {

ConsoleSeam::ConsoleSeam(std::ostream* progress) : progress_(progress), startTick_(CurrentPlatform().TickCount()) {}

void ConsoleSeam::ShowMessage(const std::string& text)
{
    // Printed by the caller once the run is over, so that it ends standard output.
    messages_.push_back(text);
}

void ConsoleSeam::BanksRead(const CTecInstrument& link)
{
    if (onBanksRead_) {
        onBanksRead_(link);
    }
}

void ConsoleSeam::SendingRecord(InitOutcome /*outcome*/)
{
    if (onSendingRecord_) {
        onSendingRecord_();
    }
}

void ConsoleSeam::ShowRecordNote(const std::string& note)
{
    recordNotes_.push_back(note);
}

void ConsoleSeam::ShowMessageWithCause(const std::string& text, const std::string& cause)
{
    // One cause a line, so that each line carries the program's name.
    std::istringstream lines(cause);
    for (std::string line; std::getline(lines, line);) {
        causes_.push_back(line);
    }
    ShowMessage(text);
}

void ConsoleSeam::BeginWaitCursor()
{
    ++cursorDepth_;
}

void ConsoleSeam::EndWaitCursor()
{
    if (cursorDepth_ == 0) {
        cursorUnderflow_ = true;
        return;
    }
    --cursorDepth_;
}

void ConsoleSeam::Progress(std::string_view step)
{
    if (progress_ == nullptr) {
        return;
    }
    const std::uint32_t elapsed = TicksSince(startTick_, CurrentPlatform().TickCount());
    *progress_ << kProgramName << ": " << cli::ElapsedStamp(elapsed) << ' ' << step << '\n' << std::flush;
}

} // namespace molvex::init
