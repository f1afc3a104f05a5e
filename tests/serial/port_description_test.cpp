/*
 * Builds a small sysfs tree for each case and checks the texts that DescribePort and
 * PortDeviceSummary make from it. COM65 is a link to /dev/null, whose device number picks the
 * entry under dev/char, so the lookup needs no serial hardware. FakeSysfs must be built before the
 * calls, and it shares a folder with the COM links of PortsDirectory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "serial/port_description_linux.h"
#include "tests/support/ports_directory.h"

namespace molvex {
namespace {

namespace fs = std::filesystem;

// A sysfs tree of our own in which /dev/null's device number leads to `node`, with
// `attributes` written into the directory `usbDevice`; the node's device, two levels
// up as with a tty, is served by `driver` when one is named.
class FakeSysfs {
public:
    FakeSysfs(const std::string& root, const std::string& node, const std::string& usbDevice,
              const std::map<std::string, std::string>& attributes, const std::string& driver = {})
        : root_(root)
    {
        fs::create_directories(root + "/" + node);
        fs::create_directories(root + "/dev/char");
        struct stat st {};
        stat("/dev/null", &st);
        // The entry is named major:minor, which on Linux gives 1:3 for /dev/null.
        const std::string number = std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
        // The target counts from dev/char, so two steps up reach the root.
        fs::create_directory_symlink("../../" + node, root + "/dev/char/" + number);
        if (!driver.empty()) {
            fs::create_directories(root + "/bus/drivers/" + driver);
            fs::create_directory_symlink("../..", root + "/" + node + "/device");
            // The driver link sits in the device's directory, two levels above the node, so it
            // climbs one step less than the node has slashes: the path of ttyUSB0 has 7, its
            // device lies 6 deep, and six "../" reach the root.
            const int depth = static_cast<int>(std::count(node.begin(), node.end(), '/')) - 1;
            std::string up;
            for (int i = 0; i < depth; ++i) {
                up += "../";
            }
            fs::create_directory_symlink(up + "bus/drivers/" + driver, root + "/" + node + "/../../driver");
        }
        // The directory must already exist as part of the node's path, as ofstream creates none;
        // cases that are not USB pass no attributes. Each value ends in a line feed, which the
        // expected texts do not contain.
        for (const auto& [name, value] : attributes) {
            std::ofstream(root + "/" + usbDevice + "/" + name) << value << '\n';
        }
    }
    const std::string& Root() const { return root_; }

private:
    std::string root_;
};

TEST(PortDescriptionTest, NamesTheDeviceAndWhatAUsbAdapterReports)
{
    const std::string usb = "devices/pci0000:00/usb1/1-1";
    const std::string tty = usb + "/1-1:1.0/ttyUSB0/tty/ttyUSB0";
    struct Case {
        const char* name;
        std::string node;
        std::map<std::string, std::string> attributes;
        std::string driver;
        std::string text;
        std::string summary;
    };
    const Case cases[] = {
        {"USB adapter",
         tty,
         {{"idVendor", "0403"},
          {"idProduct", "6001"},
          {"manufacturer", "FTDI"},
          {"product", "FT232R USB UART"},
          {"serial", "A1B2C3"}},
         "ftdi_sio",
         "/dev/null\nFTDI FT232R USB UART\nSerial number A1B2C3\nDriver ftdi_sio, USB 0403:6001 at usb 1-1",
         "FTDI FT232R USB UART, serial number A1B2C3, driver ftdi_sio, USB 0403:6001 at usb 1-1"},
        {"USB adapter without a serial number, its driver unknown",
         tty,
         {{"idVendor", "067b"},
          {"idProduct", "2303"},
          {"manufacturer", "Prolific Technology Inc."},
          {"product", "USB-Serial Controller"}},
         "",
         "/dev/null\nProlific Technology Inc. USB-Serial Controller\nUSB 067b:2303 at usb 1-1",
         "Prolific Technology Inc. USB-Serial Controller, USB 067b:2303 at usb 1-1"},
        {"a UART",
         "devices/platform/serial8250/tty/ttyS1",
         {},
         "serial8250",
         "/dev/null\nDriver serial8250",
         "driver serial8250"},
        {"device that is not USB", "devices/virtual/mem/null", {}, "", "/dev/null", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh directory for each case, so that links and attributes of the one before cannot
        // take part.
        testing::PortsDirectory ports;
        fs::create_symlink("/dev/null", ports.File("COM65"));
        const FakeSysfs sys(ports.File("sys"), c.node, usb, c.attributes, c.driver);
        EXPECT_EQ(DescribePort(65, sys.Root()), c.text);
        const std::optional<PortDevice> device = DescribePortDevice(65, sys.Root());
        // Fatal, because the next line dereferences it.
        ASSERT_TRUE(device);
        EXPECT_EQ(PortDeviceSummary(*device), c.summary);
        EXPECT_EQ(DescribePort(66, sys.Root()), "") << "no device behind COM66";
    }
}

} // namespace
} // namespace molvex
