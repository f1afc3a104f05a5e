/*
 * Checks how COM numbers 1 to 255 are parsed, resolved to devices, listed and watched, and that
 * the built-in table of device families agrees with its description and its manual page. The port
 * tests fill a PortsDirectory with symbolic links and read it back through the functions under
 * test, which find it by the MOLVEX_PORTS variable. Two tests take that variable away for their
 * duration, to see the answers without a directory.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "serial/port_map_linux.h"
#include "serial/port_namespace.h"
#include "tests/support/ports_directory.h"
#include "tests/support/scoped_variable.h"

namespace molvex {
namespace {

// The prefix is optional and its case is ignored, but the rest must be digits giving 1 to 255: 0
// and 256 are refused, and so are a sign, a trailing letter and a missing number.
TEST(PortNameTest, ParsesNumbersAndNames)
{
    struct Case {
        const char* text;
        std::optional<int> expected;
    };
    const Case cases[] = {
        {"7", 7},
        {"COM7", 7},
        {"com12", 12},
        {"COM255", 255},
        {"1", 1},
        {"0", std::nullopt},
        {"256", std::nullopt},
        {"COM", std::nullopt},
        {"COM-1", std::nullopt},
        {"7a", std::nullopt},
        {"", std::nullopt},
        {"COM1000", std::nullopt},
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
    ASSERT_EQ(symlink("/nonexistent/device", ports.File("COM3").c_str()), 0); // dangling
    ASSERT_EQ(symlink("/etc/hostname", ports.File("COM4").c_str()), 0);       // not a device

    EXPECT_EQ(ResolvePort(12), ports.File("COM12"));
    EXPECT_EQ(ResolvePort(3), "");
    EXPECT_EQ(ResolvePort(4), "");
    EXPECT_EQ(ResolvePort(0), "");
    EXPECT_EQ(ResolvePort(256), "");

    // The listing leaves out what ResolvePort cannot resolve: of the three links only COM12 leads
    // to a device.
    const auto listed = ListPorts();
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_EQ(listed[0].number, 12);
}

TEST(PortNamespaceTest, DeviceBehindFollowsEveryLink)
{
    testing::PortsDirectory ports;
    namespace fs = std::filesystem;
    fs::create_symlink("/dev/null", ports.File("adapter"));
    fs::create_symlink(ports.File("adapter"), ports.File("COM5")); // a chain of two links
    fs::create_symlink("/nonexistent/device", ports.File("COM6")); // dangling
    const struct {
        std::string path;
        std::string device;
    } cases[] = {
        {ports.File("COM5"), "/dev/null"},
        {"/dev/null", "/dev/null"},
        {ports.File("COM6"), ports.File("COM6")}, // leads nowhere: the path itself
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeviceBehind(c.path), c.device) << c.path;
    }
}

TEST(PortNamespaceTest, WatchCoversTheDirectoryAndWhatItsLinksPointTo)
{
    testing::PortsDirectory ports;
    namespace fs = std::filesystem;
    const std::string devices = ports.File("devices");
    fs::create_directories(devices + "/by-id");
    fs::create_symlink("/dev/null", devices + "/dev5");
    // A relative target counts from the link's own folder, by-id, so it means devices/dev5.
    fs::create_symlink("../dev5", devices + "/by-id/adapter");
    fs::create_symlink(devices + "/by-id/adapter", ports.File("COM5")); // a chain of two links
    fs::create_symlink(devices + "/gone/dev6", ports.File("COM6"));     // dangling, its folder missing
    fs::create_symlink("/dev/null", ports.File("NOTAPORT"));

    // COM5 contributes each step on its way and the folder holding it: adapter in by-id, dev5 in
    // devices, then /dev/null in /dev. For COM6 the nearest folder that exists is devices, already
    // listed; each path appears once, and the order is compared too.
    EXPECT_EQ(PortWatchPaths(),
              (std::vector<std::string>{"/dev", "/dev/null", ports.Path(), devices, devices + "/by-id",
                                        devices + "/by-id/adapter", devices + "/dev5"}));
}

TEST(PortNamespaceTest, WatchWaitsAboveADirectoryThatDoesNotExistYet)
{
    testing::PortsDirectory ports;
    const std::string later = ports.File("later/ports");
    setenv("MOLVEX_PORTS", later.c_str(), 1);
    // Neither later nor later/ports exists, so the nearest existing folder above is watched; once
    // both are made, the directory itself takes its place.
    EXPECT_EQ(PortWatchPaths(), std::vector<std::string>{ports.Path()});
    std::filesystem::create_directories(later);
    EXPECT_EQ(PortWatchPaths(), std::vector<std::string>{later});
}

TEST(PortNamespaceTest, WithoutTheDirectoryDevIsWatched)
{
    const testing::ScopedVariable noPorts("MOLVEX_PORTS", std::nullopt);
    EXPECT_EQ(PortWatchPaths(), std::vector<std::string>{"/dev"});
}

} // namespace
} // namespace molvex

namespace molvex {
namespace {

TEST(PortMapTest, DescriptionFollowsTheTable)
{
    const testing::ScopedVariable noPorts(kPortsEnvVar, std::nullopt);
    EXPECT_EQ(DescribePortMap(),
              "built-in map: ttyS0..63 -> COM1..64, ttyUSB0..95 -> COM65..160, ttyACM0..94 -> COM161..255");
}

TEST(PortMapTest, FamiliesCoverEveryPortOnce)
{
    // With 64, 96 and 95 ports, next runs 1, 65, 161, 256: a gap or an overlap makes a firstPort
    // differ, and the end must be one past the last port.
    int next = kFirstPortNumber;
    for (const auto& family : kPortFamilies) {
        EXPECT_EQ(family.firstPort, next) << family.prefix;
        next = family.firstPort + family.count;
    }
    EXPECT_EQ(next, kLastPortNumber + 1);
}

// The map in k410-init(1), row by row, is the code's.
TEST(PortMapTest, ManualPageShowsTheSameMap)
{
    std::ifstream page(MOLVEX_INIT_PAGE);
    ASSERT_TRUE(page) << MOLVEX_INIT_PAGE;
    // A tag line naming the devices, then a line beginning with their ports.
    const std::regex devices(R"(^\.BR /dev/(\w+?)0 " \.\.\. " /dev/\w+?(\d+)$)");
    const std::regex ports(R"(^COM(\d+) \.\.\. COM(\d+):.*$)");
    std::vector<std::string> documented;
    std::string line;
    std::string devicesSeen;
    while (std::getline(page, line)) {
        std::smatch m;
        if (std::regex_match(line, m, devices)) {
            // For ttyS0 to ttyS63 this gives "ttyS 63"; the lazy match before the digits leaves
            // both of them to the group. A following line for COM1 to COM64 completes it to "ttyS
            // 63 1 64".
            devicesSeen = m[1].str() + " " + m[2].str();
        } else if (!devicesSeen.empty() && std::regex_match(line, m, ports)) {
            documented.push_back(devicesSeen + " " + m[1].str() + " " + m[2].str());
            devicesSeen.clear();
        } else {
            // Only a line directly after the tag line counts, so a ports line elsewhere is not
            // paired.
            devicesSeen.clear();
        }
    }
    std::vector<std::string> code;
    for (const auto& family : kPortFamilies) {
        code.push_back(std::string(family.prefix) + " " + std::to_string(family.count - 1) + " " +
                       std::to_string(family.firstPort) + " " + std::to_string(family.firstPort + family.count - 1));
    }
    EXPECT_EQ(documented, code);
}

} // namespace
} // namespace molvex
