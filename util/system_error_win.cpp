#include "util/system_error.h"

#include <windows.h>

#include "util/wide_text_win.h"

namespace molvex::util {

std::string SystemErrorText(long long code)
{
    // Asked for in UTF-16 and handed on in UTF-8, whatever the code page; one line, since
    // the line breaks the system puts in a long text become spaces.
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                   nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = n > 0 && text != nullptr ? Utf8FromWide(std::wstring_view(text, n)) : std::string();
    LocalFree(text);
    while (!message.empty() &&
           (message.back() == ' ' || message.back() == '.' || message.back() == '\r' || message.back() == '\n')) {
        message.pop_back();
    }
    return message.empty() ? "error " + std::to_string(code) : message;
}

} // namespace molvex::util
