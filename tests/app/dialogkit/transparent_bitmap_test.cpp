// The transparent drawing pixel for pixel on small images (the letters of drawing_cases.h).

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "app/dialogkit/transparent_bitmap.h"
#include "drawing_cases.h"

namespace molvex::dialogkit {
namespace {

constexpr QRgb kBlue = 0xFF0000FF;
constexpr QRgb kMagenta = 0xFFFF00FF;

QRgb Colour(char letter)
{
    switch (letter) {
    case 'M':
        return kMagenta;
    case 'R':
        return 0xFFFF0000;
    case 'G':
        return 0xFF00FF00;
    case 'W':
        return 0xFFFFFFFF;
    default:
        return kBlue;
    }
}

// Builds an image from rows of letters. The first row sets the width, so there must be at least
// one row and none may be shorter than the first.
QImage Picture(const std::vector<std::string>& rows)
{
    QImage image(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            image.setPixel(x, y, Colour(rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]));
        }
    }
    return image;
}

// Turns an image back into letters, the reverse of Picture. A pixel that is none of the five
// colours becomes '?', so a scaling that blends neighbouring pixels shows up in the comparison.
std::vector<std::string> Letters(const QImage& image)
{
    std::vector<std::string> rows;
    for (int y = 0; y < image.height(); ++y) {
        std::string row;
        for (int x = 0; x < image.width(); ++x) {
            // Alpha is forced to opaque so that only the colour decides the match.
            const QRgb pixel = image.pixel(x, y) | 0xFF000000;
            char letter = '?';
            for (const char candidate : {'.', 'M', 'R', 'G', 'W'}) {
                if (Colour(candidate) == pixel) {
                    letter = candidate;
                }
            }
            row += letter;
        }
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> Draw(const QImage& bitmap, int x, int y, int width, int height, int mode, bool keepAspect,
                              QSize target = {cases::kTargetWidth, cases::kTargetHeight})
{
    QImage canvas(target, QImage::Format_RGB32);
    canvas.fill(kBlue);
    {
        QPainter painter(&canvas);
        DrawTransparentBitmap(painter, bitmap, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                              static_cast<std::int16_t>(width), static_cast<std::int16_t>(height), kMagenta, mode,
                              keepAspect);
    }
    return Letters(canvas);
}

const QImage kBitmap = Picture({cases::kBitmapRows.begin(), cases::kBitmapRows.end()});

TEST(DrawTransparentBitmap, EachSizingMode)
{
    for (const cases::DrawCase& c : cases::kDrawings) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Draw(kBitmap, c.x, c.y, c.width, c.height, c.mode, c.keepAspect),
                  std::vector<std::string>(c.expected.begin(), c.expected.end()));
    }
}

TEST(DrawTransparentBitmap, AnOpaqueBitmapCoversAndAFullyTransparentOneLeavesAll)
{
    const QImage opaque = Picture({"RG", "GR"});
    // Placed at (7, 5) on the 8x6 canvas, only the bitmap's top left R is inside, in the last
    // column of the last row. The zero size does not matter at own size.
    EXPECT_EQ(Draw(opaque, 7, 5, 0, 0, kOwnSize, false)[5], ".......R") << "clipped at the edge";
    const QImage clear = Picture({"MM", "MM"});
    EXPECT_EQ(Draw(clear, 0, 0, 8, 6, kGivenSize, false), Draw(clear, 0, 0, 0, 0, kOwnSize, false));
    // The comparison above only shows that both draws agree; this shows that the row is still
    // blue.
    EXPECT_EQ(Draw(clear, 0, 0, 8, 6, kGivenSize, false)[0], "........");
}

TEST(DrawTransparentBitmap, TheTransparentColourIgnoresAlpha)
{
    QImage bitmap(2, 1, QImage::Format_ARGB32);
    bitmap.setPixel(0, 0, 0x00FF00FF); // magenta with alpha 0
    bitmap.setPixel(1, 0, 0xFFFF0000);
    EXPECT_EQ(Draw(bitmap, 0, 0, 0, 0, kOwnSize, false)[0], ".R......");
}

TEST(TransparentDrawSize, Modes)
{
    for (const cases::SizeCase& c : cases::kDrawSizes) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(TransparentDrawSize(QSize(c.bitmap.width, c.bitmap.height), c.width, c.height, c.mode, c.keepAspect),
                  QSize(c.expected.width, c.expected.height));
    }
}

} // namespace
} // namespace molvex::dialogkit
