#pragma once
#include <cmath>

namespace pelkora {
// Lengths of the window designs are in twips; 15 twips make one
// device-independent pixel, so the layout scales with the screen.
inline constexpr double TwipsPerPixel = 15.0;
inline int px(double twips)
{
    return static_cast<int>(std::lround(twips / TwipsPerPixel));
}
} // namespace pelkora
