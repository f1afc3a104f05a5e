#include "ports_directory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace molvex::testing {

PortsDirectory::PortsDirectory()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "molvex-ports-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed";
    }
    path_ = pattern;
    if (const char* old = std::getenv("MOLVEX_PORTS")) {
        previous_ = old;
        hadPrevious_ = true;
    }
    setenv("MOLVEX_PORTS", path_.c_str(), 1);
}

PortsDirectory::~PortsDirectory()
{
    if (hadPrevious_) {
        setenv("MOLVEX_PORTS", previous_.c_str(), 1);
    } else {
        unsetenv("MOLVEX_PORTS");
    }
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

} // namespace molvex::testing
