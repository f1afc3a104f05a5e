#pragma once
// A simulated K410 on a pseudo-terminal. The tool opens the terminal's slave side
// like a real serial device; the simulator serves the master side on its own thread.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace k410sim {

inline constexpr int kBank0Size = 404;
inline constexpr int kBank1Size = 368;

struct SimOptions {
    // EE banks persist here (bank 0 then bank 1, 772 bytes); empty keeps them in memory.
    // An EE backup text as the tool writes it is only read, never written: the unit
    // starts from it and its changes stay in memory.
    std::string eeFile;
    // The unit only understands the line at this rate (the tool's setting is read from the terminal).
    std::uint32_t baud = 38400;

    bool silent = false;      // never answers anything
    bool secondBrand = false; // identity begins with "Pendrix" instead of "Molvex"
    std::string idnText;      // identity reply; empty = the brand's default
    std::string versionText = "v1.07";
    std::string buildText = "1234";

    // "equip?" answers "5..." once this many queries since the last "DAC 99,0" have
    // been answered not ready; -1 = never ready.
    int equipReadyAfter = 0;
    // Lines sent unasked after each "TERMINAL OFF".
    int strayLinesAfterTerminalOff = 0;
    // Every reply is held back this long (real milliseconds).
    int replyDelayMs = 0;
    // Bytes take their wire time both ways: 10 bits a byte at `baud`.
    bool paceAtLineRate = false;
    // Replies reach the tool as through a USB adapter whose latency timer is this many
    // milliseconds (16 on a default FTDI chip): in packets of 62 bytes, a shorter rest
    // only once the timer has run out; 0 = straight to the line.
    int adapterLatencyMs = 0;
    // The n-th "!!READ" (0-based, counted from start) gets a reply this many characters off.
    int wrongLengthReadIndex = -1;
    int wrongLengthDelta = 1;
    // After this many EE writes the unit goes silent (-1 = never): the text that holds the
    // last write is still answered in full, nothing after it. It still listens and stores.
    int silentAfterWrites = -1;
    // After this many EE writes the unit hangs up the line (-1 = never): the rest of that
    // text is dropped, the terminal closes and the device path disappears.
    int hangupAfterWrites = -1;
    // Every EE write is refused: nothing is stored and the next error query reports
    // -222,"Data out of range".
    bool refuseWrites = false;
    // The set-point queries report the set value plus this (a unit that does not take it).
    double setPointOffset = 0.0;
    // After this many reading queries (":TEC:ITE?" and the others) they go unanswered; -1 = never.
    int silentReadingsAfter = -1;
    // Every TEC reading is answered with this text instead of a moving value (a unit that
    // writes "--", "1,5" or "1e999"); unset = the moving values.
    std::optional<std::string> readingText;
    // Received bytes are appended here as they arrive; empty = no file. Like eeFile, it
    // takes effect at Start.
    std::string transcriptFile;
    // The EE image (a file of 772 bytes or an EE backup, only read, at Start) of every unit
    // ConnectNewUnit connects; empty = the image the unit started with.
    std::string nextEeFile;
};

// The lines Disconnect and ConnectNewUnit put in the transcript, between the bytes.
inline constexpr const char* kUnitDisconnectedLine = "# k410-sim: unit disconnected";
inline constexpr const char* kUnitConnectedLine = "# k410-sim: new unit connected";

class Simulator {
public:
    explicit Simulator(SimOptions options = {});
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Creates the pseudo-terminal and starts serving; false with a reason on failure.
    bool Start(std::string* error = nullptr);
    // Stops serving and closes the terminal (the tool then sees a hang-up). Saves the EE file.
    void Stop();

    // True from Start until Stop, or until the unit hung up the line.
    bool Serving() const;

    // The slave device path, e.g. /dev/pts/3.
    std::string DevicePath() const;
    // What to warn of about the EE file the last Start loaded (a backup without a
    // checksum); empty when nothing.
    std::string LoadWarning() const;
    // Creates `directory`/COM`number` as a symbolic link to the device, replacing an
    // earlier link of that name; any other kind of entry there is left alone (false), and
    // so is an entry another running simulator registered (false). Stop removes the links
    // that still point to this unit's device.
    bool RegisterPort(const std::string& directory, int number, std::string* error = nullptr);

    // Every byte received so far, exactly as it arrived; past a megabyte or two only the
    // newest are kept, and TranscriptDropped counts the older ones.
    std::string Transcript() const;
    std::size_t TranscriptDropped() const;
    // Replies dropped because the tool did not take them (its side of the line was full).
    std::size_t RepliesDropped() const;
    // The received texts split at CR or LF, empty texts left out.
    std::vector<std::string> ReceivedLines() const;
    void ClearTranscript();
    // How many received texts equal `line` (compared without their line ends).
    int CountReceived(const std::string& line) const;

    // EE access for tests. With an EE file, changes are saved to it; Start replaces the
    // banks with the file's content.
    std::vector<std::uint8_t> Bank(int bank) const;
    void SetBank(int bank, const std::vector<std::uint8_t>& bytes);
    void SetCell(int bank, int address, std::uint8_t value);
    std::uint8_t Cell(int bank, int address) const;
    int EeWriteCount() const;

    // The unit is taken off its adapter: the terminal stays, what comes is received
    // (the transcript keeps it) and dropped, nothing is answered, replies on their way
    // are lost. The transcript gets a line saying so. Nothing when already off.
    void Disconnect();
    // A new unit is connected to the adapter, in place of any there: a power-on from the
    // next-unit image (nextEeFile, else the image of the last Start), its counts and
    // service state fresh, its EE saved to the EE file. The transcript says so too.
    void ConnectNewUnit();
    bool UnitConnected() const;

    // Changes behaviour while running.
    void SetOptions(const SimOptions& options);
    SimOptions Options() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace k410sim
