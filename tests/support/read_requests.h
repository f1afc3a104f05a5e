#pragma once
// The EE read requests in a unit's transcript.

#include <string>
#include <vector>

namespace molvex::testing {

// Each "!!READ ..." in `transcript`, in order, without its carriage return.
inline std::vector<std::string> ReadRequests(const std::string& transcript)
{
    std::vector<std::string> out;
    for (auto at = transcript.find("!!READ "); at != std::string::npos; at = transcript.find("!!READ ", at + 1)) {
        out.push_back(transcript.substr(at, transcript.find('\r', at) - at));
    }
    return out;
}

} // namespace molvex::testing
