/*
 * Builds, loads and saves the EE contents of the simulated unit as two byte vectors, one for each
 * bank. DefaultEe makes a filled-in image from a pattern and the factory field table. LoadEeFile
 * accepts either a backup text or a raw image, and tells the caller through EeLoad which it was,
 * so that the caller can decide whether the file may be written later. SaveEeFile writes the raw
 * form that LoadEeFile splits again at the size of bank 0.
 */
#include "sim/ee_image.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "instrument/ee_backup_text.h"
#include "instrument/ee_layout.h"
#include "instrument/factory_fields.h"

namespace k410sim {

namespace ee = molvex::ee;

namespace {

std::string Describe(const std::string& what, const std::string& path, int err)
{
    return what + " " + path + ": " + std::strerror(err);
}

void SetError(std::string* error, std::string text)
{
    if (error != nullptr) {
        *error = std::move(text);
    }
}

// Repeats write until all bytes are out, since one call may take just part of them: after 300 of
// 404 bytes, data moves on by 300 and 104 remain. A signal that interrupts the call leads to
// another try. On false, part of the data may already be in the file.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The numeric factory fields' values in a used unit, in the order of the factory table.
constexpr double kUsedNumbers[] = {1, 1, 2, 3000, 100, 1.5, 2.5, 0.25, 0.75, 2, 1, 5, 2.5};

// Counts the table's fields that are not text. It is constexpr so that the assertion below can
// compare the count during compilation.
constexpr std::size_t NumericFieldCount()
{
    std::size_t n = 0;
    for (const ee::FactoryField& field : ee::kFactoryFields) {
        n += field.kind != ee::FieldKind::Text ? 1U : 0U;
    }
    return n;
}
// DefaultEe takes one value for each numeric field without checking the index, so a field added to
// the table needs a value added here at the same position.
static_assert(std::size(kUsedNumbers) == NumericFieldCount());

} // namespace

int EeImage::BankSize(int bank)
{
    return bank == 0 ? ee::kBank0Size : ee::kBank1Size;
}

bool EeImage::ValidRange(int bank, int address, int count) const
{
    if (bank < 0 || bank > 1 || address < 0 || count < 0) {
        return false;
    }
    // Subtracting count avoids the overflow that address + count could give. In a bank of 404
    // cells, address 400 with count 4 passes (400 <= 400) and with count 5 fails (400 > 399). A
    // count of 0 passes even at the very end.
    return address <= BankSize(bank) - count;
}

EeImage DefaultEe()
{
    EeImage image;
    for (int bank = 0; bank < 2; ++bank) {
        auto& cells = image.banks[static_cast<std::size_t>(bank)];
        cells.resize(static_cast<std::size_t>(EeImage::BankSize(bank)));
        // Never 0xFF, the erased state, so every cell reads as written once.
        for (std::size_t i = 0; i < cells.size(); ++i) {
            // The remainder of 255 lies in 0..254. In bank 0, cell 0 gets 1 and cell 37 gets 260 %
            // 255 = 5; bank 1 starts at 14.
            cells[i] = static_cast<std::uint8_t>((i * 7U + static_cast<std::size_t>(bank) * 13U + 1U) % 255U);
        }
    }
    // Everything the factory procedure writes differs from its factory value here.
    std::size_t used = 0;
    for (const ee::FactoryField& field : ee::kFactoryFields) {
        const std::span<std::uint8_t> bank(image.banks[static_cast<std::size_t>(field.bank)]);
        if (field.kind != ee::FieldKind::Text) {
            // The index moves on for numeric fields alone, which keeps it in step with
            // kUsedNumbers when text fields lie between them.
            ee::PutNumber(bank, field, kUsedNumbers[used++]);
            continue;
        }
        switch (field.source) {
        case ee::FactorySource::Operator:
            ee::PutText(bank, field.Text(), kDefaultSerialNumber);
            break;
        case ee::FactorySource::Table:
            ee::PutText(bank, field.Text(), kDefaultModel);
            break;
        case ee::FactorySource::Today:
            ee::PutText(bank, field.Text(), kDefaultCalDate);
            break;
        }
    }
    return image;
}

// Changes `image` just before returning Loaded or LoadedBackup; with Missing or Failed it keeps
// what the caller put there. Missing sets no error text, as the caller may create the file.
EeLoad LoadEeFile(const std::string& path, EeImage& image, std::string* error, std::string* warning)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return EeLoad::Missing;
        }
        SetError(error, Describe("cannot open EE file", path, errno));
        return EeLoad::Failed;
    }
    // Room for a backup's text (a few kilobytes) and one byte to spot a longer file.
    constexpr std::size_t kMaxBackupText = 64 * 1024;
    std::vector<std::uint8_t> bytes(kMaxBackupText + 1);
    std::size_t got = 0;
    // One read may return less than was asked for, so reading goes on until the end of the file or
    // a full buffer.
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // Saved at once, because close may change errno before the message is made.
            const int err = errno;
            ::close(fd);
            SetError(error, Describe("cannot read EE file", path, err));
            return EeLoad::Failed;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), got);
    // The text form is tried first, as the length test below would turn a backup away.
    if (ee::LooksLikeBackup(text)) {
        std::string why;
        const std::optional<ee::Backup> backup = ee::ParseBackup(text, &why);
        if (!backup) {
            SetError(error, "EE file " + path + " is not a whole EE backup: " + why);
            return EeLoad::Failed;
        }
        image.banks[0].assign(backup->bank0.begin(), backup->bank0.end());
        image.banks[1].assign(backup->bank1.begin(), backup->bank1.end());
        if (warning != nullptr) {
            const std::string unchecked = ee::UncheckedWarning(*backup);
            *warning = unchecked.empty() ? std::string() : "EE file " + path + ": " + unchecked;
        }
        return EeLoad::LoadedBackup;
    }
    if (got != kEeFileSize) {
        // Not ours, or damaged: leave it alone rather than overwrite it.
        SetError(error, "EE file " + path + " is not " + std::to_string(kEeFileSize) + " bytes long");
        return EeLoad::Failed;
    }
    const auto split = bytes.begin() + EeImage::BankSize(0);
    image.banks[0].assign(bytes.begin(), split);
    image.banks[1].assign(split, bytes.begin() + kEeFileSize);
    return EeLoad::Loaded;
}

bool SaveEeFile(const std::string& path, const EeImage& image, std::string* error)
{
    std::string temp = path + ".XXXXXX";
    // mkostemp replaces the X characters in `temp` with the name it chose, so `temp` names the
    // real file from here on. Being in the same directory as `path` lets rename work within one
    // file system.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        SetError(error, Describe("cannot create a file beside", path, errno));
        return false;
    }
    // mkostemp creates the file for its owner alone; this lets others read it.
    bool ok = ::fchmod(fd, 0644) == 0;
    for (const auto& bank : image.banks) {
        // Once a step has failed, the remaining writes are skipped.
        ok = ok && WriteAll(fd, bank.data(), bank.size());
    }
    const int writeErr = errno;
    if (::close(fd) != 0) {
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        SetError(error, Describe("cannot write EE file", temp, writeErr));
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        SetError(error, Describe("cannot replace EE file", path, err));
        return false;
    }
    return true;
}

} // namespace k410sim
