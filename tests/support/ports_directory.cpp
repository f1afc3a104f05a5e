/*
 * Makes two fresh temporary directories and points the environment variables of ports and station
 * files into them. The destructor restores the variables first, then deletes both trees.
 */
#include "ports_directory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace molvex::testing {
namespace {

std::string FreshDirectory(const char* stem)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    // mkdtemp replaces the X's inside pattern itself, so the same string then holds the real path.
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
    variables_.push_back(std::make_unique<ScopedVariable>(name, value));
}

PortsDirectory::~PortsDirectory()
{
    while (!variables_.empty()) {
        variables_.pop_back(); // the last set, the first put back
    }
    // Taking an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    std::filesystem::remove_all(station_, ec);
}

} // namespace molvex::testing
