/*
 * Turns a raw video sample into a widget-sized 0xffRRGGBB picture in one pass. Scale checks the
 * sample and target, maps the frame for reading and calls Prepare, which rebuilds the per-column
 * byte offsets and the fixed-point YUV terms only when the frame's video info or the target size
 * changes. Scale then walks the target rows, picks the nearest source row of each component and
 * reads each pixel through the cached column offsets. The cached state is used without locking, so
 * calls on one scaler must not overlap.
 */
#include "preview_scale.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// Fraction bits of the fixed-point arithmetic: 1.0 is 65536.
constexpr int kFraction = 16;

// Rounds to the nearest step, so Fixed(255.0 / 219) = lround(76309.2) = 76309.
int32_t Fixed(double value) { return static_cast<int32_t>(std::lround(value * (1 << kFraction))); }

// Drops the fraction and limits the result to one byte, so any negative sum gives 0 and anything
// from 256 on gives 255.
uint32_t Clamp(int32_t value) {
    value >>= kFraction;
    return static_cast<uint32_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// The formats read here: three (or, for grey, one) 8-bit components,
// reachable by offset, pixel stride and row stride.
bool Readable(const GstVideoFormatInfo* f) {
    // Tiled and paletted layouts cannot be reached by a plain offset and stride.
    if (!f || GST_VIDEO_FORMAT_INFO_IS_TILED(f) || GST_VIDEO_FORMAT_INFO_HAS_PALETTE(f)) return false;
    if (!(GST_VIDEO_FORMAT_INFO_IS_YUV(f) || GST_VIDEO_FORMAT_INFO_IS_RGB(f) || GST_VIDEO_FORMAT_INFO_IS_GRAY(f)))
        return false;
    const unsigned colours = GST_VIDEO_FORMAT_INFO_IS_GRAY(f) ? 1 : 3;
    // The loop below reads components 0 to colours-1, so the format must have at least that many.
    if (GST_VIDEO_FORMAT_INFO_N_COMPONENTS(f) < colours) return false;
    // A deeper or shifted component would not be one whole byte, and a non-positive pixel stride
    // cannot step across a row.
    for (unsigned c = 0; c < colours; ++c)
        if (GST_VIDEO_FORMAT_INFO_DEPTH(f, c) != 8 || GST_VIDEO_FORMAT_INFO_SHIFT(f, c) != 0 ||
            GST_VIDEO_FORMAT_INFO_PSTRIDE(f, c) <= 0)
            return false;
    return true;
}

}  // namespace

void TPreviewScaler::Prepare(const GstVideoInfo& in, int width, int height) {
    // Every table below depends only on the frame's video info and the target size, so an
    // unchanged pair reuses them.
    if (fPrepared && fWidth == width && fHeight == height && gst_video_info_is_equal(&in, &fIn)) return;
    const GstVideoFormatInfo* f = in.finfo;
    const int srcWidth = GST_VIDEO_INFO_WIDTH(&in);
    const unsigned colours = GST_VIDEO_FORMAT_INFO_IS_GRAY(f) ? 1 : 3;
    // All three tables are sized even for grey, so Scale can take data() of each; the unused ones
    // stay zero.
    for (unsigned c = 0; c < 3; ++c) {
        fColumns[c].assign(static_cast<size_t>(width), 0);
        if (c >= colours) continue;
        for (int x = 0; x < width; ++x) {
            // The source pixel under the target pixel's centre.
            const int64_t sx = (static_cast<int64_t>(2 * x + 1) * srcWidth) / (2 * static_cast<int64_t>(width));
            // GST_VIDEO_FRAME_COMP_DATA already points at the component's first byte, so the
            // offset counts only from there. Example: 1280 source columns into 320 gives sx = 3 *
            // 1280 / 640 = 6 for x = 1; an I420 chroma plane (horizontal subsampling 1, pixel
            // stride 1) then reads byte 3.
            fColumns[c][static_cast<size_t>(x)] =
                static_cast<int32_t>((sx >> GST_VIDEO_FORMAT_INFO_W_SUB(f, c)) * GST_VIDEO_FORMAT_INFO_PSTRIDE(f, c));
        }
    }
    if (GST_VIDEO_FORMAT_INFO_IS_YUV(f)) {
        // The frame's own matrix and range (BT.601 for a VGA camera, BT.709
        // for an HD stream, limited or full range).
        gdouble kr = 0.299, kb = 0.114;
        // Kr and Kb keep their BT.601 starting values if the matrix gives none.
        gst_video_color_matrix_get_Kr_Kb(in.colorimetry.matrix, &kr, &kb);
        gint offset[GST_VIDEO_MAX_COMPONENTS] = {};
        gint scale[GST_VIDEO_MAX_COMPONENTS] = {};
        // For 8-bit limited range this gives luma offset 16 and scale 219, chroma offset 128 and
        // scale 224; full range gives 0 and 255 for luma.
        gst_video_color_range_offsets(in.colorimetry.range, f, offset, scale);
        const double kg = 1.0 - kr - kb;
        // std::max keeps a zero scale from dividing by zero. With limited range c = 255 / 224,
        // about 1.138.
        const double c = 255.0 / std::max(scale[1], 1);
        fOffsetY = offset[0];
        fOffsetC = offset[1];
        fScaleY = Fixed(255.0 / std::max(scale[0], 1));
        // With BT.601 limited range, 2 * 0.701 * 1.138 = 1.596, stored as 104597.
        fCrR = Fixed(2 * (1 - kr) * c);
        fCbB = Fixed(2 * (1 - kb) * c);
        fCrG = Fixed(2 * kr * (1 - kr) / kg * c);
        fCbG = Fixed(2 * kb * (1 - kb) / kg * c);
    }
    // Stored for the equality test at the next call.
    fIn = in;
    fWidth = width;
    fHeight = height;
    fPrepared = true;
}

bool TPreviewScaler::Scale(GstSample* sample, int width, int height, int stride, uint8_t* memory) {
    GstCaps* caps = sample ? gst_sample_get_caps(sample) : nullptr;
    GstBuffer* buffer = sample ? gst_sample_get_buffer(sample) : nullptr;
    GstVideoInfo in;
    // Every check runs before anything is written, so memory stays untouched on false; 4 * width
    // is one row of 32-bit pixels. gst_video_info_from_caps rejects caps that do not describe raw
    // video.
    if (!caps || !buffer || !memory || width <= 0 || height <= 0 || stride < 4 * width ||
        !gst_video_info_from_caps(&in, caps) || !Readable(in.finfo))
        return false;
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &in, buffer, GST_MAP_READ)) return false;
    // Prepared only after the map succeeds, since the map can still fail.
    Prepare(in, width, height);
    const GstVideoFormatInfo* f = in.finfo;
    const bool yuv = GST_VIDEO_FORMAT_INFO_IS_YUV(f);
    const unsigned colours = GST_VIDEO_FORMAT_INFO_IS_GRAY(f) ? 1 : 3;
    const int srcHeight = GST_VIDEO_FRAME_HEIGHT(&frame);
    const int32_t* columns[3] = {fColumns[0].data(), fColumns[1].data(), fColumns[2].data()};
    for (int y = 0; y < height; ++y) {
        // Same centre rule as for columns, on the mapped frame's height.
        const int64_t sy = (static_cast<int64_t>(2 * y + 1) * srcHeight) / (2 * static_cast<int64_t>(height));
        const uint8_t* rows[3];
        for (unsigned c = 0; c < 3; ++c) {
            // Grey points all three rows at component 0.
            const unsigned k = c < colours ? c : 0;
            // Vertical subsampling picks the chroma row: in I420 source row 5 reads chroma row 2.
            rows[c] = static_cast<const uint8_t*>(GST_VIDEO_FRAME_COMP_DATA(&frame, k)) +
                      (sy >> GST_VIDEO_FORMAT_INFO_H_SUB(f, k)) * GST_VIDEO_FRAME_COMP_STRIDE(&frame, k);
        }
        auto* out = reinterpret_cast<uint32_t*>(memory + static_cast<int64_t>(y) * stride);
        if (yuv) {
            for (int x = 0; x < width; ++x) {
                // Example with limited range: Y = 235 gives 219 * 76309 = 16711671, which Clamp
                // turns into 255; Y = 16 gives 0, black.
                const int32_t luma = (rows[0][columns[0][x]] - fOffsetY) * fScaleY;
                const int32_t cb = rows[1][columns[1][x]] - fOffsetC;
                const int32_t cr = rows[2][columns[2][x]] - fOffsetC;
                // Alpha is always 0xFF; each channel is clamped separately before it is shifted
                // into place.
                out[x] = 0xFF000000u | Clamp(luma + fCrR * cr) << 16 | Clamp(luma - fCbG * cb - fCrG * cr) << 8 |
                         Clamp(luma + fCbB * cb);
            }
        } else if (colours == 3) {
            // RGB formats list their components red, green, blue.
            for (int x = 0; x < width; ++x)
                out[x] = 0xFF000000u | uint32_t{rows[0][columns[0][x]]} << 16 | uint32_t{rows[1][columns[1][x]]} << 8 |
                         uint32_t{rows[2][columns[2][x]]};
        } else {
            for (int x = 0; x < width; ++x) {
                const uint32_t v = rows[0][columns[0][x]];
                out[x] = 0xFF000000u | v << 16 | v << 8 | v;
            }
        }
    }
    // Unmapped only after the last read from the frame.
    gst_video_frame_unmap(&frame);
    return true;
}

}  // namespace platform
