// The C locale through POSIX locale objects: newlocale once, strtod_l per call.

#include <clocale>
#include <cstdlib>
#include <locale.h>

#include "instrument/c_number.h"

namespace molvex {
namespace {

locale_t CLocaleObject()
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

} // namespace

double StrtodC(const char* text, char** end)
{
    return strtod_l(text, end, CLocaleObject());
}

} // namespace molvex
