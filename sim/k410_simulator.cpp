#include "sim/k410_simulator.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/sysmacros.h>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "sim/ee_image.h"
#include "sim/line_settings.h"
#include "sim/unit.h"

namespace k410sim {

namespace {

using Clock = std::chrono::steady_clock;

// Longest wait in one turn of the serving loop, so that Stop is prompt.
constexpr auto kIdleWait = std::chrono::milliseconds(20);
// While nobody has the device open the master only reports a hang-up; look this often.
constexpr auto kNoPeerWait = std::chrono::milliseconds(2);
// A real unit's line buffer is small; a longer text without a line end is noise.
constexpr std::size_t kMaxTextLength = 1024;
// The transcript keeps the newest bytes up to this; older ones are counted, not kept.
constexpr std::size_t kTranscriptLimit = std::size_t{1} << 20;
// Received bytes not yet taken in, and replies not yet taken by the tool: past these
// the unit loses input as a real one overruns, and drops replies nobody reads.
constexpr std::size_t kMaxInbox = 64 * 1024;
constexpr std::size_t kMaxOutput = 64 * 1024;

void SetError(std::string* error, std::string text)
{
    if (error != nullptr) {
        *error = std::move(text);
    }
}

std::string ErrnoText(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

void CloseFd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Ten bits a byte: start, eight data, stop.
Clock::duration ByteTime(std::uint32_t baud)
{
    if (baud == 0) {
        return Clock::duration::zero();
    }
    return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(10'000'000'000LL / baud));
}

timespec ToTimespec(Clock::duration d)
{
    if (d < Clock::duration::zero()) {
        d = Clock::duration::zero();
    }
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

struct Arrival {
    char byte;
    bool garbled;       // received while the line was set up differently from the unit
    Clock::time_point at;
};

struct Pending {
    std::string bytes;
    std::size_t next = 0;
    Clock::time_point due;
};

} // namespace

struct Simulator::Impl {
    explicit Impl(SimOptions o) : options(std::move(o)) {}

    mutable std::mutex mutex;  // guards the fields up to `serving`
    SimOptions options;
    Unit unit;
    std::string transcript;
    std::size_t transcriptDropped = 0;  // older bytes no longer kept
    std::size_t repliesDropped = 0;     // replies the tool did not take in time
    std::string devicePath;
    std::vector<std::string> links;
    // Port number and the descriptor of its lock file, held while the COMn entry is ours
    // so that no second simulator takes it; a dead simulator's lock goes with it.
    std::vector<std::pair<int, int>> portLocks;
    bool serving = false;

    std::string eeFile;        // fixed at Start
    std::string loadWarning;   // from the EE file's load at Start
    std::mutex saveMutex;      // saves in turn, so the newest state is written last

    // Owned by the serving thread while it runs, by the owner's thread otherwise.
    int master = -1;
    int transcriptFd = -1;
    std::thread thread;
    std::atomic<bool> stop{false};

    // Serving-thread state.
    std::deque<Arrival> inbox;
    std::deque<Pending> outbox;
    std::string unsent;        // bytes whose time has come but that the terminal has not taken yet
    std::string text;
    bool textGarbled = false;
    Clock::time_point lastIn{};
    Clock::time_point lastOut{};

    bool OpenTerminal(std::string* error);
    void CloseAll();
    void Serve();
    // False when nobody has the device open (the master reads EIO).
    bool ReadMaster(const SimOptions& opts, Clock::duration byteTime);
    std::size_t OutputQueued() const;
    bool Handle(const std::string& line, Clock::time_point at);
    void WriteDue(Clock::duration byteTime, Clock::time_point now);
    Clock::time_point NextOutput(Clock::duration byteTime) const;
    void SaveEe();
};

bool Simulator::Impl::OpenTerminal(std::string* error)
{
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        SetError(error, ErrnoText("posix_openpt"));
        return false;
    }
    char name[128] = {};
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
        SetError(error, ErrnoText("cannot prepare the pseudo-terminal"));
        CloseAll();
        return false;
    }
    const int flags = ::fcntl(master, F_GETFL);
    if (flags < 0 || ::fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0) {
        SetError(error, ErrnoText("cannot make the pseudo-terminal non-blocking"));
        CloseAll();
        return false;
    }
    // The slave is never held here: the tool looks for other programs that have the
    // device open. Line settings are set and read through the master, which shares them.
    termios t{};
    if (::tcgetattr(master, &t) != 0) {
        SetError(error, ErrnoText("tcgetattr"));
        CloseAll();
        return false;
    }
    // Nothing echoes or gets translated before the tool sets the line up itself.
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&t, B38400);
    ::cfsetospeed(&t, B38400);
    if (::tcsetattr(master, TCSANOW, &t) != 0) {
        SetError(error, ErrnoText("tcsetattr"));
        CloseAll();
        return false;
    }
    std::lock_guard lock(mutex);
    devicePath = name;
    return true;
}

void Simulator::Impl::CloseAll()
{
    CloseFd(master);
    CloseFd(transcriptFd);
}

void Simulator::Impl::SaveEe()
{
    if (eeFile.empty()) {
        return;
    }
    std::lock_guard saving(saveMutex);
    EeImage copy;
    {
        std::lock_guard lock(mutex);
        copy = unit.Ee();
    }
    std::string error;
    if (!SaveEeFile(eeFile, copy, &error)) {
        std::fprintf(stderr, "k410-sim: %s\n", error.c_str());
    }
}

void Simulator::Impl::Serve()
{
    const auto current = [this](bool& hangUp) {
        std::lock_guard lock(mutex);
        hangUp = unit.HangUpDue(options);
        return options;
    };
    while (!stop.load()) {
        bool hangUp = false;
        SimOptions opts = current(hangUp);
        if (hangUp) {
            break;
        }
        Clock::duration byteTime = opts.paceAtLineRate ? ByteTime(opts.baud) : Clock::duration::zero();

        Clock::time_point now = Clock::now();
        Clock::time_point wake = now + kIdleWait;
        if (!inbox.empty()) {
            wake = std::min(wake, inbox.front().at);
        }
        if (unsent.empty() && !outbox.empty()) {
            wake = std::min(wake, NextOutput(byteTime));
        }
        pollfd fd{master, POLLIN, 0};
        if (!unsent.empty()) {
            fd.events = POLLIN | POLLOUT;
        }
        const timespec timeout = ToTimespec(wake - now);
        int ready = ::ppoll(&fd, 1, &timeout, nullptr);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        bool peer = true;
        if (ready > 0 && (fd.revents & POLLIN) == 0 && (fd.revents & (POLLHUP | POLLERR)) != 0) {
            // Nobody has the device open: the master reports a hang-up at once, every time.
            peer = false;
            ready = 0;
        }
        // Options changed while we waited apply to what arrived meanwhile.
        opts = current(hangUp);
        if (hangUp) {
            break;
        }
        byteTime = opts.paceAtLineRate ? ByteTime(opts.baud) : Clock::duration::zero();
        if (ready > 0 && (fd.revents & POLLIN) != 0) {
            peer = ReadMaster(opts, byteTime);
        }
        if (!peer) {
            // What the unit says to a line nobody listens on is lost, as on a real line.
            outbox.clear();
            unsent.clear();
            const timespec pause = ToTimespec(kNoPeerWait);
            ::nanosleep(&pause, nullptr);
        }

        now = Clock::now();
        while (!inbox.empty() && inbox.front().at <= now) {
            const Arrival a = inbox.front();
            inbox.pop_front();
            if (a.byte == '\r' || a.byte == '\n') {
                const bool complete = !text.empty() && !textGarbled;
                const std::string line = std::move(text);
                text.clear();
                textGarbled = false;
                if (complete && Handle(line, a.at)) {
                    hangUp = true;
                    break;
                }
            } else if (text.size() < kMaxTextLength) {
                text += a.byte;
                textGarbled = textGarbled || a.garbled;
            } else {
                textGarbled = true;
            }
        }
        if (hangUp) {
            break;
        }
        WriteDue(byteTime, now);
    }
    if (!stop.load()) {
        // Hung up: the tool sees the line drop and the device path goes away.
        {
            std::lock_guard lock(mutex);
            serving = false;
        }
        CloseAll();
    }
}

bool Simulator::Impl::ReadMaster(const SimOptions& opts, Clock::duration byteTime)
{
    char buffer[4096];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n < 0) {
        return errno == EAGAIN || errno == EINTR;
    }
    if (n == 0) {
        return true;
    }
    const Clock::time_point readAt = Clock::now();
    // Judged before the bytes show in the transcript, so that a test that waits for
    // them there may then change the line settings safely.
    termios t{};
    const bool understood = ::tcgetattr(master, &t) == 0 && LineMatches(t, opts.baud);
    const auto count = static_cast<std::size_t>(n);
    if (transcriptFd >= 0) {
        std::size_t done = 0;
        while (done < count) {
            const ssize_t w = ::write(transcriptFd, buffer + done, count - done);
            if (w <= 0) {
                break;
            }
            done += static_cast<std::size_t>(w);
        }
    }
    {
        std::lock_guard lock(mutex);
        transcript.append(buffer, count);
        if (transcript.size() > 2 * kTranscriptLimit) {
            // Trimmed in large steps so that keeping the newest bytes costs little per byte.
            const std::size_t drop = transcript.size() - kTranscriptLimit;
            transcript.erase(0, drop);
            transcriptDropped += drop;
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        Clock::time_point at = readAt;
        if (byteTime > Clock::duration::zero()) {
            // A byte is in only when its own wire time after the previous one has passed.
            at = std::max(readAt, lastIn) + byteTime;
            lastIn = at;
        }
        if (inbox.size() >= kMaxInbox) {
            break;  // overrun: the unit never sees the rest
        }
        inbox.push_back({buffer[i], !understood, at});
    }
    return true;
}

std::size_t Simulator::Impl::OutputQueued() const
{
    std::size_t total = unsent.size();
    for (const Pending& p : outbox) {
        total += p.bytes.size() - p.next;
    }
    return total;
}

// Runs one text; true when the unit must hang up now.
bool Simulator::Impl::Handle(const std::string& line, Clock::time_point at)
{
    Unit::Outcome outcome;
    int delayMs = 0;
    {
        std::lock_guard lock(mutex);
        outcome = unit.Execute(line, options);
        delayMs = options.replyDelayMs;
    }
    if (outcome.eeChanged) {
        SaveEe();
    }
    if (outcome.hangUp) {
        return true;
    }
    const Clock::time_point due = at + std::chrono::milliseconds(std::max(delayMs, 0));
    std::size_t queued = OutputQueued();
    for (auto& reply : outcome.lines) {
        std::string bytes = reply + "\r\n";
        if (queued + bytes.size() > kMaxOutput) {
            // The tool is not reading; a unit does not keep talking into a full line.
            std::lock_guard lock(mutex);
            ++repliesDropped;
            continue;
        }
        queued += bytes.size();
        outbox.push_back({std::move(bytes), 0, due});
    }
    return false;
}

Clock::time_point Simulator::Impl::NextOutput(Clock::duration byteTime) const
{
    const Pending& p = outbox.front();
    if (byteTime == Clock::duration::zero()) {
        return p.due;
    }
    return std::max(p.due, lastOut) + byteTime;
}

void Simulator::Impl::WriteDue(Clock::duration byteTime, Clock::time_point now)
{
    // Move what is due into `unsent`: whole replies, or when paced, each byte once its
    // absolute deadline has passed, so that pacing does not drift with late wake-ups.
    while (!outbox.empty()) {
        Pending& p = outbox.front();
        if (byteTime == Clock::duration::zero()) {
            if (p.due > now) {
                break;
            }
            unsent.append(p.bytes, p.next);
            outbox.pop_front();
            continue;
        }
        const Clock::time_point deadline = std::max(p.due, lastOut) + byteTime;
        if (deadline > now) {
            break;
        }
        unsent += p.bytes[p.next++];
        lastOut = deadline;
        if (p.next == p.bytes.size()) {
            outbox.pop_front();
        }
    }
    while (!unsent.empty()) {
        const ssize_t n = ::write(master, unsent.data(), unsent.size());
        if (n <= 0) {
            break;  // the tool is not reading; try again when the terminal takes more
        }
        unsent.erase(0, static_cast<std::size_t>(n));
    }
}

Simulator::Simulator(SimOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Simulator::~Simulator()
{
    Stop();
}

bool Simulator::Start(std::string* error)
{
    Impl& d = *impl_;
    if (d.thread.joinable()) {
        if (Serving()) {
            SetError(error, "the simulator is already running");
            return false;
        }
        Stop();  // it hung up; tidy up before the next run
    }

    SimOptions opts = Options();
    d.eeFile = opts.eeFile;
    EeImage ee;
    {
        std::lock_guard lock(d.mutex);
        ee = d.unit.Ee();
    }
    if (!d.eeFile.empty()) {
        std::string warning;
        const EeLoad load = LoadEeFile(d.eeFile, ee, error, &warning);
        {
            std::lock_guard lock(d.mutex);
            d.loadWarning = warning;
        }
        switch (load) {
        case EeLoad::Loaded:
            break;
        case EeLoad::LoadedBackup:
            // A backup is a record: the unit starts from it, and its changes stay in memory.
            d.eeFile.clear();
            break;
        case EeLoad::Missing:
            ee = DefaultEe();
            if (!SaveEeFile(d.eeFile, ee, error)) {
                return false;
            }
            break;
        case EeLoad::Failed:
            return false;
        }
    }

    if (!d.OpenTerminal(error)) {
        return false;
    }
    if (!opts.transcriptFile.empty()) {
        d.transcriptFd = ::open(opts.transcriptFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (d.transcriptFd < 0) {
            SetError(error, ErrnoText("cannot open transcript file " + opts.transcriptFile));
            d.CloseAll();
            return false;
        }
    }

    // Every start is a power-on: the EE survives, everything else starts afresh.
    {
        std::lock_guard lock(d.mutex);
        d.unit = Unit(std::move(ee));
        d.serving = true;
    }
    d.inbox.clear();
    d.outbox.clear();
    d.unsent.clear();
    d.text.clear();
    d.textGarbled = false;
    d.stop.store(false);
    d.thread = std::thread([&d] { d.Serve(); });
    return true;
}

void Simulator::Stop()
{
    Impl& d = *impl_;
    if (!d.thread.joinable()) {
        return;
    }
    d.stop.store(true);
    d.thread.join();
    d.CloseAll();

    std::vector<std::string> links;
    std::vector<std::pair<int, int>> portLocks;
    std::string device;
    {
        std::lock_guard lock(d.mutex);
        d.serving = false;
        links.swap(d.links);
        portLocks.swap(d.portLocks);
        device = d.devicePath;
    }
    for (const auto& link : links) {
        char target[256] = {};
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == device) {
            ::unlink(link.c_str());
        }
    }
    for (auto& [number, fd] : portLocks) {
        CloseFd(fd);
    }
    d.SaveEe();
}

bool Simulator::Serving() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->serving;
}

std::string Simulator::LoadWarning() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->loadWarning;
}

std::string Simulator::DevicePath() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->devicePath;
}

int Simulator::LockPortEntry(const std::string& directory, int number, std::string* error)
{
    {
        std::lock_guard lock(impl_->mutex);
        for (const auto& held : impl_->portLocks) {
            if (held.first == number) {
                return kLockAlreadyHeld;
            }
        }
    }
    const std::string lockPath = directory + "/.COM" + std::to_string(number) + ".lock";
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        SetError(error, ErrnoText("cannot create " + lockPath));
        return kLockFailed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        SetError(error, held ? directory + "/COM" + std::to_string(number) +
                                   " belongs to another simulator that is still running"
                             : ErrnoText("cannot lock " + lockPath));
        CloseFd(fd);
        return kLockFailed;
    }
    return fd;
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
    const std::string path = directory + "/COM" + std::to_string(number);
    const int lockFd = LockPortEntry(directory, number, error);
    if (lockFd == kLockFailed) {
        return false;
    }
    struct stat st{};
    const auto fail = [&](std::string text) {
        SetError(error, std::move(text));
        int fd = lockFd;
        CloseFd(fd);
        return false;
    };
    if (::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        return fail(path + " exists and is not a symbolic link; not replacing it");
    }
    // Built aside and renamed over, so that the name never goes missing meanwhile.
    const std::string temp = directory + "/.COM" + std::to_string(number) + "." + std::to_string(::getpid()) + ".tmp";
    ::unlink(temp.c_str());
    if (::symlink(device.c_str(), temp.c_str()) != 0) {
        return fail(ErrnoText("cannot create a link in " + directory));
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const std::string text = ErrnoText("cannot create " + path);
        ::unlink(temp.c_str());
        return fail(text);
    }
    std::lock_guard lock(impl_->mutex);
    impl_->links.push_back(path);
    if (lockFd >= 0) {
        impl_->portLocks.emplace_back(number, lockFd);
    }
    return true;
}

std::string Simulator::Transcript() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->transcript;
}

std::vector<std::string> Simulator::ReceivedLines() const
{
    const std::string all = Transcript();
    std::vector<std::string> lines;
    std::string current;
    for (const char c : all) {
        if (c == '\r' || c == '\n') {
            if (!current.empty()) {
                lines.push_back(std::move(current));
                current.clear();
            }
        } else {
            current += c;
        }
    }
    if (!current.empty()) {
        lines.push_back(std::move(current));
    }
    return lines;
}

void Simulator::ClearTranscript()
{
    std::lock_guard lock(impl_->mutex);
    impl_->transcript.clear();
    impl_->transcriptDropped = 0;
}

std::size_t Simulator::TranscriptDropped() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->transcriptDropped;
}

std::size_t Simulator::RepliesDropped() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->repliesDropped;
}

int Simulator::CountReceived(const std::string& line) const
{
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
    std::lock_guard lock(impl_->mutex);
    return impl_->unit.Ee().banks[static_cast<std::size_t>(bank)];
}

void Simulator::SetBank(int bank, const std::vector<std::uint8_t>& bytes)
{
    if (bank < 0 || bank > 1) {
        return;
    }
    {
        std::lock_guard lock(impl_->mutex);
        auto& cells = impl_->unit.Ee().banks[static_cast<std::size_t>(bank)];
        std::copy_n(bytes.begin(), std::min(bytes.size(), cells.size()), cells.begin());
    }
    impl_->SaveEe();
}

void Simulator::SetCell(int bank, int address, std::uint8_t value)
{
    {
        std::lock_guard lock(impl_->mutex);
        auto& ee = impl_->unit.Ee();
        if (!ee.ValidRange(bank, address, 1)) {
            return;
        }
        ee.banks[static_cast<std::size_t>(bank)][static_cast<std::size_t>(address)] = value;
    }
    impl_->SaveEe();
}

std::uint8_t Simulator::Cell(int bank, int address) const
{
    std::lock_guard lock(impl_->mutex);
    const auto& ee = impl_->unit.Ee();
    if (!ee.ValidRange(bank, address, 1)) {
        return 0;
    }
    return ee.banks[static_cast<std::size_t>(bank)][static_cast<std::size_t>(address)];
}

int Simulator::EeWriteCount() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->unit.EeWriteCount();
}

void Simulator::SetOptions(const SimOptions& options)
{
    std::lock_guard lock(impl_->mutex);
    impl_->options = options;
}

SimOptions Simulator::Options() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->options;
}

} // namespace k410sim
