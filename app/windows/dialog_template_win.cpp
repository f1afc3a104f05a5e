/*
 * Turns the shared dialog tables into the binary template that Windows builds a dialog from.
 * BuildDialogTemplate writes the header and then one item per control, taking the style bits from
 * ControlStyle and the window class from ClassAtom. All output goes through a TemplateWriter,
 * which collects 16-bit words. The format has no field names or offsets, so the order and width of
 * each write are the format itself.
 */
#include "app/windows/dialog_template_win.h"

#include <string>

namespace molvex::windows {
namespace {

using dialogkit::ControlKind;

// Predefined window classes of a template item, as their atoms.
constexpr WORD kButtonAtom = 0x0080;
constexpr WORD kEditAtom = 0x0081;
constexpr WORD kStaticAtom = 0x0082;
constexpr WORD kComboBoxAtom = 0x0085;

// Appends to a growing list of words. Alignment is judged from the number of words written so far,
// so it is relative to the start of the template.
class TemplateWriter {
public:
    void Word(WORD value) { words_.push_back(value); }
    void Dword(DWORD value)
    {
        // Low word first, the order in which a DWORD lies in memory on Windows.
        Word(LOWORD(value));
        Word(HIWORD(value));
    }
    void Short(int value) { Word(static_cast<WORD>(static_cast<short>(value))); }
    // A text of the system code page as the UTF-16 the template holds, with its zero.
    void Text(const char* text)
    {
        // A null or empty text is written as the closing zero alone. The length of -1 makes the
        // conversion count the terminator too, so the loop skips it and the single zero after the
        // loop ends the text. A failed conversion gives length 0 and so also an empty text.
        if (text != nullptr && *text != '\0') {
            const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
            std::wstring wide(static_cast<std::size_t>(length), L'\0');
            MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length);
            for (wchar_t c : wide) {
                if (c != L'\0') {
                    Word(static_cast<WORD>(c));
                }
            }
        }
        Word(0);
    }
    void Ordinal(WORD value)
    {
        // 0xFFFF marks that a number follows where a text could stand: a class atom or a resource
        // identifier.
        Word(0xFFFF);
        Word(value);
    }
    // Items start on a DWORD boundary.
    void AlignDword()
    {
        // Two words make a DWORD, so an odd count needs one word of padding: 33 words become 34,
        // while 34 stay as they are.
        if (words_.size() % 2 != 0) {
            Word(0);
        }
    }
    // Moves the words out, so the writer is finished after this call.
    std::vector<WORD> Take() { return std::move(words_); }

private:
    std::vector<WORD> words_;
};

WORD ClassAtom(ControlKind kind)
{
    switch (kind) {
    case ControlKind::StaticText:
    case ControlKind::StaticIcon:
        return kStaticAtom;
    case ControlKind::ComboBox:
        return kComboBoxAtom;
    case ControlKind::Edit:
        return kEditAtom;
    case ControlKind::PushButton:
    case ControlKind::RadioButton:
        return kButtonAtom;
    }
    return kStaticAtom;
}

} // namespace

// The kind decides which bits apply: kCenter counts for static text and kBorder for an edit field,
// and elsewhere they are ignored. Tab stop, group and vertical scroll bar are handled after the
// switch because they are general window styles.
DWORD ControlStyle(const dialogkit::ControlTemplate& control)
{
    DWORD style = WS_CHILD | WS_VISIBLE;
    const std::uint32_t bits = control.style;
    switch (control.kind) {
    case ControlKind::StaticText:
        style |= (bits & dialogkit::kCenter) != 0 ? SS_CENTER : SS_LEFT;
        style |= (bits & dialogkit::kNoPrefix) != 0 ? SS_NOPREFIX : 0;
        break;
    case ControlKind::StaticIcon:
        style |= SS_ICON;
        break;
    case ControlKind::ComboBox:
        style |= (bits & dialogkit::kDropDownList) != 0 ? CBS_DROPDOWNLIST : CBS_DROPDOWN;
        break;
    case ControlKind::PushButton:
        style |= (bits & dialogkit::kDefPushButton) != 0 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
        style |= (bits & dialogkit::kMultiline) != 0 ? BS_MULTILINE : 0;
        break;
    case ControlKind::Edit:
        style |= ES_LEFT;
        style |= (bits & dialogkit::kAutoHScroll) != 0 ? ES_AUTOHSCROLL : 0;
        style |= (bits & dialogkit::kBorder) != 0 ? WS_BORDER : 0;
        break;
    case ControlKind::RadioButton:
        style |= BS_AUTORADIOBUTTON;
        break;
    }
    style |= (bits & dialogkit::kTabStop) != 0 ? WS_TABSTOP : 0;
    style |= (bits & dialogkit::kGroup) != 0 ? WS_GROUP : 0;
    style |= (bits & dialogkit::kVScroll) != 0 ? WS_VSCROLL : 0;
    return style;
}

std::vector<WORD> BuildDialogTemplate(const dialogkit::DialogTemplate& dialog, const char* fontFace, int iconId)
{
    // The main dialog (the one with a minimize box) is the application's window: shown at
    // once and on the taskbar; the About box is a plain modal box.
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS;
    DWORD exStyle = 0;
    if (dialog.minimizeBox) {
        style |= WS_VISIBLE | WS_MINIMIZEBOX;
        exStyle |= WS_EX_APPWINDOW;
    }

    TemplateWriter out;
    out.Word(1);       // dlgVer
    out.Word(0xFFFF);  // signature: extended template
    out.Dword(0);      // helpID
    out.Dword(exStyle);
    out.Dword(style);
    // The dialog manager reads exactly this many items, so it has to match the number of passes
    // through the loop below.
    out.Word(static_cast<WORD>(dialog.controls.size()));
    out.Short(0);
    out.Short(0);
    out.Short(dialog.cx);
    out.Short(dialog.cy);
    out.Word(0);  // no menu
    out.Word(0);  // the dialog class
    out.Text(dialog.caption);
    // Size, weight, italic with charset, and face name belong in the template because DS_SETFONT
    // is set; without that style these fields must not be there.
    out.Word(static_cast<WORD>(dialog.pointSize));
    out.Word(FW_NORMAL);
    out.Word(MAKEWORD(FALSE, DEFAULT_CHARSET));  // italic, charset
    out.Text(fontFace);

    for (const dialogkit::ControlTemplate& control : dialog.controls) {
        out.AlignDword();
        out.Dword(0);  // helpID
        out.Dword(0);  // exStyle
        out.Dword(ControlStyle(control));
        out.Short(control.x);
        out.Short(control.y);
        out.Short(control.cx);
        out.Short(control.cy);
        // The extended item has a 32-bit identifier, so kIdStatic, -1, becomes 0xFFFFFFFF.
        out.Dword(static_cast<DWORD>(control.id));
        out.Ordinal(ClassAtom(control.kind));
        // An icon control names its picture by resource number in the place where other controls
        // have their text.
        if (control.kind == ControlKind::StaticIcon) {
            out.Ordinal(static_cast<WORD>(iconId));
        } else {
            out.Text(control.text);
        }
        out.Word(0);  // no creation data
    }
    return out.Take();
}

} // namespace molvex::windows
