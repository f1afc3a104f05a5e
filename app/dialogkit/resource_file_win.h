#pragma once
// Writing a resource of the program's own module out to a file.

#include <string>

namespace molvex::dialogkit {

// The resource `name` of `type` written whole to `path`, which is created or truncated.
// True only when every byte was written; false, with the reason in `error` when one is
// given, when the resource is missing or empty or the file cannot be written.
bool ResourceToFile(const std::string& name, const std::string& type, const std::string& path,
                    std::string* error = nullptr);

} // namespace molvex::dialogkit
