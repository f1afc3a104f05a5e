#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "serial/port_description_unix.h"
#include "tests/support/ports_directory.h"

namespace molvex {
namespace {

namespace fs = std::filesystem;

// A sysfs tree of our own in which /dev/null's device number leads to `node`, with
// `attributes` written into the directory `usbDevice`.
class FakeSysfs {
public:
    FakeSysfs(const std::string& root, const std::string& node, const std::string& usbDevice,
              const std::map<std::string, std::string>& attributes)
        : root_(root)
    {
        fs::create_directories(root + "/" + node);
        fs::create_directories(root + "/dev/char");
        struct stat st {};
        stat("/dev/null", &st);
        const std::string number = std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
        fs::create_directory_symlink("../../" + node, root + "/dev/char/" + number);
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
        std::string text;
    };
    const Case cases[] = {
        {"USB adapter", tty,
         {{"idVendor", "0403"}, {"manufacturer", "FTDI"}, {"product", "FT232R USB UART"}, {"serial", "A1B2C3"}},
         "/dev/null\nFTDI FT232R USB UART\nSerial number A1B2C3"},
        {"USB adapter without a serial number", tty,
         {{"idVendor", "067b"}, {"manufacturer", "Prolific Technology Inc."}, {"product", "USB-Serial Controller"}},
         "/dev/null\nProlific Technology Inc. USB-Serial Controller"},
        {"device that is not USB", "devices/virtual/mem/null", {}, "/dev/null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::PortsDirectory ports;
        fs::create_symlink("/dev/null", ports.File("COM65"));
        const FakeSysfs sys(ports.File("sys"), c.node, usb, c.attributes);
        EXPECT_EQ(DescribePort(65, sys.Root()), c.text);
        EXPECT_EQ(DescribePort(66, sys.Root()), "") << "no device behind COM66";
    }
}

} // namespace
} // namespace molvex
