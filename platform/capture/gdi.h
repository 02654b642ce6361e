// Device-independent bitmaps: a DIB section (header and pixel memory) by
// handle, and TBitmap, the bitmap graphic that adopts one as its image.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/capture/media.h"

namespace platform {

struct DibSection;
using HBITMAP = DibSection*;

struct DibSection {
    BITMAPINFOHEADER Header;
    int32_t Stride;  // bytes per row, a multiple of 4
    size_t Size;     // bytes of pixel memory
    // Zeroed memory from calloc: large blocks come zeroed from the kernel,
    // so a grab's one copy is the first pass over them.
    struct FreeMemory {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t[], FreeMemory> Bits;
};

constexpr uint32_t DIB_RGB_COLORS = 0;

// Creates a DIB section for an uncompressed header of 16, 24 or 32 bits;
// null for anything it cannot hold (a zero or absurd size, a compressed or
// palette format). bits receives the pixel memory.
HBITMAP CreateDIBSection(void* dc, const BITMAPINFOHEADER* header, uint32_t usage, void** bits, void* section,
                         uint32_t offset);
bool DeleteObject(HBITMAP dib);
// DIB sections alive now, for checks that grabs do not pile them up.
int LiveDibCount();

// The row length in bytes of a DIB: bit count times width in bits, rounded
// up to a multiple of 4 bytes, a bit count of 15 counted as 16. 0 for a row
// that no image has: no width, no bits, or more bytes than a 32-bit signed
// length holds (computed exactly, where 32-bit arithmetic would wrap).
int32_t DibStride(int32_t bitCount, int32_t width);

// The bitmap graphic. It owns the DIB it adopted and releases the one it
// held before; an empty bitmap has the null handle.
class TBitmap {
public:
    TBitmap() = default;
    ~TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    HBITMAP Handle() const { return fDib; }
    void SetHandle(HBITMAP dib);
    bool Empty() const { return fDib == nullptr; }
    int32_t Width() const;
    // Height in rows, always positive; BottomUp() tells the row order.
    int32_t Height() const;
    bool BottomUp() const;
    // The memory row that shows image row y (0 the top row of the picture).
    uint8_t* ScanLine(int32_t y);
    const uint8_t* ScanLine(int32_t y) const;
    // Gives up the image without releasing it; the bitmap is empty after.
    HBITMAP Release() {
        HBITMAP dib = fDib;
        fDib = nullptr;
        return dib;
    }
    // A new blank 24-bit image of the given size (white), replacing the old.
    void SetSize(int32_t width, int32_t height);
    // A copy of other's image, replacing the old; empty when other is, or
    // when the memory for the copy cannot be had.
    void CopyFrom(const TBitmap& other);

private:
    HBITMAP fDib = nullptr;
};

}  // namespace platform
