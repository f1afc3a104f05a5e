#include "app/dialogkit/draw_size.h"

#include <algorithm>

namespace molvex::dialogkit {

DrawSize TransparentDrawSize(DrawSize bitmap, int width, int height, int mode, bool keepAspect)
{
    if (mode == kOwnSize) {
        return bitmap;
    }
    const int givenWidth = width;
    const int givenHeight = height;
    if (keepAspect && bitmap.width > 0 && bitmap.height > 0 && givenWidth > 0) {
        const float bitmapRatio = static_cast<float>(bitmap.height) / static_cast<float>(bitmap.width);
        const float givenRatio = static_cast<float>(givenHeight) / static_cast<float>(givenWidth);
        if (givenRatio > bitmapRatio) {
            height = static_cast<int>(static_cast<float>(givenWidth) / static_cast<float>(bitmap.width) *
                                      static_cast<float>(bitmap.height));
        } else if (givenRatio < bitmapRatio) {
            width = static_cast<int>(static_cast<float>(givenHeight) / static_cast<float>(bitmap.height) *
                                     static_cast<float>(bitmap.width));
        }
    }
    if (mode == kShrinkOnly && (width > bitmap.width || height > bitmap.height)) {
        height = std::min(givenHeight, bitmap.height);
        width = std::min(givenWidth, bitmap.width);
    } else if (mode == kGrowOnly && (width < bitmap.width || height < bitmap.height)) {
        height = std::max(givenHeight, bitmap.height);
        width = std::max(givenWidth, bitmap.width);
    }
    return {width, height};
}

} // namespace molvex::dialogkit
