#pragma once
// A drop-down list of ports that follows the hardware: filled by FillPortList, refilled
// half a second after the places the port namespace reads change (a device, a COMn link
// or the ports folder), each entry's tooltip naming its device.

#include <QComboBox>
#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

namespace molvex::desktop {

class PortComboFollower : public QObject {
public:
    static constexpr int kRefreshDelayMs = 500;

    // Fills `combo` at once and follows the hardware from then on.
    explicit PortComboFollower(QComboBox& combo, int refreshDelayMs = kRefreshDelayMs);

    // The list afresh; with `refresh` a newly present port takes the selection.
    void Fill(bool refresh);
    // The port of the selected entry; 0 for "<Select Port>" and an empty list.
    int SelectedPort() const;
    // Selects `number` when it is listed; false otherwise.
    bool SelectPort(int number);

private:
    void WatchPortPlaces();
    void ShowSelectedPortDevice();

    QComboBox& combo_;
    QTimer refreshTimer_;
    QFileSystemWatcher watcher_;
};

} // namespace molvex::desktop
