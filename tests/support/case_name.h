#pragma once
// Test names for cases given as command-line words: readable, only letters, digits and
// '_', and the same from build to build. The case's index keeps two lines that differ
// only in punctuation ("--serial" "" and "--serial=") apart.

#include <cctype>
#include <cstddef>
#include <string>
#include <vector>

namespace molvex::testing {

inline std::string CaseName(std::size_t index, const std::vector<std::string>& words)
{
    std::string name = "Case" + std::to_string(index);
    for (const std::string& word : words) {
        name += '_';
        for (const char c : word) {
            if (std::isalnum(static_cast<unsigned char>(c)) != 0 && static_cast<unsigned char>(c) < 0x80) {
                name += c;
            }
        }
    }
    return name;
}

} // namespace molvex::testing
