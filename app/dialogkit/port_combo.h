#pragma once
// A drop-down list of ports that follows the hardware: filled by FillPortList, refilled
// half a second after the places the port namespace reads change (a device, a COMn link
// or the ports folder), each entry's tooltip naming its device. The pieces are shared
// with the main dialog, which keeps its own window timer.

#include <QComboBox>
#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>
#include <functional>

namespace molvex::desktop {

// How long the list waits after the last change, so that a burst refills it once.
inline constexpr int kPortRefreshDelayMs = 500;

// The list afresh by FillPortList's rules (with `refresh` a newly present port takes the
// selection, unless a run holds `heldPort`); `portExists` says whether a device answers
// to COMn. Each entry's tooltip names its device, so that two adapters of one make can be
// told apart. Returns FillPortList's newcomer.
int FillPortCombo(QComboBox& combo, bool refresh, const std::function<bool(int)>& portExists, int heldPort = 0);
// The list's own tooltip names the device behind the selected port.
void ShowSelectedPortDevice(QComboBox& combo);
// Points `watcher` at the places the ports now depend on: ports come and go as entries in
// the directories the port namespace reads, and as devices behind its links.
void WatchPortPlaces(QFileSystemWatcher& watcher);

class PortComboFollower : public QObject {
public:
    static constexpr int kRefreshDelayMs = kPortRefreshDelayMs;

    // Fills `combo` at once and follows the hardware from then on.
    explicit PortComboFollower(QComboBox& combo, int refreshDelayMs = kRefreshDelayMs);

    // The list afresh; with `refresh` a newly present port takes the selection.
    void Fill(bool refresh);
    // The port of the selected entry; 0 for "<Select Port>" and an empty list.
    int SelectedPort() const;
    // Selects `number` when it is listed; false otherwise.
    bool SelectPort(int number);
    // Held, the list stays as it is and nothing is watched: a port in use is a watched
    // device written at every exchange, each write an event. Let go, it follows again.
    void Hold(bool held);

private:
    QComboBox& combo_;
    bool held_ = false;
    QTimer refreshTimer_;
    QFileSystemWatcher watcher_;
};

} // namespace molvex::desktop
