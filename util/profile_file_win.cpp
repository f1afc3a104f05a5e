#include "util/profile_file.h"

#include <windows.h>

#include "util/system_error.h"
#include "util/wide_text_win.h"

namespace molvex::util {

bool ReplaceProfileFile(const std::string& path, const std::string& text, std::string* error)
{
    // The new file takes the folder's access rights, as a file made there would.
    std::string temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD err = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE && err == ERROR_FILE_EXISTS; ++attempt) {
        temp = path + ".tmp" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(attempt);
        file = CreateFileW(WideFromUtf8(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
        err = file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    }
    if (file == INVALID_HANDLE_VALUE) {
        *error = SystemErrorText("cannot create a file beside " + path, err);
        return false;
    }
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < text.size()) {
        DWORD n = 0;
        ok = WriteFile(file, text.data() + done, static_cast<DWORD>(text.size() - done), &n, nullptr) && n > 0;
        done += n;
    }
    ok = ok && FlushFileBuffers(file);
    err = ok ? ERROR_SUCCESS : GetLastError();
    CloseHandle(file);
    if (!ok) {
        *error = SystemErrorText("cannot write " + temp, err);
        DeleteFileW(WideFromUtf8(temp).c_str());
        return false;
    }
    if (!MoveFileExW(WideFromUtf8(temp).c_str(), WideFromUtf8(path).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        *error = SystemErrorText("cannot replace " + path, GetLastError());
        DeleteFileW(WideFromUtf8(temp).c_str());
        return false;
    }
    return true;
}

} // namespace molvex::util
