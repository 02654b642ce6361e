// Reopening a photo: any file content through the JPEG decoder into the
// photo window's bitmap, as a click on a logged entry does, with the
// station's own size limits. A file that does not decode leaves the picture
// that was shown; one that does gives a 24-bit picture within the limits,
// which a following save can store again.
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "platform/capture/gdi.h"
#include "platform/jpeg/jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> file(data, data + size);
    platform::TBitmap picture;  // what the photo window shows before the click
    picture.SetSize(7, 5);
    const platform::HBITMAP shown = picture.Handle();
    try {
        platform::DecodeJpeg(file, picture);
    } catch (const platform::JpegError&) {
        FUZZ_CHECK(picture.Handle() == shown && picture.Width() == 7 && picture.Height() == 5,
                   "a failed reopening changed the picture");
        return 0;
    }
    FUZZ_CHECK(!picture.Empty() && picture.Handle()->Header.biBitCount == 24, "decoded picture is not 24-bit");
    const int64_t w = picture.Width(), h = picture.Height();
    FUZZ_CHECK(w > 0 && h > 0 && w <= platform::kMaxJpegSide && h <= platform::kMaxJpegSide &&
                   w * h <= platform::kMaxJpegPixels,
               "picture of %lld x %lld", static_cast<long long>(w), static_cast<long long>(h));
    FUZZ_CHECK(picture.ScanLine(0) && picture.ScanLine(static_cast<int32_t>(h - 1)), "rows missing");
    // A save of the reopened photo (kept small: encoding is not what is fuzzed here).
    if (w * h <= 256 * 256) {
        const std::vector<uint8_t> stored = platform::EncodeJpeg(picture, 90);
        FUZZ_CHECK(!stored.empty(), "reopened photo stores as nothing");
        platform::TBitmap again;
        platform::DecodeJpeg(stored, again);
        FUZZ_CHECK(again.Width() == w && again.Height() == h, "stored photo reopens at another size");
    }
    return 0;
}
