#include "app/dialogkit/message_beep.h"

namespace molvex::dialogkit {
namespace {

BeepFunction g_beep = &SystemBeep;

} // namespace

void MessageBeep()
{
    g_beep();
}

BeepFunction SetBeepFunction(BeepFunction beep)
{
    const BeepFunction previous = g_beep;
    g_beep = beep != nullptr ? beep : &SystemBeep;
    return previous;
}

} // namespace molvex::dialogkit
