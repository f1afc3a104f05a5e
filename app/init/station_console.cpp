#include "app/init/station_console.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/cli/exit_status.h"
#include "app/cli/interrupt_signals.h"
#include "app/cli/terminal_text.h"
#include "app/fixture/station.h"
#include "app/init/init_options.h"

namespace molvex::init {
namespace {

// The scanner's lines, handed from the reading thread to the station. The reader may
// still wait for a line when the station ends: it holds its own share of this.
struct ScanQueue {
    std::mutex lock;
    std::vector<std::string> lines;
};

} // namespace

int RunStationConsole(bool verify, const StationDatabase* database, std::istream& in, std::ostream& out,
                      std::ostream& err, bool terminal)
{
    fixture::StationConfig config;
    fixture::SerialNumbers serials;
    std::string why;
    if (!fixture::ReadStationConfig(config, &why) ||
        !serials.Load(config.serials, fixture::SerialJournalPath(), &why)) {
        err << kProgramName << ": " << cli::SystemTextForTerminal(why) << '\n' << std::flush;
        return cli::kExitUsage;
    }

    std::function<std::vector<std::string>()> takeScans;
    if (config.serials.source == fixture::SerialSource::Scan) {
        auto queue = std::make_shared<ScanQueue>();
        // A line typed is read at once; nothing ends the wait for the next but the program's end.
        std::thread([queue, &in] {
            for (std::string line; std::getline(in, line);) {
                const std::lock_guard hold(queue->lock);
                queue->lines.push_back(line);
            }
        }).detach();
        takeScans = [queue] {
            const std::lock_guard hold(queue->lock);
            return std::exchange(queue->lines, {});
        };
    }

    std::vector<std::string> names;
    for (const fixture::SlotSpec& slot : config.slots) {
        names.push_back(slot.name);
    }
    CancelToken stop;
    const cli::ScopedInterruptSignals signals(stop);
    fixture::StationBoard board(out, terminal, names);
    const fixture::StationResult result = fixture::RunStation({.config = config,
                                                               .serials = serials,
                                                               .board = board,
                                                               .stop = stop,
                                                               .program = kProgramName,
                                                               .verify = verify,
                                                               .database = database,
                                                               .takeScans = takeScans});
    board.Close();
    return result.passed == result.served ? cli::kExitSuccess : cli::kExitStopped;
}

} // namespace molvex::init
