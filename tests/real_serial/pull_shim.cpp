// A preloaded library for the real-driver round: it watches what a program writes to
// one serial device and, once a given text has gone out, asks for the adapter to be
// pulled and holds the program until the device has gone. The removal then lands in
// the exchange that text began, whichever step it is, however fast the guest runs.
//
//   MOLVEX_PULL_DEVICE  the device to watch (/dev/ttyUSB0)
//   MOLVEX_PULL_AFTER   the text: a line that begins with this
//   MOLVEX_PULL_END     cr or lf: the line end after which it counts as gone out (default
//                       lf; the EE texts end in a carriage return alone)
//   MOLVEX_PULL_COUNT   its how-manieth occurrence (default 1)
//   MOLVEX_PULL_REPORT  file that says whether the pull came and how many writes to the
//                       device succeeded after it ("writes after the pull: N")
// The request is the line "@@PULL" on /dev/console, which the host answers.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

namespace {

using WriteFunction = ssize_t (*)(int, const void*, size_t);

constexpr int kGoneWaitMs = 20000;

struct Watch {
    std::mutex mutex;
    bool ready = false;
    bool armed = false;
    dev_t device = 0;
    std::string path;
    std::string after;
    int count = 1;
    int seen = 0;
    bool endAtCr = false;
    bool matchedAtCr = false;
    std::string line;
    bool pulled = false;
    int writesAfter = 0;
    std::string report;
};

Watch& TheWatch()
{
    static Watch watch;
    return watch;
}

WriteFunction RealWrite()
{
    static const auto real = reinterpret_cast<WriteFunction>(dlsym(RTLD_NEXT, "write"));
    return real;
}

void Setup(Watch& w)
{
    w.ready = true;
    const char* path = std::getenv("MOLVEX_PULL_DEVICE");
    const char* after = std::getenv("MOLVEX_PULL_AFTER");
    const char* count = std::getenv("MOLVEX_PULL_COUNT");
    const char* report = std::getenv("MOLVEX_PULL_REPORT");
    const char* end = std::getenv("MOLVEX_PULL_END");
    struct stat st {};
    if (path == nullptr || after == nullptr || stat(path, &st) != 0) {
        return;
    }
    w.path = path;
    w.device = st.st_rdev;
    w.after = after;
    w.count = count != nullptr ? std::atoi(count) : 1;
    w.report = report != nullptr ? report : "";
    w.endAtCr = end != nullptr && std::strcmp(end, "cr") == 0;
    w.armed = true;
}

void Say(const char* text)
{
    const int console = open("/dev/console", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (console >= 0) {
        RealWrite()(console, text, std::strlen(text));
        close(console);
    }
}

// Until the device node is gone (the kernel has hung the tty up before it removes it).
void WaitUntilGone(const std::string& path)
{
    const timespec step{0, 10'000'000};
    for (int waited = 0; waited < kGoneWaitMs; waited += 10) {
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) {
            return;
        }
        nanosleep(&step, nullptr);
    }
    Say("\n@@PULL-TIMED-OUT\n");
}

bool IsWatched(const Watch& w, int fd)
{
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == w.device;
}

// True when `byte` ends the text that makes the count.
bool Takes(Watch& w, char byte)
{
    if (byte != '\r' && byte != '\n') {
        w.line += byte;
        w.matchedAtCr = false;
        return false;
    }
    const bool match = (!w.line.empty() && w.line.rfind(w.after, 0) == 0) || (byte == '\n' && w.matchedAtCr);
    w.line.clear();
    w.matchedAtCr = byte == '\r' && match;
    const bool counts = match && (byte == '\r') == w.endAtCr;
    return counts && ++w.seen == w.count;
}

// Written whenever it changes: the program may end without running destructors.
void Report(const Watch& w)
{
    if (w.report.empty()) {
        return;
    }
    if (FILE* f = std::fopen(w.report.c_str(), "w")) {
        std::fprintf(f, "pulled: %s\nwrites after the pull: %d\n", w.pulled ? "yes" : "no", w.writesAfter);
        std::fclose(f);
    }
}

} // namespace

extern "C" ssize_t write(int fd, const void* buffer, size_t count)
{
    const ssize_t written = RealWrite()(fd, buffer, count);
    Watch& w = TheWatch();
    bool pullNow = false;
    {
        const std::lock_guard lock(w.mutex);
        if (!w.ready) {
            Setup(w);
        }
        if (!w.armed || written <= 0 || !IsWatched(w, fd)) {
            return written;
        }
        if (w.pulled) {
            ++w.writesAfter;
            Report(w);
            return written;
        }
        const auto* bytes = static_cast<const char*>(buffer);
        for (ssize_t i = 0; i < written && !pullNow; ++i) {
            pullNow = Takes(w, bytes[i]);
        }
        w.pulled = pullNow;
        if (pullNow) {
            Report(w);
        }
    }
    if (pullNow) {
        Say("\n@@PULL\n");
        WaitUntilGone(w.path);
    }
    return written;
}
