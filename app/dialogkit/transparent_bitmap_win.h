#pragma once
// Drawing a bitmap into a device context with one colour left see-through, through GDI's
// masks: every pixel of that colour shows what was drawn there before.

#include <windows.h>

#include <cstdint>

#include "app/dialogkit/draw_size.h"

namespace molvex::dialogkit {

// Draws `bitmap` at (x, y) of `target` at TransparentDrawSize (draw_size.h; the bitmap's
// size taken in the target's logical units).
void DrawTransparentBitmap(HDC target, HBITMAP bitmap, std::int16_t x, std::int16_t y, std::int16_t width,
                           std::int16_t height, COLORREF transparent, int mode, bool keepAspect);

} // namespace molvex::dialogkit
