// The media-type records that the capture module reads, in the published
// layouts: AM_MEDIA_TYPE with its format block, the 88-byte VIDEOINFOHEADER
// (bitmap header at byte 48) and the 112-byte VIDEOINFOHEADER2 (at byte 72).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform {

using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT VFW_E_NOT_CONNECTED = static_cast<HRESULT>(0x80040209u);
inline bool Failed(HRESULT hr) { return hr < 0; }

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
    bool operator==(const GUID& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
    bool operator!=(const GUID& o) const { return !(*this == o); }
};

constexpr GUID GUID_NULL{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
constexpr GUID CLSID_VideoInputDeviceCategory{0x860BB310, 0x5D01, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
constexpr GUID MEDIATYPE_Video{0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID MEDIASUBTYPE_RGB24{0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr GUID FORMAT_VideoInfo{0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
constexpr GUID FORMAT_VideoInfo2{0xF72A76A0, 0xEB0A, 0x11D0, {0xAC, 0xE4, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};

struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    int32_t bFixedSizeSamples;
    int32_t bTemporalCompression;
    uint32_t lSampleSize;
    GUID formattype;
    std::shared_ptr<void> pUnk;  // an object reference, or null
    uint32_t cbFormat;
    uint8_t* pbFormat;           // allocated with CoTaskMemAlloc
};

// Sets every field to zero, as the records are cleared before use. Any
// format block or reference it held must have been freed before.
inline void ZeroMediaType(AM_MEDIA_TYPE& t) {
    t.majortype = t.subtype = t.formattype = GUID_NULL;
    t.bFixedSizeSamples = t.bTemporalCompression = 0;
    t.lSampleSize = 0;
    t.pUnk.reset();
    t.cbFormat = 0;
    t.pbFormat = nullptr;
}

inline void* CoTaskMemAlloc(size_t n) { return std::malloc(n ? n : 1); }
inline void CoTaskMemFree(void* p) { std::free(p); }

#pragma pack(push, 2)
struct BITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPINFOHEADER) == 40);

constexpr uint32_t kVideoInfoSize = 88;
constexpr uint32_t kVideoInfoHeaderOffset = 48;
constexpr uint32_t kVideoInfo2Size = 112;
constexpr uint32_t kVideoInfo2HeaderOffset = 72;
constexpr uint32_t BI_RGB = 0;

// Reads the bitmap header that starts at byte `offset` of a format block.
inline BITMAPINFOHEADER HeaderAt(const uint8_t* block, uint32_t offset) {
    BITMAPINFOHEADER h;
    std::memcpy(&h, block + offset, sizeof h);
    return h;
}

}  // namespace platform
