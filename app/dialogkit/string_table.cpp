/*
 * Looks texts up by a linear search through a table that is viewed, not copied.
 */
#include "app/dialogkit/string_table.h"

namespace molvex::dialogkit {
namespace {

// Empty until InstallStringTable runs, so earlier lookups find nothing.
std::span<const StringResource> g_table;

} // namespace

void InstallStringTable(std::span<const StringResource> table)
{
    g_table = table;
}

std::optional<std::string> LoadStringResource(unsigned id)
{
    return FindStringResource(g_table, id);
}

std::optional<std::string> FindStringResource(std::span<const StringResource> table, unsigned id)
{
    for (const StringResource& entry : table) {
        // An entry with a null text is passed over, and among duplicate ids the first with a text
        // wins.
        if (entry.id == id && entry.text != nullptr) {
            return std::string(entry.text);
        }
    }
    return std::nullopt;
}

} // namespace molvex::dialogkit
