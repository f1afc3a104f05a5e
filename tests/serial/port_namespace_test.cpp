#include <gtest/gtest.h>
#include <unistd.h>

#include "serial/port_namespace.h"
#include "tests/support/ports_directory.h"

namespace molvex {
namespace {

TEST(PortNameTest, ParsesNumbersAndNames)
{
    struct Case {
        const char* text;
        std::optional<int> expected;
    };
    const Case cases[] = {
        {"7", 7},        {"COM7", 7},        {"com12", 12},      {"COM255", 255},   {"1", 1},
        {"0", std::nullopt}, {"256", std::nullopt}, {"COM", std::nullopt}, {"COM-1", std::nullopt},
        {"7a", std::nullopt}, {"", std::nullopt},    {"COM1000", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParsePortName(c.text), c.expected) << c.text;
    }
    EXPECT_EQ(PortName(12), "COM12");
}

TEST(PortNamespaceTest, EnvironmentDirectoryNamesPorts)
{
    testing::PortsDirectory ports;
    ASSERT_EQ(symlink("/dev/null", ports.File("COM12").c_str()), 0);
    ASSERT_EQ(symlink("/nonexistent/device", ports.File("COM3").c_str()), 0);  // dangling
    ASSERT_EQ(symlink("/etc/hostname", ports.File("COM4").c_str()), 0);       // not a device

    EXPECT_EQ(ResolvePort(12), ports.File("COM12"));
    EXPECT_EQ(ResolvePort(3), "");
    EXPECT_EQ(ResolvePort(4), "");
    EXPECT_EQ(ResolvePort(0), "");
    EXPECT_EQ(ResolvePort(256), "");

    const auto listed = ListPorts();
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_EQ(listed[0].number, 12);
    EXPECT_EQ(PortWatchDirectories(), std::vector<std::string>{ports.Path()});
}

} // namespace
} // namespace molvex
