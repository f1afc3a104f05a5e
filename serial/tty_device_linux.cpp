#include "tty_device.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "serial/baud_rates_linux.h"
#include "serial/device_users_linux.h"
#include "serial/low_latency_linux.h"
#include "util/platform.h"
#include "serial/uucp_lock.h"
#include "util/system_error.h"

namespace molvex::tty {
namespace {

// How often, and how far apart, a device another process has open is looked at again.
constexpr int kOtherUserLooks = 20;
constexpr std::uint32_t kOtherUserPauseMs = 10;

// Errors with which a tty tells that the device behind it has gone.
bool IsGoneError(int error)
{
    return error == EIO || error == ENXIO || error == ENODEV || error == EBADF;
}

bool Configure(int fd, std::uint32_t baud)
{
    const std::optional<speed_t> code = SpeedCode(baud);
    if (!code) {
        return false;
    }
    const speed_t speed = *code;
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        return false;
    }
    cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0) {
        return false;
    }
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        return false;
    }
    // A pseudo-terminal has no modem lines; that is not a failure.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd, TIOCMBIS, &lines);
    return true;
}

} // namespace

std::string NotSerialKind(const std::string& path)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && stat(path.c_str(), &st) != 0) {
        std::error_code ec;
        return "a dangling link (to " + std::filesystem::read_symlink(path, ec).string() + ")";
    }
    if (stat(path.c_str(), &st) != 0) {
        return {};
    }
    if (S_ISDIR(st.st_mode)) {
        return "a directory";
    }
    if (S_ISFIFO(st.st_mode)) {
        return "a FIFO";
    }
    if (S_ISREG(st.st_mode)) {
        return "a regular file";
    }
    if (S_ISSOCK(st.st_mode)) {
        return "a socket";
    }
    if (S_ISBLK(st.st_mode)) {
        return "a block device";
    }
    return {};
}

namespace {

void SetWhy(std::string* why, std::string text)
{
    if (why != nullptr) {
        *why = std::move(text);
    }
}

std::string HeldText(const std::string& path, dev_t device)
{
    std::string text = path + " is held by another program";
    if (const auto user = FindOtherUser(device)) {
        text += ": " + DescribeProcess(user->pid, user->name);
    }
    return text;
}

// Why open(2) refused `path`.
std::string OpenErrorText(const std::string& path, int error)
{
    struct stat st {};
    switch (error) {
    case ENOENT: {
        const std::string kind = NotSerialKind(path);
        return kind.empty() ? "no such device: " + path : path + " is not a serial device: it is " + kind;
    }
    case EACCES:
    case EPERM: {
        // Serial devices belong to the dialout group on Debian; name the device's own group when it has another.
        std::string groupName = "dialout";
        if (stat(path.c_str(), &st) == 0) {
            const struct group* g = getgrgid(st.st_gid);
            if (g != nullptr && g->gr_name != nullptr && g->gr_gid != 0) {
                groupName = g->gr_name;
            }
        }
        return "permission denied on " + path + "; join the '" + groupName + "' group (sudo usermod -aG " + groupName +
               " $USER) and log in again";
    }
    case EBUSY:
        return stat(path.c_str(), &st) == 0 ? HeldText(path, st.st_rdev) : path + " is held by another program";
    case EISDIR:
        return path + " is not a serial device: it is a directory";
    case ENXIO:
    case ENODEV:
        return "no device behind " + path;
    default:
        return util::SystemErrorText("cannot open " + path, error);
    }
}

// The terminal this program runs in, whatever name led to it (/dev/tty, its /dev/pts
// name, a COMn link): protocol text would land on the operator's screen and the terminal
// be left raw at the line's baud rate. Another user's check cannot see it through /dev/tty,
// which has a device number of its own.
bool IsControllingTerminal(int fd, const struct stat& st)
{
    if (st.st_rdev == makedev(5, 0)) { // /dev/tty always means the opener's own terminal
        return true;
    }
    const pid_t session = tcgetsid(fd);
    return session >= 0 && session == getsid(0);
}

} // namespace

// Exclusive by every convention: the device's lock, the lock file in the lock directory,
// no other program with the device open, and the exclusive flag.
int OpenExclusive(const char* path, std::uint32_t baud, UucpLock& lock, std::string* why)
{
    const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        SetWhy(why, OpenErrorText(path, errno));
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !isatty(fd)) {
        const std::string kind = NotSerialKind(path);
        SetWhy(why, std::string(path) + " is not a serial device" + (kind.empty() ? "" : ": it is " + kind));
        close(fd);
        return -1;
    }
    if (IsControllingTerminal(fd, st)) {
        SetWhy(why,
               std::string(path) + " is this program's own terminal (its controlling terminal), not a serial line");
        close(fd);
        return -1;
    }
    // The device's lock keeps out everyone who asks for it, this program's other ports included.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        SetWhy(why, HeldText(path, st.st_rdev));
        close(fd);
        return -1;
    }
    // Terminal programs check the lock file instead; a directory we cannot write to
    // only means that they cannot be told.
    if (lock.Acquire(path, why) == UucpLock::Outcome::Held) {
        SetWhy(why, std::string(path) + " is " + (why != nullptr ? *why : std::string("held by another program")));
        close(fd);
        return -1;
    }
    // A program that asks for no lock at all is still seen, so that root is refused too.
    // Another run opening the device at the same moment holds it only until its own lock
    // is refused: give it that moment, or both runs would refuse.
    auto user = FindOtherUser(st.st_rdev);
    for (int look = 1; user && look < kOtherUserLooks; ++look) {
        CurrentPlatform().Sleep(kOtherUserPauseMs);
        user = FindOtherUser(st.st_rdev);
    }
    if (user) {
        SetWhy(why, path + std::string(" is held by another program: ") + DescribeProcess(user->pid, user->name));
        lock.Release();
        close(fd);
        return -1;
    }
    // The flag keeps other users out while we hold the line (root gets through; the checks above do not let it).
    ioctl(fd, TIOCEXCL);
    if (!Configure(fd, baud)) {
        SetWhy(why, std::string(path) + " cannot be set up for " + std::to_string(baud) + " baud, 8N1");
        CloseDevice(fd);
        lock.Release();
        return -1;
    }
    AskLowLatency(fd);
    return fd;
}

std::string OpenedDevice(int fd)
{
    std::error_code ec;
    const std::filesystem::path device = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    return ec ? std::string() : device.string();
}

// The exclusive flag belongs to the device and would outlive the descriptor on a
// pseudo-terminal: it is lifted first.
void CloseDevice(int fd)
{
    if (fd >= 0) {
        RestoreLatency(fd);
        ioctl(fd, TIOCNXCL);
        close(fd);
    }
}

Result WriteByte(int fd, std::uint8_t byte)
{
    for (;;) {
        const ssize_t n = write(fd, &byte, 1);
        if (n == 1) {
            return Result::Ok;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 0 || errno == EAGAIN) {
            return Result::Full;
        }
        return IsGoneError(errno) ? Result::Gone : Result::Failed;
    }
}

Result InputQueued(int fd, int* count)
{
    *count = 0;
    int queued = 0;
    // A hung-up tty fails every ioctl with EIO.
    if (ioctl(fd, FIONREAD, &queued) != 0) {
        return IsGoneError(errno) ? Result::Gone : Result::Failed;
    }
    *count = queued;
    return Result::Ok;
}

Result ReadSome(int fd, void* buffer, int maxCount, int* got)
{
    *got = 0;
    for (;;) {
        const ssize_t n = read(fd, buffer, static_cast<std::size_t>(maxCount));
        if (n > 0) {
            *got = static_cast<int>(n);
            return Result::Ok;
        }
        if (n == 0) {
            // With VMIN = VTIME = 0 an empty queue reads as 0, and so does a hung-up
            // tty; InputQueued tells the two apart.
            return Result::Ok;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN) {
            return Result::Ok; // nothing has arrived
        }
        return IsGoneError(errno) ? Result::Gone : Result::Failed;
    }
}

void Purge(int fd, bool wroteSince)
{
    // Let what was written leave first (a real UART still shifts it out); bounded so
    // that a stuck line cannot hold the caller. The platform's sleep, so that a virtual
    // clock counts the bound.
    Platform& platform = CurrentPlatform();
    const std::uint32_t start = platform.TickCount();
    int pending = 0;
    while (wroteSince && ioctl(fd, TIOCOUTQ, &pending) == 0 && pending > 0 &&
           TicksSince(start, platform.TickCount()) < 1000U) {
        platform.Sleep(1);
    }
    tcflush(fd, TCIFLUSH);
}

} // namespace molvex::tty
