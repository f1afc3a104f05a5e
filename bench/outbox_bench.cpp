// outbox_bench: a flush of an outbox holding a million damaged lines (and one record for
// a data source the station lacks). The damaged lines are moved beside the outbox as they
// are read: the flush's peak memory should grow by well under the outbox's size (target:
// under 32 MiB for a 30 MB outbox), and the note for the operator stays a line or two whatever the count.
//
//   outbox_bench [LINES]

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/station/station_database.h"

namespace {

constexpr double kPeakGrowthTargetMiB = 32.0;
constexpr std::size_t kNoteTargetBytes = 600; // two lines naming two files

double PeakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

} // namespace

int main(int argc, char* argv[])
{
    const long lines = argc > 1 ? std::atol(argv[1]) : 1000000L;
    namespace fs = std::filesystem;
    std::string folder = (fs::temp_directory_path() / "outbox-bench-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    // An ODBC configuration of its own that knows no data source.
    std::ofstream(folder + "/odbc.ini") << "";
    std::ofstream(folder + "/odbcinst.ini") << "";
    ::setenv("ODBCSYSINI", folder.c_str(), 1);
    ::setenv("ODBCINI", (folder + "/user-odbc.ini").c_str(), 1);

    const std::string outbox = folder + "/station-db-outbox.jsonl";
    {
        std::ofstream out(outbox, std::ios::binary);
        out << R"({"run_id":"00000000-0000-4000-8000-000000000001","station":"bench","data_source":"absent",)"
            << R"("table":"k410_runs","record":{"serial_asked":"SN-1"}})" << '\n';
        for (long i = 0; i < lines; ++i) {
            // Torn records, and whole lines that are no record.
            out << (i % 2 == 0 ? "{\"torn record " : "{\"no run id\": ") << i << (i % 2 == 0 ? "\n" : "}\n");
        }
    }
    const double outboxMiB = static_cast<double>(fs::file_size(outbox)) / (1024.0 * 1024.0);

    molvex::StationDatabaseSettings settings;
    settings.dataSource = "absent";
    settings.station = "bench";
    const molvex::StationDatabase database(settings, outbox);
    const double before = PeakMiB();
    const auto start = std::chrono::steady_clock::now();
    const molvex::FlushResult result = database.Flush();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double growth = PeakMiB() - before;
    const std::string note = molvex::FlushNote(result, outbox);

    std::printf("outbox: %ld damaged lines, %.1f MiB\n", lines, outboxMiB);
    std::printf("flush: %.2f s, peak memory +%.1f MiB (target < %.0f MiB)\n", seconds, growth, kPeakGrowthTargetMiB);
    std::printf("set aside: %lld, waiting: %d, note: %zu bytes (target < %zu)\n", result.setAside, result.waiting,
                note.size(), kNoteTargetBytes);
    std::printf("note: %s\n", note.c_str());
    fs::remove_all(folder);
    const bool met = growth < kPeakGrowthTargetMiB && note.size() < kNoteTargetBytes && result.setAside == lines;
    std::printf("%s\n", met ? "targets met" : "TARGETS MISSED");
    return met ? 0 : 1;
}
