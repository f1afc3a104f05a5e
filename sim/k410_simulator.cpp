/*
 * Drives a simulated serial unit from start-up to shutdown and gives tests a way to inspect and
 * alter it while it runs. Start settles the EE image first, then opens the terminal and the
 * transcript file, resets the shared state and only then launches the serving loop; Stop undoes
 * this in turn. The loop and the accessors meet in the shared unit state, which is read and
 * changed under its mutex, while transcript calls go straight to the transcript store without that
 * lock. Edits to the EE change the banks under the lock and save after releasing it.
 */
#include "sim/k410_simulator.h"

#include <algorithm>

#include "sim/com_registration.h"
#include "sim/ee_image.h"
#include "sim/posix_util.h"
#include "sim/serving_loop.h"
#include "sim/shared_unit.h"
#include "sim/transcript.h"

namespace k410sim {

// The loop is constructed from the shared state and the transcript, so it must stay declared after
// both: members are built in declaration order and destroyed in reverse.
struct Simulator::Impl {
    explicit Impl(SimOptions o) : shared(std::move(o)), loop(shared, transcript) {}

    SharedUnit shared;
    TranscriptStore transcript;
    ComRegistration ports;
    ServingLoop loop;
};

Simulator::Simulator(SimOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Simulator::~Simulator()
{
    // Harmless when Start was never called or Stop already ran, because Stop returns early unless
    // the loop counts as started.
    Stop();
}

bool Simulator::Start(std::string* error)
{
    Impl& d = *impl_;
    SharedUnit& s = d.shared;
    if (d.loop.Started()) {
        if (Serving()) {
            SetError(error, "the simulator is already running");
            return false;
        }
        Stop(); // it hung up; tidy up before the next run
    }

    // One locked copy serves the whole start, so a SetOptions call in the meantime cannot mix old
    // and new settings. The EE path is also kept apart from the options: clearing it for a backup
    // below leaves the option intact, and the next Start reads that backup again.
    SimOptions opts = Options();
    s.eeFile = opts.eeFile;
    EeImage ee;
    {
        std::lock_guard lock(s.mutex);
        // Without an EE file this image is what the unit powers on with, so banks set before
        // Start, or left from an earlier run, carry over.
        ee = s.unit.Ee();
    }
    if (!s.eeFile.empty()) {
        std::string warning;
        const EeLoad load = LoadEeFile(s.eeFile, ee, error, &warning);
        {
            std::lock_guard lock(s.mutex);
            s.loadWarning = warning;
        }
        switch (load) {
        case EeLoad::Loaded:
            break;
        case EeLoad::LoadedBackup:
            // A backup is a record: the unit starts from it, and its changes stay in memory.
            s.eeFile.clear();
            break;
        case EeLoad::Missing:
            // A first run creates the file at once, so a path that cannot be written fails the
            // start before a terminal exists.
            ee = DefaultEe();
            if (!SaveEeFile(s.eeFile, ee, error)) {
                return false;
            }
            break;
        case EeLoad::Failed:
            return false;
        }
    }

    // Copied before `ee` is moved into the unit below. Unlike the unit's own EE file, a missing
    // next-unit file is an error, not a reason to create one.
    EeImage next = ee;
    if (!opts.nextEeFile.empty()) {
        switch (LoadEeFile(opts.nextEeFile, next, error)) {
        case EeLoad::Loaded:
        case EeLoad::LoadedBackup:
            break;
        case EeLoad::Missing:
            SetError(error, "next units' EE file " + opts.nextEeFile + " does not exist");
            return false;
        case EeLoad::Failed:
            return false;
        }
    }

    if (!d.loop.OpenTerminal(error)) {
        return false;
    }
    if (!opts.transcriptFile.empty() && !d.transcript.OpenFile(opts.transcriptFile, error)) {
        // The terminal is already open here and the loop is not yet running, so a failed start has
        // to close it itself.
        d.loop.CloseAll();
        return false;
    }

    // Every start is a power-on: the EE survives, everything else starts afresh.
    {
        std::lock_guard lock(s.mutex);
        s.unit = Unit(std::move(ee));
        s.newUnitEe = std::move(next);
        s.connected = true;
        s.unitNumber = 0;
        s.serving = true;
    }
    d.loop.Start();
    return true;
}

void Simulator::Stop()
{
    Impl& d = *impl_;
    // Tests whether the loop was started, not whether it still serves, so a run that ended in a
    // hang-up still gets its links withdrawn and its EE saved.
    if (!d.loop.Started()) {
        return;
    }
    d.loop.Stop();

    std::string device;
    {
        std::lock_guard lock(d.shared.mutex);
        d.shared.serving = false;
        device = d.shared.devicePath;
    }
    d.ports.Withdraw(device);
    d.shared.SaveEe();
}

bool Simulator::Serving() const
{
    std::lock_guard lock(impl_->shared.mutex);
    return impl_->shared.serving;
}

std::string Simulator::LoadWarning() const
{
    std::lock_guard lock(impl_->shared.mutex);
    return impl_->shared.loadWarning;
}

std::string Simulator::DevicePath() const
{
    std::lock_guard lock(impl_->shared.mutex);
    return impl_->shared.devicePath;
}

bool Simulator::RegisterPort(const std::string& directory, int number, std::string* error)
{
    if (number < 1 || number > 255) {
        SetError(error, "port number " + std::to_string(number) + " is outside 1..255");
        return false;
    }
    const std::string device = DevicePath();
    if (device.empty() || !Serving()) {
        SetError(error, "the simulator is not running");
        return false;
    }
    return impl_->ports.Register(directory, number, device, error);
}

std::string Simulator::Transcript() const
{
    return impl_->transcript.Text();
}

std::vector<std::string> Simulator::ReceivedLines() const
{
    return SplitLines(Transcript());
}

void Simulator::ClearTranscript()
{
    impl_->transcript.Clear();
}

std::size_t Simulator::TranscriptDropped() const
{
    return impl_->transcript.Dropped();
}

std::size_t Simulator::RepliesDropped() const
{
    std::lock_guard lock(impl_->shared.mutex);
    return impl_->shared.repliesDropped;
}

int Simulator::CountReceived(const std::string& line) const
{
    // Received lines carry no CR or LF, so both ends of the wanted text are stripped before an
    // exact comparison: "\r\nDAC 99,0\r" is counted as "DAC 99,0".
    std::string wanted = line;
    while (!wanted.empty() && (wanted.back() == '\r' || wanted.back() == '\n')) {
        wanted.pop_back();
    }
    while (!wanted.empty() && (wanted.front() == '\r' || wanted.front() == '\n')) {
        wanted.erase(0, 1);
    }
    const auto lines = ReceivedLines();
    return static_cast<int>(std::count(lines.begin(), lines.end(), wanted));
}

std::vector<std::uint8_t> Simulator::Bank(int bank) const
{
    if (bank < 0 || bank > 1) {
        return {};
    }
    std::lock_guard lock(impl_->shared.mutex);
    return impl_->shared.unit.Ee().banks[static_cast<std::size_t>(bank)];
}

void Simulator::SetBank(int bank, const std::vector<std::uint8_t>& bytes)
{
    if (bank < 0 || bank > 1) {
        return;
    }
    {
        std::lock_guard lock(impl_->shared.mutex);
        auto& cells = impl_->shared.unit.Ee().banks[static_cast<std::size_t>(bank)];
        // Copies only what both sides have: 10 bytes change cells 0 to 9 and leave the rest, and
        // bytes beyond the bank's end are ignored.
        std::copy_n(bytes.begin(), std::min(bytes.size(), cells.size()), cells.begin());
    }
    impl_->shared.SaveEe();
}

void Simulator::SetCell(int bank, int address, std::uint8_t value)
{
    {
        std::lock_guard lock(impl_->shared.mutex);
        auto& ee = impl_->shared.unit.Ee();
        // An address outside the bank changes nothing and skips the save too.
        if (!ee.ValidRange(bank, address, 1)) {
            return;
        }
        ee.banks[static_cast<std::size_t>(bank)][static_cast<std::size_t>(address)] = value;
    }
    impl_->shared.SaveEe();
}

std::uint8_t Simulator::Cell(int bank, int address) const
{
    std::lock_guard lock(impl_->shared.mutex);
    const auto& ee = impl_->shared.unit.Ee();
    if (!ee.ValidRange(bank, address, 1)) {
        // Out of range reads as 0, which a caller cannot tell from a cell that holds 0.
        return 0;
    }
    return ee.banks[static_cast<std::size_t>(bank)][static_cast<std::size_t>(address)];
}

int Simulator::EeWriteCount() const
{
    std::lock_guard lock(impl_->shared.mutex);
    return impl_->shared.unit.EeWriteCount();
}

void Simulator::Disconnect()
{
    {
        std::lock_guard lock(impl_->shared.mutex);
        // Checked and cleared under one lock, so two simultaneous calls leave a single note in the
        // transcript.
        if (!impl_->shared.connected) {
            return;
        }
        impl_->shared.connected = false;
    }
    impl_->transcript.Note(kUnitDisconnectedLine);
}

void Simulator::ConnectNewUnit()
{
    {
        std::lock_guard lock(impl_->shared.mutex);
        SharedUnit& s = impl_->shared;
        // The image is copied, not moved, so each later call starts from the same bytes, whatever
        // the previous unit wrote to its EE.
        s.unit = Unit(s.newUnitEe);
        s.connected = true;
        ++s.unitNumber;
    }
    impl_->transcript.Note(kUnitConnectedLine);
    impl_->shared.SaveEe();
}

bool Simulator::UnitConnected() const
{
    std::lock_guard lock(impl_->shared.mutex);
    return impl_->shared.connected;
}

void Simulator::SetOptions(const SimOptions& options)
{
    std::lock_guard lock(impl_->shared.mutex);
    // Replaces the whole set; to change one field, take Options(), edit it and pass it back. File
    // paths changed here wait for the next Start.
    impl_->shared.options = options;
}

SimOptions Simulator::Options() const
{
    std::lock_guard lock(impl_->shared.mutex);
    return impl_->shared.options;
}

} // namespace k410sim
