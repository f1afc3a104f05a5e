#pragma once
// A bare pseudo-terminal for port-level tests, and a scripted peer on it for link
// tests that need each reply under control.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <atomic>

namespace molvex::testing {

class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& SlavePath() const { return slavePath_; }
    int Master() const { return master_; }

    // Writes to the port's side, and waits until the port can see the bytes.
    void Send(const std::string& bytes, int portFd);
    // Everything the port has written so far (waits briefly for it to arrive).
    std::string ReceiveAll(int quietMs = 50);
    // Closes the master: the port sees a hang-up.
    void HangUp();
    // Line settings the port put on the terminal.
    unsigned OutputBaud() const;
    unsigned ControlFlags() const;

private:
    void Send(const std::string& bytes);

    int master_ = -1;
    int keepSlave_ = -1;
    std::string slavePath_;
};

// Answers each received text (split at CR or LF, empty texts left out) with what the
// script returns, followed by CR LF unless `rawReplies` (then exactly the bytes given);
// nullopt sends nothing. Every byte received is kept.
class ScriptedPeer {
public:
    using Script = std::function<std::optional<std::string>(const std::string& text)>;
    explicit ScriptedPeer(Script script, bool rawReplies = false);
    ~ScriptedPeer();

    const std::string& SlavePath() const { return pty_.SlavePath(); }
    std::string Transcript() const;
    // The transcript once it ends with `suffix`, or as it stands after two seconds.
    std::string TranscriptEndingWith(const std::string& suffix) const;

    // True while the tool's bytes wait to be read or a text is being answered.
    bool ReplyDue() const;

private:
    void Serve();

    PtyPair pty_;
    Script script_;
    bool rawReplies_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> working_{false};
    mutable std::mutex mutex_;
    std::string transcript_;
    std::thread thread_;
};

// Whether any scripted peer still owes the tool an answer; a virtual clock holds still
// meanwhile, as it does for the simulated unit.
bool AnyScriptedReplyDue();

} // namespace molvex::testing
