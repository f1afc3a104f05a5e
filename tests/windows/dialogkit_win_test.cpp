// The Windows dialog kit on a real dialog made from its template (dialogkit_test.rc),
// driven through window messages: the fields' text, focus and selection, the message
// boxes a person would see (answered by a watcher thread), the string resources, the
// radio groups, drawing into a device context, the shell's folder dialog and resources
// written to files. The cases both kits share come from the Qt kit's tables.

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/dialogkit/folder_browser_win.h"
#include "app/dialogkit/message_box_win.h"
#include "app/dialogkit/number_fields_win.h"
#include "app/dialogkit/number_text.h"
#include "app/dialogkit/radio_group_win.h"
#include "app/dialogkit/resource_file_win.h"
#include "app/dialogkit/transparent_bitmap_win.h"
#include "tests/app/dialogkit/drawing_cases.h"
#include "tests/app/dialogkit/number_cases.h"

namespace molvex::dialogkit {
namespace {

// Runs the dialog kit against live Windows controls, so the checks cover what the window manager
// and GDI report back. The fixture builds a new modeless dialog for each of its tests and swaps in
// a counting beep; the tests then set a field's text, call the kit and look at text, focus and
// selection. A message box or folder dialog blocks the test thread inside its own message loop, so
// ModalWatcher finds, records and answers it from a second thread. It has to exist before the call
// that may open such a window. The plain tests at either end need no dialog: they compare number
// text, drawn pixels and files with tables or known bytes.
constexpr int kDialogId = 300;
constexpr int kFieldId = 1001;
constexpr int kOtherId = 1002;
constexpr unsigned kIdsGain = 201;
constexpr unsigned kIdsRange = 202;
constexpr unsigned kIdsInvalid = 203;

// Reads up to 1023 characters; the zeroed buffer makes a failed read come back as an empty string.
// For a window of another thread in this process the call sends WM_GETTEXT, so the watcher gets
// its answer while the modal loop on the test thread is handling messages.
std::string WindowText(HWND window)
{
    char text[1024] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

std::string ClassOf(HWND window)
{
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

// A modal window owned by `owner` the watcher has seen.
struct SeenWindow {
    std::string caption;
    std::string text; // a message box's message
    // Counts visible descendants of class "Button", a class that also covers radio buttons and
    // check boxes.
    int buttons = 0;
};

// Answers the modal windows the test thread opens over `owner`: each is recorded, then
// handed to `answer` (by default: the OK button).
class ModalWatcher {
public:
    using Answer = std::function<void(HWND)>;
    // The thread starts in the body, after the members it reads have been initialised. `answer` is
    // called on that thread, not on the test's.
    explicit ModalWatcher(HWND owner, Answer answer = {}) : owner_(owner), answer_(std::move(answer))
    {
        thread_ = std::thread([this] { Watch(); });
    }
    // Joining waits for the current pass, including an answer still running, so the members
    // outlive the thread that uses them.
    ~ModalWatcher()
    {
        stop_ = true;
        thread_.join();
    }
    // The thread holds `this`, so a copied watcher could not share or take it over.
    ModalWatcher(const ModalWatcher&) = delete;
    ModalWatcher& operator=(const ModalWatcher&) = delete;

    // Hands out a copy because the watcher may be growing the vector. A window is recorded before
    // it is answered, so once a modal call has returned through the watcher's answer, its entry is
    // here.
    std::vector<SeenWindow> Seen()
    {
        const std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    struct Search {
        HWND owner;
        HWND found;
    };
    // "#32770" is the system's class for dialogs, message boxes included. The owner check keeps
    // out other programs' dialogs and the test dialog itself, which has no owner. Returning FALSE
    // ends the enumeration at the first match.
    static BOOL CALLBACK FindOwned(HWND window, LPARAM param)
    {
        auto* search = reinterpret_cast<Search*>(param);
        if (IsWindowVisible(window) && ClassOf(window) == "#32770" && GetWindow(window, GW_OWNER) == search->owner) {
            search->found = window;
            return FALSE;
        }
        return TRUE;
    }
    static BOOL CALLBACK CountButton(HWND window, LPARAM param)
    {
        if (ClassOf(window) == "Button" && IsWindowVisible(window)) {
            ++*reinterpret_cast<int*>(param);
        }
        return TRUE;
    }

    void Watch()
    {
        // The last window answered. A box may still be visible on the next pass while it closes,
        // and this keeps it from being recorded and answered twice.
        HWND answered = nullptr;
        while (!stop_) {
            Search search{owner_, nullptr};
            EnumWindows(&FindOwned, reinterpret_cast<LPARAM>(&search));
            if (search.found != nullptr && search.found != answered) {
                SeenWindow seen;
                seen.caption = WindowText(search.found);
                // A window without this control, as a folder dialog may be, is recorded with an
                // empty text.
                if (HWND message = GetDlgItem(search.found, 0xFFFF); message != nullptr) {
                    seen.text = WindowText(message);
                }
                EnumChildWindows(search.found, &CountButton, reinterpret_cast<LPARAM>(&seen.buttons));
                {
                    // The lock covers the push alone. Holding it during the answer, which can take
                    // many seconds for the folder dialog, would block Seen() for as long.
                    const std::lock_guard lock(mutex_);
                    seen_.push_back(seen);
                }
                if (answer_) {
                    answer_(search.found);
                } else {
                    // Sends what a click on OK would send. Posting returns at once, so the watcher
                    // does not wait for the box to close.
                    PostMessageA(search.found, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
                }
                answered = search.found;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    HWND owner_;
    Answer answer_;
    // Written by the test thread and read by the watcher, hence atomic.
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<SeenWindow> seen_;
    std::thread thread_;
};

// TRUE for WM_INITDIALOG lets the system set the initial focus; FALSE leaves the other messages to
// the default dialog handling. Nothing here closes the dialog, so TearDown has to destroy it.
INT_PTR CALLBACK TestDialogProc(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

// At namespace scope because the beep lambda captures nothing and so has no other place to count.
int g_beeps = 0;

class WindowsDialogKit : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The old function is kept so that TearDown can put it back for whatever runs next in the
        // process.
        previousBeep_ = SetBeepFunction([] { ++g_beeps; });
        g_beeps = 0;
        // The formats are globals that outlive a test. Clearing them here and in TearDown stops
        // texts loaded by SetValidationMessages from changing the messages another test expects.
        g_rangeMessageFormat.clear();
        g_invalidNumberFormat.clear();
        dialog_ =
            CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kDialogId), nullptr, &TestDialogProc, 0);
        // A fatal failure here skips the test body, but TearDown still runs and restores the
        // globals.
        ASSERT_NE(dialog_, nullptr) << GetLastError();
        ShowWindow(dialog_, SW_SHOW);
        SetForegroundWindow(dialog_);
        Pump();
        // Focus starts away from the field, so finding it there later shows that the kit moved it.
        SetFocus(Item(kOtherId));
    }
    void TearDown() override
    {
        SetBeepFunction(previousBeep_);
        g_rangeMessageFormat.clear();
        g_invalidNumberFormat.clear();
        DestroyWindow(dialog_);
    }

    // Handles what is queued and returns when the queue is empty, without waiting for more.
    static void Pump()
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    HWND Item(int id) const { return GetDlgItem(dialog_, id); }
    // Replaces the whole text by message, not by key strokes, so the focus stays where it is.
    void Type(const char* text) const { SetDlgItemTextA(dialog_, kFieldId, text); }
    std::string FieldText() const { return WindowText(Item(kFieldId)); }
    // Uses the two out parameters because the message's return value packs both positions into 16
    // bits each.
    std::pair<DWORD, DWORD> Selection() const
    {
        DWORD start = 0;
        DWORD end = 0;
        SendMessageA(Item(kFieldId), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        return {start, end};
    }
    // GetFocus reports the calling thread's focus, so this must run on the test thread. An empty
    // field passes with the selection 0 to 0.
    bool FieldSelectedWhole() const
    {
        const auto [start, end] = Selection();
        return GetFocus() == Item(kFieldId) && start == 0 && end == FieldText().size();
    }
    // With "12" in the field, start and end must both be 2.
    bool CaretAtEnd() const
    {
        const auto [start, end] = Selection();
        return start == end && end == FieldText().size();
    }

    HWND dialog_ = nullptr;
    BeepFunction previousBeep_ = nullptr;
};

TEST(WindowsNumberText, AsTheScanReadsThem)
{
    for (const cases::NumberTextCase& c : cases::kNumberTexts) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsNumberText(c.text), c.number);
    }
    for (const cases::FormatCase& c : cases::kFormats) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormatNumber(c.value, c.decimals, c.trim), c.text);
    }
    for (const cases::TextToDoubleCase& c : cases::kTextToDoubles) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(TextToDouble(c.text), c.value);
    }
    for (const cases::ReadNumberCase& c : cases::kReadNumbers) {
        SCOPED_TRACE(c.text);
        // SameNumber yields just true or false, so the value read is added to the failure text.
        EXPECT_TRUE(cases::SameNumber(CTextToDouble(c.text), c.value)) << CTextToDouble(c.text);
    }
}

TEST_F(WindowsDialogKit, WithANameEachTextGetsItsMessage)
{
    for (const cases::DoubleFieldCase& c : cases::kDoubleFields) {
        SCOPED_TRACE(c.text);
        // A new watcher for each row, so Seen() holds that row's boxes and no earlier ones.
        ModalWatcher watcher(dialog_);
        Type(c.text);
        // A rejected row leaves the focus in the field; without this reset the next row's focus
        // check could pass by itself.
        SetFocus(Item(kOtherId));
        double value = -1;
        EXPECT_EQ(ValidateDoubleField(dialog_, kFieldId, value, "Set point", nullptr, c.lower, c.upper), c.accepted);
        // With no previous text passed, the field keeps what was typed, even when it is rejected.
        EXPECT_EQ(FieldText(), c.text);
        const std::vector<SeenWindow> seen = watcher.Seen();
        if (c.message == nullptr) {
            EXPECT_TRUE(seen.empty());
            continue;
        }
        ASSERT_EQ(seen.size(), 1U);
        EXPECT_EQ(seen[0].text, c.message);
        EXPECT_EQ(seen[0].caption, "win_dialogkit_test");
        EXPECT_EQ(seen[0].buttons, 1);
        EXPECT_TRUE(FieldSelectedWhole());
    }
    // Checked after the loop, so it covers every row: with a name given, a rejection shows a
    // message and does not beep.
    EXPECT_EQ(g_beeps, 0);
    double value = 0;
    Type("inf");
    ModalWatcher watcher(dialog_);
    EXPECT_FALSE(ValidateDoubleField(dialog_, kFieldId, value, "Set point", nullptr, 0.0, 100.0));
    // The value started at 0, so an infinity here can only have come from the rejected call.
    EXPECT_TRUE(std::isinf(value)) << "a number out of range is stored";
}

TEST_F(WindowsDialogKit, APreviousTextComesBackWithTheCaretAtItsEnd)
{
    // One watcher spans the whole test. The two unnamed rejections must open nothing, which is why
    // a single box is expected at the end.
    ModalWatcher watcher(dialog_);
    std::string previous = "12";
    // One text is out of range and the other is no number; both must restore the previous text.
    for (const char* text : {"250", "abc"}) {
        SCOPED_TRACE(text);
        Type(text);
        double value = 0;
        EXPECT_FALSE(ValidateDoubleField(dialog_, kFieldId, value, nullptr, &previous, 0.0, 100.0));
        EXPECT_EQ(FieldText(), "12");
        EXPECT_TRUE(CaretAtEnd());
    }
    EXPECT_EQ(g_beeps, 2) << "without a name, a beep";
    Type("12x");
    double value = 5;
    EXPECT_FALSE(ValidateDoubleField(dialog_, kFieldId, value, "Set point", &previous, 0.0, 100.0));
    EXPECT_EQ(FieldText(), "12");
    EXPECT_EQ(g_beeps, 2) << "with a name, the message and no beep";
    // Text that is no number leaves the variable alone, unlike a number out of range, which is
    // stored.
    EXPECT_DOUBLE_EQ(value, 5.0);
    Type(" 42.5");
    float single = 0;
    EXPECT_TRUE(ValidateFloatField(dialog_, kFieldId, single, nullptr, &previous, 0.0F, 100.0F));
    // An accepted text becomes the new previous text exactly as typed, leading blank included.
    EXPECT_EQ(previous, " 42.5");
    const std::vector<SeenWindow> seen = watcher.Seen();
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(seen[0].text, "The 'Set point' value is not a valid number.");
}

TEST_F(WindowsDialogKit, IntegerFieldsAndTheStringResources)
{
    ModalWatcher watcher(dialog_);
    std::int32_t whole = 0;
    Type("11");
    EXPECT_FALSE(ValidateIntField(dialog_, kFieldId, whole, "Channel", nullptr, 1, 10));
    // 11 lies outside 1 to 10, yet it is stored although the call returns false.
    EXPECT_EQ(whole, 11);
    Type("2.5");
    // A fraction is reported as an invalid number, not as one out of range.
    EXPECT_FALSE(ValidateIntField(dialog_, kFieldId, whole, "Channel", nullptr, 1, 10));
    Type("250");
    double value = 0;
    // The name comes from a string resource here; the expected messages below show it as 'Gain'.
    EXPECT_FALSE(ValidateDoubleFieldRes(dialog_, kFieldId, kIdsGain, value, nullptr, 0.0, 100.0));
    float single = 0;
    EXPECT_FALSE(ValidateFloatFieldRes(dialog_, kFieldId, kIdsGain, single, nullptr, 0.0F, 100.0F));
    EXPECT_FALSE(ValidateIntFieldRes(dialog_, kFieldId, kIdsGain, whole, nullptr, 0, 100));
    // A missing name resource touches nothing.
    std::string previous = "12";
    value = 3;
    // The field still holds "250". Had validation gone ahead, value would have become 250 and the
    // field "12"; the checks below show neither happened, and the expected list has no message for
    // this call.
    EXPECT_FALSE(ValidateDoubleFieldRes(dialog_, kFieldId, 999, value, &previous, 0.0, 100.0));
    EXPECT_DOUBLE_EQ(value, 3.0);
    EXPECT_EQ(FieldText(), "250");
    EXPECT_EQ(previous, "12");

    // The result is false because the second id fails to load, but the range format from the first
    // id is set all the same.
    EXPECT_FALSE(SetValidationMessages(kIdsRange, 999));
    EXPECT_EQ(g_rangeMessageFormat, "%s: from %s to %s, please.");
    // The reverse case: the first id fails, the second loads, and the result is true.
    EXPECT_TRUE(SetValidationMessages(998, kIdsInvalid));
    EXPECT_EQ(g_rangeMessageFormat, "%s: from %s to %s, please.") << "a failed load keeps the format";
    // The field still reads "250", above the limit of 1.5, so this shows the newly loaded range
    // format.
    EXPECT_FALSE(ValidateDoubleField(dialog_, kFieldId, value, "Gain", nullptr, 0.0, 1.5));
    Type("x");
    EXPECT_FALSE(ValidateDoubleField(dialog_, kFieldId, value, "Gain", nullptr, 0.0, 1.5));

    std::vector<std::string> texts;
    for (const SeenWindow& seen : watcher.Seen()) {
        texts.push_back(seen.text);
    }
    // In order of the calls above: two for Channel, three for the resource-named fields, then one
    // for each loaded format.
    const std::vector<std::string> expected = {
        "'Channel' must be between 1 and 10.",
        "The 'Channel' value is not a valid number.",
        "'Gain' must be between 0 and 100.",
        "'Gain' must be between 0 and 100.",
        "'Gain' must be between 0 and 100.",
        "Gain: from 0 to 1.5, please.",
        "Gain needs a number.",
    };
    EXPECT_EQ(texts, expected);
}

TEST_F(WindowsDialogKit, FocusAndSelectAll)
{
    Type("123.5");
    SetFocus(Item(kOtherId));
    FocusAndSelectAll(dialog_, kFieldId);
    EXPECT_TRUE(FieldSelectedWhole());
    double value = 3;
    // No watcher runs in this test, so a message box here would wait for a person to close it.
    EXPECT_FALSE(ValidateDoubleField(dialog_, 4242, value, "Gain", nullptr, 0.0, 1.0)) << "no such field";
    EXPECT_DOUBLE_EQ(value, 3.0);
}

// An id with no control counts as unchecked, since sending to a null window returns 0.
bool Checked(HWND dialog, int id)
{
    return SendMessageA(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// Groups: 20 (with the label 21 among its buttons), 22, 23; then 30, 31.
TEST_F(WindowsDialogKit, RadioGroupsStayInsideTheirGroup)
{
    // Positions count radio buttons from 0 and skip the label: 20 is 0, 22 is 1 and 23 is 2.
    // Nothing is checked at first, hence -1.
    EXPECT_EQ(RadioGroupSelection(dialog_, 20, kReadRadioGroup), -1);
    // A number other than kReadRadioGroup sets the group. The return value here is -1 even though
    // button 23 becomes checked, so the new state is read back separately.
    EXPECT_EQ(RadioGroupSelection(dialog_, 20, 2), -1);
    EXPECT_TRUE(Checked(dialog_, 23));
    EXPECT_FALSE(Checked(dialog_, 20) || Checked(dialog_, 22));
    EXPECT_EQ(RadioGroupSelection(dialog_, 20, kReadRadioGroup), 2);
    RadioGroupSelection(dialog_, 30, 1);
    EXPECT_EQ(RadioGroupSelection(dialog_, 20, kReadRadioGroup), 2) << "the second group is another group";
    EXPECT_EQ(RadioGroupSelection(dialog_, 30, kReadRadioGroup), 1);
    // Reading gives the last checked button; a number outside the group unchecks it all.
    SendMessageA(GetDlgItem(dialog_, 20), BM_SETCHECK, BST_CHECKED, 0);
    // BM_SETCHECK does not clear the neighbours, so 20 and 23 are both checked now, at positions 0
    // and 2, and the read gives 2.
    EXPECT_EQ(RadioGroupSelection(dialog_, 20, kReadRadioGroup), 2);
    EXPECT_EQ(RadioGroupSelection(dialog_, 20, 5), -1);
    EXPECT_FALSE(Checked(dialog_, 20) || Checked(dialog_, 22) || Checked(dialog_, 23));
    // Clearing the first group must leave the second one's choice in place.
    EXPECT_TRUE(Checked(dialog_, 31));
    // Starting inside a group counts from there; an unknown first control is no group.
    RadioGroupSelection(dialog_, 22, 1);
    // Counted from 22, position 1 is 23; counted from 20 it would have been 22.
    EXPECT_TRUE(Checked(dialog_, 23));
    EXPECT_EQ(RadioGroupSelection(dialog_, 4242, kReadRadioGroup), -1);
}

constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kMagenta = RGB(255, 0, 255);

// Maps the tables' letters to colours. '.' has no case of its own and becomes blue, the target's
// background, as would any unlisted letter.
COLORREF Colour(char letter)
{
    switch (letter) {
    case 'M':
        return kMagenta;
    case 'R':
        return RGB(255, 0, 0);
    case 'G':
        return RGB(0, 255, 0);
    case 'W':
        return RGB(255, 255, 255);
    default:
        return kBlue;
    }
}

// A 32-bit top-down DIB section and its pixels.
struct Dib {
    HBITMAP bitmap = nullptr;
    // This memory belongs to the bitmap and is gone once the bitmap is deleted.
    std::uint32_t* bits = nullptr;
    int width = 0;
};

// The negative height puts the top row first, and 32-bit rows need no padding, so pixel (x, y) is
// at y * width + x. The caller deletes the bitmap.
Dib MakeDib(int width, int height)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    Dib dib;
    void* bits = nullptr;
    dib.bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    dib.bits = static_cast<std::uint32_t*>(bits);
    dib.width = width;
    return dib;
}

// A DIB pixel is 0x00RRGGBB.
std::uint32_t Pixel(COLORREF c)
{
    // A COLORREF keeps red in its lowest byte, so red and blue trade places: RGB(255, 0, 0) is
    // 0x000000FF and becomes 0x00FF0000.
    return (static_cast<std::uint32_t>(GetRValue(c)) << 16) | (static_cast<std::uint32_t>(GetGValue(c)) << 8) |
           GetBValue(c);
}

// Draws the small bitmap onto a blue target and turns the result into rows of letters, so that a
// failed case prints as a picture.
std::vector<std::string> Draw(const cases::DrawCase& c)
{
    Dib bitmap = MakeDib(3, 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            bitmap.bits[y * 3 + x] = Pixel(Colour(cases::kBitmapRows[static_cast<std::size_t>(y)][x]));
        }
    }
    Dib target = MakeDib(cases::kTargetWidth, cases::kTargetHeight);
    for (int i = 0; i < cases::kTargetWidth * cases::kTargetHeight; ++i) {
        // Pixels the drawing leaves alone stay blue and read back as '.'.
        target.bits[i] = Pixel(kBlue);
    }
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, target.bitmap);
    DrawTransparentBitmap(dc, bitmap.bitmap, static_cast<std::int16_t>(c.x), static_cast<std::int16_t>(c.y),
                          static_cast<std::int16_t>(c.width), static_cast<std::int16_t>(c.height), kMagenta, c.mode,
                          c.keepAspect);
    // GDI may batch its calls; the flush makes sure the drawing has reached the memory before it
    // is read directly.
    GdiFlush();
    std::vector<std::string> rows;
    for (int y = 0; y < cases::kTargetHeight; ++y) {
        std::string row;
        for (int x = 0; x < cases::kTargetWidth; ++x) {
            // Stays '?' for a colour outside the five candidates, such as a blend made by scaling,
            // so it shows up in the comparison.
            char letter = '?';
            for (const char candidate : {'.', 'M', 'R', 'G', 'W'}) {
                // The top byte is not part of the colour and is masked off.
                if (Pixel(Colour(candidate)) == (target.bits[y * cases::kTargetWidth + x] & 0xFFFFFFU)) {
                    letter = candidate;
                }
            }
            row += letter;
        }
        rows.push_back(row);
    }
    // A bitmap must not be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(target.bitmap);
    DeleteObject(bitmap.bitmap);
    return rows;
}

TEST(WindowsTransparentBitmap, EachSizingModeThroughGdi)
{
    for (const cases::DrawCase& c : cases::kDrawings) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Draw(c), std::vector<std::string>(c.expected.begin(), c.expected.end()));
    }
    for (const cases::SizeCase& c : cases::kDrawSizes) {
        SCOPED_TRACE(c.mode);
        // Checks the size calculation by itself, with no device context involved.
        const DrawSize size = TransparentDrawSize(c.bitmap, c.width, c.height, c.mode, c.keepAspect);
        EXPECT_EQ(size.width, c.expected.width);
        EXPECT_EQ(size.height, c.expected.height);
    }
}

// The process id keeps test programs running at the same time apart. Calls within one process give
// the same folder, and finding it already there is not an error, so each test must empty and
// remove it.
std::string TempFolder()
{
    char base[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, base);
    std::string folder = std::string(base) + "dialogkit-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

// Binary mode keeps line-end bytes as they are. A file that cannot be opened gives an empty
// string.
std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(WindowsResourceToFile, WritesTheResourceWholeOverAnOldFileAndFailsClearly)
{
    const std::string folder = TempFolder();
    const std::string path = folder + "\\out.bin";
    {
        std::ofstream old(path, std::ios::binary);
        // The old file is longer than the resource, 2000 bytes against 768, so leftovers would
        // show in the size. The block closes the stream before the kit opens the same path.
        old << std::string(2000, 'x');
    }
    std::string error;
    ASSERT_TRUE(ResourceToFile("ALL_BYTES", "BINARY", path, &error)) << error;
    const std::string written = FileBytes(path);
    ASSERT_EQ(written.size(), 768U);
    for (std::size_t i = 0; i < written.size(); ++i) {
        // The resource holds 0 to 255 three times over. The cast is needed because char may be
        // signed, which would make bytes from 128 up negative.
        ASSERT_EQ(static_cast<unsigned char>(written[i]), i % 256) << i;
    }
    // Removed so that the later check can tell that neither failed call created the file.
    DeleteFileA(path.c_str());
    EXPECT_FALSE(ResourceToFile("NO_SUCH", "BINARY", path, &error));
    EXPECT_NE(error.find("NO_SUCH"), std::string::npos) << error;
    EXPECT_FALSE(ResourceToFile("EMPTY", "BINARY", path, &error));
    EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES) << "nothing created";
    const std::string missing = folder + "\\missing\\out.bin";
    EXPECT_FALSE(ResourceToFile("ALL_BYTES", "BINARY", missing, &error));
    // The folder in this path does not exist, and the error has to name the full path.
    EXPECT_NE(error.find(missing), std::string::npos) << error;
    RemoveDirectoryA(folder.c_str());
}

// The text of the tree's selected item, empty when none.
std::string SelectedTreeText(HWND tree)
{
    // The caret item is the tree view's selected item.
    const auto item = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    if (item == nullptr) {
        return {};
    }
    char text[MAX_PATH] = {};
    TVITEMA tv = {};
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = text;
    tv.cchTextMax = MAX_PATH;
    SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&tv));
    return text;
}

// The dialog fills its tree some time after it shows (long on a loaded machine), and a
// selection made before that is lost: select until the tree shows the folder.
void SelectInFolderDialog(HWND browse, const std::string& folder)
{
    // The tree shows the last path component, so that is what gets compared: "dialogkit-1234" for
    // a path ending in "\dialogkit-1234".
    const std::string leaf = folder.substr(folder.find_last_of("\\/") + 1);
    // After 30 seconds this returns without reporting anything; the caller then presses OK anyway,
    // and the test's path comparison shows the wrong folder.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        HWND tree = FindWindowExA(browse, nullptr, WC_TREEVIEWA, nullptr);
        if (tree != nullptr && SendMessageA(tree, TVM_GETCOUNT, 0, 0) > 0) {
            // TRUE says that the last argument is a path string rather than an item id list.
            SendMessageA(browse, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(folder.c_str()));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, SelectedTreeText(tree).c_str(), -1, leaf.c_str(),
                               -1) == CSTR_EQUAL) {
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

TEST_F(WindowsDialogKit, TheShellsFolderDialogGivesTheChosenFolder)
{
    const std::string folder = TempFolder();
    {
        // Runs on the watcher's thread. Capturing `folder` by reference is fine because the
        // watcher is joined at the end of this block, before `folder` goes away.
        ModalWatcher watcher(dialog_, [&](HWND browse) {
            SelectInFolderDialog(browse, folder);
            PostMessageA(browse, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        });
        std::string path = "unchanged";
        EXPECT_TRUE(BrowseForFolder(dialog_, "Export to", path));
        // Windows paths ignore case, so a different spelling of the temp folder still counts as
        // equal.
        EXPECT_EQ(CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, path.c_str(), -1, folder.c_str(), -1), CSTR_EQUAL)
            << path << " against " << folder;
        ASSERT_FALSE(watcher.Seen().empty());
    }
    {
        ModalWatcher watcher(dialog_, [](HWND browse) {
            PostMessageA(browse, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        });
        std::string path = "unchanged";
        EXPECT_FALSE(BrowseForFolder(dialog_, "Export to", path));
        // Cancelling must leave the caller's path as it was.
        EXPECT_EQ(path, "unchanged");
    }
    RemoveDirectoryA(folder.c_str());
}

} // namespace
} // namespace molvex::dialogkit
