#include "app/procedure/station_files.h"
#include "app/procedure/station_files_common.h"

#include <windows.h>
#include <shlobj.h>

#include <ctime>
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

std::string UtcTimeText()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // Microsoft's gmtime_s takes the result first and the time second, the reverse of the C
    // standard's order. The text is 20 characters for a four-digit year, well within the buffer.
    gmtime_s(&utc, &now);
    char buffer[32];
    const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(buffer, n);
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

std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t limit, std::string* error)
{
    HANDLE file = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = ErrorText("cannot open " + path, GetLastError());
        return std::nullopt;
    }
    // A pipe or a device would hold the read until someone wrote to it.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        *error = path + " is not a regular file";
        return std::nullopt;
    }
    const std::string tooLong =
        path + " is too long: more than " + std::to_string(limit) + " bytes, far beyond any such file";
    std::string text;
    char buffer[4096];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
            const DWORD err = GetLastError();
            CloseHandle(file);
            *error = ErrorText("cannot read " + path, err);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        text.append(buffer, n);
        if (text.size() > limit) {
            CloseHandle(file);
            *error = tooLong;
            return std::nullopt;
        }
    }
    CloseHandle(file);
    return text;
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
    // Append-only access: every write goes to the end of the file, whoever else appends.
    HANDLE file = CreateFileW(WideFromUtf8(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = ErrorText("cannot open " + path, GetLastError());
        return false;
    }
    const std::string whole = line + "\n";
    // One write, so that lines of runs at the same time never mix; a short one is an error.
    DWORD written = 0;
    const bool ok = WriteFile(file, whole.data(), static_cast<DWORD>(whole.size()), &written, nullptr);
    const DWORD err = GetLastError();
    CloseHandle(file);
    if (!ok || written != whole.size()) {
        *error = !ok ? ErrorText("cannot write " + path, err) : "short write to " + path;
        return false;
    }
    return true;
}

} // namespace molvex
