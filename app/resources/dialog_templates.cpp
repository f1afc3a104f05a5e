/*
 * Converts dialog units to pixels, rounding each coordinate and size on its own, with the product
 * widened to 64 bits before the division.
 */
#include "app/resources/dialog_templates.h"

namespace molvex::dialogkit {
namespace {

// a * b / c rounded to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c)
{
    const long long product = static_cast<long long>(a) * b;
    const long long half = c / 2;
    const long long rounded = product >= 0 ? (product + half) / c : (product - half) / c;
    return static_cast<int>(rounded);
}

} // namespace

int HorizontalPixels(int dialogUnits, BaseUnits base)
{
    return MulDiv(dialogUnits, base.x, 4);
}

int VerticalPixels(int dialogUnits, BaseUnits base)
{
    return MulDiv(dialogUnits, base.y, 8);
}

PixelRect MapDialogRect(int x, int y, int cx, int cy, BaseUnits base)
{
    return {HorizontalPixels(x, base), VerticalPixels(y, base), HorizontalPixels(cx, base), VerticalPixels(cy, base)};
}

BaseUnits BaseUnitsFromMetrics(int alphabetWidth, int fontHeight)
{
    // Dividing by 26 gives twice the average width of the 52 letters, and the + 1 rounds the
    // halving up: a width of 338 gives 13, then 14 / 2 = 7.
    return {(alphabetWidth / 26 + 1) / 2, fontHeight};
}

} // namespace molvex::dialogkit
