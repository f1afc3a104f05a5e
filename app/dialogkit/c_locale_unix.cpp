// The C locale through POSIX locale objects: newlocale once, the _l calls and uselocale
// per conversion.

#include "app/dialogkit/c_locale.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace molvex::dialogkit {
namespace {

locale_t CLocale()
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

} // namespace

double StrtodC(const char* text, char** end)
{
    return strtod_l(text, end, CLocale());
}

long long StrtollC(const char* text, char** end, int base)
{
    return strtoll_l(text, end, base, CLocale());
}

ScopedCLocale::ScopedCLocale() : saved_(static_cast<void*>(uselocale(CLocale()))) {}

ScopedCLocale::~ScopedCLocale()
{
    uselocale(static_cast<locale_t>(saved_));
}

} // namespace molvex::dialogkit
