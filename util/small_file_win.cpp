#include "util/small_file.h"

#include <windows.h>

#include <filesystem>
#include <system_error>

#include "util/path_text.h"
#include "util/system_error.h"
#include "util/wide_text_win.h"

namespace molvex::util {
namespace {

// Why the open `file` is not one of a program's own (a link, a pipe or device, a folder);
// empty when it is.
std::string RefusalOf(HANDLE file, const std::string& path)
{
    if (GetFileType(file) != FILE_TYPE_DISK) {
        return path + " is not a regular file";
    }
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (!GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag)) {
        return SystemErrorText("cannot read " + path, GetLastError());
    }
    // Links and junctions; other reparse points (a cloud file's placeholder) hold data.
    if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT)) {
        return LinkRefusal(path);
    }
    if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return path + " is not a regular file: it is a directory";
    }
    return {};
}

// Appends `line` and a line feed to `file` at its end in one write: whole, or not at all.
// A short write (a full disk) is cut back, so that the next line does not stick to half of
// this one; a line left torn by something else is ended first. The caller holds the
// writers' turn.
bool AppendWhole(HANDLE file, const std::string& line, std::string* error)
{
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file, &size)) {
        *error = SystemErrorText("cannot read its size", GetLastError());
        return false;
    }
    std::string whole;
    char last = '\n';
    if (size.QuadPart > 0) {
        LARGE_INTEGER before = {};
        before.QuadPart = size.QuadPart - 1;
        DWORD n = 0;
        if (!SetFilePointerEx(file, before, nullptr, FILE_BEGIN) || !ReadFile(file, &last, 1, &n, nullptr) || n != 1) {
            last = '\n';
        }
    }
    if (last != '\n') {
        whole += '\n';
    }
    whole += line;
    whole += '\n';
    DWORD written = 0;
    const bool ok = SetFilePointerEx(file, size, nullptr, FILE_BEGIN) &&
                    WriteFile(file, whole.data(), static_cast<DWORD>(whole.size()), &written, nullptr);
    const DWORD err = ok ? ERROR_DISK_FULL : GetLastError();
    if (ok && written == whole.size()) {
        return true;
    }
    bool cut = true;
    LARGE_INTEGER now = {};
    if (GetFileSizeEx(file, &now) && now.QuadPart != size.QuadPart) {
        cut = SetFilePointerEx(file, size, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    }
    const DWORD cutErr = cut ? ERROR_SUCCESS : GetLastError();
    if (!cut) {
        *error = SystemErrorText("only " + std::to_string(written) + " of " + std::to_string(whole.size()) +
                                     " bytes written, and the part could not be taken back",
                                 cutErr);
        return false;
    }
    *error = SystemErrorText(written > 0 || now.QuadPart != size.QuadPart ? "the line did not fit and was taken back"
                                                                          : "cannot write",
                             err);
    return false;
}

} // namespace

bool ReadRegularFile(const std::string& path, const FileReadRules& rules, const FilePieces& piece, std::string* error)
{
    const DWORD share = rules.keepWritersOut ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // A link opens as itself, and is then refused.
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | (rules.noLinks ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    HANDLE file = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        if ((err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) && rules.absentIsEmpty) {
            return true;
        }
        *error = SystemErrorText(std::string(rules.cannotOpen) + " " + path, err);
        return false;
    }
    const auto fail = [&](std::string why) {
        CloseHandle(file);
        *error = std::move(why);
        return false;
    };
    // A pipe or a device would hold the read until someone wrote to it.
    const std::string refused = rules.noLinks                         ? RefusalOf(file, path)
                                : GetFileType(file) != FILE_TYPE_DISK ? path + " is not a regular file"
                                                                      : std::string();
    if (!refused.empty()) {
        return fail(refused);
    }
    const std::string tooLong = path + " is too long: more than " + std::to_string(rules.limit) +
                                " bytes, far beyond any " + std::string(rules.kind);
    std::size_t total = 0;
    char buffer[65536];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
            return fail(SystemErrorText("cannot read " + path, GetLastError()));
        }
        if (n == 0) {
            break;
        }
        total += n;
        if (total > rules.limit) {
            return fail(tooLong);
        }
        piece(std::string_view(buffer, n));
    }
    CloseHandle(file);
    return true;
}

bool MakePrivateFolder(const std::string& folder, std::string* error)
{
    if (folder.empty()) {
        *error = "no folder named";
        return false;
    }
    // A new folder takes the rights of the one it is made in: under the user's profile,
    // the user's own.
    std::error_code ec;
    std::filesystem::create_directories(PathFromText(folder), ec);
    if (ec) {
        *error = "cannot make " + folder + ": " + ec.message();
        return false;
    }
    return true;
}

bool AppendWholeLine(const std::string& path, const std::string& line, const LockWait& wait, std::string* error)
{
    const std::string folder = TextOfPath(PathFromText(path).parent_path());
    if (!folder.empty() && !MakePrivateFolder(folder, error)) {
        return false;
    }
    // Read and write rather than append-only: a short write must be cut back. A link
    // planted at the name is opened as itself, and then refused.
    HANDLE file =
        CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = SystemErrorText("cannot open " + path, GetLastError());
        return false;
    }
    std::string refused = RefusalOf(file, path);
    BY_HANDLE_FILE_INFORMATION info = {};
    if (refused.empty() && GetFileInformationByHandle(file, &info) && info.nNumberOfLinks > 1) {
        refused = HardLinkRefusal(path);
    }
    if (!refused.empty()) {
        CloseHandle(file);
        *error = refused;
        return false;
    }
    // Writers take turns through a lock on a byte far beyond any real end, which leaves
    // the file's content free to read.
    OVERLAPPED turn = {};
    turn.Offset = MAXDWORD;
    turn.OffsetHigh = 0x7FFFFFFF;
    const bool locked = WaitForLock(
        path, wait,
        [&](std::string* why) {
            if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &turn)) {
                return LockTry::Taken;
            }
            const DWORD err = GetLastError();
            if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) {
                return LockTry::Busy;
            }
            *why = SystemErrorText("cannot lock " + path, err);
            return LockTry::Failed;
        },
        error);
    if (!locked) {
        CloseHandle(file);
        return false;
    }
    const bool written = AppendWhole(file, line, error);
    UnlockFileEx(file, 0, 1, 0, &turn);
    CloseHandle(file);
    if (!written) {
        *error = path + ": " + *error;
    }
    return written;
}

} // namespace molvex::util
