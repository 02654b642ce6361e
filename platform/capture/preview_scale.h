// The preview's picture: a frame in its raw format reduced to the widget's
// size by taking the nearest pixel, and turned into 32-bit 0xffRRGGBB words
// in the same pass. Only the pixels shown are read, so a 1280x720 frame
// costs what a widget-sized one does; GStreamer's general converter reads
// and converts every line in full first.
//
// Takes every raw format of 8-bit components in ordinary (not tiled)
// layout: planar, semi-planar and packed YUV, RGB and grey. One scaler
// belongs to one thread at a time.
#pragma once

#include <gst/video/video.h>

#include <cstdint>
#include <vector>

namespace platform {

class TPreviewScaler {
public:
    // Writes the sample's frame at width x height into memory, rows
    // top-down, stride bytes apart, each pixel one native-order 32-bit word
    // 0xffRRGGBB. False, with memory untouched, for a sample without a
    // readable frame of a format named above, or an empty target.
    bool Scale(GstSample* sample, int width, int height, int stride, uint8_t* memory);

private:
    void Prepare(const GstVideoInfo& in, int width, int height);

    GstVideoInfo fIn{};
    int fWidth = 0, fHeight = 0;
    bool fPrepared = false;
    // Per target column, each component's byte offset within its row.
    std::vector<int32_t> fColumns[3];
    // Fixed-point (16 fraction bits) YUV to RGB: luma scale and the
    // chroma terms of red, green and blue, after the offsets are taken off.
    int32_t fOffsetY = 0, fOffsetC = 0, fScaleY = 0, fCrR = 0, fCbG = 0, fCrG = 0, fCbB = 0;
};

}  // namespace platform
