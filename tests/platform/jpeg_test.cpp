/*
 * Checks the JPEG encoder and decoder wrappers against libjpeg itself. A four-colour BGR test
 * picture is encoded, then either parsed with libjpeg to check its header and quantisation table,
 * or decoded through the wrapper to check size, colour order and orientation. The BadJpeg fixture
 * feeds empty, foreign, cut and oversized streams to the decoder. Each must raise a JpegError,
 * some with a set message, while the target picture keeps the handle it had.
 */
#include "platform/jpeg/jpeg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>

namespace {

using platform::TBitmap;

// A picture of four coloured quarters, so that orientation and colour order show.
void Quarters(TBitmap& b, int w, int h) {
    b.SetSize(w, h);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = b.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            // The split falls at w/2 and h/2: for 64 x 48, x >= 32 is the right half and y >= 24
            // the bottom half.
            const bool right = x >= w / 2, bottom = y >= h / 2;
            // BGR: top-left red, top-right green, bottom-left blue, bottom-right white
            uint8_t bgr[3] = {0, 0, 0};
            if (!right && !bottom) bgr[2] = 255;
            if (right && !bottom) bgr[1] = 255;
            if (!right && bottom) bgr[0] = 255;
            if (right && bottom) bgr[0] = bgr[1] = bgr[2] = 255;
            // Each pixel takes three bytes starting at 3 * x, so rows are written as 24-bit BGR.
            std::copy(bgr, bgr + 3, row + 3 * x);
        }
    }
}

// What the tests read back from an encoded stream. The progressive flag comes from libjpeg, while
// the baseline flag comes from a raw byte search. The luminance field holds all 64 entries of
// quantisation table 0.
struct Header {
    int width, height, components;
    bool progressive;
    bool baselineMarker;
    std::vector<unsigned> luminance;
};

Header ReadHeader(const std::vector<uint8_t>& data) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
    // With libjpeg's standard error manager a malformed stream would end the process, so this
    // helper is only given the encoder's own output.
    jpeg_read_header(&cinfo, TRUE);
    Header h{static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height), cinfo.num_components,
             cinfo.progressive_mode != 0, false, {}};
    // libjpeg stores quantval in natural order, so entries 0 to 7 are the table's top row.
    for (int i = 0; i < DCTSIZE2; ++i) h.luminance.push_back(cinfo.quant_tbl_ptrs[0]->quantval[i]);
    jpeg_destroy_decompress(&cinfo);
    // Any 0xFF 0xC0 pair in the stream, the baseline start-of-frame marker, sets the flag.
    for (size_t i = 0; i + 1 < data.size(); ++i)
        if (data[i] == 0xFF && data[i + 1] == 0xC0) h.baselineMarker = true;
    return h;
}

TEST(Jpeg, BaselineQuality90ThreeComponents) {
    TBitmap picture;
    Quarters(picture, 64, 48);
    const std::vector<uint8_t> data = platform::EncodeJpeg(picture, 90);
    // More than 100 bytes shows the encoder produced a stream before it is parsed.
    ASSERT_GT(data.size(), 100u);
    const Header h = ReadHeader(data);
    EXPECT_EQ(h.width, 64);
    EXPECT_EQ(h.height, 48);
    EXPECT_EQ(h.components, 3);
    EXPECT_FALSE(h.progressive);
    EXPECT_TRUE(h.baselineMarker);
    // The first row of the standard luminance table (16 11 10 16 24 40 51 61)
    // scaled for quality 90, a factor of 20%, rounded.
    const unsigned first[] = {3, 2, 2, 3, 5, 8, 10, 12};
    // For example 16 at 20% is 3.2, stored as 3, and 61 at 20% is 12.2, stored as 12.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(h.luminance[static_cast<size_t>(i)], first[i]) << i;
}

TEST(Jpeg, RoundTripKeepsColoursAndOrientation) {
    for (bool bottomUp : {true, false}) {
        TBitmap picture;
        Quarters(picture, 64, 48);
        // The picture is drawn again after the flip so that ScanLine lays the quarters out under
        // the new row order. Both orientations must then decode with the same colours in the same
        // places.
        if (!bottomUp) picture.Handle()->Header.biHeight = -48;  // same memory read top-down
        Quarters(picture, 64, 48);
        TBitmap back;
        platform::DecodeJpeg(platform::EncodeJpeg(picture, 90), back);
        ASSERT_EQ(back.Width(), 64);
        ASSERT_EQ(back.Height(), 48);
        // Each channel may be off by at most 11, which allows for JPEG loss. The sampled points
        // lie at least 18 pixels from either split, away from blurred edges.
        auto near = [](const uint8_t* p, int b, int g, int r) {
            return std::abs(p[0] - b) < 12 && std::abs(p[1] - g) < 12 && std::abs(p[2] - r) < 12;
        };
        EXPECT_TRUE(near(back.ScanLine(5) + 3 * 5, 0, 0, 255)) << "top-left red";
        EXPECT_TRUE(near(back.ScanLine(5) + 3 * 58, 0, 255, 0)) << "top-right green";
        EXPECT_TRUE(near(back.ScanLine(42) + 3 * 5, 255, 0, 0)) << "bottom-left blue";
        EXPECT_TRUE(near(back.ScanLine(42) + 3 * 58, 255, 255, 255)) << "bottom-right white";
    }
}

// A default TBitmap has no pixels, and encoding it yields an empty vector rather than an
// exception.
TEST(Jpeg, EmptyPictureGivesNoBytes) {
    TBitmap empty;
    EXPECT_TRUE(platform::EncodeJpeg(empty, 90).empty());
}

// Each refusal must throw JpegError before the decoder touches shown, so shown's handle stays the
// one saved in SetUp. data is a valid 32 x 32 stream that the cut and patched cases start from.
class BadJpeg : public testing::Test {
protected:
    void SetUp() override {
        Quarters(good, 32, 32);
        data = platform::EncodeJpeg(good, 90);
        Quarters(shown, 8, 8);
        before = shown.Handle();
    }
    void ExpectRefused(const std::vector<uint8_t>& bytes) {
        EXPECT_THROW(platform::DecodeJpeg(bytes, shown), platform::JpegError);
        EXPECT_EQ(shown.Handle(), before) << "the picture stays as it was";
    }
    TBitmap good, shown;
    std::vector<uint8_t> data;
    platform::HBITMAP before = nullptr;
};

TEST_F(BadJpeg, EmptyFile) { ExpectRefused({}); }

TEST_F(BadJpeg, NotAJpeg) { ExpectRefused({'G', 'I', 'F', '8', '9', 'a', 0, 0}); }

TEST_F(BadJpeg, CutInsideTheHeaders) { ExpectRefused(std::vector<uint8_t>(data.begin(), data.begin() + 100)); }

TEST_F(BadJpeg, CutInsideTheScanData) {
    // A picture whose compressed data runs to many kilobytes, so that a cut
    // falls well inside it; libjpeg alone would pad the missing rows grey.
    TBitmap noisy;
    noisy.SetSize(160, 120);
    uint32_t seed = 12345;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 3 * 160; ++x) {
            seed = seed * 1103515245 + 12345;
            noisy.ScanLine(y)[x] = static_cast<uint8_t>(seed >> 16);
        }
    const std::vector<uint8_t> whole = platform::EncodeJpeg(noisy, 90);
    size_t scan = 0;
    for (size_t i = 0; i + 3 < whole.size() && scan == 0; ++i)
        if (whole[i] == 0xFF && whole[i + 1] == 0xDA) scan = i + 2 + (whole[i + 2] << 8 | whole[i + 3]);
    ASSERT_GT(scan, 0u);
    // More than 10000 bytes of scan data leaves room for cuts well apart from one another.
    ASSERT_GT(whole.size() - scan, 10000u);
    TBitmap back;
    ASSERT_NO_THROW(platform::DecodeJpeg(whole, back)) << "the whole file decodes";
    // The cuts fall just past the scan start, halfway through it, 200 bytes before the end, and
    // two bytes before the end, which drops only the closing end-of-image marker.
    const size_t cuts[] = {scan + 16, scan + (whole.size() - scan) / 2, whole.size() - 200, whole.size() - 2};
    for (size_t cut : cuts) {
        try {
            platform::DecodeJpeg(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(cut)), shown);
            ADD_FAILURE() << "a file cut at byte " << cut << " of " << whole.size() << " must be refused";
        } catch (const platform::JpegError& e) {
            // The wrapper must turn libjpeg's end-of-data warning into a refusal carrying that
            // text, instead of padding the rows.
            EXPECT_STREQ(e.what(), "Premature end of JPEG file") << cut;
        }
        EXPECT_EQ(shown.Handle(), before) << "the picture stays as it was";
    }
}

TEST_F(BadJpeg, AbsurdlyLargeHeader) {
    std::vector<uint8_t> huge = data;
    // After the start-of-frame marker come the length (two bytes) and the precision (one byte), so
    // the height sits at i+5 and i+6 and the width at i+7 and i+8.
    for (size_t i = 0; i + 8 < huge.size(); ++i) {
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            huge[i + 5] = 0xEA, huge[i + 6] = 0x60;  // height 60000
            huge[i + 7] = 0xEA, huge[i + 8] = 0x60;  // width 60000
            break;
        }
    }
    try {
        platform::DecodeJpeg(huge, shown);
        ADD_FAILURE() << "must be refused";
    } catch (const platform::JpegError& e) {
        EXPECT_STREQ(e.what(), "JPEG image too large: 60000 x 60000 pixels");
    }
    EXPECT_EQ(shown.Handle(), before);
}

}  // namespace
