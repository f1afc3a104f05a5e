// k410-init's command line: words separated by zero bytes; parsing never fails hard,
// and what it accepts for a run names a port in range.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/init/init_options.h"
#include "serial/port_namespace.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> words{"k410-init"};
    std::string word;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word.push_back(static_cast<char>(data[i]));
        }
    }
    words.push_back(word);
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    const molvex::init::ParseResult parsed =
        molvex::init::ParseCommandLine(static_cast<int>(words.size()), argv.data());
    if (parsed.error.empty() && parsed.options.action == molvex::init::Action::Init &&
        (parsed.options.port < molvex::kFirstPortNumber || parsed.options.port > molvex::kLastPortNumber)) {
        std::abort();
    }
    return 0;
}
