#pragma once
// The tool's resources as data: dialog templates 102 (main dialog) and 100 (About box),
// the string table and the resource identifiers. Positions and sizes are in dialog
// units; MapDialogRect turns them into pixels through the dialog font's base units,
// so what the table says is what the screen shows. Nothing here knows Qt.

#include <cstdint>
#include <span>
#include <string>

namespace molvex::desktop {

// Resource identifiers.
inline constexpr int kIddAboutBox = 100;
inline constexpr unsigned kIdsAboutBox = 101;
inline constexpr int kIddMainDialog = 102;
inline constexpr int kIdrMainFrame = 128;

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

enum class ControlKind {
    StaticText,  // left-aligned unless kCenter, wraps at word boundaries
    StaticIcon,  // the application icon at its natural size
    ComboBox,
    PushButton,
    Edit,
};

// Control styles that matter to the layout and the keyboard.
enum ControlStyle : std::uint32_t {
    kNoStyle = 0,
    kTabStop = 1U << 0,
    kGroup = 1U << 1,
    kCenter = 1U << 2,        // static text centred
    kNoPrefix = 1U << 3,      // '&' is shown, not a mnemonic
    kDropDownList = 1U << 4,  // combo: pick from the list only, no typing
    kVScroll = 1U << 5,
    kDefPushButton = 1U << 6,
    kMultiline = 1U << 7,
    kAutoHScroll = 1U << 8,
    kBorder = 1U << 9,
};

struct ControlTemplate {
    ControlKind kind;
    int id;
    const char* text;  // nullptr: no text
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
    std::span<const ControlTemplate> controls;  // template order, which is also the tab order
};

const DialogTemplate& MainDialogTemplate();
const DialogTemplate& AboutDialogTemplate();

// The string table; empty for an identifier it does not hold.
std::string LoadStringResource(unsigned id);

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

} // namespace molvex::desktop
