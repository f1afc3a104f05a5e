// The transparent drawing pixel for pixel on small images. Letters in the pictures:
// '.' the target's blue, 'M' the transparent magenta, 'R' red, 'G' green, 'W' white.

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "app/dialogkit/transparent_bitmap.h"

namespace molvex::dialogkit {
namespace {

constexpr QRgb kBlue = 0xFF0000FF;
constexpr QRgb kMagenta = 0xFFFF00FF;

// A letter without a case of its own, '.' included, gives the target's blue.
QRgb Colour(char letter)
{
    switch (letter) {
    case 'M': return kMagenta;
    case 'R': return 0xFFFF0000;
    case 'G': return 0xFF00FF00;
    case 'W': return 0xFFFFFFFF;
    default: return kBlue;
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

// Draws onto a fresh blue canvas and returns the whole result as letters. Position and size are
// narrowed to 16 bits, so callers must stay between -32768 and 32767.
std::vector<std::string> Draw(const QImage& bitmap, int x, int y, int width, int height, int mode, bool keepAspect,
                              QSize target = {8, 6})
{
    QImage canvas(target, QImage::Format_RGB32);
    canvas.fill(kBlue);
    {
        // The inner scope ends the painter before the canvas is read.
        QPainter painter(&canvas);
        DrawTransparentBitmap(painter, bitmap, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                              static_cast<std::int16_t>(width), static_cast<std::int16_t>(height), kMagenta, mode,
                              keepAspect);
    }
    return Letters(canvas);
}

// Transparent and opaque pixels alternate in both directions, so a shifted, mirrored or wrongly
// scaled mask changes the result.
const QImage kBitmap = Picture({
    "RMG",
    "MWM",
});

TEST(DrawTransparentBitmap, EachSizingMode)
{
    struct Case {
        const char* what;
        int x;
        int y;
        int width;
        int height;
        int mode;
        bool keepAspect;
        std::vector<std::string> expected;
    };
    // At own size from (2, 1), R lands on (2, 1), G on (4, 1) and W on (3, 2), with the target
    // showing through between them. In a 6x4 box each bitmap pixel becomes a 2x2 block.
    const Case cases[] = {
        {"own size, the given size ignored", 2, 1, 7, 7, kOwnSize, true,
         {"........", "..R.G...", "...W....", "........", "........", "........"}},
        {"given size, stretched by whole pixels", 0, 0, 6, 4, kGivenSize, false,
         {"RR..GG..", "RR..GG..", "..WW....", "..WW....", "........", "........"}},
        // A 3x2 bitmap in a 6x6 box: the box is taller, so the height becomes 6 / 3 * 2.
        {"keep aspect narrows the box", 0, 0, 6, 6, kGivenSize, true,
         {"RR..GG..", "RR..GG..", "..WW....", "..WW....", "........", "........"}},
        {"shrink only, a larger box at the bitmap's size", 1, 1, 6, 4, kShrinkOnly, false,
         {"........", ".R.G....", "..W.....", "........", "........", "........"}},
        {"grow only, a smaller box at the bitmap's size", 0, 0, 1, 1, kGrowOnly, false,
         {"R.G.....", ".W......", "........", "........", "........", "........"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Draw(kBitmap, c.x, c.y, c.width, c.height, c.mode, c.keepAspect), c.expected);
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
    // This format keeps the alpha given to setPixel, so the first pixel differs from kMagenta in
    // alpha alone and must still count as transparent.
    QImage bitmap(2, 1, QImage::Format_ARGB32);
    bitmap.setPixel(0, 0, 0x00FF00FF);  // magenta with alpha 0
    bitmap.setPixel(1, 0, 0xFFFF0000);
    EXPECT_EQ(Draw(bitmap, 0, 0, 0, 0, kOwnSize, false)[0], ".R......");
}

TEST(TransparentDrawSize, Modes)
{
    struct Case {
        QSize bitmap;
        int width;
        int height;
        int mode;
        bool keepAspect;
        QSize expected;
    };
    // Shrinking and growing limit width and height separately: 80x10 for a 40x20 bitmap shrinks to
    // 40x10, losing the proportions. For 10x10 and a 30x20 bitmap the height is 6.67 cut to 6;
    // dividing 10 by 30 in integers first would give 0. Mode 7 takes the given size as it is.
    const Case cases[] = {
        {{40, 20}, 10, 10, kOwnSize, true, {40, 20}},
        {{40, 20}, 10, 30, kGivenSize, false, {10, 30}},
        {{40, 20}, 80, 80, kGivenSize, true, {80, 40}},   // box taller than the bitmap
        {{20, 40}, 80, 80, kGivenSize, true, {40, 80}},   // box wider than the bitmap
        {{30, 20}, 10, 10, kGivenSize, true, {10, 6}},    // 10 / 30 * 20 truncated
        {{40, 20}, 80, 10, kShrinkOnly, false, {40, 10}},
        {{40, 20}, 30, 10, kShrinkOnly, false, {30, 10}},
        {{40, 20}, 30, 10, kGrowOnly, false, {40, 20}},
        {{40, 20}, 50, 30, kGrowOnly, false, {50, 30}},
        {{40, 20}, 50, 30, 7, false, {50, 30}},
    };
    for (const Case& c : cases) {
        // Rows that share a mode get the same trace, so the sizes in the failure message tell them
        // apart.
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(TransparentDrawSize(c.bitmap, c.width, c.height, c.mode, c.keepAspect), c.expected);
    }
}

} // namespace
} // namespace molvex::dialogkit
