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
InitOutcome RunWithStationDatabase(CTecInstrument& link, const CancelToken& cancel, OperatorSeam& op,
                                   RecordSeam& records, int port, const std::string& serial)
{
    const RunStep step = [&](FactoryProcedure& procedure) { return procedure.Run(port, serial); };
    // A station.ini that cannot be read, or holds a value that cannot be used, names no
    // database: the run goes on, and says so.
    std::optional<StationDatabaseSettings> settings;
    if (std::string why; !StationSettingsReadable(&why) || !ReadStationDatabaseSettings(std::nullopt, settings, &why)) {
        NotedSeam noted(op, why + "; the record is in the station log only");
        return RunProcedure({.link = link, .cancel = &cancel, .op = noted, .records = records}, step);
    }
    std::optional<StationDatabase> database;
    if (settings) {
        database.emplace(std::move(*settings));
    }
    return RunProcedure(
        {.link = link, .cancel = &cancel, .op = op, .records = records, .database = database ? &*database : nullptr},
        step);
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
    port_ = port;
    arrivedPort_ = 0;
    messagesShown_ = 0;
    writesAtStart_ = link_.EeWritesSent();
    thread_ = std::thread(
        [this, seam = seam_.get(), port, serial = std::move(serial), finished = std::move(finished)]() mutable {
            RunWithStationDatabase(link_, cancel_, *seam, *seam, port, serial);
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

DialogRun::QuestionState DialogRun::StateNow() const
{
    // The link's count is safe to read from here; the run may write while the question is open.
    return {Active(), link_.EeWritesSent() != writesAtStart_, sendingRecord_, unitDone_, messagesShown_};
}

std::pair<std::string, std::string> DialogRun::StopQuestion() const
{
    const QuestionState now = StateNow();
    if (now.sending) {
        return {desktop::kStopQuestionSending, now.unitDone ? desktop::kStopNoteUnitDone : desktop::kStopNoteRunOver};
    }
    return {desktop::kStopQuestion, now.written ? desktop::kStopNoteWritten : desktop::kStopNoteNothingWritten};
}

bool DialogRun::QuestionStale() const
{
    // A stop the system asked for has answered it.
    return asking_ && (StateNow() != askedIn_ || closeAfterRun_);
}

DialogRun::StopChoice DialogRun::AskToStop(const AskYesNo& ask)
{
    if (asking_ || closeAfterRun_ || !Active()) {
        return StopChoice::Keep; // already asked, already stopping, or nothing to stop
    }
    asking_ = true;
    bool stop = false;
    for (;;) {
        askedIn_ = StateNow();
        const auto [question, note] = StopQuestion();
        stop = ask(question, note);
        const QuestionState now = StateNow();
        if (now == askedIn_) {
            break;
        }
        // Closed by the dialog, or answered to words no longer true: asked again with the
        // words of now while the run goes on as before; after its message or its end the
        // operator has what the run came to, and no question remains.
        if (!now.active || now.messages != askedIn_.messages) {
            stop = false;
            break;
        }
    }
    asking_ = false;
    if (closeAfterRun_) {
        // The system chose to stop while the question was open.
        return Active() ? StopChoice::Keep : StopChoice::CloseNow;
    }
    if (!stop) {
        return StopChoice::Keep;
    }
    closeAfterRun_ = true;
    cancel_.Raise();
    return StopChoice::Stopping;
}

DialogRun::StopChoice DialogRun::StopForSystem()
{
    if (closeAfterRun_) {
        return StopChoice::Keep;
    }
    if (!Active()) {
        return StopChoice::CloseNow;
    }
    closeAfterRun_ = true;
    cancel_.Raise();
    return StopChoice::Stopping;
}

void DialogRun::PortArrived(int port)
{
    if (port > 0) {
        arrivedPort_ = port;
    }
}

int DialogRun::TakeArrivedPort()
{
    return std::exchange(arrivedPort_, 0);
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
