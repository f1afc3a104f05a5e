#include "app/station/station_files.h"
#include "app/station/station_files_common.h"

#include <windows.h>
#include <shlobj.h>

#include <filesystem>

#include "serial/open_error_win.h"
#include "util/path_text.h"
#include "util/wide_text_win.h"

namespace molvex {
namespace {

namespace fs = std::filesystem;
using util::PathFromText;
using util::TextOfPath;
using util::WideFromUtf8;

std::string ErrorText(const std::string& what, DWORD error)
{
    return what + ": " + tty::SystemErrorText(error);
}

// The user's local application-data folder, through the known-folder call.
std::string LocalAppData()
{
    PWSTR wide = nullptr;
    std::string result;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &wide)) && wide != nullptr) {
        result = util::Utf8FromWide(wide);
    }
    CoTaskMemFree(wide);
    return result;
}

// The XDG variable when it holds an absolute path, else the tool's folder under the
// local application data; empty when neither is known.
std::string ToolFolder(const char* variable)
{
    const std::string value = util::EnvironmentText(variable);
    if (!value.empty() && PathFromText(value).is_absolute()) {
        return TextOfPath(PathFromText(value) / kToolFolder);
    }
    const std::string base = LocalAppData();
    return base.empty() ? std::string() : TextOfPath(PathFromText(base) / kToolFolder);
}

// A file of our own beside the backup's final names: created new, written and flushed.
std::optional<std::string> WriteTemporary(const std::string& folder, const std::string& stem, const std::string& text,
                                          std::string* error)
{
    for (DWORD attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = TextOfPath(PathFromText(folder) / ("." + stem + "." + std::to_string(GetCurrentProcessId()) +
                                                                   "-" + std::to_string(GetTickCount() + attempt) + ".tmp"));
        HANDLE file = CreateFileW(WideFromUtf8(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD err = GetLastError();
            if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) {
                continue;
            }
            *error = ErrorText("cannot create a file in " + folder, err);
            return std::nullopt;
        }
        DWORD written = 0;
        const bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                        written == text.size() && FlushFileBuffers(file);
        const DWORD err = GetLastError();
        CloseHandle(file);
        if (!ok) {
            DeleteFileW(WideFromUtf8(temp).c_str());
            *error = ErrorText("cannot write " + temp, err);
            return std::nullopt;
        }
        return temp;
    }
    *error = "cannot create a file in " + folder + ": every temporary name is taken";
    return std::nullopt;
}

// Why the open `file` is not one to append to (a link, a pipe or device); empty when it is.
std::string RefusalOf(HANDLE file, const std::string& path)
{
    if (GetFileType(file) != FILE_TYPE_DISK) {
        return path + " is not a regular file";
    }
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (!GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag)) {
        return ErrorText("cannot read " + path, GetLastError());
    }
    // Links and junctions; other reparse points (a cloud file's placeholder) hold data.
    if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT)) {
        return path + " is a symbolic link; it is neither written nor read through links";
    }
    if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return path + " is not a regular file: it is a directory";
    }
    return {};
}

// Appends `line` and a line feed to `file` at its end in one write: whole, or not at all.
// A short write (a full disk) is cut back, so that the next line does not stick to half of
// this one; a line left torn by something else is ended first. Writers take turns through
// a lock on a byte far beyond any real end, which leaves the file's content free to read.
bool AppendWhole(HANDLE file, const std::string& line, std::string* error)
{
    OVERLAPPED turn = {};
    turn.Offset = MAXDWORD;
    turn.OffsetHigh = 0x7FFFFFFF;
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn)) {
        *error = ErrorText("cannot lock", GetLastError());
        return false;
    }
    const auto unlock = [&] { UnlockFileEx(file, 0, 1, 0, &turn); };
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file, &size)) {
        *error = ErrorText("cannot read its size", GetLastError());
        unlock();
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
        unlock();
        return true;
    }
    bool cut = true;
    LARGE_INTEGER now = {};
    if (GetFileSizeEx(file, &now) && now.QuadPart != size.QuadPart) {
        cut = SetFilePointerEx(file, size, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    }
    const DWORD cutErr = cut ? ERROR_SUCCESS : GetLastError();
    unlock();
    if (!cut) {
        *error = ErrorText("only " + std::to_string(written) + " of " + std::to_string(whole.size()) +
                               " bytes written, and the part could not be taken back",
                           cutErr);
        return false;
    }
    *error = ErrorText(written > 0 || now.QuadPart != size.QuadPart ? "the line did not fit and was taken back"
                                                                    : "cannot write",
                       err);
    return false;
}

} // namespace

bool MakeFolder(const std::string& folder, std::string* error)
{
    if (folder.empty()) {
        *error = "no folder: the local application-data folder is not known";
        return false;
    }
    // The local application-data folder is the user's own already.
    std::error_code ec;
    fs::create_directories(PathFromText(folder), ec);
    if (ec) {
        *error = "cannot make " + folder + ": " + ec.message();
        return false;
    }
    return true;
}

std::string BackupFolder()
{
    const std::string folder = ToolFolder("XDG_DATA_HOME");
    return folder.empty() ? std::string() : TextOfPath(PathFromText(folder) / "backups");
}

std::string StationLogPath()
{
    const std::string folder = ToolFolder("XDG_STATE_HOME");
    return folder.empty() ? std::string() : TextOfPath(PathFromText(folder) / "station-log.jsonl");
}

std::string ConfigFilePath(const std::string& name)
{
    const std::string folder = ToolFolder("XDG_CONFIG_HOME");
    return folder.empty() ? std::string() : TextOfPath(PathFromText(folder) / PathFromText(name));
}

std::optional<std::string> SaveBackup(const ee::Backup& backup, std::string* error)
{
    const std::string folder = BackupFolder();
    if (!MakeFolder(folder, error)) {
        return std::nullopt;
    }
    const std::string stem = BackupStem(backup);
    const std::optional<std::string> temp = WriteTemporary(folder, stem, ee::FormatBackup(backup), error);
    if (!temp) {
        return std::nullopt;
    }
    // A new name every time: the move never replaces an existing file.
    for (int n = 1; n < kBackupNameTries; ++n) {
        const std::string path = BackupPath(folder, stem, n);
        if (MoveFileExW(WideFromUtf8(*temp).c_str(), WideFromUtf8(path).c_str(), MOVEFILE_WRITE_THROUGH)) {
            return path;
        }
        const DWORD err = GetLastError();
        if (err != ERROR_ALREADY_EXISTS && err != ERROR_FILE_EXISTS) {
            DeleteFileW(WideFromUtf8(*temp).c_str());
            *error = ErrorText("cannot name the backup " + path, err);
            return std::nullopt;
        }
    }
    DeleteFileW(WideFromUtf8(*temp).c_str());
    *error = "too many backups named " + stem + " in " + folder;
    return std::nullopt;
}

namespace {

// The content of the open `file`, handed over in pieces as it is read: only from a disk
// file (a pipe or a device would hold the read until someone wrote to it) and, with
// `ownFile`, not from a link.
bool ReadOpenFile(HANDLE file, const std::string& path, std::size_t limit, bool ownFile, const FilePieces& piece,
                  std::string* error)
{
    const std::string refused = ownFile ? RefusalOf(file, path)
                                : GetFileType(file) != FILE_TYPE_DISK ? path + " is not a regular file"
                                                                      : std::string();
    if (!refused.empty()) {
        CloseHandle(file);
        *error = refused;
        return false;
    }
    const std::string tooLong =
        path + " is too long: more than " + std::to_string(limit) + " bytes, far beyond any such file";
    std::size_t total = 0;
    char buffer[65536];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
            const DWORD err = GetLastError();
            CloseHandle(file);
            *error = ErrorText("cannot read " + path, err);
            return false;
        }
        if (n == 0) {
            break;
        }
        total += n;
        if (total > limit) {
            CloseHandle(file);
            *error = tooLong;
            return false;
        }
        piece(std::string_view(buffer, n));
    }
    CloseHandle(file);
    return true;
}

} // namespace

std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t limit, std::string* error)
{
    HANDLE file = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = ErrorText("cannot open " + path, GetLastError());
        return std::nullopt;
    }
    std::string text;
    if (!ReadOpenFile(file, path, limit, false, [&text](std::string_view bytes) { text.append(bytes); }, error)) {
        return std::nullopt;
    }
    return text;
}

bool ReadKeptFileInPieces(const std::string& path, std::size_t limit, const FilePieces& piece, std::string* error)
{
    HANDLE file = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) {
            return true;
        }
        *error = ErrorText("cannot open " + path, err);
        return false;
    }
    return ReadOpenFile(file, path, limit, true, piece, error);
}

bool AppendLine(const std::string& path, const std::string& line, std::string* error)
{
    if (path.empty()) {
        *error = "no station log: the local application-data folder is not known";
        return false;
    }
    if (!MakeFolder(TextOfPath(PathFromText(path).parent_path()), error)) {
        return false;
    }
    // Read and write rather than append-only: a short write must be cut back. A link
    // planted at the name is opened as itself, and then refused.
    HANDLE file = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = ErrorText("cannot open " + path, GetLastError());
        return false;
    }
    const std::string refused = RefusalOf(file, path);
    if (!refused.empty()) {
        CloseHandle(file);
        *error = refused;
        return false;
    }
    const bool written = AppendWhole(file, line, error);
    CloseHandle(file);
    if (!written) {
        *error = path + ": " + *error;
    }
    return written;
}

} // namespace molvex
