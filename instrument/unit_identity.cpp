#include "instrument/unit_identity.h"

namespace molvex {

bool IsK410Identity(std::string_view identity)
{
    return identity.starts_with("Molvex") || IsSecondBrandIdentity(identity);
}

bool IsSecondBrandIdentity(std::string_view identity)
{
    return identity.starts_with("Pendrix");
}

} // namespace molvex
