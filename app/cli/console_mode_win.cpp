// Standard output and standard error in binary mode, so that the console gets the same
// bytes as on Linux: text mode would turn every line feed into a carriage return and a
// line feed, and a "\r\n" of the trace into "\r\r\n". The program's texts are UTF-8 (a
// folder under the user's own name among them): a console shows them as such for as long
// as the program runs, then gets back the code page it had.

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace {

bool IsConsole(DWORD stream)
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(stream), &mode) != FALSE;
}

struct BinaryConsole {
    BinaryConsole()
    {
        _setmode(_fileno(stdout), _O_BINARY);
        _setmode(_fileno(stderr), _O_BINARY);
        if (IsConsole(STD_OUTPUT_HANDLE) || IsConsole(STD_ERROR_HANDLE)) {
            codePage = GetConsoleOutputCP();
            SetConsoleOutputCP(CP_UTF8);
        }
    }
    ~BinaryConsole()
    {
        if (codePage != 0) {
            std::fflush(stdout);
            std::fflush(stderr);
            SetConsoleOutputCP(codePage);
        }
    }
    BinaryConsole(const BinaryConsole&) = delete;
    BinaryConsole& operator=(const BinaryConsole&) = delete;

    UINT codePage = 0;
};

const BinaryConsole g_binaryConsole;

} // namespace
