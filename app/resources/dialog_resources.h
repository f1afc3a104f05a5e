#pragma once
// The tool's resources as data: dialog templates 102 (main dialog) and 100 (About box),
// the string table and the resource identifiers. Nothing here knows Qt.

#include <cstddef>
#include <span>
#include <string>

#include "app/resources/dialog_templates.h"

namespace molvex::desktop {

// Resource identifiers.
inline constexpr int kIddAboutBox = 100;
inline constexpr unsigned kIdsAboutBox = 101;
inline constexpr int kIddMainDialog = 102;
inline constexpr int kIdrMainFrame = 128;

// The templates' dialog font; Qt stands the default sans-serif family in for it.
inline constexpr const char* kDialogFontFace = "MS Shell Dlg";

// Control identifiers.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdStatic = -1;
inline constexpr int kIdcPortList = 1112;
inline constexpr int kIdcInit = 1114;
inline constexpr int kIdcSerialNumber = 1118;
inline constexpr int kIdcTitle = 1122;

// System command of the About item; its low four bits are free for the window system.
inline constexpr unsigned kIdmAboutBox = 0x10;

// A close request during a run asks whether to stop it; the note below the question
// says whether the unit has been written yet.
inline constexpr const char* kStopQuestion = "A unit is being initialized. Stop and close the window?";
inline constexpr const char* kStopNoteNothingWritten =
    "Nothing has been written to the unit yet: stopped now, it stays as it was.";
inline constexpr const char* kStopNoteWritten =
    "The unit has already been written: stopped now, it must be initialized again.";
// Once the run's message has been shown only its record is being sent: the question
// says so, and its note says what became of the unit.
inline constexpr const char* kStopQuestionSending =
    "The run is over; only its record is being sent to the station database. Stop sending and close the window?";
inline constexpr const char* kStopNoteUnitDone =
    "The unit is done: initialized, reset and rebooted. Stopped now, the record stays in the outbox and goes "
    "with the next run.";
inline constexpr const char* kStopNoteRunOver =
    "Nothing more is sent to the unit: it stays as the message said. Stopped now, the record stays in the outbox "
    "and goes with the next run.";
// Below the step once the operator chose to stop.
inline constexpr const char* kStoppingNote =
    "Stopping: the unit is told LOCAL once the exchange under way has ended; then the window closes.";
inline constexpr const char* kStoppingSendNote = "Stopping: the record stays in the outbox; the window closes.";
// The box that tells what became of the run's record, below the run's own message.
inline constexpr const char* kMsgStationDatabaseNote = "The run's record and the station database:";

const dialogkit::DialogTemplate& MainDialogTemplate();
// Position in the main template of the text that tells the operator what to do.
inline constexpr std::size_t kMainInstructionsControl = 2;
const dialogkit::DialogTemplate& AboutDialogTemplate();

struct StringResource {
    unsigned id;
    const char* text;
};
// The string table, in ascending id.
std::span<const StringResource> StringTable();

// The string table's text for `id`; empty for an identifier it does not hold.
std::string LoadStringResource(unsigned id);

} // namespace molvex::desktop
