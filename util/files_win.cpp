#include "util/files.h"

#include <windows.h>

#include <vector>

#include "util/wide_text_win.h"

namespace molvex::util {

bool FileExists(const std::string& path)
{
    // A folder does not open without backup semantics, so it is no file here either.
    HANDLE file = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(file);
    return true;
}

std::string GetModuleFolder()
{
    // Room for the longest path the system takes: a full buffer may hold a cut path.
    std::vector<wchar_t> buffer(32768);
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0 || n >= buffer.size()) {
        return {};
    }
    const std::string path = Utf8FromWide(std::wstring_view(buffer.data(), n));
    const std::size_t slash = path.rfind('\\');
    return slash == std::string::npos ? path : path.substr(0, slash);
}

} // namespace molvex::util
