#include "util/profile_file.h"

#include <windows.h>

#include "util/wide_text_win.h"

namespace molvex::util {
namespace {

std::string ErrorText(const std::string& what, DWORD error)
{
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                   nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message =
        n > 0 && text != nullptr ? Utf8FromWide(std::wstring_view(text, n)) : "error " + std::to_string(error);
    LocalFree(text);
    while (!message.empty() && (message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return what + ": " + message;
}

} // namespace

bool ReadProfileFile(const std::string& path, std::string& text, std::string* error)
{
    text.clear();
    HANDLE file = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) {
            return true;
        }
        *error = ErrorText("cannot read " + path, err);
        return false;
    }
    // A pipe or a device would hold the read until someone wrote to it.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        *error = path + " is not a regular file";
        CloseHandle(file);
        return false;
    }
    char buffer[4096];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
            *error = ErrorText("cannot read " + path, GetLastError());
            CloseHandle(file);
            return false;
        }
        if (n == 0) {
            break;
        }
        text.append(buffer, n);
        if (text.size() > kMaxProfileFileBytes) {
            *error = path + " is too long: more than " + std::to_string(kMaxProfileFileBytes) +
                    " bytes, far beyond any settings file";
            text.clear();
            CloseHandle(file);
            return false;
        }
    }
    CloseHandle(file);
    return true;
}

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
        *error = ErrorText("cannot create a file beside " + path, err);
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
        *error = ErrorText("cannot write " + temp, err);
        DeleteFileW(WideFromUtf8(temp).c_str());
        return false;
    }
    if (!MoveFileExW(WideFromUtf8(temp).c_str(), WideFromUtf8(path).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        *error = ErrorText("cannot replace " + path, GetLastError());
        DeleteFileW(WideFromUtf8(temp).c_str());
        return false;
    }
    return true;
}

} // namespace molvex::util
