// The real-driver round's look at the line between a simulator and QEMU, from the
// terminal side QEMU holds open (scripts/test-real-serial.sh):
//
//   molvex_vm_line quiet PATH   waits until nothing the unit sent waits unread on PATH,
//                               and it stays so for a while; status 1 if that never came
//   molvex_vm_line drop PATH    throws away what waits unread on PATH, says how many bytes
//
// QEMU 7.2 crashes when bytes reach a USB serial adapter in the main-loop pass that
// removes it, so the round pulls one only while its line is quiet. What the unit said
// while the adapter was out is lost, as on a bench, rather than delivered at the replug.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

constexpr int kStepMs = 10;
// Bytes a writer has just put in may still be on their way into the queue TIOCINQ counts.
constexpr int kQuietSteps = 5;
constexpr int kLimitMs = 3000;

int Pending(int fd)
{
    int count = 0;
    return ioctl(fd, TIOCINQ, &count) == 0 ? count : -1;
}

int Quiet(int fd)
{
    const timespec step{0, kStepMs * 1'000'000L};
    int quietSteps = 0;
    int pending = 0;
    for (int waited = 0; waited < kLimitMs; waited += kStepMs) {
        pending = Pending(fd);
        if (pending < 0) {
            std::perror("molvex_vm_line: TIOCINQ");
            return 2;
        }
        quietSteps = pending == 0 ? quietSteps + 1 : 0;
        if (quietSteps == kQuietSteps) {
            return 0;
        }
        nanosleep(&step, nullptr);
    }
    std::printf("%d bytes still unread after %d ms\n", pending, kLimitMs);
    return 1;
}

int Drop(int fd)
{
    long dropped = 0;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            dropped += got;
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        break;
    }
    std::printf("%ld\n", dropped);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "quiet") != 0 && std::strcmp(argv[1], "drop") != 0)) {
        std::fprintf(stderr, "usage: molvex_vm_line quiet|drop PATH\n");
        return 2;
    }
    // No controlling terminal, no waiting: the line is QEMU's, only looked at here.
    const int fd = open(argv[2], O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "molvex_vm_line: %s: %s\n", argv[2], std::strerror(errno));
        return 2;
    }
    const int status = std::string(argv[1]) == "quiet" ? Quiet(fd) : Drop(fd);
    close(fd);
    return status;
}
