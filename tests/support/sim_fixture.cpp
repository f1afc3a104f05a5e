#include "sim_fixture.h"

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

SimulatedUnit::SimulatedUnit(k410sim::SimOptions options, int portNumber)
    : sim_(std::make_unique<k410sim::Simulator>(std::move(options))), port_(portNumber)
{
    std::string error;
    if (!sim_->Start(&error)) {
        ADD_FAILURE() << "simulator did not start: " << error;
        return;
    }
    if (!sim_->RegisterPort(ports_.Path(), port_, &error)) {
        ADD_FAILURE() << "simulator not registered: " << error;
    }
}

SimulatedUnit::~SimulatedUnit()
{
    sim_->Stop();
}

} // namespace molvex::testing
