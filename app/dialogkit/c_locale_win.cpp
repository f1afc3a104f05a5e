// The C locale through the C runtime's locale objects (_create_locale once, the _l calls
// per conversion) and, for the scans, a locale of this thread alone.

#include "app/dialogkit/c_locale.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace molvex::dialogkit {
namespace {

_locale_t CLocale()
{
    static const _locale_t c = _create_locale(LC_ALL, "C");
    return c;
}

// What a ScopedCLocale puts back.
struct SavedLocale {
    int mode;
    std::string numeric;
};

} // namespace

double StrtodC(const char* text, char** end)
{
    return _strtod_l(text, end, CLocale());
}

long long StrtollC(const char* text, char** end, int base)
{
    return _strtoi64_l(text, end, base, CLocale());
}

ScopedCLocale::ScopedCLocale()
{
    auto* saved = new SavedLocale{_configthreadlocale(_ENABLE_PER_THREAD_LOCALE), {}};
    const char* numeric = std::setlocale(LC_NUMERIC, nullptr);
    saved->numeric = numeric != nullptr ? numeric : "C";
    std::setlocale(LC_NUMERIC, "C");
    saved_ = saved;
}

ScopedCLocale::~ScopedCLocale()
{
    auto* saved = static_cast<SavedLocale*>(saved_);
    std::setlocale(LC_NUMERIC, saved->numeric.c_str());
    _configthreadlocale(saved->mode);
    delete saved;
}

} // namespace molvex::dialogkit
