// monitor_settings_bench: what a large monitor.ini costs the monitor window at start.
//
// For each size, a settings file with the six keys at its head and comment lines after
// them: the time and memory of LoadSettings (one read, refused above the bound), beside
// the same six keys read the way a key-at-a-time profile read does (one whole read and
// parse of the file per key). Memory is this process's peak resident size after each
// step, in a child process of its own so that one step's peak does not hide the next.
//
// Usage: monitor_settings_bench [MiB ...]   (default: 1 64 278)

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/monitor_window/monitor_settings.h"
#include "util/profile_values.h"

namespace {

using Clock = std::chrono::steady_clock;

void MakeFile(const std::string& path, std::size_t bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string text = "[Monitor]\nPort=7\nPeriodMs=250\nChannel=0\nWindow=10\nSpanMinutes=5\nReadings=ite,r,t,v\n";
    const std::string comment = "; " + std::string(77, 'x') + "\n";
    while (text.size() + comment.size() <= bytes) {
        text += comment;
    }
    out << text;
}

long PeakMiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

// Runs `step` in a child and prints its line there.
template <typename Step>
void InChild(Step step)
{
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        step();
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
}

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<double> sizes;
    for (int i = 1; i < argc; ++i) {
        sizes.push_back(std::atof(argv[i]));
    }
    if (sizes.empty()) {
        sizes = {1.0, 64.0, 278.0};
    }
    const std::string path = (std::filesystem::temp_directory_path() / "monitor_settings_bench.ini").string();
    std::printf("monitor.ini is refused above %ju bytes\n",
                static_cast<std::uintmax_t>(molvex::monitor::kSettingsFileMaxBytes));
    for (const double mib : sizes) {
        const auto bytes = static_cast<std::size_t>(mib * 1024 * 1024) - (mib >= 1.0 ? 1 : 0);
        MakeFile(path, bytes);
        const auto size = std::filesystem::file_size(path);
        InChild([&] {
            const auto start = Clock::now();
            std::string problem;
            const molvex::monitor::WindowSettings s = molvex::monitor::LoadSettings(path, &problem);
            std::printf("%10ju bytes  LoadSettings:     %9.1f ms, peak %5ld MiB, period %d%s\n", size, MsSince(start),
                        PeakMiB(), s.poll.periodMs, problem.empty() ? "" : " (refused)");
        });
        InChild([&] {
            const auto start = Clock::now();
            int found = 0;
            for (const char* key : {"Port", "PeriodMs", "Channel", "Window", "SpanMinutes", "Readings"}) {
                found += molvex::util::ReadProfileText("Monitor", key, "", path).empty() ? 0 : 1;
            }
            std::printf("%10ju bytes  a read per key:   %9.1f ms, peak %5ld MiB, %d keys\n", size, MsSince(start),
                        PeakMiB(), found);
        });
    }
    std::filesystem::remove(path);
    return 0;
}
