#include "app/dialogkit/transparent_bitmap.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>

namespace molvex::dialogkit {
namespace {

// Both constants carry full alpha, so the later comparison with a mask pixel can be made on the
// whole 32-bit value.
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kBlack = 0xFF000000;

// White where the bitmap has the transparent colour, black elsewhere.
QImage TransparencyMask(const QImage& bitmap, QRgb transparent)
{
    QImage mask(bitmap.size(), QImage::Format_RGB32);
    const QRgb key = transparent & RGB_MASK;
    for (int row = 0; row < bitmap.height(); ++row) {
        const auto* in = reinterpret_cast<const QRgb*>(bitmap.constScanLine(row));
        auto* out = reinterpret_cast<QRgb*>(mask.scanLine(row));
        for (int column = 0; column < bitmap.width(); ++column) {
            out[column] = (in[column] & RGB_MASK) == key ? kWhite : kBlack;
        }
    }
    return mask;
}

} // namespace

QSize TransparentDrawSize(QSize bitmap, int width, int height, int mode, bool keepAspect)
{
    const DrawSize size =
        TransparentDrawSize(DrawSize{bitmap.width(), bitmap.height()}, width, height, mode, keepAspect);
    return {size.width, size.height};
}

void DrawTransparentBitmap(QPainter& painter, const QImage& bitmap, std::int16_t x, std::int16_t y, std::int16_t width,
                           std::int16_t height, QRgb transparent, int mode, bool keepAspect)
{
    const QSize size = TransparentDrawSize(bitmap.size(), width, height, mode, keepAspect);
    if (bitmap.isNull() || size.isEmpty()) {
        return;
    }
    // Stretched the way a device stretch copies colour: nearest pixel, no blending.
    const QImage scaled =
        bitmap.convertToFormat(QImage::Format_RGB32).scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QImage mask = TransparencyMask(scaled, transparent);
    QImage inverted = mask;
    inverted.invertPixels();

    painter.save();
    if (painter.paintEngine() != nullptr && painter.paintEngine()->hasFeature(QPaintEngine::RasterOpModes)) {
        QImage opaque = scaled;
        {
            QPainter keep(&opaque);
            keep.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
            keep.drawImage(0, 0, inverted);
        }
        painter.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
        painter.drawImage(x, y, mask);
        painter.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
        painter.drawImage(x, y, opaque);
    } else {
        // Devices without raster operations get the same picture through alpha.
        QImage keyed = scaled.convertToFormat(QImage::Format_ARGB32);
        for (int row = 0; row < keyed.height(); ++row) {
            auto* pixels = reinterpret_cast<QRgb*>(keyed.scanLine(row));
            const auto* masked = reinterpret_cast<const QRgb*>(mask.constScanLine(row));
            for (int column = 0; column < keyed.width(); ++column) {
                if (masked[column] == kWhite) {
                    pixels[column] = 0;
                }
            }
        }
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(x, y, keyed);
    }
    painter.restore();
}

} // namespace molvex::dialogkit
