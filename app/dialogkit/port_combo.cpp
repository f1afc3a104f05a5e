#include "app/dialogkit/port_combo.h"

#include "app/resources/port_list.h"
#include "serial/port_description.h"
#include "serial/port_namespace.h"

namespace molvex::desktop {
namespace {

class ComboList final : public PortListControl {
public:
    explicit ComboList(QComboBox& combo) : combo_(combo) {}

    void Clear() override { combo_.clear(); }
    int Add(const std::string& text, std::int32_t data) override
    {
        combo_.addItem(QString::fromStdString(text), data);
        return combo_.count() - 1;
    }
    std::int32_t GetData(int index) const override { return combo_.itemData(index).toInt(); }
    int Count() const override { return combo_.count(); }
    int GetSel() const override { return combo_.currentIndex(); }
    void SetSel(int index) override { combo_.setCurrentIndex(index); }

private:
    QComboBox& combo_;
};

} // namespace

int FillPortCombo(QComboBox& combo, bool refresh, const std::function<bool(int)>& portExists, int heldPort)
{
    ComboList list(combo);
    const int newcomer = FillPortList(list, refresh, portExists, heldPort);
    for (int i = 0; i < combo.count(); ++i) {
        const int number = combo.itemData(i).toInt();
        combo.setItemData(i, number > 0 ? QString::fromStdString(DescribePort(number)) : QString(), Qt::ToolTipRole);
    }
    ShowSelectedPortDevice(combo);
    return newcomer;
}

void ShowSelectedPortDevice(QComboBox& combo)
{
    const int selected = combo.currentIndex();
    combo.setToolTip(selected >= 0 ? combo.itemData(selected, Qt::ToolTipRole).toString() : QString());
}

void WatchPortPlaces(QFileSystemWatcher& watcher)
{
    const QStringList watched = watcher.files() + watcher.directories();
    if (!watched.isEmpty()) {
        watcher.removePaths(watched);
    }
    QStringList places;
    for (const std::string& path : PortWatchPaths()) {
        places.append(QString::fromStdString(path));
    }
    if (!places.isEmpty()) {
        watcher.addPaths(places);
    }
}

PortComboFollower::PortComboFollower(QComboBox& combo, int refreshDelayMs) : QObject(&combo), combo_(combo)
{
    refreshTimer_.setSingleShot(true);
    refreshTimer_.setInterval(refreshDelayMs);
    // Once per burst of changes.
    connect(&refreshTimer_, &QTimer::timeout, this, [this] { Fill(true); });
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { refreshTimer_.start(); });
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] { refreshTimer_.start(); });
    connect(&combo_, &QComboBox::currentIndexChanged, this, [this] { ShowSelectedPortDevice(combo_); });
    combo_.setSizeAdjustPolicy(QComboBox::AdjustToContents);
    Fill(false);
}

void PortComboFollower::Fill(bool refresh)
{
    if (held_) {
        return;
    }
    WatchPortPlaces(watcher_);
    FillPortCombo(combo_, refresh, [](int number) { return !ResolvePort(number).empty(); });
}

void PortComboFollower::Hold(bool held)
{
    if (held == held_) {
        return;
    }
    held_ = held;
    if (held) {
        refreshTimer_.stop();
        const QStringList watched = watcher_.files() + watcher_.directories();
        if (!watched.isEmpty()) {
            watcher_.removePaths(watched);
        }
    } else {
        Fill(false); // the port just used stays selected
    }
}

int PortComboFollower::SelectedPort() const
{
    const int selected = combo_.currentIndex();
    return selected >= 0 ? combo_.itemData(selected).toInt() : 0;
}

bool PortComboFollower::SelectPort(int number)
{
    const int index = combo_.findData(number);
    if (index < 0) {
        return false;
    }
    combo_.setCurrentIndex(index);
    return true;
}

} // namespace molvex::desktop
