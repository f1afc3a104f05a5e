#pragma once
// What the simulated unit does with one received text: the command set, its EE
// banks and its small TEC state. No I/O here; the simulator feeds it texts and
// sends back the lines it produces.

#include <string>
#include <string_view>
#include <vector>

#include "sim/ee_image.h"
#include "sim/k410_simulator.h"

namespace k410sim {

class Unit {
public:
    explicit Unit(EeImage ee = DefaultEe());

    struct Outcome {
        std::vector<std::string> lines;  // reply lines, without line ends, in order
        bool eeChanged = false;
        bool hangUp = false;             // the write count reached the hang-up point
    };

    // Runs the commands of one text (';' separates them). Once the write count reaches
    // `hangupAfterWrites` the rest of the text is dropped and `hangUp` is set.
    Outcome Execute(std::string_view text, const SimOptions& options);

    // True while the unit answers at all under `options`.
    bool Answering(const SimOptions& options) const;
    bool HangUpDue(const SimOptions& options) const;

    EeImage& Ee() { return ee_; }
    const EeImage& Ee() const { return ee_; }
    int EeWriteCount() const { return eeWrites_; }

private:
    enum class Mode { None, T, R, Ite };

    void RunCommand(std::string_view command, const SimOptions& options, Outcome& out);
    void Reply(std::string line, const SimOptions& options, Outcome& out) const;
    void ReadCells(std::string_view args, const SimOptions& options, Outcome& out);
    void WriteCells(std::string_view args, Outcome& out);
    void SetError(int code) { error_ = code; }
    std::string EeText(int address, int width) const;

    EeImage ee_;
    int eeWrites_ = 0;
    int writesBeforeText_ = 0;
    int eeReads_ = 0;
    int error_ = 0;
    bool service_ = false;
    int notReadyAnswers_ = 0;
    Mode mode_ = Mode::None;
    double setT_ = 25.0;
    double setR_ = 10.0;
    double setIte_ = 0.125;
};

} // namespace k410sim
