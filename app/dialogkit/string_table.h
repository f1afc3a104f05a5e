#pragma once
// The program's string resources: texts looked up by a numeric id. The program installs
// its table once at start; a table is data, kept for the program's life.

#include <optional>
#include <span>
#include <string>

namespace molvex::dialogkit {

struct StringResource {
    unsigned id;
    const char* text;
};

void InstallStringTable(std::span<const StringResource> table);
// The text of `id` in the installed table; nullopt when it holds none.
std::optional<std::string> LoadStringResource(unsigned id);
// The same lookup in a given table.
std::optional<std::string> FindStringResource(std::span<const StringResource> table, unsigned id);

} // namespace molvex::dialogkit
