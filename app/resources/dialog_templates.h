#pragma once
// Dialog templates as data: a dialog's caption, size and font, and its controls in
// template order, each with its id, kind, text, place and styles. Positions and sizes
// are in dialog units; MapDialogRect turns them into pixels through the dialog font's
// base units, so what the table says is what the screen shows. Nothing here knows Qt.

#include <cstdint>
#include <span>

namespace molvex::dialogkit {

enum class ControlKind {
    StaticText, // left-aligned unless kCenter, wraps at word boundaries
    StaticIcon, // the application icon at its natural size
    ComboBox,
    PushButton,
    Edit,
    RadioButton, // automatic: a click checks it and unchecks the others of its group
};

// Control styles that matter to the layout and the keyboard.
enum ControlStyle : std::uint32_t {
    kNoStyle = 0,
    kTabStop = 1U << 0,
    kGroup = 1U << 1,        // starts a group: of radio buttons, and for the arrow keys
    kCenter = 1U << 2,       // static text centred
    kNoPrefix = 1U << 3,     // '&' is shown, not a mnemonic
    kDropDownList = 1U << 4, // combo: pick from the list only, no typing
    kVScroll = 1U << 5,
    kDefPushButton = 1U << 6,
    kMultiline = 1U << 7,
    kAutoHScroll = 1U << 8,
    kBorder = 1U << 9,
};

struct ControlTemplate {
    ControlKind kind;
    int id;
    const char* text; // nullptr: no text
    int x;
    int y;
    int cx;
    int cy;
    std::uint32_t style;
};

struct DialogTemplate {
    int id;
    const char* caption;
    int cx;
    int cy;
    int pointSize;
    bool minimizeBox;
    std::span<const ControlTemplate> controls; // template order, which is also the tab order
};

// Dialog base units: average character width and character height of the dialog font.
struct BaseUnits {
    int x = 0;
    int y = 0;
};

struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// Horizontal units are quarters of the base width, vertical ones eighths of the base
// height, rounded to the nearest pixel.
int HorizontalPixels(int dialogUnits, BaseUnits base);
int VerticalPixels(int dialogUnits, BaseUnits base);
PixelRect MapDialogRect(int x, int y, int cx, int cy, BaseUnits base);

// Base units from the width of the 52 Latin letters and the font's line height.
BaseUnits BaseUnitsFromMetrics(int alphabetWidth, int fontHeight);

} // namespace molvex::dialogkit
