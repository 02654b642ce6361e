/*
 * Implements DIB sections as heap pixel memory plus a header, stride and size, created and freed
 * through GDI-named functions that keep a count of live sections. TBitmap holds one handle at a
 * time: SetHandle frees the previous one, and SetSize and CopyFrom build a complete new section
 * before handing it over. ScanLine maps picture rows to memory rows by the sign of the header's
 * height.
 */
#include "gdi.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {
// Raised only after a section is fully built, lowered for each non-null handle deleted.
std::atomic<int> gLiveDibs{0};
// No frame of ours comes near this; a header claiming more is refused
// rather than trusted with an allocation.
constexpr int64_t kMaxDibBytes = 512LL * 1024 * 1024;
}  // namespace

int32_t DibStride(int32_t bitCount, int32_t width) {
    if (bitCount == 15) bitCount = 16;
    if (bitCount <= 0 || width <= 0) return 0;
    // Worked in 64 bits, then rounded up to whole 32-bit words: 24 bits at width 5 is 120 bits,
    // (120 + 31) / 32 = 4 words, 16 bytes.
    const int64_t stride = (static_cast<int64_t>(bitCount) * width + 31) / 32 * 4;
    return stride > INT32_MAX ? 0 : static_cast<int32_t>(stride);
}

HBITMAP CreateDIBSection(void*, const BITMAPINFOHEADER* header, uint32_t usage, void** bits, void*, uint32_t) {
    if (bits) *bits = nullptr;
    if (!header || usage != DIB_RGB_COLORS || header->biCompression != BI_RGB) return nullptr;
    if (header->biBitCount != 16 && header->biBitCount != 24 && header->biBitCount != 32) return nullptr;
    // INT32_MIN is refused because Height() negates the stored 32-bit height, and its negation
    // does not fit.
    if (header->biWidth <= 0 || header->biHeight == 0 || header->biHeight == INT32_MIN) return nullptr;
    const int64_t rows = header->biHeight < 0 ? -static_cast<int64_t>(header->biHeight) : header->biHeight;
    const int32_t stride = DibStride(header->biBitCount, header->biWidth);
    const int64_t bytes = rows * stride;
    if (stride <= 0 || bytes <= 0 || bytes > kMaxDibBytes) return nullptr;
    auto* memory = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(bytes), 1));
    if (!memory) return nullptr;
    auto* dib = new DibSection{*header, stride, static_cast<size_t>(bytes), {memory, {}}};
    ++gLiveDibs;
    if (bits) *bits = dib->Bits.get();
    return dib;
}

bool DeleteObject(HBITMAP dib) {
    if (!dib) return false;
    delete dib;
    --gLiveDibs;
    return true;
}

int LiveDibCount() { return gLiveDibs.load(); }

TBitmap::~TBitmap() { DeleteObject(fDib); }

void TBitmap::SetHandle(HBITMAP dib) {
    if (dib == fDib) return;
    DeleteObject(fDib);
    fDib = dib;
}

int32_t TBitmap::Width() const { return fDib ? fDib->Header.biWidth : 0; }

int32_t TBitmap::Height() const {
    if (!fDib) return 0;
    return fDib->Header.biHeight < 0 ? -fDib->Header.biHeight : fDib->Header.biHeight;
}

bool TBitmap::BottomUp() const { return fDib && fDib->Header.biHeight > 0; }

uint8_t* TBitmap::ScanLine(int32_t y) {
    if (!fDib || y < 0 || y >= Height()) return nullptr;
    // Bottom-up memory stores the picture's top row last: with height 3, y 0 reads memory row 2.
    const int32_t row = BottomUp() ? Height() - 1 - y : y;
    return fDib->Bits.get() + static_cast<size_t>(row) * static_cast<size_t>(fDib->Stride);
}

const uint8_t* TBitmap::ScanLine(int32_t y) const { return const_cast<TBitmap*>(this)->ScanLine(y); }

void TBitmap::SetSize(int32_t width, int32_t height) {
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = 24;
    h.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &h, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!dib) return;
    // calloc leaves the memory zeroed, which is black; the blank image is white.
    std::fill(dib->Bits.get(), dib->Bits.get() + dib->Size, uint8_t{0xFF});
    SetHandle(dib);
}

void TBitmap::CopyFrom(const TBitmap& other) {
    if (other.Empty()) {
        SetHandle(nullptr);
        return;
    }
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &other.fDib->Header, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!dib) {
        SetHandle(nullptr);
        return;
    }
    // The new section was made from the same header, so its Size equals the source's.
    std::memcpy(bits, other.fDib->Bits.get(), dib->Size);
    SetHandle(dib);
}

}  // namespace platform
