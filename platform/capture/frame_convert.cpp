/*
 * Converts the frame of a GstSample into memory the caller owns, in one plane of a given format,
 * size and stride. TFrameConverter keeps one GstVideoConverter between calls and builds a new one
 * only when the input or the output description differs from the last.
 */
#include "frame_convert.h"

namespace platform {

TFrameConverter::~TFrameConverter() {
    if (fConverter) gst_video_converter_free(fConverter);
}

bool TFrameConverter::Prepare(const GstVideoInfo& in, const GstVideoInfo& out) {
    // Same input and output as last time: the converter built then is reused.
    if (fConverter && gst_video_info_is_equal(&in, &fIn) && gst_video_info_is_equal(&out, &fOut)) return true;
    if (fConverter) gst_video_converter_free(fConverter);
    fConverter = gst_video_converter_new(const_cast<GstVideoInfo*>(&in), const_cast<GstVideoInfo*>(&out), nullptr);
    // On failure fConverter is null, so the next call builds anew even though fIn and fOut are
    // stale.
    if (!fConverter) return false;
    fIn = in;
    fOut = out;
    return true;
}

bool TFrameConverter::Convert(GstSample* sample, GstVideoFormat format, int width, int height, int stride,
                              uint8_t* memory) {
    GstCaps* caps = sample ? gst_sample_get_caps(sample) : nullptr;
    GstBuffer* buffer = sample ? gst_sample_get_buffer(sample) : nullptr;
    if (!caps || !buffer || !memory || width <= 0 || height <= 0) return false;
    GstVideoInfo in;
    GstVideoInfo out;
    if (!gst_video_info_from_caps(&in, caps) || !gst_video_info_set_format(&out, format, width, height)) return false;
    // Only single-plane formats are taken, with a stride at least as wide as one row.
    if (GST_VIDEO_INFO_N_PLANES(&out) != 1 || stride < GST_VIDEO_INFO_PLANE_STRIDE(&out, 0)) return false;
    // A converter changes pixels only: the frame's timing and field order
    // carry over.
    GST_VIDEO_INFO_FPS_N(&out) = GST_VIDEO_INFO_FPS_N(&in);
    GST_VIDEO_INFO_FPS_D(&out) = GST_VIDEO_INFO_FPS_D(&in);
    GST_VIDEO_INFO_INTERLACE_MODE(&out) = GST_VIDEO_INFO_INTERLACE_MODE(&in);
    out.stride[0] = stride;
    // For example, 640 by 480 BGRx with stride 2560 gives 2560 * 480 = 1228800 bytes.
    out.size = static_cast<gsize>(stride) * static_cast<gsize>(height);
    if (!Prepare(in, out)) return false;

    GstVideoFrame source;
    if (!gst_video_frame_map(&source, &in, buffer, GST_MAP_READ)) return false;
    // The target memory stays the caller's: the buffer only lends it to the frame.
    GstBuffer* target = gst_buffer_new_wrapped_full(static_cast<GstMemoryFlags>(0), memory, out.size, 0, out.size,
                                                    nullptr, nullptr);
    GstVideoFrame dest;
    const bool mapped = gst_video_frame_map(&dest, &out, target, GST_MAP_WRITE);
    if (mapped) {
        gst_video_converter_frame(fConverter, &source, &dest);
        gst_video_frame_unmap(&dest);
    }
    gst_buffer_unref(target);
    gst_video_frame_unmap(&source);
    // False when the target could not be mapped; the source is unmapped in either case.
    return mapped;
}

}  // namespace platform
