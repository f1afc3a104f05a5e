#include "tty_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "serial/baud_rates.h"
#include "serial/platform.h"

namespace molvex::tty {
namespace {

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

int OpenExclusive(const char* path, std::uint32_t baud)
{
    const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    // TIOCEXCL keeps other users out, but not root; the lock holds for everyone who asks for it.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || !Configure(fd, baud)) {
        close(fd);
        return -1;
    }
    ioctl(fd, TIOCEXCL);
    return fd;
}

void CloseDevice(int fd)
{
    if (fd >= 0) {
        ioctl(fd, TIOCNXCL);
        close(fd);
    }
}

Result WriteByte(int fd, std::uint8_t byte, std::uint32_t waitMs)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        const ssize_t n = write(fd, &byte, 1);
        if (n == 1) {
            return Result::Ok;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN) {
            return IsGoneError(errno) ? Result::Gone : Result::Failed;
        }
        if (attempt == 0) {
            pollfd p{fd, POLLOUT, 0};
            const int ready = poll(&p, 1, static_cast<int>(waitMs));
            if (ready <= 0) {
                return Result::Failed;
            }
            if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                return Result::Gone;
            }
        }
    }
    return Result::Failed;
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
            return Result::Ok;  // nothing has arrived
        }
        return IsGoneError(errno) ? Result::Gone : Result::Failed;
    }
}

void Purge(int fd)
{
    // Let what was written leave first (a real UART still shifts it out); bounded so
    // that a stuck line cannot hold the caller.
    Platform& platform = CurrentPlatform();
    const std::uint32_t start = platform.TickCount();
    int pending = 0;
    while (ioctl(fd, TIOCOUTQ, &pending) == 0 && pending > 0 && TicksSince(start, platform.TickCount()) < 1000U) {
        platform.Sleep(1);
    }
    tcflush(fd, TCIFLUSH);
}

} // namespace molvex::tty
