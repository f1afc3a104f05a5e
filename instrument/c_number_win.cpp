// The C locale through the C runtime's locale objects: _create_locale once, _strtod_l per call.

#include <clocale>
#include <cstdlib>
#include <locale.h>

#include "instrument/c_number.h"

namespace molvex {
namespace {

_locale_t CLocaleObject()
{
    static const _locale_t c = _create_locale(LC_ALL, "C");
    return c;
}

} // namespace

double StrtodC(const char* text, char** end)
{
    return _strtod_l(text, end, CLocaleObject());
}

} // namespace molvex
