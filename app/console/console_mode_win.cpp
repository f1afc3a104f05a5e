// Standard output and standard error in binary mode, so that the console gets the same
// bytes as on Linux: text mode would turn every line feed into a carriage return and a
// line feed, and a "\r\n" of the trace into "\r\r\n".

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace {

struct BinaryConsole {
    BinaryConsole()
    {
        _setmode(_fileno(stdout), _O_BINARY);
        _setmode(_fileno(stderr), _O_BINARY);
    }
};

const BinaryConsole g_binaryConsole;

} // namespace
