#pragma once
// A scripted peer found under a port number, and a link test's opening on one: the
// virtual clock, a private $MOLVEX_PORTS directory and the link. Each test makes its own
// peer, after whatever its script refers to, so that the peer's thread ends first.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "instrument/tec_instrument.h"
#include "tests/support/ports_directory.h"
#include "tests/support/pty_pair.h"
#include "tests/support/virtual_platform.h"

namespace molvex::testing {

// Makes `peer` the device behind COM`port` in `ports`, in place of any before it.
inline ::testing::AssertionResult ListAsPort(const PortsDirectory& ports, const ScriptedPeer& peer, int port = 7)
{
    const std::string name = ports.File("COM" + std::to_string(port));
    ::unlink(name.c_str());
    if (::symlink(peer.SlavePath().c_str(), name.c_str()) != 0) {
        return ::testing::AssertionFailure() << name << " not made: " << std::strerror(errno);
    }
    return ::testing::AssertionSuccess();
}

class ScriptedLinkTest : public ::testing::Test {
protected:
    static constexpr int kPort = 7;

    // `realMicrosPerMs`: a slower virtual clock keeps a busy machine's peer within its time-outs.
    explicit ScriptedLinkTest(std::uint32_t realMicrosPerMs = 20) : clock(1000, realMicrosPerMs) {}

    // Makes the peer COM7.
    ::testing::AssertionResult Attach(const ScriptedPeer& peer) { return ListAsPort(ports, peer, kPort); }

    // Makes the peer COM7 and opens `on` to it, without identifying the unit.
    ::testing::AssertionResult Open(const ScriptedPeer& peer, CTecInstrument& on)
    {
        ::testing::AssertionResult listed = Attach(peer);
        if (!listed) {
            return listed;
        }
        if (!on.Open(kPort, 38400)) {
            return ::testing::AssertionFailure() << "COM7 not opened";
        }
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult Open(const ScriptedPeer& peer) { return Open(peer, link); }

    VirtualPlatform clock;
    ScopedPlatform scoped{clock};
    PortsDirectory ports;
    CTecInstrument link;
};

} // namespace molvex::testing
