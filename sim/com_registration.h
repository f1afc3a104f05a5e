#pragma once
// The unit's COMn names: symbolic links to its device in a ports directory, each held
// by a lock file so that no second simulator takes a name that is in use.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace k410sim {

class ComRegistration {
public:
    ComRegistration() = default;
    ~ComRegistration();
    ComRegistration(const ComRegistration&) = delete;
    ComRegistration& operator=(const ComRegistration&) = delete;

    // Creates `directory`/COM`number` as a symbolic link to `device`, replacing an
    // earlier link of that name; any other kind of entry there is left alone (false), and
    // so is an entry another running simulator registered (false).
    bool Register(const std::string& directory, int number, const std::string& device, std::string* error);
    // Removes the links that still point to `device` and gives up their locks.
    void Withdraw(const std::string& device);

private:
    static constexpr int kLockFailed = -1;
    static constexpr int kLockAlreadyHeld = -2;
    // The descriptor holding the entry's lock, kLockAlreadyHeld when this unit holds it
    // already, kLockFailed (with the reason) when it cannot be had.
    int LockEntry(const std::string& directory, int number, std::string* error);
    static std::string LockPath(const std::string& directory, int number);

    std::mutex mutex_; // guards links_ and locks_
    std::vector<std::string> links_;
    // Port number, the descriptor of its lock file and the file, held while the COMn
    // entry is ours so that no second simulator takes it; a dead simulator's lock goes
    // with it. The file is removed when the entry is withdrawn.
    struct HeldLock {
        int number;
        int fd;
        std::string path;
    };
    std::vector<HeldLock> locks_;
    static void ReleaseLock(HeldLock& held);
};

} // namespace k410sim
