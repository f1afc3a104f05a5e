/*
 * Gives a test its own temporary directories and redirects the environment to them, recording each
 * variable's earlier state in previous_ so that the destructor can restore it and delete both
 * trees. The environment belongs to the whole process, so overlapping instances must be destroyed
 * in reverse order of creation.
 */
#include "ports_directory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace molvex::testing {
namespace {

std::string FreshDirectory(const char* stem)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed";
    }
    return pattern;
}

} // namespace

PortsDirectory::PortsDirectory() : path_(FreshDirectory("molvex-ports")), station_(FreshDirectory("molvex-station"))
{
    Set("MOLVEX_PORTS", path_);
    Set("XDG_DATA_HOME", DataHome());
    Set("XDG_STATE_HOME", StateHome());
    Set("XDG_CONFIG_HOME", ConfigHome());
}

void PortsDirectory::Set(const char* name, const std::string& value)
{
    const char* old = std::getenv(name);
    // The old value is copied before setenv can invalidate the pointer from getenv; nullopt marks
    // a variable that was unset, as distinct from one set to empty.
    previous_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    setenv(name, value.c_str(), 1);
}

PortsDirectory::~PortsDirectory()
{
    for (auto it = previous_.rbegin(); it != previous_.rend(); ++it) {
        if (it->second) {
            setenv(it->first.c_str(), it->second->c_str(), 1);
        } else {
            unsetenv(it->first.c_str());
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    std::filesystem::remove_all(station_, ec);
}

} // namespace molvex::testing
