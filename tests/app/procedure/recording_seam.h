#pragma once
// An operator for procedure tests: a record of the messages, the notes below them, the steps, the banks as read and
// written, and the busy indication.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/procedure/operator_seam.h"
#include "app/procedure/record_sink.h"
#include "instrument/tec_instrument.h"

namespace molvex::testing {

class RecordingSeam : public OperatorSeam, public RecordSeam {
public:
    void ShowMessage(const std::string& text) override
    {
        messages.push_back(text);
        cursorAtMessage.push_back(depth);
    }
    void BeginWaitCursor() override
    {
        ++depth;
        ++begins;
    }
    void EndWaitCursor() override { --depth; }
    void ShowMessageWithCause(const std::string& text, const std::string& cause) override
    {
        notes.push_back(cause);
        ShowMessage(text);
    }
    void BanksRead(const CTecInstrument& link) override
    {
        events.emplace_back("banks read");
        readShadow0.assign(link.m_bank0Shadow.begin(), link.m_bank0Shadow.end());
        readShadow1.assign(link.m_bank1Shadow.begin(), link.m_bank1Shadow.end());
    }
    void FieldsWritten(const CTecInstrument& link) override
    {
        events.emplace_back("fields written");
        writtenImage0.assign(link.m_bank0Image.begin(), link.m_bank0Image.end());
        writtenImage1.assign(link.m_bank1Image.begin(), link.m_bank1Image.end());
    }
    void SendingRecord(InitOutcome /*outcome*/) override
    {
        events.emplace_back("sending record");
        sendingAfterMessages.push_back(messages.size());
    }
    void ShowRecordNote(const std::string& note) override { databaseNotes.push_back(note); }
    void RecordStep(std::string_view step) override { Progress(step); }
    void Progress(std::string_view step) override
    {
        events.emplace_back(step);
        if (onProgress) {
            onProgress(step);
        }
    }

    std::function<void(std::string_view)> onProgress;
    std::vector<std::string> events; // steps and the two notifications, in order
    std::vector<std::uint8_t> readShadow0, readShadow1, writtenImage0, writtenImage1;
    std::vector<std::string> messages;
    std::vector<std::string> notes;
    std::vector<std::string> databaseNotes;        // after the message, about the record
    std::vector<std::size_t> sendingAfterMessages; // messages shown when each send began
    std::vector<int> cursorAtMessage;
    int depth = 0;
    int begins = 0;
};

} // namespace molvex::testing
