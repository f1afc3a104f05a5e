#include "app/station/station_files.h"
#include "app/station/station_files_common.h"

#include <windows.h>
#include <shlobj.h>

#include <filesystem>

#include "util/path_text.h"
#include "util/small_file.h"
#include "util/system_error.h"
#include "util/wide_text_win.h"

namespace molvex {
namespace {

using util::PathFromText;
using util::TextOfPath;
using util::WideFromUtf8;

// The station's files live in the tool's folder under the user's local application data
// (%LOCALAPPDATA%\<tool>\backups, station-log.jsonl, station.ini), all three places in
// one; the XDG variables, when set to absolute paths, stand in for it as on Linux.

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
        const std::string temp =
            TextOfPath(PathFromText(folder) / ("." + stem + "." + std::to_string(GetCurrentProcessId()) + "-" +
                                               std::to_string(GetTickCount() + attempt) + ".tmp"));
        HANDLE file = CreateFileW(WideFromUtf8(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD err = GetLastError();
            if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) {
                continue;
            }
            *error = util::SystemErrorText("cannot create a file in " + folder, err);
            return std::nullopt;
        }
        DWORD written = 0;
        const bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                        written == text.size() && FlushFileBuffers(file);
        const DWORD err = GetLastError();
        CloseHandle(file);
        if (!ok) {
            DeleteFileW(WideFromUtf8(temp).c_str());
            *error = util::SystemErrorText("cannot write " + temp, err);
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
    return util::MakePrivateFolder(folder, error);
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
            *error = util::SystemErrorText("cannot name the backup " + path, err);
            return std::nullopt;
        }
    }
    DeleteFileW(WideFromUtf8(*temp).c_str());
    *error = "too many backups named " + stem + " in " + folder;
    return std::nullopt;
}

bool AppendLine(const std::string& path, const std::string& line, const util::LockWait& wait, std::string* error)
{
    if (path.empty()) {
        *error = "no station log: the local application-data folder is not known";
        return false;
    }
    return util::AppendWholeLine(path, line, wait, error);
}

} // namespace molvex
