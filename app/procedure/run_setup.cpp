#include "app/procedure/run_setup.h"

#include <optional>
#include <string_view>

#include "app/station/station_files.h"

namespace molvex {

InitOutcome RunProcedure(const RunSetup& setup, const RunStep& step)
{
    setup.link.SetCancelToken(setup.cancel);
    FactoryProcedure procedure(setup.link, setup.op, setup.program);
    procedure.SetVerify(setup.verify);
    procedure.SetStationDatabase(setup.database);
    return step(procedure);
}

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

} // namespace

InitOutcome RunWithStationDatabase(CTecInstrument& link, const CancelToken& cancel, OperatorSeam& op, int port,
                                   const std::string& serial)
{
    const RunStep step = [&](FactoryProcedure& procedure) { return procedure.Run(port, serial); };
    // An unreadable station.ini names no database: the run goes on, and says so.
    if (const std::string problem = StationSettingsProblem(); !problem.empty()) {
        NotedSeam noted(op, problem + "; the record is in the station log only");
        return RunProcedure({.link = link, .cancel = &cancel, .op = noted}, step);
    }
    std::optional<StationDatabase> database;
    if (auto settings = ReadStationDatabaseSettings(std::nullopt)) {
        database.emplace(std::move(*settings));
    }
    return RunProcedure({.link = link, .cancel = &cancel, .op = op, .database = database ? &*database : nullptr}, step);
}

} // namespace molvex
