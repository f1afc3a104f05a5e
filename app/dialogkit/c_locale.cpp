/*
 * Switches only the calling thread to the C locale; uselocale returns the previous one, which the
 * destructor puts back.
 */
#include "app/dialogkit/c_locale.h"

namespace molvex::dialogkit {

locale_t CLocale()
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

ScopedCLocale::ScopedCLocale() : saved_(uselocale(CLocale())) {}

ScopedCLocale::~ScopedCLocale()
{
    uselocale(saved_);
}

} // namespace molvex::dialogkit
