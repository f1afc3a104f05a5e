#pragma once
// The operator, as seen from a terminal: messages are collected for the end of standard
// output, progress goes to standard error.

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/procedure/operator_seam.h"
#include "app/procedure/record_sink.h"

namespace molvex::init {

class ConsoleSeam final : public OperatorSeam, public RecordSeam {
public:
    // `progress`: where step reports go; nullptr keeps quiet.
    explicit ConsoleSeam(std::ostream* progress);

    void ShowMessage(const std::string& text) override;
    void ShowMessageWithCause(const std::string& text, const std::string& cause) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void Progress(std::string_view step) override;
    void BanksRead(const CTecInstrument& link) override;
    void SendingRecord(InitOutcome outcome) override;
    void RecordStep(std::string_view step) override { Progress(step); }
    void ShowRecordNote(const std::string& note) override;

    // Called once the procedure has read the unit's banks.
    void OnBanksRead(std::function<void(const CTecInstrument&)> callback) { onBanksRead_ = std::move(callback); }

    // Called once the run's message is in and only its record is still to be sent, so
    // that the message can be printed before the database is waited for.
    void OnSendingRecord(std::function<void()> callback) { onSendingRecord_ = std::move(callback); }

    const std::vector<std::string>& Messages() const { return messages_; }
    // What became of the record, after the message.
    const std::vector<std::string>& RecordNotes() const { return recordNotes_; }
    // The reasons given with messages, in order.
    const std::vector<std::string>& Causes() const { return causes_; }
    // Every begin was ended, and no end came without its begin.
    bool CursorBalanced() const { return cursorDepth_ == 0 && !cursorUnderflow_; }

private:
    std::ostream* progress_;
    std::uint32_t startTick_;
    std::function<void(const CTecInstrument&)> onBanksRead_;
    std::vector<std::string> messages_;
    std::vector<std::string> causes_;
    std::function<void()> onSendingRecord_;
    std::vector<std::string> recordNotes_;
    int cursorDepth_ = 0;
    bool cursorUnderflow_ = false;
};

} // namespace molvex::init
