#pragma once
// K410 Monitor: a window that polls one unit through the link's worker and shows the
// chosen readings as live strips of a plot, each with its latest value and the statistics
// of its window, and sets the control mode and set point.
//
// The worker owns the port; every operation that may talk to the unit runs as a job of
// the session on its own thread. The window looks at the worker's latest cycle every
// few milliseconds (under the worker's lock) and redraws a few times a second.

#include <QRect>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/monitor_shared/set_point_rules.h"
#include "app/monitor_window/monitor_session.h"
#include "app/monitor_window/monitor_settings.h"
#include "app/monitor_window/session_sample.h"
#include "app/monitor_window/strip_chart.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace molvex::desktop {
class PortComboFollower;
}

namespace molvex::monitor {

// Control ids of the inputs, in the order they are made: the dialog kit finds them by id.
inline constexpr int kIdcPeriod = 1001;
inline constexpr int kIdcChannel = 1002;
inline constexpr int kIdcWindow = 1003;
inline constexpr int kIdcSpan = 1004;
inline constexpr int kIdcFirstMode = 1010; // the mode group: one radio button per mode
inline constexpr int kIdcSetPoint = 1020;

class MonitorWindow : public QWidget {
public:
    explicit MonitorWindow(std::string settingsPath);
    ~MonitorWindow() override;

    // Connects to `port` with the saved settings, as at start with --port.
    void ConnectTo(int port);
    // Closes as the close button does, but tells a failure to save the settings only
    // through CloseProblem: a signal has no one at the screen to answer a message.
    void CloseForSignal();
    // Why the settings were not saved when the window closed; empty when they were.
    const std::string& CloseProblem() const { return closeProblem_; }

    // Writes the samples of the session as CSV (the columns of k410-monitor --csv) and
    // the plot as PNG; each file is whole or not written. False with the reason.
    bool ExportCsv(const std::string& path, std::string* error) const;
    bool ExportPng(const std::string& path, std::string* error);

    // For tests and the benchmark.
    MonitorSession& Session() { return session_; }
    const std::vector<SessionSample>& Samples() const { return samples_; }
    QString StatusText() const;
    QString ReadBackText() const;
    QString ValueText(Reading reading) const;
    QString StatisticsText(Reading reading) const;
    QWidget& Inputs() { return *inputs_; }
    QPushButton& ConnectButton() { return *connectButton_; }
    QPushButton& ApplyButton() { return *applyButton_; }
    QPushButton& SetButton() { return *setButton_; }
    QCheckBox& ReadingBox(Reading reading) { return *readingBoxes_[static_cast<std::size_t>(reading)]; }
    QComboBox& PortList() { return *portList_; }
    StripChart& Plot() { return *plot_; }
    QPushButton& PauseButton() { return *pauseButton_; }
    // Takes new cycles and outcomes now, and redraws.
    void LookNow();
    // For the benchmark: `earlier` stands for samples taken before this session began, so
    // that a full plot is measured without first waiting for it to fill. Connected only.
    void SeedHistory(std::vector<SessionSample> earlier);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildInputs();
    void BuildPlot();
    void PlaceWindow();
    void ShowPauseState();
    QWidget* BuildStatistics();
    // The inputs as settings; false (a message shown) when one is refused.
    bool ReadInputs(WindowSettings& settings);
    bool ReadIntInput(int id, const char* name, SettingLimits limits, std::int32_t& value);
    void ShowSettings(const WindowSettings& settings);
    void SaveSettingsNoting();

    void OnConnect();
    void OnApply();
    void OnSet();
    void OnExportCsv();
    void OnExportPng();

    void Look();
    void TakeCycle();
    // Adds the worker's cycles not taken yet as samples; false at one the port had gone
    // by, which ends the samples.
    bool TakeNewCycles();
    void HandleOutcome(const JobOutcome& outcome);
    void EndSession(const std::string& cause);
    void Redraw();
    void ShowValues();
    void UpdateEnabled();
    void SetStatus(const std::string& text);
    void ResetPlot();

    std::string settingsPath_;
    WindowSettings settings_;
    MonitorSession session_;

    QWidget* inputs_ = nullptr;
    QComboBox* portList_ = nullptr;
    desktop::PortComboFollower* ports_ = nullptr;
    QPushButton* connectButton_ = nullptr;
    QPushButton* applyButton_ = nullptr;
    QPushButton* setButton_ = nullptr;
    std::array<QCheckBox*, kReadings.size()> readingBoxes_{};
    QLabel* readBack_ = nullptr;
    QLabel* status_ = nullptr;
    std::array<QLabel*, kReadings.size()> valueLabels_{};
    std::array<QLabel*, kReadings.size()> statisticsLabels_{};
    StripChart* plot_ = nullptr;
    QPushButton* pauseButton_ = nullptr;
    QLabel* pauseHint_ = nullptr;
    QTimer* lookTimer_ = nullptr;
    std::string previousTexts_[4]; // last accepted texts of the four number inputs

    std::vector<SessionSample> samples_;
    std::uint32_t historyMs_ = 0; // added to the session's times after SeedHistory
    std::uint32_t lastRedrawTick_ = 0;
    bool closing_ = false;
    bool disconnectWanted_ = false; // the unit is released as soon as no job runs
    bool silenceShown_ = false;
    std::string endCause_;     // why the session ended, kept over the disconnect's own note
    std::string statusText_;   // the status line without the settings note
    std::string settingsNote_; // why the settings file was not read or written; stays until a save succeeds
    std::string closeProblem_;
    bool closeQuietly_ = false;
};

} // namespace molvex::monitor
