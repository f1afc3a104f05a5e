#pragma once
// What the simulated unit does with one received text: the command set, its EE
// banks and its small TEC state. No I/O here; the simulator feeds it texts and
// sends back the lines it produces.

#include <array>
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
        std::vector<std::string> lines; // reply lines, without line ends, in order
        bool eeChanged = false;
        bool hangUp = false; // the write count reached the hang-up point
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
    // How a request's arguments must look; anything else is a syntax error.
    enum class Args { None, Channel, Number, Free };
    struct Call {
        std::string_view header;
        std::string_view args;
        const SimOptions& options;
        Outcome& out;
    };
    using Handler = void (Unit::*)(const Call& call);
    struct Request {
        std::string_view header; // upper case; requests are matched without regard to case
        Args args;
        Handler handle;
    };
    struct SetPoint {
        double value;
        int decimals; // as the set-point command wrote it
    };
    static const std::vector<Request>& Requests();

    void RunCommand(std::string_view command, const SimOptions& options, Outcome& out);
    void Reply(std::string line, const SimOptions& options, Outcome& out) const;
    void SetError(int code) { error_ = code; }
    std::string EeText(int address, int width) const;

    void Identity(const Call& call);
    void IdentityField(const Call& call);
    void Version(const Call& call);
    void Build(const Call& call);
    void ErrorQuery(const Call& call);
    void ReadingQuery(const Call& call);
    void SetPointQuery(const Call& call);
    void ModeQuery(const Call& call);
    void ModeCommand(const Call& call);
    void SetPointCommand(const Call& call);
    void Terminal(const Call& call);
    void Dac(const Call& call);
    void Equipment(const Call& call);
    void ReadCells(const Call& call);
    void WriteCells(const Call& call);
    void Reset(const Call& call);
    void Reboot(const Call& call);
    void Local(const Call& call);

    EeImage ee_;
    int eeWrites_ = 0;
    int writesBeforeText_ = 0;
    int eeReads_ = 0;
    int readingQueries_ = 0;
    int error_ = 0;
    bool service_ = false;
    int notReadyAnswers_ = 0;
    int mode_ = kNoMode; // index of the mode's row, or kNoMode
    // Set points of the T, R and ITE modes, in the order of their rows.
    std::array<SetPoint, 3> setPoints_ = kFactorySetPoints;
    // How many times each reading (ITE, R, T, V) has been asked: its value moves with it.
    std::array<int, 4> readingAsked_{};

    static constexpr int kNoMode = -1;
    static constexpr std::array<SetPoint, 3> kFactorySetPoints{{{25.0, 5}, {10.0, 5}, {0.125, 3}}};
};

} // namespace k410sim
