#include "app/station/outbox_file.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <filesystem>
#include <system_error>

#include "util/path_text.h"
#include "util/small_file.h"
#include "util/system_error.h"
#include "util/wide_text_win.h"

namespace molvex {

bool OutboxLock::Take(const std::string& path, const util::LockWait& wait, std::string* why)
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
    // A link at the name opens as itself, and is refused.
    HANDLE file = CreateFileW(util::WideFromUtf8(lockPath).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *why = util::SystemErrorText("cannot open " + lockPath, GetLastError());
        return false;
    }
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (GetFileType(file) != FILE_TYPE_DISK ||
        (GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag) &&
         (tag.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0)) {
        *why = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? util::LinkRefusal(lockPath)
                                                                        : lockPath + " is not a regular file";
        CloseHandle(file);
        return false;
    }
    // Locks are held per handle: another handle waits here, in this process or another.
    OVERLAPPED whole = {};
    const bool locked = util::WaitForLock(
        lockPath, wait,
        [&](std::string* problem) {
            if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
                return util::LockTry::Taken;
            }
            const DWORD err = GetLastError();
            if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) {
                return util::LockTry::Busy;
            }
            *problem = util::SystemErrorText("cannot lock " + lockPath, err);
            return util::LockTry::Failed;
        },
        why);
    if (!locked) {
        CloseHandle(file);
        return false;
    }
    // Kept as a descriptor of the C library, so that the lock's state is the same on both systems.
    fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR);
    if (fd_ < 0) {
        *why = "cannot lock " + lockPath + ": no descriptor left";
        CloseHandle(file); // releases the lock
        return false;
    }
    return true;
}

OutboxLock::~OutboxLock()
{
    if (fd_ >= 0) {
        ::_close(fd_); // closes the handle, which releases the lock
    }
}

bool ReplaceOutbox(const std::string& path, const std::function<bool(const OutboxWriter&, std::string*)>& fill,
                   std::string* error)
{
    // A new file of our own beside the outbox, written whole and flushed, then moved over it.
    std::string temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD err = ERROR_FILE_EXISTS;
    for (DWORD attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE && err == ERROR_FILE_EXISTS; ++attempt) {
        temp = path + "." + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount() + attempt) +
               ".tmp";
        file = CreateFileW(util::WideFromUtf8(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        err = file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    }
    if (file == INVALID_HANDLE_VALUE) {
        *error = util::SystemErrorText("cannot create " + temp, err);
        return false;
    }
    std::size_t total = 0;
    DWORD writeErr = ERROR_SUCCESS;
    const OutboxWriter write = [&](std::string_view bytes) {
        while (writeErr == ERROR_SUCCESS && !bytes.empty()) {
            DWORD n = 0;
            const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
            if (!ok || n == 0) {
                writeErr = ok ? ERROR_DISK_FULL : GetLastError();
                break;
            }
            bytes.remove_prefix(n);
            total += n;
        }
        return writeErr == ERROR_SUCCESS;
    };
    std::string why;
    const bool filled = fill(write, &why);
    if (filled && writeErr == ERROR_SUCCESS && !FlushFileBuffers(file)) {
        writeErr = GetLastError();
    }
    CloseHandle(file);
    const std::wstring wideTemp = util::WideFromUtf8(temp);
    if (!filled || writeErr != ERROR_SUCCESS) {
        DeleteFileW(wideTemp.c_str());
        *error = filled ? util::SystemErrorText("cannot replace " + path, writeErr) : why;
        return false;
    }
    if (total == 0) {
        // Nothing waits: no outbox at all.
        DeleteFileW(wideTemp.c_str());
        if (!DeleteFileW(util::WideFromUtf8(path).c_str())) {
            const DWORD gone = GetLastError();
            if (gone != ERROR_FILE_NOT_FOUND && gone != ERROR_PATH_NOT_FOUND) {
                *error = util::SystemErrorText("cannot remove " + path, gone);
                return false;
            }
        }
        return true;
    }
    if (!MoveFileExW(wideTemp.c_str(), util::WideFromUtf8(path).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD moved = GetLastError();
        DeleteFileW(wideTemp.c_str());
        *error = util::SystemErrorText("cannot replace " + path, moved);
        return false;
    }
    return true;
}

} // namespace molvex
