// Finding the port of the adapter in a USB socket, in a sysfs tree of the test's own.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "serial/port_description_linux.h"
#include "tests/support/ports_directory.h"

namespace molvex {
namespace {

namespace fs = std::filesystem;

// A sysfs tree at `root` with a hub in socket 1-1 of bus 1, as the kernel lays it out:
// each USB device under the one it is plugged into, listed in bus/usb/devices.
class FakeUsbBus {
public:
    explicit FakeUsbBus(std::string root) : root_(std::move(root)) { AddUsbDevice("1-1"); }

    // A USB device (no tty) in socket `place`.
    void AddUsbDevice(const std::string& place)
    {
        const std::string dir = DeviceDir(place);
        fs::create_directories(root_ + "/" + dir);
        std::ofstream(root_ + "/" + dir + "/idVendor") << "0403\n";
        fs::create_directories(root_ + "/bus/usb/devices");
        fs::create_directory_symlink("../../../" + dir, root_ + "/bus/usb/devices/" + place);
    }

    // The character device `device` made the tty of interface `interface` of the adapter
    // in socket `place`.
    void AddTty(const std::string& place, int interface, const std::string& device)
    {
        if (!fs::exists(root_ + "/bus/usb/devices/" + place)) {
            AddUsbDevice(place);
        }
        const std::string name = "ttyUSB" + std::to_string(ttys_++);
        const std::string tty =
            DeviceDir(place) + "/" + place + ":1." + std::to_string(interface) + "/" + name + "/tty/" + name;
        fs::create_directories(root_ + "/" + tty);
        struct stat st {};
        ASSERT_EQ(stat(device.c_str(), &st), 0) << device;
        fs::create_directories(root_ + "/dev/char");
        fs::create_directory_symlink("../../" + tty, root_ + "/dev/char/" + std::to_string(major(st.st_rdev)) + ":" +
                                                         std::to_string(minor(st.st_rdev)));
    }

    const std::string& Root() const { return root_; }

private:
    static std::string DeviceDir(const std::string& place)
    {
        const std::size_t dot = place.rfind('.');
        return dot == std::string::npos ? "devices/pci0000:00/usb1/" + place
                                        : DeviceDir(place.substr(0, dot)) + "/" + place;
    }

    std::string root_;
    int ttys_ = 0;
};

TEST(BusPlace, FindsThePortOfTheAdapterInTheSocket)
{
    testing::PortsDirectory ports;
    FakeUsbBus bus(ports.File("sys"));
    bus.AddTty("1-1.3", 0, "/dev/null");
    bus.AddTty("1-1.4", 0, "/dev/zero");
    bus.AddTty("1-1.5", 0, "/dev/full"); // one adapter with two ports
    bus.AddTty("1-1.5", 1, "/dev/random");
    bus.AddUsbDevice("1-1.6"); // a device that is no serial adapter
    // The built-in map would number them otherwise: the map in force is the one asked.
    fs::create_symlink("/dev/zero", ports.File("COM3"));
    fs::create_symlink("/dev/null", ports.File("COM65"));
    fs::create_symlink("/dev/full", ports.File("COM67"));
    fs::create_symlink("/dev/random", ports.File("COM68"));

    struct Case {
        const char* place;
        std::optional<int> port;
        std::string error; // a piece of it
    };
    const Case cases[] = {
        {"1-1.3", 65, ""},
        {"1-1.4", 3, ""},
        {"1-1", std::nullopt, "the USB device in socket 1-1 has no COM port (ports from MOLVEX_PORTS="},
        {"1-1.2", std::nullopt, "nothing is plugged into USB socket 1-1.2"},
        {"1-1.5", std::nullopt,
         "the adapter in USB socket 1-1.5 has 2 ports (COM67, COM68); name the slot by its port"},
        {"1-1.6", std::nullopt, "the USB device in socket 1-1.6 has no COM port"},
        {"", std::nullopt, "\"\" is not a USB socket"},
        {"1", std::nullopt, "\"1\" is not a USB socket"},
        {"1-", std::nullopt, "is not a USB socket"},
        {"-1", std::nullopt, "is not a USB socket"},
        {"1-1..3", std::nullopt, "is not a USB socket"},
        {"1.1-3", std::nullopt, "is not a USB socket"},
        {"../../1-1", std::nullopt, "is not a USB socket"},
        {"usb:1-1.3", std::nullopt,
         "\"usb:1-1.3\" is not a USB socket: write it as the system names it, such as 1-1.3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        std::string error = "untouched";
        EXPECT_EQ(PortAtBusPlace(c.place, bus.Root(), &error), c.port);
        if (c.port) {
            EXPECT_EQ(error, "untouched");
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
}

} // namespace
} // namespace molvex
