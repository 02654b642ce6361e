// Conversion of a captured frame, in whatever raw format the camera or its
// decoder delivered, to packed pixels of a given format and size (scaled
// when the size differs), with GStreamer's own filters and colour rules:
// the grab's full-quality picture. The converter is kept while the frames' type and
// the target stay the same, since making one computes its tables.
//
// One converter belongs to one thread at a time; it holds no reference to
// the samples it converts.
#pragma once

#include <gst/video/video.h>

#include <cstdint>

namespace platform {

class TFrameConverter {
public:
    TFrameConverter() = default;
    ~TFrameConverter();
    TFrameConverter(const TFrameConverter&) = delete;
    TFrameConverter& operator=(const TFrameConverter&) = delete;

    // Writes the sample's frame as format at width x height into memory,
    // rows top-down, stride bytes apart (at least a row's bytes). False,
    // with memory untouched, when the sample holds no readable raw frame
    // or the target is no packed format of that size.
    bool Convert(GstSample* sample, GstVideoFormat format, int width, int height, int stride, uint8_t* memory);

private:
    bool Prepare(const GstVideoInfo& in, const GstVideoInfo& out);

    GstVideoConverter* fConverter = nullptr;
    GstVideoInfo fIn{};
    GstVideoInfo fOut{};
};

}  // namespace platform
