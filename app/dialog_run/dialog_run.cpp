#include "app/dialog_run/dialog_run.h"

#include <optional>
#include <utility>

#include "app/procedure/run_setup.h"
#include "app/station/station_files.h"
#include "app/resources/dialog_resources.h"

namespace molvex {
namespace {

// Adds a note below the run's message, where the operator reads what else went wrong.
class NotedSeam : public OperatorSeam {
public:
    NotedSeam(OperatorSeam& inner, std::string note) : inner_(inner), note_(std::move(note)) {}

    void ShowMessage(const std::string& text) override { inner_.ShowMessageWithCause(text, note_); }
    void ShowMessageWithCause(const std::string& text, const std::string& cause) override
    {
        inner_.ShowMessageWithCause(text, cause.empty() ? note_ : cause + "\n" + note_);
    }
    void SendingRecord(InitOutcome outcome) override { inner_.SendingRecord(outcome); }
    void ShowStationDatabaseNote(const std::string& note) override { inner_.ShowStationDatabaseNote(note); }
    void BeginWaitCursor() override { inner_.BeginWaitCursor(); }
    void EndWaitCursor() override { inner_.EndWaitCursor(); }
    void Progress(std::string_view step) override { inner_.Progress(step); }
    void BanksRead(const CTecInstrument& link) override { inner_.BanksRead(link); }
    void FieldsWritten(const CTecInstrument& link) override { inner_.FieldsWritten(link); }

private:
    OperatorSeam& inner_;
    std::string note_;
};

// The factory run with the station's database as station.ini names it now.
InitOutcome RunWithStationDatabase(CTecInstrument& link, const CancelToken& cancel, OperatorSeam& op, int port,
                                   const std::string& serial)
{
    const RunStep step = [&](FactoryProcedure& procedure) { return procedure.Run(port, serial); };
    // A station.ini that cannot be read, or holds a value that cannot be used, names no
    // database: the run goes on, and says so.
    std::optional<StationDatabaseSettings> settings;
    if (std::string why; !StationSettingsReadable(&why) || !ReadStationDatabaseSettings(std::nullopt, settings, &why)) {
        NotedSeam noted(op, why + "; the record is in the station log only");
        return RunProcedure({.link = link, .cancel = &cancel, .op = noted}, step);
    }
    std::optional<StationDatabase> database;
    if (settings) {
        database.emplace(std::move(*settings));
    }
    return RunProcedure({.link = link, .cancel = &cancel, .op = op, .database = database ? &*database : nullptr}, step);
}

} // namespace

DialogRun::~DialogRun()
{
    Abandon();
}

void DialogRun::Start(std::unique_ptr<PostedOperatorSeam> seam, int port, std::string serial,
                      std::function<void()> finished)
{
    seam_ = std::move(seam);
    cancel_.Clear();
    closeAfterRun_ = false;
    sendingRecord_ = false;
    unitDone_ = false;
    step_.clear();
    writesAtStart_ = link_.EeWritesSent();
    thread_ = std::thread(
        [this, seam = seam_.get(), port, serial = std::move(serial), finished = std::move(finished)]() mutable {
            RunWithStationDatabase(link_, cancel_, *seam, port, serial);
            seam->Post(std::move(finished));
        });
}

void DialogRun::Finish()
{
    thread_.join();
    seam_.reset();
    step_.clear();
}

void DialogRun::Abandon()
{
    if (thread_.joinable()) {
        seam_->Abandon();
        thread_.join();
    }
}

bool DialogRun::TakeCloseAfterRun()
{
    if (!closeAfterRun_ || asking_) {
        return false;
    }
    closeAfterRun_ = false;
    return true;
}

DialogRun::StopChoice DialogRun::AskToStop(const AskYesNo& ask)
{
    if (asking_ || closeAfterRun_) {
        return StopChoice::Keep;  // already asked, or already stopping
    }
    // The link's count is safe to read from here; the run may write while the question is open.
    const bool written = link_.EeWritesSent() != writesAtStart_;
    asking_ = true;
    const bool stop =
        sendingRecord_
            ? ask(desktop::kStopQuestionSending, unitDone_ ? desktop::kStopNoteUnitDone : desktop::kStopNoteRunOver)
            : ask(desktop::kStopQuestion, written ? desktop::kStopNoteWritten : desktop::kStopNoteNothingWritten);
    asking_ = false;
    if (!stop) {
        return StopChoice::Keep;
    }
    if (!Active()) {
        return StopChoice::CloseNow;  // it ended while the question was open
    }
    closeAfterRun_ = true;
    cancel_.Raise();
    return StopChoice::Stopping;
}

void DialogRun::SendingRecord(InitOutcome outcome)
{
    sendingRecord_ = true;
    unitDone_ = outcome == InitOutcome::Success;
}

std::string DialogRun::StepText(std::string_view step, std::string_view lineBreak)
{
    step_ = std::string(step);
    std::string text = step_;
    if (closeAfterRun_) {
        text += lineBreak;
        text += sendingRecord_ ? desktop::kStoppingSendNote : desktop::kStoppingNote;
    }
    return text;
}

} // namespace molvex
