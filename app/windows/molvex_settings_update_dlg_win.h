#pragma once
// The main dialog (dialog 102) as a native Windows dialog made from the shared templates:
// serial number, live port list, "Init to K410". It owns the one instrument link and is
// the operator side of the factory procedure, which runs on a thread of its own; the
// run's calls reach this window's thread as posted messages.

#include <windows.h>

#include <memory>
#include <string>

#include "app/dialog_run/dialog_run.h"
#include "instrument/tec_instrument.h"

namespace molvex::windows {

class CMolvexSettingsUpdateDlg final : public OperatorSeam, public RecordSeam {
public:
    static constexpr UINT_PTR kRefreshTimerId = 2;
    // While the stop question is open: whether its words still hold, every 100 ms.
    static constexpr UINT_PTR kQuestionTimerId = 3;
    static constexpr UINT kQuestionWatchMs = 100;
    static constexpr UINT kRefreshDelayMs = 500;
    // Looks whether the system asked the program to stop.
    static constexpr UINT_PTR kSystemStopTimerId = 4;
    static constexpr UINT kSystemStopLookMs = 50;
    // A call of the run, posted to the window: lParam owns a std::function<void()>.
    static constexpr UINT kWmRunCall = WM_APP + 1;

    explicit CMolvexSettingsUpdateDlg(HINSTANCE instance);
    ~CMolvexSettingsUpdateDlg() override;
    CMolvexSettingsUpdateDlg(const CMolvexSettingsUpdateDlg&) = delete;
    CMolvexSettingsUpdateDlg& operator=(const CMolvexSettingsUpdateDlg&) = delete;

    // Runs the dialog modally; returns once it has ended. Once `systemStop` is raised (a
    // console's Ctrl+C, Ctrl+Break or close, where there is a console) the window takes it
    // as a close whose stop question is answered yes.
    INT_PTR DoModal(const CancelToken* systemStop = nullptr);

    // Operator side of the procedure, on the window's thread.
    void ShowMessage(const std::string& text) override;
    void ShowMessageWithCause(const std::string& text, const std::string& cause) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void Progress(std::string_view step) override;

    // What the operator sees of the record after the run's message: the stop question's
    // words, the step, the note in a box of its own.
    void SendingRecord(InitOutcome outcome) override;
    void RecordStep(std::string_view step) override;
    void ShowRecordNote(const std::string& note) override;

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);

    BOOL OnInitDialog();
    void OnBnClickedInit();
    void OnRunFinished();
    bool RunActive() const { return m_run.Active(); }
    void FillPortList(bool refresh);
    bool OnSysCommand(WPARAM id);
    void OnPaint();
    // OK and Cancel (Close, Escape, Enter, the window's Close): during a run, ask whether to stop.
    void OnEnd(int result);
    void AskToStop();
    void FollowStopChoice(DialogRun::StopChoice choice);
    bool AskYesNo(const std::string& question, const std::string& note);
    // Closes the stop question once the run has moved on from what it says.
    void CloseStaleQuestion();
    void ShowRunning(bool running);
    // The run's inputs, read on the window's thread: the selected port number (0 when
    // none is selected) and the serial number as the operator left it, in UTF-8.
    int SelectedPortNumber();
    std::string SerialNumberText();

    HINSTANCE m_instance;
    CTecInstrument m_link;
    HICON m_hIcon = nullptr;
    HWND m_window = nullptr;
    HWND m_portList = nullptr;
    HWND m_serialNumber = nullptr;
    HWND m_initButton = nullptr;
    HWND m_instructions = nullptr;
    HWND m_stepLabel = nullptr;
    std::string m_caption; // the application's name
    const CancelToken* m_systemStop = nullptr;
    std::string m_questionText; // the open stop question's text, which finds its box

    // The run: its thread, cancel token, stop question and busy cursors.
    DialogRun m_run{m_link};
};

// The application's name: the executable's file name without its extension.
std::string ApplicationName();

// The About box (dialog 100), modal over `owner`.
void RunAboutBox(HINSTANCE instance, HWND owner);

} // namespace molvex::windows
