#pragma once
// Words as a program's main() receives them: their count, and a pointer to each ending
// in a null one. The pointers point into the words kept here, so it is neither copied
// nor moved.

#include <string>
#include <utility>
#include <vector>

namespace molvex::testing {

class CommandLine {
public:
    explicit CommandLine(std::vector<std::string> words) : words_(std::move(words))
    {
        for (std::string& word : words_) {
            pointers_.push_back(word.data());
        }
        pointers_.push_back(nullptr);
    }
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    int Count() const { return static_cast<int>(words_.size()); }
    char** Words() { return pointers_.data(); }

private:
    std::vector<std::string> words_;
    std::vector<char*> pointers_;
};

} // namespace molvex::testing
