#include "app/resources/dialog_resources.h"

#include <array>

namespace molvex::desktop {

// The tool's dialogs are made of the dialog kit's templates.
using namespace molvex::dialogkit;

namespace {

// The order matters twice: it is the tab order, which makes the port list the first tab stop, and
// kMainInstructionsControl is an index into it. Index 2 is the text that begins "Enter the serial
// number"; an entry added above it shifts that index.
constexpr std::array<ControlTemplate, 9> kMainControls{{
    {ControlKind::StaticText, kIdcTitle, "K410 Factory Init", 7, 7, 165, 11, kCenter | kGroup},
    {ControlKind::StaticText, kIdStatic,
     "This program will initialize a K410 to factory settings. Caution, this program may overwrite factory "
     "calibration settings, use with care.",
     7, 22, 165, 27, kGroup},
    {ControlKind::StaticText, kIdStatic,
     "Enter the serial number of your unit, select the port your instruments is connected to and then click "
     "Init.",
     7, 54, 165, 30, kGroup},
    // The height includes the dropped-down list.
    {ControlKind::ComboBox, kIdcPortList, nullptr, 79, 114, 45, 72, kDropDownList | kVScroll | kTabStop},
    {ControlKind::PushButton, kIdCancel, "Close", 47, 154, 86, 16, kTabStop},
    {ControlKind::PushButton, kIdcInit, "Init to K410", 47, 134, 86, 16, kMultiline | kTabStop},
    {ControlKind::StaticText, kIdStatic, "Port:", 56, 116, 17, 8, kGroup},
    {ControlKind::StaticText, kIdStatic, "S/N:", 58, 91, 15, 8, kGroup},
    {ControlKind::Edit, kIdcSerialNumber, nullptr, 76, 89, 49, 14, kAutoHScroll | kBorder | kTabStop},
}};

constexpr std::array<ControlTemplate, 4> kAboutControls{{
    {ControlKind::StaticIcon, kIdStatic, nullptr, 11, 17, 20, 20, kNoStyle},
    {ControlKind::StaticText, kIdStatic, "MolvexSettingsUpdate Version 1.0", 40, 10, 119, 8, kNoPrefix | kGroup},
    {ControlKind::StaticText, kIdStatic, "Copyright (C) Molvex Instruments", 40, 25, 119, 8, kGroup},
    {ControlKind::PushButton, kIdOk, "OK", 178, 7, 50, 16, kDefPushButton | kTabStop | kGroup},
}};

constexpr std::array<StringResource, 1> kStrings{{
    {kIdsAboutBox, "&About MolvexSettingsUpdate..."},
}};

constexpr DialogTemplate kMainDialog{kIddMainDialog, "S/N Update", 179, 178, 8, true, kMainControls};
constexpr DialogTemplate kAboutDialog{kIddAboutBox, "About MolvexSettingsUpdate", 235, 55, 8, false, kAboutControls};

} // namespace

const DialogTemplate& MainDialogTemplate()
{
    return kMainDialog;
}

const DialogTemplate& AboutDialogTemplate()
{
    return kAboutDialog;
}

std::span<const StringResource> StringTable()
{
    return kStrings;
}

std::string LoadStringResource(unsigned id)
{
    for (const StringResource& entry : kStrings) {
        if (entry.id == id) {
            return entry.text;
        }
    }
    return {};
}

} // namespace molvex::desktop
