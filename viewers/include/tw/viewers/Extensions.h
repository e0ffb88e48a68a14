// The viewer extensions' handlers, callable without loading their libraries:
// each shared library's CXEntry calls one of these.
#pragma once

#include <cstdint>

#include "tw/viewers/TWCXTYPE.h"

namespace tw::viewers {

// gifview: handles the block's selector, writes the result into it (not for Idle) and returns it.
std::int32_t GifViewMain(tCXParamBlock* block);
// bmpview: as GifViewMain, for Windows bitmaps.
std::int32_t BmpViewMain(tCXParamBlock* block);

}  // namespace tw::viewers
