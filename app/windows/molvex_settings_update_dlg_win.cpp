#include "app/windows/molvex_settings_update_dlg_win.h"

#include <commctrl.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <vector>

#include "app/dialogkit/message_box_win.h"
#include "app/procedure/factory_procedure.h"
#include "app/resources/dialog_resources.h"
#include "app/resources/port_list.h"
#include "serial/port_namespace.h"
#include "util/wide_text_win.h"

namespace molvex::windows {
namespace {

using namespace molvex::desktop;

// The port list over the drop-down list control's messages.
class ComboPortList final : public PortListControl {
public:
    explicit ComboPortList(HWND combo) : combo_(combo) {}

    void Clear() override { SendMessageA(combo_, CB_RESETCONTENT, 0, 0); }
    int Add(const std::string& text, std::int32_t data) override
    {
        // ControlStyle sets no sorting style for a combo box, so entries stay in the order added.
        // The returned index is needed to attach the port number to the new entry.
        const auto index = SendMessageA(combo_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        SendMessageA(combo_, CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data));
        return static_cast<int>(index);
    }
    std::int32_t GetData(int index) const override
    {
        return static_cast<std::int32_t>(SendMessageA(combo_, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
    }
    int Count() const override { return static_cast<int>(SendMessageA(combo_, CB_GETCOUNT, 0, 0)); }
    // CB_GETCURSEL gives CB_ERR, which is -1, when nothing is selected, just as the interface
    // asks.
    int GetSel() const override { return static_cast<int>(SendMessageA(combo_, CB_GETCURSEL, 0, 0)); }
    void SetSel(int index) override { SendMessageA(combo_, CB_SETCURSEL, static_cast<WPARAM>(index), 0); }

private:
    HWND combo_;
};

// A message box's text with a cause below it, a blank line between.
std::string WithNote(const std::string& text, const std::string& note)
{
    return note.empty() ? text : text + "\r\n\r\n" + note;
}

// Widens the drop-down list, never narrows it, until the longest of `texts` shows whole
// in its closed box, as the Qt tool does.
void GrowToFit(HWND combo, std::initializer_list<std::string> texts)
{
    HDC dc = GetDC(combo);
    // A fresh device context has the system's default font, so the combo's own font is selected
    // for the measuring. The old one is put back before the context is released.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(combo, WM_GETFONT, 0, 0)));
    LONG widest = 0;
    for (const std::string& text : texts) {
        SIZE size{};
        GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
        widest = std::max(widest, size.cx);
    }
    SelectObject(dc, old);
    ReleaseDC(combo, dc);
    // The frame, the text's margins and the arrow button around the text.
    const LONG needed = widest + GetSystemMetrics(SM_CXVSCROLL) + 4 * GetSystemMetrics(SM_CXEDGE) + 6;
    RECT rect{};
    GetWindowRect(combo, &rect);
    if (needed > rect.right - rect.left) {
        // The rectangle is in screen coordinates, but SWP_NOMOVE means that just its size is used.
        SetWindowPos(combo, nullptr, 0, 0, needed, rect.bottom - rect.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

INT_PTR CALLBACK AboutProc(HWND window, UINT message, WPARAM wParam, LPARAM /*lParam*/)
{
    if (message == WM_INITDIALOG) {
        return TRUE;
    }
    // Escape and the title bar's close button arrive as IDCANCEL, although the box has no Cancel
    // button.
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(window, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

} // namespace

std::string ApplicationName()
{
    const std::string name = dialogkit::ApplicationName();
    return name.empty() ? std::string(kDesktopProgramName) : name;
}

void RunAboutBox(HINSTANCE instance, HWND owner)
{
    DialogBoxParamW(instance, MAKEINTRESOURCEW(kIddAboutBox), owner, AboutProc, 0);
}

CMolvexSettingsUpdateDlg::CMolvexSettingsUpdateDlg(HINSTANCE instance)
    : m_instance(instance), m_caption(ApplicationName())
{
    // Loaded without LR_SHARED, so this object owns the icon and the destructor destroys it.
    m_hIcon = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(kIdrMainFrame), IMAGE_ICON,
                                            GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
}

CMolvexSettingsUpdateDlg::~CMolvexSettingsUpdateDlg()
{
    // A run here means the program is torn down under it: let it end unseen.
    m_run.Abandon();
    if (m_hIcon != nullptr) {
        DestroyIcon(m_hIcon);
    }
}

INT_PTR CMolvexSettingsUpdateDlg::DoModal(const CancelToken* systemStop)
{
    m_systemStop = systemStop;
    return DialogBoxParamW(m_instance, MAKEINTRESOURCEW(kIddMainDialog), nullptr, DialogProc,
                           reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CMolvexSettingsUpdateDlg::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<CMolvexSettingsUpdateDlg*>(lParam);
        // Keeps the object's address with the window, since later messages do not carry it.
        // m_window has to be set before OnInitDialog, which looks up the controls through it.
        SetWindowLongPtrA(window, DWLP_USER, lParam);
        self->m_window = window;
        return self->OnInitDialog();
    }
    auto* self = reinterpret_cast<CMolvexSettingsUpdateDlg*>(GetWindowLongPtrA(window, DWLP_USER));
    // Some messages, WM_SETFONT among them, arrive before WM_INITDIALOG, when no address is stored
    // yet.
    if (self == nullptr) {
        return FALSE;
    }
    return self->OnMessage(message, wParam, lParam);
}

INT_PTR CMolvexSettingsUpdateDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case kWmRunCall: {
        std::unique_ptr<std::function<void()>> call(reinterpret_cast<std::function<void()>*>(lParam));
        (*call)();
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == kIdcInit && HIWORD(wParam) == BN_CLICKED) {
            OnBnClickedInit();
            return TRUE;
        }
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            OnEnd(LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    case WM_SYSCOMMAND:
        return OnSysCommand(wParam) ? TRUE : FALSE;
    case WM_PAINT:
        if (IsIconic(m_window)) {
            OnPaint();
            return TRUE;
        }
        return FALSE;
    case WM_QUERYDRAGICON:
        return reinterpret_cast<INT_PTR>(m_hIcon);
    case WM_DEVICECHANGE:
        // A burst of changes makes one refill, once they have been quiet for the delay.
        KillTimer(m_window, kRefreshTimerId);
        SetTimer(m_window, kRefreshTimerId, kRefreshDelayMs, nullptr);
        return FALSE;
    case WM_TIMER:
        if (wParam == kRefreshTimerId) {
            KillTimer(m_window, kRefreshTimerId);
            FillPortList(true);
            return TRUE;
        }
        if (wParam == kSystemStopTimerId) {
            if (m_systemStop != nullptr && m_systemStop->Raised()) {
                KillTimer(m_window, kSystemStopTimerId);
                FollowStopChoice(m_run.StopForSystem());
                CloseStaleQuestion();
            }
            return TRUE;
        }
        if (wParam == kQuestionTimerId) {
            CloseStaleQuestion();
            return TRUE;
        }
        return FALSE;
    case WM_SETCURSOR:
        if (m_run.CursorDepth() > 0) {
            SetCursor(LoadCursorA(nullptr, IDC_WAIT));
            SetWindowLongPtrA(m_window, DWLP_MSGRESULT, TRUE);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

BOOL CMolvexSettingsUpdateDlg::OnInitDialog()
{
    m_portList = GetDlgItem(m_window, kIdcPortList);
    m_serialNumber = GetDlgItem(m_window, kIdcSerialNumber);
    m_initButton = GetDlgItem(m_window, kIdcInit);
    // The instructions have no id of their own: the dialog's children are in template order.
    HWND child = GetWindow(m_window, GW_CHILD);
    for (std::size_t i = 0; child != nullptr && i < kMainInstructionsControl; ++i) {
        child = GetWindow(child, GW_HWNDNEXT);
    }
    m_instructions = child;

    // During a run the step takes the place of the instructions.
    RECT place{};
    GetWindowRect(m_instructions, &place);
    MapWindowPoints(nullptr, m_window, reinterpret_cast<POINT*>(&place), 2);
    m_stepLabel =
        CreateWindowExA(0, "STATIC", "", WS_CHILD | SS_LEFT | SS_NOPREFIX, place.left, place.top,
                        place.right - place.left, place.bottom - place.top, m_window, nullptr, m_instance, nullptr);
    SendMessageA(m_stepLabel, WM_SETFONT, static_cast<WPARAM>(SendMessageA(m_window, WM_GETFONT, 0, 0)), FALSE);

    GrowToFit(m_portList, {kSelectPortText, PortName(kLastPortNumber)});

    HMENU systemMenu = GetSystemMenu(m_window, FALSE);
    if (systemMenu != nullptr) {
        // String 101 of the program's own string table.
        const wchar_t* about = nullptr;
        const int length = LoadStringW(m_instance, kIdsAboutBox, reinterpret_cast<LPWSTR>(&about), 0);
        if (length > 0) {
            AppendMenuW(systemMenu, MF_SEPARATOR, 0, nullptr);
            AppendMenuW(systemMenu, MF_STRING, kIdmAboutBox,
                        std::wstring(about, static_cast<std::size_t>(length)).c_str());
        }
    }
    SendMessageA(m_window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageA(m_window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    FillPortList(false);
    if (m_systemStop != nullptr) {
        SetTimer(m_window, kSystemStopTimerId, kSystemStopLookMs, nullptr);
    }
    return TRUE; // the focus goes to the first tab stop, the port list
}

void CMolvexSettingsUpdateDlg::FillPortList(bool refresh)
{
    ComboPortList list(m_portList);
    // During a run its port stays selected; a newcomer waits for the run's end.
    m_run.PortArrived(desktop::FillPortList(
        list, refresh, [](int number) { return !ResolvePort(number).empty(); }, m_run.HeldPort()));
}

bool CMolvexSettingsUpdateDlg::OnSysCommand(WPARAM id)
{
    // Windows uses the low four bits itself, so they are masked off: 0x13 still counts as 0x10,
    // while SC_CLOSE, 0xF060, does not.
    if ((id & 0xFFF0U) != kIdmAboutBox) {
        return false;
    }
    RunAboutBox(m_instance, m_window);
    return true;
}

void CMolvexSettingsUpdateDlg::OnPaint()
{
    PAINTSTRUCT paint{};
    // BeginPaint also marks the area as painted; without it and its EndPaint, WM_PAINT would keep
    // coming.
    HDC dc = BeginPaint(m_window, &paint);
    SendMessageA(m_window, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    const int cxIcon = GetSystemMetrics(SM_CXICON);
    const int cyIcon = GetSystemMetrics(SM_CYICON);
    RECT rect{};
    GetClientRect(m_window, &rect);
    // The + 1 rounds an odd remainder up: a 32-pixel icon in a width of 41 starts at (9 + 1) / 2 =
    // 5.
    const int x = (rect.right - rect.left - cxIcon + 1) / 2;
    const int y = (rect.bottom - rect.top - cyIcon + 1) / 2;
    DrawIcon(dc, x, y, m_hIcon);
    EndPaint(m_window, &paint);
}

void CMolvexSettingsUpdateDlg::OnBnClickedInit()
{
    if (RunActive()) {
        return;
    }
    HWND window = m_window;
    // The inputs are read here, on the window's thread, before the run starts.
    const int port = SelectedPortNumber();
    std::string serial = SerialNumberText();
    auto seam = std::make_unique<PostedOperatorSeam>(
        [window](std::function<void()> call) {
            auto* posted = new std::function<void()>(std::move(call));
            if (PostMessageA(window, kWmRunCall, 0, reinterpret_cast<LPARAM>(posted)) == FALSE) {
                delete posted; // the window is gone
            }
        },
        *this, *this);
    ShowRunning(true);
    m_run.Start(std::move(seam), port, std::move(serial), [this] { OnRunFinished(); });
}

void CMolvexSettingsUpdateDlg::OnRunFinished()
{
    m_run.Finish();
    CloseStaleQuestion();
    ShowRunning(false);
    // The list as it is now, no longer holding the run's port; a port that arrived
    // during the run takes the selection as it would have then.
    FillPortList(false);
    if (const int arrived = m_run.TakeArrivedPort(); arrived > 0) {
        ComboPortList list(m_portList);
        for (int i = 0; i < list.Count(); ++i) {
            if (list.GetData(i) == arrived) {
                list.SetSel(i);
            }
        }
    }
    if (m_run.TakeCloseAfterRun()) {
        EndDialog(m_window, IDCANCEL);
    }
}

void CMolvexSettingsUpdateDlg::ShowRunning(bool running)
{
    for (HWND input : {m_initButton, m_serialNumber, m_portList}) {
        EnableWindow(input, running ? FALSE : TRUE);
    }
    SetWindowTextA(m_stepLabel, "");
    ShowWindow(m_stepLabel, running ? SW_SHOW : SW_HIDE);
    ShowWindow(m_instructions, running ? SW_HIDE : SW_SHOW);
    if (!running) {
        // Back where the operator left off.
        SetFocus(m_portList);
    }
}

// During a run this does not close the window: the thread still needs this object, so the operator
// is asked first.
void CMolvexSettingsUpdateDlg::OnEnd(int result)
{
    if (RunActive()) {
        AskToStop();
        return;
    }
    EndDialog(m_window, result);
}

void CMolvexSettingsUpdateDlg::AskToStop()
{
    FollowStopChoice(m_run.AskToStop(
        [this](const std::string& question, const std::string& note) { return AskYesNo(question, note); }));
}

void CMolvexSettingsUpdateDlg::FollowStopChoice(DialogRun::StopChoice choice)
{
    switch (choice) {
    case DialogRun::StopChoice::Keep:
        break;
    case DialogRun::StopChoice::Stopping:
        Progress(m_run.Step()); // with the stopping note
        break;
    case DialogRun::StopChoice::CloseNow:
        EndDialog(m_window, IDCANCEL);
        break;
    }
}

bool CMolvexSettingsUpdateDlg::AskYesNo(const std::string& question, const std::string& note)
{
    m_questionText = WithNote(question, note);
    SetTimer(m_window, kQuestionTimerId, kQuestionWatchMs, nullptr);
    const bool yes = MessageBoxA(m_window, m_questionText.c_str(), m_caption.c_str(),
                                 MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
    KillTimer(m_window, kQuestionTimerId);
    m_questionText.clear();
    return yes;
}

void CMolvexSettingsUpdateDlg::CloseStaleQuestion()
{
    if (m_questionText.empty() || !m_run.QuestionStale()) {
        return;
    }
    // The box is this thread's, owned by the dialog, with the question's text.
    struct Search {
        HWND owner;
        const std::string* text;
        HWND found;
    } search{m_window, &m_questionText, nullptr};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            HWND label = GetDlgItem(window, 0xFFFF);
            if (GetWindow(window, GW_OWNER) != s->owner || label == nullptr || IsWindowVisible(window) == FALSE) {
                return TRUE;
            }
            std::string text(static_cast<std::size_t>(GetWindowTextLengthA(label)) + 1, '\0');
            text.resize(static_cast<std::size_t>(GetWindowTextA(label, text.data(), static_cast<int>(text.size()))));
            if (text != *s->text) {
                return TRUE;
            }
            s->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) {
        // Sent, not posted: it is gone before anything of the run's shows.
        SendMessageA(search.found, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), 0);
    }
}

void CMolvexSettingsUpdateDlg::ShowMessage(const std::string& text)
{
    ShowMessageWithCause(text, {});
}

void CMolvexSettingsUpdateDlg::ShowMessageWithCause(const std::string& text, const std::string& cause)
{
    // Never on top of a stop question that the run's outcome has made stale.
    m_run.RunMessageShowing();
    CloseStaleQuestion();
    // A cause can name a folder under the user's own name: UTF-8, shown through the wide call.
    MessageBoxW(m_window, util::WideFromUtf8(WithNote(text, cause)).c_str(), util::WideFromUtf8(m_caption).c_str(),
                MB_OK | MB_ICONEXCLAMATION);
}

void CMolvexSettingsUpdateDlg::BeginWaitCursor()
{
    m_run.BeginWaitCursor();
    SetCursor(LoadCursorA(nullptr, IDC_WAIT));
}

void CMolvexSettingsUpdateDlg::EndWaitCursor()
{
    if (m_run.EndWaitCursor()) {
        SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    }
}

int CMolvexSettingsUpdateDlg::SelectedPortNumber()
{
    ComboPortList list(m_portList);
    const int selected = list.GetSel();
    // 0 means that no port is chosen, whether nothing is selected or the placeholder is.
    return selected >= 0 ? list.GetData(selected) : 0;
}

std::string CMolvexSettingsUpdateDlg::SerialNumberText()
{
    // As typed, in UTF-8 like the Qt tool's, whatever the code page: the run stores each
    // character as its Latin-1 byte, or refuses one that has none.
    const int length = GetWindowTextLengthW(m_serialNumber);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int n = GetWindowTextW(m_serialNumber, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    return util::Utf8FromWide(text);
}

void CMolvexSettingsUpdateDlg::SendingRecord(InitOutcome outcome)
{
    m_run.SendingRecord(outcome);
    CloseStaleQuestion();
}

void CMolvexSettingsUpdateDlg::RecordStep(std::string_view step)
{
    Progress(step);
}

void CMolvexSettingsUpdateDlg::ShowRecordNote(const std::string& note)
{
    if (!m_run.ShowsRecordNote()) {
        return; // the operator stopped the send, and was told the record stays
    }
    ShowMessageWithCause(kMsgStationDatabaseNote, note);
}

void CMolvexSettingsUpdateDlg::Progress(std::string_view step)
{
    SetWindowTextA(m_stepLabel, m_run.StepText(step, "\r\n").c_str());
}

} // namespace molvex::windows
