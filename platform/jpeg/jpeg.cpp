#include "jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace platform {

namespace {

// The error manager: the library's fatal errors long-jump back to the one
// function that set the jump, whose locals all have trivial destructors.
struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void ErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    longjmp(err->jump, 1);
}

void SilentOutput(j_common_ptr) {}

// Data that ends early is only a warning to libjpeg, which pads the missing
// rows and goes on; a cut file is a damaged file here and fails like one.
// Other warnings are counted and stay silent.
void EmitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;  // trace messages
    if (cinfo->err->msg_code == JWRN_JPEG_EOF) ErrorExit(cinfo);
    ++cinfo->err->num_warnings;
}

void InitErrors(ErrorManager& err) {
    jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.emit_message = EmitMessage;
    err.pub.output_message = SilentOutput;  // warnings are not the operator's business
    err.message[0] = '\0';
}

// Encodes into a buffer that libjpeg allocates; returns false with the
// message in err on failure. No C++ object with a destructor lives here.
bool EncodeRows(const TBitmap& bitmap, int quality, unsigned char** out, unsigned long* outSize,
                ErrorManager& err) {
    jpeg_compress_struct cinfo;
    InitErrors(err);
    cinfo.err = &err.pub;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, outSize);
    cinfo.image_width = static_cast<JDIMENSION>(bitmap.Width());
    cinfo.image_height = static_cast<JDIMENSION>(bitmap.Height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;  // the DIB's own byte order, no copy
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(bitmap.ScanLine(static_cast<int32_t>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// Decodes in two steps around the caller's allocation: the header first
// (dimensions), then the rows into the DIB the caller made.
struct DecodeState {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    bool created = false;
};

bool ReadHeader(DecodeState& s, const std::vector<uint8_t>& data) {
    InitErrors(s.err);
    s.cinfo.err = &s.err.pub;
    if (setjmp(s.err.jump)) return false;
    jpeg_create_decompress(&s.cinfo);
    s.created = true;
    jpeg_mem_src(&s.cinfo, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&s.cinfo, TRUE);
    return true;
}

bool ReadRows(DecodeState& s, TBitmap& bitmap) {
    if (setjmp(s.err.jump)) return false;
    s.cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&s.cinfo);
    while (s.cinfo.output_scanline < s.cinfo.output_height) {
        JSAMPROW row = bitmap.ScanLine(static_cast<int32_t>(s.cinfo.output_scanline));
        jpeg_read_scanlines(&s.cinfo, &row, 1);
    }
    jpeg_finish_decompress(&s.cinfo);
    return true;
}

}  // namespace

std::vector<uint8_t> EncodeJpeg(const TBitmap& bitmap, int quality) {
    if (bitmap.Empty() || bitmap.Width() <= 0 || bitmap.Height() <= 0) return {};
    if (bitmap.Handle()->Header.biBitCount != 24) throw JpegError("only 24-bit pictures can be stored as JPEG");
    unsigned char* out = nullptr;
    unsigned long size = 0;
    ErrorManager err;
    const bool ok = EncodeRows(bitmap, quality, &out, &size, err);
    std::vector<uint8_t> bytes;
    if (ok && out) bytes.assign(out, out + size);
    std::free(out);
    if (!ok) throw JpegError(std::string("JPEG encoding failed: ") + err.message);
    return bytes;
}

void DecodeJpeg(const std::vector<uint8_t>& data, TBitmap& bitmap) {
    if (data.empty()) throw JpegError("Not a JPEG file: the file is empty");
    auto state = std::make_unique<DecodeState>();
    if (!ReadHeader(*state, data)) {
        const std::string message = state->err.message;
        if (state->created) jpeg_destroy_decompress(&state->cinfo);
        throw JpegError(message);
    }
    const int64_t width = state->cinfo.image_width, height = state->cinfo.image_height;
    if (width <= 0 || height <= 0 || width > kMaxJpegSide || height > kMaxJpegSide ||
        width * height > kMaxJpegPixels) {
        jpeg_destroy_decompress(&state->cinfo);
        throw JpegError("JPEG image too large: " + std::to_string(width) + " x " + std::to_string(height) +
                        " pixels");
    }
    TBitmap decoded;
    decoded.SetSize(static_cast<int32_t>(width), static_cast<int32_t>(height));
    if (decoded.Empty()) {
        jpeg_destroy_decompress(&state->cinfo);
        throw JpegError("Out of memory for a JPEG image");
    }
    const bool ok = ReadRows(*state, decoded);
    const std::string message = state->err.message;
    jpeg_destroy_decompress(&state->cinfo);
    if (!ok) throw JpegError(message);
    // Only a whole picture replaces the one shown.
    HBITMAP dib = decoded.Handle();
    decoded.Release();
    bitmap.SetHandle(dib);
}

}  // namespace platform
