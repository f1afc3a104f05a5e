#pragma once
// The size a transparent bitmap is drawn at, whatever draws it.

namespace molvex::dialogkit {

enum TransparentSizing : int {
    kOwnSize = 0,    // the bitmap's size; width, height and keep-aspect ignored
    kGivenSize = 1,  // width x height
    kShrinkOnly = 2, // the given size, but never larger than the bitmap
    kGrowOnly = 3,   // the given size, but never smaller than the bitmap
};

struct DrawSize {
    int width;
    int height;
};

// With keepAspect the given box is narrowed in one direction to the bitmap's proportions
// first (ratios compared as floats, each side computed from the given ones). A mode
// outside 0..3 counts as kGivenSize.
DrawSize TransparentDrawSize(DrawSize bitmap, int width, int height, int mode, bool keepAspect);

} // namespace molvex::dialogkit
