// JPEG encoding and decoding of bitmaps through libjpeg (libjpeg-turbo).
// Errors never end the process: the library's error exits come back here
// and leave as JpegError with the library's message.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/capture/gdi.h"

namespace platform {

class JpegError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Baseline JFIF at the given quality, three components, from the bitmap's
// 24-bit BGR rows as they stand. An empty bitmap gives no bytes.
std::vector<uint8_t> EncodeJpeg(const TBitmap& bitmap, int quality);

// Decodes a whole JPEG file into a new 24-bit bitmap image. Refuses images
// of more than kMaxJpegSide pixels a side or kMaxJpegPixels in all.
constexpr int32_t kMaxJpegSide = 16384;
constexpr int64_t kMaxJpegPixels = 64LL * 1024 * 1024;
void DecodeJpeg(const std::vector<uint8_t>& data, TBitmap& bitmap);

}  // namespace platform
