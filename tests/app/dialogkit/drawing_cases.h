#pragma once
// The transparent drawing's cases, the same in the Qt kit and the Windows one. Letters in
// the pictures: '.' the target's blue, 'M' the transparent magenta, 'R' red, 'G' green,
// 'W' white. The target is 8 x 6 pixels of blue.

#include <array>

#include "app/dialogkit/draw_size.h"

namespace molvex::dialogkit::cases {

inline constexpr int kTargetWidth = 8;
inline constexpr int kTargetHeight = 6;
using Picture = std::array<const char*, kTargetHeight>;

// The bitmap drawn, 3 x 2.
inline constexpr std::array<const char*, 2> kBitmapRows = {"RMG", "MWM"};

struct DrawCase {
    const char* what;
    int x;
    int y;
    int width;
    int height;
    int mode;
    bool keepAspect;
    Picture expected;
};

inline constexpr DrawCase kDrawings[] = {
    {"own size, the given size ignored",
     2,
     1,
     7,
     7,
     kOwnSize,
     true,
     {"........", "..R.G...", "...W....", "........", "........", "........"}},
    {"given size, stretched by whole pixels",
     0,
     0,
     6,
     4,
     kGivenSize,
     false,
     {"RR..GG..", "RR..GG..", "..WW....", "..WW....", "........", "........"}},
    // A 3x2 bitmap in a 6x6 box: the box is taller, so the height becomes 6 / 3 * 2.
    {"keep aspect narrows the box",
     0,
     0,
     6,
     6,
     kGivenSize,
     true,
     {"RR..GG..", "RR..GG..", "..WW....", "..WW....", "........", "........"}},
    {"shrink only, a larger box at the bitmap's size",
     1,
     1,
     6,
     4,
     kShrinkOnly,
     false,
     {"........", ".R.G....", "..W.....", "........", "........", "........"}},
    {"grow only, a smaller box at the bitmap's size",
     0,
     0,
     1,
     1,
     kGrowOnly,
     false,
     {"R.G.....", ".W......", "........", "........", "........", "........"}},
};

struct SizeCase {
    DrawSize bitmap;
    int width;
    int height;
    int mode;
    bool keepAspect;
    DrawSize expected;
};

inline constexpr SizeCase kDrawSizes[] = {
    {{40, 20}, 10, 10, kOwnSize, true, {40, 20}},     {{40, 20}, 10, 30, kGivenSize, false, {10, 30}},
    {{40, 20}, 80, 80, kGivenSize, true, {80, 40}}, // box taller than the bitmap
    {{20, 40}, 80, 80, kGivenSize, true, {40, 80}}, // box wider than the bitmap
    {{30, 20}, 10, 10, kGivenSize, true, {10, 6}},  // 10 / 30 * 20 truncated
    {{40, 20}, 80, 10, kShrinkOnly, false, {40, 10}}, {{40, 20}, 30, 10, kShrinkOnly, false, {30, 10}},
    {{40, 20}, 30, 10, kGrowOnly, false, {40, 20}},   {{40, 20}, 50, 30, kGrowOnly, false, {50, 30}},
    {{40, 20}, 50, 30, 7, false, {50, 30}},
};

} // namespace molvex::dialogkit::cases
