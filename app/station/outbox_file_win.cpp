#include "app/station/outbox_file.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <filesystem>
#include <system_error>

#include "util/path_text.h"
#include "util/system_error.h"
#include "util/wide_text_win.h"

namespace molvex {

bool OutboxLock::Take(const std::string& path, std::string* why)
{
    // The outbox sits beside the station log: in the tool's folder of the local application
    // data, or of $XDG_STATE_HOME when that names a whole path.
    if (path.empty()) {
        *why = "no outbox: the local application-data folder is not known";
        return false;
    }
    const std::string lockPath = path + ".lock";
    std::error_code ec;
    std::filesystem::create_directories(util::PathFromText(path).parent_path(), ec);
    HANDLE file = CreateFileW(util::WideFromUtf8(lockPath).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *why = util::SystemErrorText("cannot open " + lockPath, GetLastError());
        return false;
    }
    // Locks are held per handle: another handle waits here, in this process or another.
    OVERLAPPED whole = {};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
        *why = util::SystemErrorText("cannot lock " + lockPath, GetLastError());
        CloseHandle(file);
        return false;
    }
    // Kept as a descriptor of the C library, so that the lock's state is the same on both systems.
    fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR);
    if (fd_ < 0) {
        *why = "cannot lock " + lockPath + ": no descriptor left";
        CloseHandle(file);  // releases the lock
        return false;
    }
    return true;
}

OutboxLock::~OutboxLock()
{
    if (fd_ >= 0) {
        ::_close(fd_);  // closes the handle, which releases the lock
    }
}

bool ReplaceOutboxLines(const std::string& path, const std::vector<std::string>& lines, std::string* error)
{
    if (lines.empty()) {
        if (!DeleteFileW(util::WideFromUtf8(path).c_str())) {
            const DWORD err = GetLastError();
            if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) {
                *error = util::SystemErrorText("cannot remove " + path, err);
                return false;
            }
        }
        return true;
    }
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    // A new file of our own beside the outbox, written whole and flushed, then moved over it.
    std::string temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD err = ERROR_FILE_EXISTS;
    for (DWORD attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE && err == ERROR_FILE_EXISTS; ++attempt) {
        temp = path + "." + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount() + attempt) +
               ".tmp";
        file = CreateFileW(util::WideFromUtf8(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
        err = file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    }
    if (file == INVALID_HANDLE_VALUE) {
        *error = util::SystemErrorText("cannot create " + temp, err);
        return false;
    }
    std::size_t done = 0;
    bool written = true;
    while (written && done < text.size()) {
        DWORD n = 0;
        written = WriteFile(file, text.data() + done, static_cast<DWORD>(text.size() - done), &n, nullptr) && n > 0;
        done += n;
    }
    written = written && FlushFileBuffers(file);
    err = written ? ERROR_SUCCESS : GetLastError();
    CloseHandle(file);
    if (!written || !MoveFileExW(util::WideFromUtf8(temp).c_str(), util::WideFromUtf8(path).c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD why = written ? GetLastError() : err;
        DeleteFileW(util::WideFromUtf8(temp).c_str());
        *error = util::SystemErrorText("cannot replace " + path, why);
        return false;
    }
    return true;
}

} // namespace molvex
