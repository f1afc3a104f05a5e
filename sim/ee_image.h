#pragma once
// The unit's two EE banks and their file: bank 0 then bank 1, 772 bytes in all, or
// an EE backup as the tool writes it (text), which is read but never written over.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace k410sim {

struct EeImage {
    std::array<std::vector<std::uint8_t>, 2> banks;

    static int BankSize(int bank);
    bool ValidRange(int bank, int address, int count) const;
};

inline constexpr int kEeFileSize = 404 + 368;

// A unit that has been in the field: identity texts filled in, the factory cells
// holding other values than the factory ones, every other cell a fixed pattern.
EeImage DefaultEe();

inline constexpr const char* kDefaultSerialNumber = "SN-000001";
inline constexpr const char* kDefaultModel = "K410";
inline constexpr const char* kDefaultCalDate = "01-Jan-20";

enum class EeLoad { Loaded, LoadedBackup, Missing, Failed };
// Loads `path` when it is a whole EE backup (LoadedBackup), or else has exactly
// kEeFileSize bytes; anything else fails. A backup whose cells could not be checked
// (it has no checksum) loads with the reason in `warning`.
EeLoad LoadEeFile(const std::string& path, EeImage& image, std::string* error, std::string* warning = nullptr);
// Writes a temporary file beside `path` and renames it over, so that a reader
// never finds the file half-written.
bool SaveEeFile(const std::string& path, const EeImage& image, std::string* error);

} // namespace k410sim
