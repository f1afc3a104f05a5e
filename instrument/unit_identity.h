#pragma once
// What a unit's answer to "*IDN?" says it is: a K410 of either brand, or something else.

#include <string_view>

namespace molvex {

// A K410 of either brand.
bool IsK410Identity(std::string_view identity);
// The second brand, whose EE is never read back.
bool IsSecondBrandIdentity(std::string_view identity);

} // namespace molvex
