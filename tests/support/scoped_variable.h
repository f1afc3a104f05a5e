#pragma once
// An environment variable given a value (or taken away) for a scope, and put back as it
// was however the scope ends, a failed assertion included.

#include <optional>
#include <string>

namespace molvex::testing {

class ScopedVariable {
public:
    // nullopt: the variable is unset for the scope.
    ScopedVariable(std::string name, const std::optional<std::string>& value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

} // namespace molvex::testing
