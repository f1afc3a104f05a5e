/*
 * Keeps a combo box's entries in step with the ports present. A change in a watched place starts a
 * timer, whose timeout refills the list through an adapter that gives the shared filling code a
 * QComboBox to work on. Each fill then stores device descriptions as entry tooltips and shows the
 * selected one on the box itself.
 */
#include "app/desktop/port_combo.h"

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

// The combo is also the QObject parent, so a follower made with new is deleted along with it.
PortComboFollower::PortComboFollower(QComboBox& combo, int refreshDelayMs) : QObject(&combo), combo_(combo)
{
    refreshTimer_.setSingleShot(true);
    refreshTimer_.setInterval(refreshDelayMs);
    // Once per burst of changes.
    connect(&refreshTimer_, &QTimer::timeout, this, [this] { Fill(true); });
    // Starting a running timer restarts its wait: at 500 ms, changes at 0, 200 and 400 ms give one
    // refill at about 900 ms.
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { refreshTimer_.start(); });
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] { refreshTimer_.start(); });
    connect(&combo_, &QComboBox::currentIndexChanged, this, [this] { ShowSelectedPortDevice(); });
    combo_.setSizeAdjustPolicy(QComboBox::AdjustToContents);
    Fill(false);
}

void PortComboFollower::Fill(bool refresh)
{
    // Before the ports are read, so that a change during the fill leads to another one.
    WatchPortPlaces();
    ComboList list(combo_);
    FillPortList(list, refresh, [](int number) { return !ResolvePort(number).empty(); });
    for (int i = 0; i < combo_.count(); ++i) {
        const int number = combo_.itemData(i).toInt();
        combo_.setItemData(i, number > 0 ? QString::fromStdString(DescribePort(number)) : QString(),
                           Qt::ToolTipRole);
    }
    // Index changes during the fill came before the new tooltips were set, and setting those emits
    // no index change.
    ShowSelectedPortDevice();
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

void PortComboFollower::WatchPortPlaces()
{
    // The watcher drops paths that are removed or renamed, so each fill rebuilds the set.
    const QStringList watched = watcher_.files() + watcher_.directories();
    if (!watched.isEmpty()) {
        watcher_.removePaths(watched);
    }
    QStringList places;
    for (const std::string& path : PortWatchPaths()) {
        places.append(QString::fromStdString(path));
    }
    if (!places.isEmpty()) {
        watcher_.addPaths(places);
    }
}

void PortComboFollower::ShowSelectedPortDevice()
{
    const int selected = combo_.currentIndex();
    combo_.setToolTip(selected >= 0 ? combo_.itemData(selected, Qt::ToolTipRole).toString() : QString());
}

} // namespace molvex::desktop
