/*
 * Runs the K410 monitor's window: its inputs become the settings of a polling session, and the
 * cycles the session's worker reads become a plot, figures and exports. The button handlers start
 * jobs on session_ or mark a disconnect as wanted, and the timer's Look picks up the results:
 * first a finished job, then new cycles, then a wanted disconnect, then a redraw when one is due.
 * settings_ holds the last accepted inputs, while samples_ is the record that the plot, the latest
 * values and the CSV export draw on. A session ends by setting disconnectWanted_, which Look acts
 * on once no job is running. Closing the window takes the same path, so a close during a session
 * completes only after the disconnect job has ended.
 */
#include "app/monitor_window/monitor_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSaveFile>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/monitor_shared/lost_unit.h"
#include "app/monitor_shared/monitor_csv.h"
#include "app/dialogkit/port_combo.h"
#include "app/dialogkit/control_tags.h"
#include "app/dialogkit/message_box.h"
#include "app/dialogkit/number_fields.h"
#include "app/dialogkit/radio_group.h"
#include "app/monitor_window/reading_look.h"
#include "app/monitor_window/window_placement.h"
#include "util/platform.h"
#include "serial/port_namespace.h"

namespace molvex::monitor {
namespace {

// How often the window looks at the worker's latest cycle: well within the shortest cycle
// (a back-to-back cycle takes at least its 50 ms drain), so that no cycle goes unseen.
constexpr int kLookMs = 20;
// At a longer period it looks three times a cycle, no seldomer than this: each look wakes
// the window's thread.
constexpr int kLongestLookMs = 100;
// The plot and figures are redrawn no oftener than this.
constexpr int kRedrawMs = 500;
// Periods in a row without any reading before the status line says so.
constexpr std::uint32_t kSilentPeriodsShown = 3;
// Shown where the unit gave no value.
constexpr const char* kMissingMark = "\u2013";

// One numeric field of the inputs panel. The id ties the line edit to its row here, and the limits
// apply when ReadIntInput checks what was typed.
struct NumberInput {
    int id;
    const char* name; // as the messages name it
    const char* label;
    SettingLimits limits;
};
// The order is relied on elsewhere: ShowSettings lists its values in this order, ReadInputs takes
// the names by index 0 to 3, and previousTexts_ has one entry per row at the same index. A row
// added or moved here needs the same change there.
constexpr std::array<NumberInput, 4> kNumberInputs{{
    {kIdcPeriod, "Period", "Period (ms)", kPeriodLimits},
    {kIdcChannel, "Channel", "Channel (0: none)", kChannelLimits},
    {kIdcWindow, "Window", "Window (samples)", kWindowLimits},
    {kIdcSpan, "Plot span", "Plot span (min)", kSpanLimits},
}};

// fromStdString decodes UTF-8, which the ellipses in the status texts depend on.
QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

// The order of the steps matters: the settings are loaded before the plot is built from them, the
// panels exist before the layouts take them in, and the timer exists before UpdateEnabled sets its
// interval.
MonitorWindow::MonitorWindow(std::string settingsPath) : QWidget(nullptr), settingsPath_(std::move(settingsPath))
{
    setWindowTitle(QStringLiteral("K410 Monitor"));
    std::string unread;
    // Loaded before the first SetStatus, so that a note about an unreadable file already stands
    // behind "Not connected.".
    settings_ = LoadSettings(settingsPath_, &unread);
    if (!unread.empty()) {
        settingsNote_ = "(settings not read: " + unread + "; the defaults are used)";
    }

    auto* top = new QHBoxLayout;
    portList_ = new QComboBox(this);
    ports_ = new desktop::PortComboFollower(*portList_);
    // Port 0 means that none was chosen yet, and the list then keeps its own selection.
    if (settings_.poll.port > 0) {
        ports_->SelectPort(settings_.poll.port);
    }
    connectButton_ = new QPushButton(QStringLiteral("Connect"), this);
    connect(connectButton_, &QPushButton::clicked, this, [this] { OnConnect(); });
    auto* exportCsv = new QPushButton(QStringLiteral("Export CSV\u2026"), this);
    auto* exportPng = new QPushButton(QStringLiteral("Export PNG\u2026"), this);
    connect(exportCsv, &QPushButton::clicked, this, [this] { OnExportCsv(); });
    connect(exportPng, &QPushButton::clicked, this, [this] { OnExportPng(); });
    top->addWidget(new QLabel(QStringLiteral("Port"), this));
    top->addWidget(portList_);
    top->addWidget(connectButton_);
    top->addStretch(1);
    top->addWidget(exportCsv);
    top->addWidget(exportPng);

    BuildInputs();
    // Makes the pause button and its hint as well as the plot; the layouts below need all three.
    BuildPlot();

    status_ = new QLabel(this);
    status_->setTextFormat(Qt::PlainText);
    // A long cause with the settings note after it wraps rather than widening the window.
    status_->setWordWrap(true);
    SetStatus("Not connected.");

    // The inputs beside the plot, the figures under both: the plot takes what is left.
    auto* left = new QVBoxLayout;
    left->addWidget(inputs_);
    left->addStretch(1);
    auto* plotColumn = new QVBoxLayout;
    auto* plotBar = new QHBoxLayout;
    plotBar->addWidget(pauseButton_);
    plotBar->addWidget(pauseHint_, 1);
    plotColumn->addLayout(plotBar);
    plotColumn->addWidget(plot_, 1);
    auto* middle = new QHBoxLayout;
    middle->addLayout(left);
    middle->addLayout(plotColumn, 1);
    auto* whole = new QVBoxLayout(this);
    whole->addLayout(top);
    whole->addLayout(middle, 1);
    whole->addWidget(BuildStatistics());
    whole->addWidget(status_);
    // Comes after the layouts are filled, because minimumSizeHint is worked out from what they
    // hold.
    PlaceWindow();

    ShowSettings(settings_);
    lookTimer_ = new QTimer(this);
    connect(lookTimer_, &QTimer::timeout, this, [this] { Look(); });
    // Starts at the shortest interval; UpdateEnabled then fits it to the polling period.
    lookTimer_->start(kLookMs);
    UpdateEnabled();
}

MonitorWindow::~MonitorWindow() = default;

// Makes the inputs panel, top to bottom. The fields start empty and ShowSettings fills them later,
// so this must run before it.
void MonitorWindow::BuildInputs()
{
    // The kit finds these by id among the panel's own children, in the order made here.
    inputs_ = new QWidget(this);
    auto* grid = new QGridLayout(inputs_);
    grid->setContentsMargins(0, 0, 0, 0);
    int row = 0;
    for (const NumberInput& input : kNumberInputs) {
        auto* edit = new QLineEdit(inputs_);
        dialogkit::TagControl(*edit, input.id, true);
        edit->setMaximumWidth(110);
        grid->addWidget(new QLabel(QString::fromUtf8(input.label), inputs_), row, 0);
        grid->addWidget(edit, row, 1);
        ++row;
    }
    auto* readings = new QHBoxLayout;
    for (const ReadingInfo& info : kReadings) {
        auto* box = new QCheckBox(QString::fromUtf8(info.name), inputs_);
        // Indexed by the reading's own value and not by its place in kReadings, as are the label
        // arrays, so the order on screen can differ from the order of the enumeration.
        readingBoxes_[static_cast<std::size_t>(info.reading)] = box;
        readings->addWidget(box);
    }
    grid->addWidget(new QLabel(QStringLiteral("Readings"), inputs_), row, 0);
    grid->addLayout(readings, row, 1);
    ++row;
    applyButton_ = new QPushButton(QStringLiteral("Apply"), inputs_);
    applyButton_->setToolTip(QStringLiteral("Restarts polling with these settings"));
    connect(applyButton_, &QPushButton::clicked, this, [this] { OnApply(); });
    grid->addWidget(applyButton_, row, 1, Qt::AlignLeft);
    ++row;

    // The control modes as one radio group, in the order of the mode table.
    auto* modes = new QHBoxLayout;
    int id = kIdcFirstMode;
    for (const ModeInfo& mode : kModes) {
        auto* button = new QRadioButton(QString::fromUtf8(mode.name), inputs_);
        // The ids run on from kIdcFirstMode without a gap, in the order of kModes: OnSet uses the
        // index of the chosen button directly as an index into kModes.
        dialogkit::TagControl(*button, id, id == kIdcFirstMode);
        ++id;
        modes->addWidget(button);
    }
    grid->addWidget(new QLabel(QStringLiteral("Mode"), inputs_), row, 0);
    grid->addLayout(modes, row, 1);
    ++row;
    auto* setPoint = new QLineEdit(inputs_);
    dialogkit::TagControl(*setPoint, kIdcSetPoint, true);
    setPoint->setMaximumWidth(110);
    setButton_ = new QPushButton(QStringLiteral("Set"), inputs_);
    connect(setButton_, &QPushButton::clicked, this, [this] { OnSet(); });
    auto* setRow = new QHBoxLayout;
    setRow->addWidget(setPoint);
    setRow->addWidget(setButton_);
    setRow->addStretch(1);
    grid->addWidget(new QLabel(QStringLiteral("Set point"), inputs_), row, 0);
    grid->addLayout(setRow, row, 1);
    ++row;
    readBack_ = new QLabel(inputs_);
    readBack_->setTextFormat(Qt::PlainText);
    grid->addWidget(new QLabel(QStringLiteral("Unit reports"), inputs_), row, 0);
    grid->addWidget(readBack_, row, 1);
}

// Makes one row per reading and keeps its two changing labels for ShowValues. The value starts as
// the missing mark and the statistics start blank, the state ResetPlot returns them to.
QWidget* MonitorWindow::BuildStatistics()
{
    auto* panel = new QWidget(this);
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 8, 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("<b>Latest</b>"), panel), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("<b>Window: mean, min, max, std. dev. (samples; missing)</b>"), panel), 0,
                    2);
    int row = 1;
    for (const ReadingInfo& info : kReadings) {
        const ReadingLook& look = LookOf(info.reading);
        // The three texts go in with one arg call, which fills the places in a single pass, so a
        // percent sign in a unit is not taken for another place marker.
        auto* name = new QLabel(QStringLiteral("<b><font color=\"%1\">%2 (%3)</font></b>")
                                    .arg(QString::fromUtf8(look.colour), QString::fromUtf8(info.name),
                                         QString::fromUtf8(look.unit)),
                                panel);
        auto* value = new QLabel(QString::fromUtf8(kMissingMark), panel);
        value->setTextFormat(Qt::PlainText);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setMinimumWidth(80);
        auto* statistics = new QLabel(panel);
        statistics->setTextFormat(Qt::PlainText);
        grid->addWidget(name, row, 0);
        grid->addWidget(value, row, 1);
        grid->addWidget(statistics, row, 2);
        valueLabels_[static_cast<std::size_t>(info.reading)] = value;
        statisticsLabels_[static_cast<std::size_t>(info.reading)] = statistics;
        ++row;
    }
    // Column 3 holds nothing and takes the spare width, which keeps the figures close to their
    // names.
    grid->setColumnStretch(3, 1);
    return panel;
}

// The chart is handed samples_ once, here. Code that changes samples_ afterwards has to tell the
// chart: Reset when the record is replaced or shifted, Refresh when samples were added.
void MonitorWindow::BuildPlot()
{
    plot_ = new StripChart(samples_, this);
    plot_->SetReadings(settings_.poll.readings);
    plot_->SetSpanMinutes(settings_.spanMinutes);
    pauseButton_ = new QPushButton(QStringLiteral("Pause"), this);
    pauseButton_->setToolTip(QStringLiteral("Freezes the plot (space bar); polling and recording go on"));
    connect(pauseButton_, &QPushButton::clicked, this, [this] { plot_->TogglePause(); });
    pauseHint_ = new QLabel(this);
    pauseHint_->setTextFormat(Qt::PlainText);
    // The button and the space bar both go through TogglePause, and this callback brings the texts
    // into line whichever was used. The direct call below sets them for the first time.
    plot_->onPauseChanged = [this] { ShowPauseState(); };
    ShowPauseState();
}

// Asks the plot for its state instead of keeping a copy, so button and hint cannot disagree with
// it.
void MonitorWindow::ShowPauseState()
{
    const bool paused = plot_->Paused();
    pauseButton_->setText(paused ? QStringLiteral("Follow") : QStringLiteral("Pause"));
    pauseHint_->setText(paused ? QStringLiteral("Paused: the wheel zooms the time axis, dragging pans it.")
                               : QString());
}

// The default size is set first and stays when the stored placement is empty, cannot be parsed or
// cannot be fitted to the present screens.
void MonitorWindow::PlaceWindow()
{
    // Within 1000 x 700 at first, as on a 1024 x 768 screen; then where the user left it.
    resize(QSize(980, 680).expandedTo(minimumSizeHint()));
    std::vector<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        // The available area leaves out task bars and docks, so the window is fitted to space it
        // can really use.
        screens.push_back(screen->availableGeometry());
    }
    if (const std::optional<QRect> stored = ParsePlacement(settings_.placement)) {
        if (const std::optional<QRect> fitted = FittedPlacement(*stored, minimumSizeHint(), screens)) {
            setGeometry(*fitted);
        }
    }
}

void MonitorWindow::keyPressEvent(QKeyEvent* event)
{
    // The space bar pauses wherever no input takes it for itself.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        // Reached only without modifiers; Shift+Space and the other keys go on to QWidget below.
        plot_->TogglePause();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Puts samples from before this session in front of its own, on one time axis. `earlier` must be
// in order of time, since its last sample sets the shift: ending at 10000 ms with a period of 500
// ms, it moves the session's samples by 10500 ms, so one at 0 lands one period after the last old
// one. Without a session, or with nothing to add, nothing changes. The session's statistics are
// not touched.
void MonitorWindow::SeedHistory(std::vector<SessionSample> earlier)
{
    if (!session_.Connected() || earlier.empty()) {
        return;
    }
    // Back-to-back polling has period 0; counting it as 1 ms keeps a sample at 0 from landing on
    // the same moment as the last earlier one.
    const auto period = static_cast<std::uint32_t>(std::max(settings_.poll.periodMs, 1));
    const std::uint32_t shift = earlier.back().elapsedMs + period;
    for (SessionSample& sample : samples_) {
        sample.elapsedMs += shift;
    }
    earlier.insert(earlier.end(), samples_.begin(), samples_.end());
    samples_ = std::move(earlier);
    // TakeNewCycles adds historyMs_ to each new sample, so those still to come continue on the
    // shifted axis.
    historyMs_ += shift;
    plot_->Reset();
}

// Fills the inputs and also makes these texts the ones a refused entry falls back to.
void MonitorWindow::ShowSettings(const WindowSettings& settings)
{
    // In the order of kNumberInputs. A channel of -1, which stands for none in the settings, is
    // shown as 0; ReadInputs turns it back.
    const std::int32_t values[] = {settings.poll.periodMs, std::max(settings.poll.channel, 0), settings.poll.window,
                                   settings.spanMinutes};
    for (std::size_t i = 0; i < kNumberInputs.size(); ++i) {
        previousTexts_[i] = std::to_string(values[i]);
        static_cast<QLineEdit*>(dialogkit::FindControl(*inputs_, kNumberInputs[i].id))->setText(Q(previousTexts_[i]));
    }
    for (const ReadingInfo& info : kReadings) {
        const bool chosen = std::find(settings.poll.readings.begin(), settings.poll.readings.end(), info.reading) !=
                            settings.poll.readings.end();
        readingBoxes_[static_cast<std::size_t>(info.reading)]->setChecked(chosen);
    }
}

// Reads one field into `value`. The id must be one of kNumberInputs, because its index there
// selects the fallback text. On false, `value` may already hold the refused number, so the caller
// has to discard it.
bool MonitorWindow::ReadIntInput(int id, const char* name, SettingLimits limits, std::int32_t& value)
{
    const auto index = static_cast<std::size_t>(
        std::find_if(kNumberInputs.begin(), kNumberInputs.end(), [id](const NumberInput& n) { return n.id == id; }) -
        kNumberInputs.begin());
    if (!dialogkit::ValidateIntField(*inputs_, id, value, name, &previousTexts_[index], limits.lower, limits.upper)) {
        return false;
    }
    // The kit takes an empty field as 0 without a word; where 0 is no setting, the field
    // gets its last accepted text back.
    if (value < limits.lower || value > limits.upper) {
        auto* edit = static_cast<QLineEdit*>(dialogkit::FindControl(*inputs_, id));
        dialogkit::MessageBeep();
        edit->setText(Q(previousTexts_[index]));
        edit->setFocus();
        return false;
    }
    return true;
}

// Collects the inputs into `settings`, stopping at the first refused field, which has then been
// reported or restored. On false the result may be half filled, which is why the callers pass a
// local copy and assign settings_ only on success.
bool MonitorWindow::ReadInputs(WindowSettings& settings)
{
    // Starts from the accepted settings so that what has no input here, such as the window's
    // placement, is carried over.
    settings = settings_;
    std::int32_t channel = 0;
    if (!ReadIntInput(kIdcPeriod, kNumberInputs[0].name, kPeriodLimits, settings.poll.periodMs) ||
        !ReadIntInput(kIdcChannel, kNumberInputs[1].name, kChannelLimits, channel) ||
        !ReadIntInput(kIdcWindow, kNumberInputs[2].name, kWindowLimits, settings.poll.window) ||
        !ReadIntInput(kIdcSpan, kNumberInputs[3].name, kSpanLimits, settings.spanMinutes)) {
        return false;
    }
    // 0 in the field means no channel, kept as -1.
    settings.poll.channel = channel >= 1 ? channel : -1;
    // Rebuilt in the order of kReadings, so the same boxes give the same list each time and
    // OnApply can compare lists directly.
    settings.poll.readings.clear();
    for (const ReadingInfo& info : kReadings) {
        if (readingBoxes_[static_cast<std::size_t>(info.reading)]->isChecked()) {
            settings.poll.readings.push_back(info.reading);
        }
    }
    if (settings.poll.readings.empty()) {
        dialogkit::ShowDialogMessage(*inputs_, "Choose at least one reading to poll.");
        return false;
    }
    // While connected the session's port counts, whatever the list shows.
    settings.poll.port = session_.Connected() ? session_.Port() : ports_->SelectedPort();
    return true;
}

// Saves settings_ and replaces the note behind the status text. A success also clears an earlier
// note, including the one about settings that could not be read at start. statusText_ is kept
// without the note, so showing it again does not pile notes up.
void MonitorWindow::SaveSettingsNoting()
{
    std::string error;
    settingsNote_ = SaveSettings(settings_, settingsPath_, &error) ? "" : "(settings not saved: " + error + ")";
    SetStatus(statusText_);
}

// Closes without a message box, which would wait for a user. A failure to save is still kept in
// closeProblem_. With a session open, close only begins the release, and the window goes later
// from Look.
void MonitorWindow::CloseForSignal()
{
    closeQuietly_ = true;
    close();
}

// For use with no session open: OnConnect, which this ends in, is a toggle and would disconnect an
// open one.
void MonitorWindow::ConnectTo(int port)
{
    if (!ports_->SelectPort(port)) {
        SetStatus("There is no port " + PortName(port) + ".");
        return;
    }
    OnConnect();
}

// Connects or disconnects, depending on the session. Neither is finished on return: the connect
// job reports through HandleOutcome, and a disconnect is only marked here for Look to start.
void MonitorWindow::OnConnect()
{
    if (session_.Busy()) {
        return;
    }
    if (session_.Connected()) {
        // With no cause set, HandleOutcome words the end as a disconnect the user asked for.
        endCause_.clear();
        disconnectWanted_ = true;
        SetStatus("Disconnecting from " + PortName(session_.Port()) + "\u2026");
        UpdateEnabled();
        return;
    }
    WindowSettings settings;
    if (!ReadInputs(settings)) {
        return;
    }
    if (settings.poll.port <= 0) {
        dialogkit::ShowDialogMessage(*inputs_, "Select the port of the K410 first.");
        return;
    }
    settings_ = settings;
    // The old record goes before the new session begins, so the plot and the export do not mix two
    // sessions. It stays until then, and can be exported after a disconnect.
    ResetPlot();
    endCause_.clear();
    silenceShown_ = false;
    session_.Connect(settings_.poll);
    SetStatus("Connecting to the K410 on " + PortName(settings_.poll.port) + "\u2026");
    // Comes after SetStatus because it shows the current status text again with its own note. The
    // settings are saved whether or not the connection later succeeds.
    SaveSettingsNoting();
    UpdateEnabled();
}

// Takes over the inputs, with or without a session. The samples taken so far stay, also when
// polling restarts.
void MonitorWindow::OnApply()
{
    if (session_.Busy()) {
        return;
    }
    WindowSettings settings;
    if (!ReadInputs(settings)) {
        return;
    }
    // Only what the worker polls with calls for a restart. Changing the plot span from 5 to 10
    // minutes, for instance, just redraws. The port is not compared, as ReadInputs keeps the
    // session's own.
    const bool restart =
        session_.Connected() &&
        (settings.poll.periodMs != settings_.poll.periodMs || settings.poll.channel != settings_.poll.channel ||
         settings.poll.window != settings_.poll.window || settings.poll.readings != settings_.poll.readings);
    settings_ = settings;
    if (restart) {
        session_.Restart(settings_.poll);
        SetStatus("Restarting polling with the new settings\u2026");
    }
    SaveSettingsNoting();
    Redraw();
    UpdateEnabled();
}

// Checks everything before the job starts, so a bad set point does not leave the mode changed
// alone. The result and the unit's read-back arrive later through HandleOutcome.
void MonitorWindow::OnSet()
{
    if (session_.Busy() || !session_.Connected()) {
        return;
    }
    const int index = dialogkit::RadioGroupSelection(*inputs_, kIdcFirstMode, dialogkit::kReadRadioGroup);
    if (index < 0 || index >= static_cast<int>(kModes.size())) {
        dialogkit::ShowDialogMessage(*inputs_, "Choose a control mode first.");
        return;
    }
    const ModeInfo& mode = kModes[static_cast<std::size_t>(index)];
    auto* edit = static_cast<QLineEdit*>(dialogkit::FindControl(*inputs_, kIdcSetPoint));
    std::optional<double> setPoint;
    // An empty field changes the mode alone.
    if (!edit->text().trimmed().isEmpty()) {
        // The kit's number check first, then the rules k410-monitor --setpoint follows.
        std::string text;
        if (!dialogkit::ReadNumberField(*inputs_, kIdcSetPoint, text, "Set point")) {
            return;
        }
        std::string why;
        const std::optional<SetPointEntry> entry = SetPointFromText(text, &why);
        // The second check depends on the mode, so an entry that is well formed can still be
        // refused for the one chosen.
        if (!entry || !SetPointSuitsMode(*entry, mode, &why)) {
            dialogkit::ShowDialogMessage(*inputs_, "Bad set point '" + text + "': " + why + ".");
            dialogkit::FocusAndSelectAll(*inputs_, kIdcSetPoint);
            return;
        }
        setPoint = entry->value;
    }
    // Cleared so that the previous answer is not taken for the answer to this request.
    readBack_->clear();
    session_.SetModeAndSetPoint(mode.value, setPoint);
    SetStatus(std::string("Setting control mode ") + mode.name + "\u2026");
    UpdateEnabled();
}

// Writes one line per sample in samples_. The columns are the readings chosen now, for older
// samples too, so applying other readings during a session changes the columns of the whole file.
// `error` must not be null.
bool MonitorWindow::ExportCsv(const std::string& path, std::string* error) const
{
    // QSaveFile writes to a temporary file that replaces the target only at commit, so a failed
    // export leaves an existing file as it was.
    QSaveFile file(Q(path));
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString().toStdString();
        return false;
    }
    std::string text = monitor::MonitorCsvHeader(settings_.poll.readings) + "\n";
    for (const SessionSample& sample : samples_) {
        text += monitor::MonitorCsvLine(sample.elapsedMs, sample.cycle, settings_.poll.readings) + "\n";
    }
    if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
        !file.commit()) {
        *error = file.errorString().toStdString();
        return false;
    }
    return true;
}

// Saves the plot as it stands on screen, with its size, zoom and pause state, after a redraw that
// brings in the newest samples.
bool MonitorWindow::ExportPng(const std::string& path, std::string* error)
{
    Redraw();
    const QImage image = plot_->grab().toImage();
    QSaveFile file(Q(path));
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
        *error = file.errorString().toStdString();
        // Encoding the image can fail without a file error, in which case Qt's text is empty or
        // its general "Unknown error"; a plainer sentence takes its place.
        if (error->empty() || *error == "Unknown error") {
            *error = "the image could not be written";
        }
        return false;
    }
    return true;
}

void MonitorWindow::OnExportCsv()
{
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Export the samples as CSV"),
                                     QStringLiteral("k410-monitor.csv"), QStringLiteral("CSV files (*.csv)"));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty()) {
        return;
    }
    std::string error;
    if (!ExportCsv(path.toStdString(), &error)) {
        dialogkit::ShowDialogMessage(*this, "The samples were not exported to " + path.toStdString() + ": " + error);
        return;
    }
    SetStatus(std::to_string(samples_.size()) + " samples exported to " + path.toStdString() + ".");
}

void MonitorWindow::OnExportPng()
{
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Export the plot as PNG"), QStringLiteral("k410-monitor.png"),
                                     QStringLiteral("PNG images (*.png)"));
    if (path.isEmpty()) {
        return;
    }
    std::string error;
    if (!ExportPng(path.toStdString(), &error)) {
        dialogkit::ShowDialogMessage(*this, "The plot was not exported to " + path.toStdString() + ": " + error);
        return;
    }
    SetStatus("Plot exported to " + path.toStdString() + ".");
}

// Looks and redraws at once, without waiting for the timer or for kRedrawMs to pass.
void MonitorWindow::LookNow()
{
    Look();
    Redraw();
}

// One round of the window's work. The order counts: an outcome can change the session's state or
// ask for a disconnect, and both must be known before cycles are taken and before the disconnect
// is considered.
void MonitorWindow::Look()
{
    if (std::optional<JobOutcome> outcome = session_.TakeOutcome()) {
        HandleOutcome(*outcome);
    }
    // The worker runs through a set-point job; it is stopped during the others.
    if (session_.Connected() && !disconnectWanted_ &&
        (!session_.Busy() || session_.CurrentJob() == JobKind::SetPoint)) {
        TakeCycle();
    }
    // Waits until no job is running. Connected, it starts the disconnect job, whose outcome a
    // later look handles. While closing, that outcome sets the flag again; the session is no
    // longer connected by then, so close() runs and closeEvent accepts it.
    if (disconnectWanted_ && !session_.Busy()) {
        disconnectWanted_ = false;
        if (session_.Connected()) {
            session_.Disconnect();
        } else if (closing_) {
            close();
        }
        UpdateEnabled();
    }
    const std::uint32_t now = CurrentPlatform().TickCount();
    // Taking the difference as signed survives the wrap of the tick counter: from 0xFFFFFF00 to
    // 0x00000100 it gives 512 ms, and a redraw is due.
    if (static_cast<std::int32_t>(now - lastRedrawTick_) >= kRedrawMs) {
        Redraw();
        lastRedrawTick_ = now;
    }
}

// Takes the waiting cycles before asking whether the worker still runs, so what it read before
// stopping is recorded. Either a closed port or a stopped worker ends the session.
void MonitorWindow::TakeCycle()
{
    // Every cycle the worker made since the last look, however long this thread was busy:
    // the plot and the export hold each sample the statistics hold.
    if (!TakeNewCycles()) {
        // k410-monitor's words, as a sentence of the status line.
        std::string cause = LostUnitText(session_.Port()) + ".";
        // Makes the first letter a capital, which works only if the text begins with a small ASCII
        // letter: 't' (116) becomes 'T' (84).
        cause.front() = static_cast<char>(cause.front() - 'a' + 'A');
        EndSession(cause);
        return;
    }
    if (!session_.WorkerRunning()) {
        const std::string why = session_.WorkerError();
        EndSession("The polling worker stopped" + (why.empty() ? std::string(".") : ": " + why));
    }
}

// Appends the waiting cycles to samples_. False means that a cycle found the port closed; that
// cycle and those after it are not recorded, while those before it are.
bool MonitorWindow::TakeNewCycles()
{
    for (const CTecInstrument::CycleReadings& cycle : session_.TakeNewCycles()) {
        if (!cycle.portOpen) {
            return false;
        }
        // Time since the session's start, moved behind any seeded history. With a start tick of
        // 5000, a cycle at 5750 and 10500 ms of history, the sample stands at 11250 ms.
        samples_.push_back({cycle.tick - session_.StartTick() + historyMs_, cycle});
        // silenceShown_ lets the message appear once per silence, from the third silent period on.
        // It is taken back only by a cycle that counts no silence.
        if (cycle.silentCycles >= kSilentPeriodsShown && !silenceShown_) {
            silenceShown_ = true;
            SetStatus("The K410 on " + PortName(session_.Port()) + " has given no reading for " +
                      std::to_string(cycle.silentCycles) + " periods in a row.");
        } else if (cycle.silentCycles == 0 && silenceShown_) {
            silenceShown_ = false;
            SetStatus("The K410 on " + PortName(session_.Port()) + " answers again.");
        }
    }
    return true;
}

// Ends a session for a reason the user did not ask for. The cause is kept so that the disconnect's
// outcome shows it again instead of replacing it. The worker is told to stop here; the disconnect
// itself is left to Look.
void MonitorWindow::EndSession(const std::string& cause)
{
    endCause_ = cause;
    SetStatus(cause);
    disconnectWanted_ = true;
    session_.RequestStop();
    UpdateEnabled();
}

// Turns a finished job into status text and next steps. While the window is closing, the connect,
// restart and set-point results leave the status alone, so the closing message stays.
void MonitorWindow::HandleOutcome(const JobOutcome& outcome)
{
    switch (outcome.kind) {
    case JobKind::Connect:
        if (!closing_) {
            SetStatus(outcome.ok ? "Polling the K410 on " + PortName(settings_.poll.port) + "."
                                 : "Not connected: " + outcome.message + ".");
        }
        break;
    case JobKind::Restart:
        if (!outcome.ok) {
            // A failed restart is not left standing as a connection without polling: the session
            // is ended.
            EndSession(outcome.message + ".");
        } else if (!closing_) {
            SetStatus("Polling with the new settings.");
        }
        break;
    case JobKind::SetPoint:
        readBack_->setText(outcome.readBack ? Q(*outcome.readBack) : QString());
        // A set-point result must not cover the cause of a session that is already ending.
        if (!closing_ && endCause_.empty()) {
            SetStatus((outcome.ok ? "" : "Not set: ") + outcome.message + ".");
        }
        break;
    case JobKind::Disconnect:
        // The cycles of the worker's last moments, which the statistics hold too.
        TakeNewCycles();
        if (outcome.released) {
            SetStatus(endCause_.empty() ? "Disconnected; the unit was released with LOCAL."
                                        : endCause_ + " The unit was released with LOCAL.");
        } else {
            // Nothing reaches a unit that has gone, LOCAL no more than the rest.
            SetStatus(endCause_.empty() ? "Disconnected; the unit could not be reached to release it with LOCAL."
                                        : endCause_);
        }
        break;
    }
    if (closing_) {
        // Whatever ended, the unit is released next and the window then closes.
        disconnectWanted_ = true;
    }
    UpdateEnabled();
}

// Runs twice when a session is open. The first time it refuses the event and begins the release;
// the second time, called from Look, nothing is busy or connected, so the settings are saved and
// the window closes.
void MonitorWindow::closeEvent(QCloseEvent* event)
{
    if (!session_.Busy() && !session_.Connected()) {
        std::string error;
        // The client area without the frame, matching the setGeometry call that restores it in
        // PlaceWindow.
        settings_.placement = PlacementText(geometry());
        closeProblem_ =
            SaveSettings(settings_, settingsPath_, &error) ? "" : "The settings were not saved: " + error + ".";
        if (!closeProblem_.empty() && !closeQuietly_) {
            dialogkit::ShowDialogMessage(*this, closeProblem_ + " The window closes without them.");
        }
        event->accept();
        return;
    }
    // The worker is stopped and the unit released first; the window closes when that is done.
    event->ignore();
    // Another attempt to close while the release is under way changes nothing.
    if (closing_) {
        return;
    }
    closing_ = true;
    SetStatus("Stopping and releasing the unit before closing…");
    session_.RequestStop();
    disconnectWanted_ = true;
    UpdateEnabled();
}

// Empties the record and everything drawn from it. historyMs_ goes back to 0 with the samples, or
// the next session would begin at the old offset.
void MonitorWindow::ResetPlot()
{
    samples_.clear();
    historyMs_ = 0;
    plot_->Reset();
    for (QLabel* label : valueLabels_) {
        label->setText(QString::fromUtf8(kMissingMark));
    }
    for (QLabel* label : statisticsLabels_) {
        label->clear();
    }
}

// Hands the chart the readings and span each time, so a change to settings_ needs no separate call
// to reach it.
void MonitorWindow::Redraw()
{
    plot_->SetReadings(settings_.poll.readings);
    plot_->SetSpanMinutes(settings_.spanMinutes);
    plot_->Refresh();
    ShowValues();
}

// The latest value comes from the last sample alone: a reading missing there shows the missing
// mark even if the cycle before gave it. The statistics come from the session's own sample window.
void MonitorWindow::ShowValues()
{
    const SessionSample* last = samples_.empty() ? nullptr : &samples_.back();
    for (const ReadingInfo& info : kReadings) {
        const auto i = static_cast<std::size_t>(info.reading);
        // The latest value in the decimals the unit wrote it with.
        valueLabels_[i]->setText(last != nullptr && last->cycle.given[i]
                                     ? Q(FixedText(last->cycle.values[i], last->cycle.decimals[i]))
                                     : QString::fromUtf8(kMissingMark));
        // Without a session or samples there is nothing to describe, and the statistics stay blank
        // instead of showing zero counts.
        if (!session_.Connected() && samples_.empty()) {
            continue;
        }
        const CTecInstrument::GivenReadings given = session_.Given(info.reading);
        const CSampleWindow& window = given.window;
        // One decimal more than the readings in the window were written with, whether or
        // not the latest cycle gave one.
        int decimals = 0;
        std::int32_t seen = 0;
        // Walks back from the newest sample until it has met as many given values as the window
        // counts. Values written with 1, 2 and 1 decimals give a maximum of 2, so the statistics
        // are shown with 3.
        for (auto s = samples_.rbegin(); s != samples_.rend() && seen < window.GetCount(); ++s) {
            if (s->cycle.given[i]) {
                decimals = std::max(decimals, s->cycle.decimals[i]);
                ++seen;
            }
        }
        ++decimals;
        QString text;
        if (window.GetCount() == 0) {
            text = QStringLiteral("%1, %1, %1, %1").arg(QString::fromUtf8(kMissingMark));
        } else {
            text = Q(FixedText(window.GetMean(), decimals) + ", " + FixedText(window.GetMin(), decimals) + ", " +
                     FixedText(window.GetMax(), decimals) + ", " + FixedText(window.GetStdDev(), decimals));
        }
        // The number of values in the window, then the number missing.
        text += QStringLiteral(" (%1; %2)").arg(window.GetCount()).arg(given.missing);
        statisticsLabels_[i]->setText(text);
    }
}

// To be called after each change of the session's or the window's state; it derives the buttons,
// the port list and the look interval from that state.
void MonitorWindow::UpdateEnabled()
{
    // A third of the period, within the two limits: period 0 gives 20 ms, 150 gives 50, and 1000
    // gives 333, cut to 100.
    const int lookMs = std::clamp(settings_.poll.periodMs / 3, kLookMs, kLongestLookMs);
    if (lookTimer_ != nullptr && lookTimer_->interval() != lookMs) {
        lookTimer_->setInterval(lookMs);
    }
    // Closing counts as busy, so no new job can be started from the buttons while the unit is
    // being released.
    const bool busy = session_.Busy() || closing_;
    const bool connected = session_.Connected();
    connectButton_->setText(connected ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
    connectButton_->setEnabled(!busy);
    portList_->setEnabled(!busy && !connected);
    // The list cannot change while a port is in use: its device need not be watched.
    ports_->Hold(busy || connected);
    applyButton_->setEnabled(!busy);
    setButton_->setEnabled(!busy && connected);
}

// Keeps the text without the note, so SaveSettingsNoting can show the same text again with a new
// one.
void MonitorWindow::SetStatus(const std::string& text)
{
    statusText_ = text;
    status_->setText(Q(settingsNote_.empty() ? text : text + " " + settingsNote_));
}

// What the label shows, including any settings note.
QString MonitorWindow::StatusText() const
{
    return status_->text();
}

QString MonitorWindow::ReadBackText() const
{
    return readBack_->text();
}

// Reads the label, which changes only on a redraw, so it can lag behind samples_; LookNow brings
// it up to date. The same holds for StatisticsText.
QString MonitorWindow::ValueText(Reading reading) const
{
    return valueLabels_[static_cast<std::size_t>(reading)]->text();
}

QString MonitorWindow::StatisticsText(Reading reading) const
{
    return statisticsLabels_[static_cast<std::size_t>(reading)]->text();
}

} // namespace molvex::monitor
