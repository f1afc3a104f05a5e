// The C locale through a locale of this thread alone (for the scans and strtod) and the
// C runtime's locale objects (_create_locale once, _strtoi64_l per conversion).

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
    // The runtime's _strtod_l reads neither "inf" nor "nan", which its scan (MinGW-w64's
    // own, as its strtod is) counts as numbers: the two must read a field alike.
    const ScopedCLocale c;
    return std::strtod(text, end);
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
