#include "app/dialogkit/resource_file_win.h"

#include <windows.h>

#include "util/system_error.h"

namespace molvex::dialogkit {
namespace {

bool Fail(std::string* error, const std::string& why)
{
    if (error != nullptr) {
        *error = why;
    }
    return false;
}

} // namespace

bool ResourceToFile(const std::string& name, const std::string& type, const std::string& path, std::string* error)
{
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(module, name.c_str(), type.c_str());
    HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    const DWORD size = found != nullptr ? SizeofResource(module, found) : 0;
    if (data == nullptr || size == 0) {
        return Fail(error, "the program has no resource " + name + " of type " + type + " with any bytes in it");
    }
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return Fail(error, path + " could not be created: " + util::SystemErrorText(GetLastError()));
    }
    DWORD written = 0;
    const bool wrote = WriteFile(file, data, size, &written, nullptr) != 0;
    const DWORD writeError = GetLastError();
    CloseHandle(file);
    if (!wrote || written != size) {
        return Fail(error, path + " was not written whole: " +
                               (wrote ? std::string("the disk took fewer bytes") : util::SystemErrorText(writeError)));
    }
    return true;
}

} // namespace molvex::dialogkit
