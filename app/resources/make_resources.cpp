// molvex_make_resources: the Windows resources of the desktop tool, made at build time from
// the one template table, so that the program's dialogs and strings cannot drift from it.
//
//   molvex_make_resources script OUTPUT         dialogs 100 and 102 and the string table,
//                                               as a resource script
//   molvex_make_resources icons OUTPUT ICO...   the images of the icon files, in order, as
//                                               one icon file (one icon group)
//
// A program of the build machine: it knows the Windows styles by name only, and the
// resource compiler gives them their values.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/resources/dialog_resources.h"

namespace {

using namespace molvex::desktop;
using namespace molvex::dialogkit;

// A resource script string: quotes doubled, backslashes escaped. The tables are ASCII;
// anything else would need a code page the script does not state, so it is refused.
bool Quoted(const char* text, std::string& out)
{
    out.assign(1, '"');
    for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte < 0x20 || byte >= 0x7F) {
            std::cerr << "molvex_make_resources: a text of the tables is not printable ASCII: " << text << '\n';
            return false;
        }
        if (*p == '"') {
            out += "\"\"";
        } else if (*p == '\\') {
            out += "\\\\";
        } else {
            out += *p;
        }
    }
    out += '"';
    return true;
}

const char* ClassName(ControlKind kind)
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
    return "Static";
}

// The window styles of a control, WS_CHILD and WS_VISIBLE included.
std::string ControlStyle(const ControlTemplate& control)
{
    std::string style = "WS_CHILD | WS_VISIBLE";
    const auto add = [&style](bool when, const char* name) {
        if (when) {
            style += " | ";
            style += name;
        }
    };
    const std::uint32_t bits = control.style;
    switch (control.kind) {
    case ControlKind::StaticText:
        add(true, (bits & kCenter) != 0 ? "SS_CENTER" : "SS_LEFT");
        add((bits & kNoPrefix) != 0, "SS_NOPREFIX");
        break;
    case ControlKind::StaticIcon:
        add(true, "SS_ICON");
        break;
    case ControlKind::ComboBox:
        add(true, (bits & kDropDownList) != 0 ? "CBS_DROPDOWNLIST" : "CBS_DROPDOWN");
        break;
    case ControlKind::PushButton:
        add(true, (bits & kDefPushButton) != 0 ? "BS_DEFPUSHBUTTON" : "BS_PUSHBUTTON");
        add((bits & kMultiline) != 0, "BS_MULTILINE");
        break;
    case ControlKind::Edit:
        add(true, "ES_LEFT");
        add((bits & kAutoHScroll) != 0, "ES_AUTOHSCROLL");
        add((bits & kBorder) != 0, "WS_BORDER");
        break;
    case ControlKind::RadioButton:
        add(true, "BS_AUTORADIOBUTTON");
        break;
    }
    add((bits & kTabStop) != 0, "WS_TABSTOP");
    add((bits & kGroup) != 0, "WS_GROUP");
    add((bits & kVScroll) != 0, "WS_VSCROLL");
    return style;
}

bool WriteDialog(std::ostream& out, const DialogTemplate& dialog)
{
    std::string caption;
    std::string font;
    if (!Quoted(dialog.caption, caption) || !Quoted(kDialogFontFace, font)) {
        return false;
    }
    // The main dialog (the one with a minimize box) is the application's window: shown at
    // once and on the taskbar; the About box is a plain modal box.
    out << dialog.id << " DIALOGEX 0, 0, " << dialog.cx << ", " << dialog.cy << '\n'
        << "STYLE WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS"
        << (dialog.minimizeBox ? " | WS_VISIBLE | WS_MINIMIZEBOX" : "") << '\n';
    if (dialog.minimizeBox) {
        out << "EXSTYLE WS_EX_APPWINDOW\n";
    }
    out << "CAPTION " << caption
        << '\n'
        // Weight FW_NORMAL, not italic, DEFAULT_CHARSET: the script's compiler takes numbers here.
        << "FONT " << dialog.pointSize << ", " << font << ", 400, 0, 1\n"
        << "BEGIN\n";
    for (const ControlTemplate& control : dialog.controls) {
        std::string text;
        if (control.kind == ControlKind::StaticIcon) {
            text = std::to_string(kIdrMainFrame); // the icon's resource id
        } else if (!Quoted(control.text, text)) {
            return false;
        }
        out << "  CONTROL " << text << ", " << control.id << ", \"" << ClassName(control.kind) << "\", "
            << ControlStyle(control) << ", " << control.x << ", " << control.y << ", " << control.cx << ", "
            << control.cy << '\n';
    }
    out << "END\n\n";
    return true;
}

int WriteScript(const char* path)
{
    std::ostringstream out;
    out << "// Made at build time by molvex_make_resources from the template table of\n"
        << "// app/resources/dialog_resources.cpp.\n"
        << "#include <windows.h>\n\n";
    if (!WriteDialog(out, AboutDialogTemplate()) || !WriteDialog(out, MainDialogTemplate())) {
        return 1;
    }
    out << "STRINGTABLE\nBEGIN\n";
    for (const StringResource& entry : StringTable()) {
        std::string text;
        if (!Quoted(entry.text, text)) {
            return 1;
        }
        out << "  " << entry.id << ", " << text << '\n';
    }
    out << "END\n";
    std::ofstream file(path, std::ios::binary);
    file << out.str();
    file.close();
    if (!file) {
        std::cerr << "molvex_make_resources: cannot write " << path << '\n';
        return 1;
    }
    return 0;
}

// Icon files: a 6-byte header (0, type 1, count), 16-byte entries, then the images.
constexpr std::size_t kHeaderBytes = 6;
constexpr std::size_t kEntryBytes = 16;

std::uint32_t Get(const std::string& bytes, std::size_t at, int count)
{
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = (value << 8U) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

void Put(std::string& bytes, std::uint32_t value, int count)
{
    for (int i = 0; i < count; ++i) {
        bytes += static_cast<char>((value >> (8U * static_cast<unsigned>(i))) & 0xFFU);
    }
}

struct IconImage {
    std::string entry; // its directory entry up to the size and offset: 8 bytes
    std::string data;
};

bool ReadIcon(const char* path, std::vector<IconImage>& images)
{
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() < kHeaderBytes || Get(bytes, 0, 2) != 0 || Get(bytes, 2, 2) != 1) {
        std::cerr << "molvex_make_resources: " << path << " is not an icon file\n";
        return false;
    }
    const std::uint32_t count = Get(bytes, 4, 2);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = kHeaderBytes + kEntryBytes * i;
        if (at + kEntryBytes > bytes.size()) {
            std::cerr << "molvex_make_resources: " << path << " is cut short\n";
            return false;
        }
        const std::uint32_t size = Get(bytes, at + 8, 4);
        const std::uint32_t offset = Get(bytes, at + 12, 4);
        if (offset > bytes.size() || size > bytes.size() - offset) {
            std::cerr << "molvex_make_resources: " << path << ": image " << i + 1 << " lies outside the file\n";
            return false;
        }
        images.push_back({bytes.substr(at, 8), bytes.substr(offset, size)});
    }
    return true;
}

int JoinIcons(const char* path, int count, char** inputs)
{
    std::vector<IconImage> images;
    for (int i = 0; i < count; ++i) {
        if (!ReadIcon(inputs[i], images)) {
            return 1;
        }
    }
    std::string out;
    Put(out, 0, 2);
    Put(out, 1, 2);
    Put(out, static_cast<std::uint32_t>(images.size()), 2);
    std::size_t offset = kHeaderBytes + kEntryBytes * images.size();
    for (const IconImage& image : images) {
        out += image.entry;
        Put(out, static_cast<std::uint32_t>(image.data.size()), 4);
        Put(out, static_cast<std::uint32_t>(offset), 4);
        offset += image.data.size();
    }
    for (const IconImage& image : images) {
        out += image.data;
    }
    std::ofstream file(path, std::ios::binary);
    file << out;
    file.close();
    if (!file) {
        std::cerr << "molvex_make_resources: cannot write " << path << '\n';
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "script" && argc == 3) {
        return WriteScript(argv[2]);
    }
    if (command == "icons" && argc > 3) {
        return JoinIcons(argv[2], argc - 3, argv + 3);
    }
    std::cerr << "usage: molvex_make_resources script OUTPUT | icons OUTPUT ICO...\n";
    return 2;
}
