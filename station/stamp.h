// Prints a text onto a picture: black on an opaque white box, its top-left
// corner at the given pixel, in the picture's default font.
#pragma once

#include <string>

#include "platform/capture/gdi.h"

namespace station {

void DrawStamp(platform::TBitmap& picture, const std::string& text, int left, int top);

}  // namespace station
