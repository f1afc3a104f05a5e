#pragma once
// Drawing a bitmap with one colour left see-through: every pixel of that colour shows
// what was drawn there before.

#include <QRgb>
#include <QSize>
#include <cstdint>

class QImage;
class QPainter;

namespace molvex::dialogkit {

enum TransparentSizing : int {
    kOwnSize = 0,     // the bitmap's size; width, height and keep-aspect ignored
    kGivenSize = 1,   // width x height
    kShrinkOnly = 2,  // the given size, but never larger than the bitmap
    kGrowOnly = 3,    // the given size, but never smaller than the bitmap
};

// The drawn size. With keepAspect the given box is narrowed in one direction to the
// bitmap's proportions first. A mode outside 0..3 counts as kGivenSize.
QSize TransparentDrawSize(QSize bitmap, int width, int height, int mode, bool keepAspect);

// Draws `bitmap` at (x, y) stretched to TransparentDrawSize, through a mask of the
// `transparent` colour (alpha ignored): the target is ANDed with the mask and ORed with
// the bitmap where it is not transparent.
void DrawTransparentBitmap(QPainter& painter, const QImage& bitmap, std::int16_t x, std::int16_t y,
                           std::int16_t width, std::int16_t height, QRgb transparent, int mode, bool keepAspect);

} // namespace molvex::dialogkit
