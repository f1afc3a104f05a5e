#pragma once
// Drawing a bitmap with one colour left see-through: every pixel of that colour shows
// what was drawn there before.

#include <QRgb>
#include <QSize>
#include <cstdint>

#include "app/dialogkit/draw_size.h"

class QImage;
class QPainter;

namespace molvex::dialogkit {

// The drawn size (draw_size.h).
QSize TransparentDrawSize(QSize bitmap, int width, int height, int mode, bool keepAspect);

// Draws `bitmap` at (x, y) stretched to TransparentDrawSize, through a mask of the
// `transparent` colour (alpha ignored): the target is ANDed with the mask and ORed with
// the bitmap where it is not transparent.
void DrawTransparentBitmap(QPainter& painter, const QImage& bitmap, std::int16_t x, std::int16_t y, std::int16_t width,
                           std::int16_t height, QRgb transparent, int mode, bool keepAspect);

} // namespace molvex::dialogkit
