// Drives MolvexSettingsUpdate.exe from outside, as a test program on Windows would: finds
// its windows and talks to their controls with window messages, never with screen
// coordinates. One command a call; the script in scripts/ runs the scenes.
//
//   geometry            every control of dialog 102 at its template place, kind and text
//   styles EXE          dialogs 100 and 102 in EXE's resources, and the running dialog 102,
//                       have the window styles the tool's description gives them
//   ports               the port list: one "TEXT DATA" line an entry, "*" before the selected one
//   define COMn TARGET  makes COMn a name of the device TARGET (an NT path)
//   devicechange        sends the dialog a device-change message
//   init PORT SERIAL    selects PORT, types SERIAL and presses "Init to K410"
//   running             the inputs are greyed and the step shows where the instructions were
//   message SECONDS     waits for a message box over the dialog and prints its text
//   answer ID           presses the button ID (1 OK, 6 Yes, 7 No) of the open message box
//   boxes               every message box over the dialog: its text, then "N boxes"
//   about               opens About from the system menu, checks dialog 100 (its styles
//                       too), closes it
//   close               sends the Close button's command
//   gone SECONDS        waits until the dialog has ended
//
// Exit status 0 when the command held, 1 when it did not (the reason on standard error).
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/resources/dialog_resources.h"

namespace {

using namespace molvex::desktop;
using namespace molvex::dialogkit;
using Clock = std::chrono::steady_clock;

int g_failures = 0;

void Fail(const std::string& what)
{
    ++g_failures;
    std::fprintf(stderr, "FAIL %s\n", what.c_str());
}

template <typename Found>
auto WaitFor(double seconds, Found found) -> decltype(found())
{
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        auto value = found();
        if (value || Clock::now() > deadline) {
            return value;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

HWND MainDialog(double seconds = 30)
{
    return WaitFor(seconds, [] { return FindWindowA("#32770", MainDialogTemplate().caption); });
}

std::string Text(HWND window)
{
    char buffer[1024] = {};
    SendMessageA(window, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer));
    return buffer;
}

std::string ClassOf(HWND window)
{
    char buffer[64] = {};
    GetClassNameA(window, buffer, sizeof buffer);
    return buffer;
}

std::vector<HWND> Children(HWND dialog)
{
    std::vector<HWND> children;
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        children.push_back(child);
    }
    return children;
}

RECT ClientRectOf(HWND child, HWND dialog)
{
    RECT rect{};
    GetWindowRect(child, &rect);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// The base units of the template's font, measured here as the dialog manager does.
BaseUnits MeasuredBaseUnits(const DialogTemplate& dialog)
{
    HDC dc = GetDC(nullptr);
    const int height = -MulDiv(dialog.pointSize, GetDeviceCaps(dc, LOGPIXELSY), 72);
    HFONT font = CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, kDialogFontFace);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE size{};
    GetTextExtentPoint32A(dc, letters, 52, &size);
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(nullptr, dc);
    return BaseUnitsFromMetrics(size.cx, metrics.tmHeight);
}

const char* ExpectedClass(ControlKind kind)
{
    switch (kind) {
    case ControlKind::StaticText:
    case ControlKind::StaticIcon:
        return "Static";
    case ControlKind::ComboBox:
        return "ComboBox";
    case ControlKind::Edit:
        return "Edit";
    case ControlKind::PushButton:
    case ControlKind::RadioButton:
        return "Button";
    }
    return "";
}

void CheckRect(const std::string& name, const RECT& got, const PixelRect& want)
{
    const PixelRect have{got.left, got.top, got.right - got.left, got.bottom - got.top};
    if (!(have == want)) {
        char line[256];
        std::snprintf(line, sizeof line, "%s at %d,%d %dx%d, template says %d,%d %dx%d", name.c_str(), have.x, have.y,
                      have.width, have.height, want.x, want.y, want.width, want.height);
        Fail(line);
    }
}

int Geometry(HWND dialog)
{
    const DialogTemplate& dialogTemplate = MainDialogTemplate();
    const BaseUnits base = MeasuredBaseUnits(dialogTemplate);
    std::printf("base units %d x %d\n", base.x, base.y);

    RECT client{};
    GetClientRect(dialog, &client);
    CheckRect("the dialog's client area", client, MapDialogRect(0, 0, dialogTemplate.cx, dialogTemplate.cy, base));

    // The step label made for a run follows the template's controls.
    const std::vector<HWND> children = Children(dialog);
    if (children.size() < dialogTemplate.controls.size()) {
        Fail("the dialog has " + std::to_string(children.size()) + " controls");
        return 1;
    }
    for (std::size_t i = 0; i < dialogTemplate.controls.size(); ++i) {
        const ControlTemplate& control = dialogTemplate.controls[i];
        HWND child = children[i];
        const std::string name = "control " + std::to_string(i + 1) + " (id " + std::to_string(control.id) + ")";
        if (GetDlgCtrlID(child) != control.id) {
            Fail(name + " has id " + std::to_string(GetDlgCtrlID(child)));
        }
        if (ClassOf(child) != ExpectedClass(control.kind)) {
            Fail(name + " is a " + ClassOf(child));
        }
        if (control.text != nullptr && Text(child) != control.text) {
            Fail(name + " reads \"" + Text(child) + "\"");
        }
        const bool tabStop = (GetWindowLongA(child, GWL_STYLE) & WS_TABSTOP) != 0;
        const bool group = (GetWindowLongA(child, GWL_STYLE) & WS_GROUP) != 0;
        if (tabStop != ((control.style & kTabStop) != 0) || group != ((control.style & kGroup) != 0)) {
            Fail(name + " has the wrong tab stop or group start");
        }
        const PixelRect want = MapDialogRect(control.x, control.y, control.cx, control.cy, base);
        RECT got = ClientRectOf(child, dialog);
        if (control.kind == ControlKind::ComboBox) {
            // The closed box takes the height of its text; the template's height is the
            // box with its list dropped down. Windows gives that whole as the dropped
            // rectangle; Wine gives only the list below the closed box, less the borders
            // it keeps between them (up to 4 pixels).
            RECT dropped{};
            SendMessageA(child, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
            MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&dropped), 2);
            const LONG closed = got.bottom - got.top;
            const LONG list = dropped.bottom - dropped.top;
            const bool whole = list == want.height;
            const bool split = closed + list <= want.height && closed + list >= want.height - 4;
            got.bottom = got.top + (whole || split ? want.height : closed + list);
            // It may be wider than the template, so that "<Select Port>" shows whole.
            if (got.right - got.left > HorizontalPixels(control.cx, base)) {
                got.right = got.left + HorizontalPixels(control.cx, base);
            }
        }
        if (control.kind != ControlKind::StaticIcon) {
            CheckRect(name, got, want);
        }
        std::printf("%-28s %-9s %4ld,%-4ld %4ldx%-4ld\n", name.c_str(), ClassOf(child).c_str(), got.left, got.top,
                    got.right - got.left, got.bottom - got.top);
    }
    if (GetFocus() == nullptr) {
        // Focus belongs to the dialog's thread; ask it which control holds it.
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info);
        if (info.hwndFocus != GetDlgItem(dialog, kIdcPortList) &&
            GetParent(info.hwndFocus) != GetDlgItem(dialog, kIdcPortList)) {
            Fail("the port list does not have the focus");
        }
    }
    return g_failures == 0 ? 0 : 1;
}

// The window styles of the two dialogs and of their controls, as the tool's description
// states them (not as the template table spells them): what the resources must hold and
// what the running windows must show.
struct DialogStyles {
    int id;
    DWORD style;
    DWORD exStyle;
    std::vector<DWORD> controls; // template order
};

const DialogStyles kMainStyles{
    kIddMainDialog,
    0x90CA00C8, // WS_POPUP WS_VISIBLE WS_CAPTION WS_SYSMENU WS_MINIMIZEBOX DS_MODALFRAME DS_SETFONT DS_FIXEDSYS
    WS_EX_APPWINDOW,
    {
        WS_CHILD | WS_VISIBLE | SS_CENTER | WS_GROUP,
        WS_CHILD | WS_VISIBLE | SS_LEFT | WS_GROUP,
        WS_CHILD | WS_VISIBLE | SS_LEFT | WS_GROUP,
        WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP,
        WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON | WS_TABSTOP,
        WS_CHILD | WS_VISIBLE | BS_MULTILINE | WS_TABSTOP,
        WS_CHILD | WS_VISIBLE | SS_LEFT | WS_GROUP,
        WS_CHILD | WS_VISIBLE | SS_LEFT | WS_GROUP,
        WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP,
    },
};

const DialogStyles kAboutStyles{
    kIddAboutBox,
    0x80C800C8, // WS_POPUP WS_CAPTION WS_SYSMENU DS_MODALFRAME DS_SETFONT DS_FIXEDSYS
    0,
    {
        WS_CHILD | WS_VISIBLE | SS_ICON,
        WS_CHILD | WS_VISIBLE | SS_NOPREFIX | WS_GROUP,
        WS_CHILD | WS_VISIBLE | WS_GROUP,
        WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP,
    },
};

// What the dialog manager adds to a dialog it makes of a template, on Windows as under
// Wine: a top-level window clips its siblings, every dialog has the 3-D look and holds
// controls for the keyboard, a modal frame and a caption bring their edges, and a modal
// dialog is shown once it is made (the About box's template leaves WS_VISIBLE out).
constexpr DWORD kAddedToDialog = WS_CLIPSIBLINGS | DS_3DLOOK | WS_VISIBLE;
constexpr DWORD kAddedToDialogEx = WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE | WS_EX_CONTROLPARENT;

struct WindowStyles {
    DWORD style;
    DWORD exStyle;
};

// A control as the dialog manager and the control itself make it of its template styles:
// with the 3-D look an edit box's border is a client edge, and a combo box hands its
// scroll bar to the list it drops down. The manager also keeps controls from notifying
// the dialog of their creation (WS_EX_NOPARENTNOTIFY), which says nothing of the template.
WindowStyles AsCreated(const std::string& className, DWORD style)
{
    WindowStyles shown{style, 0};
    if (className == "Edit" && (style & WS_BORDER) != 0) {
        shown.style &= ~static_cast<DWORD>(WS_BORDER);
        shown.exStyle |= WS_EX_CLIENTEDGE;
    }
    if (className == "ComboBox") {
        shown.style &= ~static_cast<DWORD>(WS_VSCROLL);
    }
    return shown;
}

std::string Hex(DWORD value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
    return text;
}

void CheckStyle(const std::string& what, DWORD got, DWORD want)
{
    if (got != want) {
        Fail(what + " is " + Hex(got) + ", the description says " + Hex(want));
    }
}

// The styles of an extended dialog template: the dialog's, then each item's.
struct TemplateStyles {
    DWORD style = 0;
    DWORD exStyle = 0;
    std::vector<DWORD> controls;
};

// A text or an ordinal of a template: 0xFFFF and a word, or UTF-16 up to its zero.
const WORD* SkipNameOrOrdinal(const WORD* at)
{
    if (*at == 0xFFFF) {
        return at + 2;
    }
    while (*at != 0) {
        ++at;
    }
    return at + 1;
}

bool ReadTemplate(const BYTE* bytes, DWORD size, TemplateStyles& out)
{
    const auto* words = reinterpret_cast<const WORD*>(bytes);
    if (size < 26 || words[0] != 1 || words[1] != 0xFFFF) {
        Fail("not an extended dialog template");
        return false;
    }
    auto dword = [](const WORD* at) { return static_cast<DWORD>(at[0]) | (static_cast<DWORD>(at[1]) << 16U); };
    out.exStyle = dword(words + 4);
    out.style = dword(words + 6);
    const WORD count = words[8];
    const WORD* at = words + 13; // menu
    at = SkipNameOrOrdinal(at);  // menu
    at = SkipNameOrOrdinal(at);  // class
    at = SkipNameOrOrdinal(at);  // caption
    if ((out.style & DS_SETFONT) != 0) {
        at += 3;                    // point size, weight, italic and charset
        at = SkipNameOrOrdinal(at); // face
    }
    for (WORD i = 0; i < count; ++i) {
        const auto offset = reinterpret_cast<const BYTE*>(at) - bytes;
        at += (offset % 4) / 2; // items start on a DWORD boundary
        if (reinterpret_cast<const BYTE*>(at + 12) > bytes + size) {
            Fail("the template is cut short");
            return false;
        }
        out.controls.push_back(dword(at + 4));
        at += 12;                   // helpID, exStyle, style, x, y, cx, cy, id
        at = SkipNameOrOrdinal(at); // class
        at = SkipNameOrOrdinal(at); // text
        at += 1 + *at / 2;          // creation data and its size
    }
    return true;
}

void CheckResource(HMODULE module, const DialogStyles& want)
{
    const std::string name = "dialog " + std::to_string(want.id);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(want.id), MAKEINTRESOURCEW(5)); // RT_DIALOG
    HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (bytes == nullptr) {
        Fail(name + " is not among the program's resources");
        return;
    }
    TemplateStyles got;
    if (!ReadTemplate(static_cast<const BYTE*>(bytes), SizeofResource(module, found), got)) {
        return;
    }
    CheckStyle(name + "'s resource style", got.style, want.style);
    CheckStyle(name + "'s resource extended style", got.exStyle, want.exStyle);
    if (got.controls.size() != want.controls.size()) {
        Fail(name + "'s resource has " + std::to_string(got.controls.size()) + " controls");
        return;
    }
    for (std::size_t i = 0; i < got.controls.size(); ++i) {
        CheckStyle(name + "'s resource control " + std::to_string(i + 1), got.controls[i], want.controls[i]);
    }
    std::printf("%s resource: style %s, extended %s\n", name.c_str(), Hex(got.style).c_str(), Hex(got.exStyle).c_str());
}

// A running dialog made from the resource: the template's styles and what the window
// manager adds to them, nothing else.
void CheckWindow(HWND dialog, const DialogStyles& want)
{
    const std::string name = "the running dialog " + std::to_string(want.id);
    const auto style = static_cast<DWORD>(GetWindowLongW(dialog, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongW(dialog, GWL_EXSTYLE));
    CheckStyle(name + "'s GWL_STYLE", style, want.style | kAddedToDialog);
    CheckStyle(name + "'s GWL_EXSTYLE", exStyle, want.exStyle | kAddedToDialogEx);
    std::printf("%s: GWL_STYLE %s, GWL_EXSTYLE %s\n", name.c_str(), Hex(style).c_str(), Hex(exStyle).c_str());
    const std::vector<HWND> children = Children(dialog);
    for (std::size_t i = 0; i < want.controls.size() && i < children.size(); ++i) {
        const auto control = static_cast<DWORD>(GetWindowLongW(children[i], GWL_STYLE));
        const auto controlEx =
            static_cast<DWORD>(GetWindowLongW(children[i], GWL_EXSTYLE)) & ~static_cast<DWORD>(WS_EX_NOPARENTNOTIFY);
        const WindowStyles shown = AsCreated(ClassOf(children[i]), want.controls[i]);
        CheckStyle(name + "'s control " + std::to_string(i + 1) + " GWL_STYLE", control, shown.style);
        CheckStyle(name + "'s control " + std::to_string(i + 1) + " GWL_EXSTYLE", controlEx, shown.exStyle);
    }
}

int Styles(HWND dialog, const char* program)
{
    const std::wstring path(program, program + std::strlen(program));
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) {
        Fail(std::string("cannot load the resources of ") + program + ": error " + std::to_string(GetLastError()));
        return 1;
    }
    CheckResource(module, kMainStyles);
    CheckResource(module, kAboutStyles);
    FreeLibrary(module);
    CheckWindow(dialog, kMainStyles);
    return g_failures == 0 ? 0 : 1;
}

int Ports(HWND dialog)
{
    HWND combo = GetDlgItem(dialog, kIdcPortList);
    const auto count = SendMessageA(combo, CB_GETCOUNT, 0, 0);
    const auto selected = SendMessageA(combo, CB_GETCURSEL, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        // Texts cross between processes as UTF-16.
        wchar_t text[64] = {};
        SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        const auto data = SendMessageA(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0);
        std::printf("%s%ls %lld\n", i == selected ? "*" : "", text, static_cast<long long>(data));
    }
    return 0;
}

int Init(HWND dialog, const char* port, const char* serial)
{
    // A dialog just started may still be filling its list or about to show: the
    // selection is made once it shows, and made again until it holds.
    if (!WaitFor(30, [&] { return IsWindowVisible(dialog) != FALSE; })) {
        Fail("the dialog never showed");
        return 1;
    }
    HWND combo = GetDlgItem(dialog, kIdcPortList);
    const std::wstring wide(port, port + std::strlen(port));
    const auto find = [&] {
        return SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(wide.c_str()));
    };
    const bool held = WaitFor(30, [&] {
        const auto index = find();
        if (index == CB_ERR) {
            return false;
        }
        SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (SendMessageA(combo, CB_GETCURSEL, 0, 0) == find()) {
            return true;
        }
        std::fprintf(stderr, "init: the selection of %s did not hold, selecting again\n", port);
        return false;
    });
    if (!held) {
        Fail(std::string("the port list has no ") + port + " that stays selected");
        return 1;
    }
    SendMessageA(GetDlgItem(dialog, kIdcSerialNumber), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(serial));
    HWND button = GetDlgItem(dialog, kIdcInit);
    // Posted, as a click is: the driver does not wait for the handler.
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(kIdcInit, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    return 0;
}

int Running(HWND dialog)
{
    for (int id : {kIdcPortList, kIdcSerialNumber, kIdcInit}) {
        if (IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE) {
            Fail("control " + std::to_string(id) + " is not greyed during the run");
        }
    }
    const std::vector<HWND> children = Children(dialog);
    HWND instructions = children.at(kMainInstructionsControl);
    if (IsWindowVisible(instructions) != FALSE) {
        Fail("the instructions still show during the run");
    }
    const HWND step = WaitFor(10, [&]() -> HWND {
        for (HWND child : children) {
            if (IsWindowVisible(child) != FALSE && GetDlgCtrlID(child) == 0 && !Text(child).empty()) {
                return child;
            }
        }
        return nullptr;
    });
    if (step == nullptr) {
        Fail("no step shows during the run");
    } else {
        std::printf("step: %s\n", Text(step).c_str());
    }
    return g_failures == 0 ? 0 : 1;
}

// A message box over the dialog: a dialog window owned by it, other than the About box.
HWND MessageBoxOver(HWND dialog)
{
    struct Search {
        HWND owner;
        HWND found;
    } search{dialog, nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            if (window != s->owner && GetWindow(window, GW_OWNER) == s->owner && IsWindowVisible(window) &&
                ClassOf(window) == "#32770" && GetDlgItem(window, 0xFFFF) != nullptr) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

int Boxes(HWND dialog)
{
    struct Search {
        HWND owner;
        int count;
    } search{dialog, 0};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            if (window != s->owner && GetWindow(window, GW_OWNER) == s->owner && IsWindowVisible(window) &&
                ClassOf(window) == "#32770" && GetDlgItem(window, 0xFFFF) != nullptr) {
                ++s->count;
                std::printf("%s\n", Text(GetDlgItem(window, 0xFFFF)).c_str());
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    std::printf("%d boxes\n", search.count);
    return 0;
}

int Message(HWND dialog, double seconds)
{
    HWND box = WaitFor(seconds, [&] { return MessageBoxOver(dialog); });
    if (box == nullptr) {
        Fail("no message box");
        return 1;
    }
    std::printf("caption: %s\n%s\n", Text(box).c_str(), Text(GetDlgItem(box, 0xFFFF)).c_str());
    return 0;
}

int Answer(HWND dialog, int id)
{
    HWND box = MessageBoxOver(dialog);
    if (box == nullptr) {
        Fail("no message box to answer");
        return 1;
    }
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, id)));
    if (WaitFor(10, [&] { return IsWindow(box) == FALSE; }) == false) {
        Fail("the message box stayed open");
        return 1;
    }
    return 0;
}

int About(HWND dialog)
{
    const DialogTemplate& about = AboutDialogTemplate();
    // Any of the low four bits may be set by the window system.
    PostMessageA(dialog, WM_SYSCOMMAND, kIdmAboutBox | 0x3U, 0);
    // Found once shown, when its controls are all there.
    HWND box = WaitFor(10, [&]() -> HWND {
        HWND found = FindWindowA("#32770", about.caption);
        return found != nullptr && IsWindowVisible(found) != FALSE ? found : nullptr;
    });
    if (box == nullptr) {
        Fail("the About box did not open");
        return 1;
    }
    const std::vector<HWND> children = Children(box);
    if (children.size() != about.controls.size()) {
        Fail("the About box has " + std::to_string(children.size()) + " controls");
    }
    for (std::size_t i = 0; i < children.size() && i < about.controls.size(); ++i) {
        const char* text = about.controls[i].text;
        if (text != nullptr && Text(children[i]) != text) {
            Fail("About control " + std::to_string(i + 1) + " reads \"" + Text(children[i]) + "\"");
        }
    }
    CheckWindow(box, kAboutStyles);
    std::printf("About: %s\n", Text(box).c_str());
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    if (WaitFor(10, [&] { return IsWindow(box) == FALSE; }) == false) {
        Fail("OK did not close the About box");
    }
    return g_failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: molvex_dialog_driver COMMAND [ARGS]\n");
        return 2;
    }
    const std::string command = argv[1];
    if (command == "define" && argc == 4) {
        // A port arrives in the system's device namespace, as a plugged-in adapter's does.
        if (DefineDosDeviceA(DDD_RAW_TARGET_PATH, argv[2], argv[3]) == FALSE) {
            Fail(std::string("cannot define ") + argv[2] + ": error " + std::to_string(GetLastError()));
            return 1;
        }
        return 0;
    }
    if (command == "gone") {
        const double seconds = argc > 2 ? std::atof(argv[2]) : 30;
        const bool gone =
            WaitFor(seconds, [] { return FindWindowA("#32770", MainDialogTemplate().caption) == nullptr; });
        return gone ? 0 : 1;
    }
    HWND dialog = MainDialog();
    if (dialog == nullptr) {
        Fail("the \"S/N Update\" dialog did not open");
        return 1;
    }
    if (command == "geometry") {
        return Geometry(dialog);
    }
    if (command == "styles" && argc == 3) {
        return Styles(dialog, argv[2]);
    }
    if (command == "ports") {
        return Ports(dialog);
    }
    if (command == "devicechange") {
        constexpr WPARAM kDevNodesChanged = 0x0007;
        SendMessageA(dialog, WM_DEVICECHANGE, kDevNodesChanged, 0);
        return 0;
    }
    if (command == "init" && argc == 4) {
        return Init(dialog, argv[2], argv[3]);
    }
    if (command == "running") {
        return Running(dialog);
    }
    if (command == "message") {
        return Message(dialog, argc > 2 ? std::atof(argv[2]) : 30);
    }
    if (command == "boxes") {
        return Boxes(dialog);
    }
    if (command == "answer" && argc == 3) {
        return Answer(dialog, std::atoi(argv[2]));
    }
    if (command == "about") {
        return About(dialog);
    }
    if (command == "close") {
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return 0;
    }
    std::fprintf(stderr, "molvex_dialog_driver: unknown command %s\n", command.c_str());
    return 2;
}
