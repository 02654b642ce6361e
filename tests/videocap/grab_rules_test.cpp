// The device list and the grab rules with fake devices and a fake grabber.
#include <gtest/gtest.h>

#include <cstring>

#include "videocap/videocap.h"

using namespace platform;

namespace {

// ------------------------------------------------------------- fake devices

struct FakeDevice {
    // An absent name makes FakeBag's Read fail, which the device list treats as a device to skip,
    // as the second device in NamesInEnumerationOrderSkippingUnnamedDevices shows.
    std::optional<std::string> name;  // no friendly name when empty
    bool storageFails = false;
};

// Answers only the "FriendlyName" property; any other property, or a device with no name, gives
// E_FAIL.
class FakeBag : public IPropertyBag {
public:
    explicit FakeBag(std::optional<std::string> n) : name(std::move(n)) {}
    HRESULT Read(const std::string& property, std::string& value) override {
        if (property != "FriendlyName" || !name) return E_FAIL;
        value = *name;
        return S_OK;
    }
    std::optional<std::string> name;
};

// Binding to storage fails when storageFails is set, otherwise it hands out a bag holding the
// device's name; binding to an object always fails, so these devices can be listed and looked up
// but never opened.
class FakeMoniker : public IMoniker {
public:
    explicit FakeMoniker(FakeDevice d) : device(std::move(d)) {}
    HRESULT BindToStorage(std::shared_ptr<IPropertyBag>& bag) override {
        if (device.storageFails) return E_FAIL;
        bag = std::make_shared<FakeBag>(device.name);
        return S_FALSE;  // a success code other than S_OK does not skip the device
    }
    HRESULT BindToObject(CaptureSourceRef&) override { return E_FAIL; }
    FakeDevice device;
};

// Hands out the monikers one per Next call in vector order, then S_FALSE once they run out.
class FakeEnum : public IEnumMoniker {
public:
    explicit FakeEnum(std::vector<MonikerRef> m) : monikers(std::move(m)) {}
    HRESULT Reset() override {
        next = 0;
        return S_OK;
    }
    HRESULT Next(MonikerRef& m) override {
        if (next >= monikers.size()) return S_FALSE;
        m = monikers[next++];
        return S_OK;
    }
    std::vector<MonikerRef> monikers;
    // With the five devices of the first test, Next without Reset finds 5 >= 5 and returns S_FALSE
    // at once, so a list that skipped Reset would come out empty.
    size_t next = 5;  // Reset must be called first
};

class FakeDevEnum : public ICreateDevEnum {
public:
    HRESULT CreateClassEnumerator(const GUID& category, std::shared_ptr<IEnumMoniker>& e, uint32_t) override {
        // Any other category, or an empty device set, returns S_FALSE and leaves e untouched;
        // NothingToListGivesEmptyResults relies on both cases.
        if (category != CLSID_VideoInputDeviceCategory || monikers.empty()) return S_FALSE;
        e = std::make_shared<FakeEnum>(monikers);
        return S_OK;
    }
    std::vector<MonikerRef> monikers;
};

class DeviceList : public testing::Test {
protected:
    // Builds one FakeMoniker per device in order and points factory at the new enumerator; the
    // returned monikers let tests compare FindDevice results by identity.
    std::vector<MonikerRef> Install(const std::vector<FakeDevice>& devices) {
        auto devEnum = std::make_shared<FakeDevEnum>();
        for (const FakeDevice& d : devices) devEnum->monikers.push_back(std::make_shared<FakeMoniker>(d));
        factory = [devEnum](std::shared_ptr<ICreateDevEnum>& out) {
            out = devEnum;
            return S_OK;
        };
        return devEnum->monikers;
    }
    // The enumerator the test installed last; none fails.
    DeviceEnumFactory factory = [](std::shared_ptr<ICreateDevEnum>&) { return E_FAIL; };
    // The lambda reads factory through this at call time, so reassigning factory later, as
    // NothingToListGivesEmptyResults does, takes effect without rebuilding deviceEnum.
    TTestDeviceEnum deviceEnum{[this](std::shared_ptr<ICreateDevEnum>& out) { return factory(out); }};
};

TEST_F(DeviceList, NamesInEnumerationOrderSkippingUnnamedDevices) {
    // Indices 0 to 4: the unnamed device (1) and the one whose storage fails (2) are dropped,
    // leaving Cam A, Cam A, Cam C; m[3] is the second Cam A.
    auto m = Install({{"Cam A"}, {std::nullopt}, {"Cam B", true}, {"Cam A"}, {"Cam C"}});
    const TDeviceLinks links = EnumVideoDevices(CLSID_VideoInputDeviceCategory);
    EXPECT_EQ(DeviceNames(links), (std::vector<std::string>{"Cam A", "Cam A", "Cam C"}));
    EXPECT_EQ(FindDevice("Cam A", links), m[3]) << "the last of equal names wins";
    EXPECT_EQ(FindDevice("Cam C", links), m[4]);
    // Matching is exact: case, surrounding spaces, prefixes and the empty name all find nothing.
    for (const char* near : {"cam a", "Cam A ", " Cam A", "Cam", ""}) EXPECT_EQ(FindDevice(near, links), nullptr) << near;
}

TEST_F(DeviceList, NamesAreKeptByteForByte) {
    // Non-ASCII bytes and repeated and trailing spaces must come back unchanged.
    Install({{"Kamera \xC3\xBC  2 "}});
    const TDeviceLinks links = EnumVideoDevices(CLSID_VideoInputDeviceCategory);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].Name, "Kamera \xC3\xBC  2 ");
}

// Three routes to an empty list: no devices, a category with no devices, and a factory that fails.
TEST_F(DeviceList, NothingToListGivesEmptyResults) {
    Install({});
    EXPECT_TRUE(EnumVideoDevices(CLSID_VideoInputDeviceCategory).empty());
    Install({{"Cam"}});
    EXPECT_TRUE(EnumVideoDevices(MEDIATYPE_Video).empty()) << "another category has no devices";
    factory = [](std::shared_ptr<ICreateDevEnum>&) { return E_FAIL; };
    const TDeviceLinks none = EnumVideoDevices(CLSID_VideoInputDeviceCategory);
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(DeviceNames(none).empty());
    EXPECT_EQ(FindDevice("Cam", none), nullptr);
}

// -------------------------------------------------------------- fake grabber

struct FakeGrabber : ISampleGrabber {
    HRESULT connected = S_OK;
    GUID major = MEDIATYPE_Video;
    GUID format = FORMAT_VideoInfo;
    uint32_t blockSize = kVideoInfoSize;
    uint32_t headerAt = kVideoInfoHeaderOffset;
    // A 4 by 2, 24-bit RGB image: each row is 12 bytes and the image is 24 bytes.
    BITMAPINFOHEADER header{40, 4, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    int32_t buffered = 32;  // bytes of the latest frame; 0 for none yet
    HRESULT copyResult = S_OK;
    // Every size passed to a copying GetCurrentBuffer call, in order.
    std::vector<int32_t> copyRequests;
    uint8_t fill = 0x5A;

    HRESULT SetMediaType(const AM_MEDIA_TYPE&) override { return S_OK; }
    HRESULT SetOneShot(bool) override { return S_OK; }
    HRESULT SetBufferSamples(bool) override { return S_OK; }
    // The type is zeroed first, so a failed call leaves no block to free; the header is written at
    // headerAt only when it fits inside the block, otherwise the block stays all zeros.
    HRESULT GetConnectedMediaType(AM_MEDIA_TYPE& t) override {
        ZeroMediaType(t);
        if (connected != S_OK) return connected;
        t.majortype = major;
        t.subtype = MEDIASUBTYPE_RGB24;
        t.formattype = format;
        t.cbFormat = blockSize;
        t.pbFormat = static_cast<uint8_t*>(CoTaskMemAlloc(blockSize));
        std::memset(t.pbFormat, 0, blockSize);
        if (headerAt + sizeof header <= blockSize) std::memcpy(t.pbFormat + headerAt, &header, sizeof header);
        return S_OK;
    }
    HRESULT GetCurrentBuffer(int32_t& size, void* buffer) override {
        // A null buffer is the size query: it reports buffered and fails while no frame has
        // arrived.
        if (!buffer) {
            size = buffered;
            return buffered > 0 ? S_OK : E_FAIL;
        }
        // The request is recorded before copyResult is checked, so failed copies are counted too.
        copyRequests.push_back(size);
        if (copyResult != S_OK) return copyResult;
        std::memset(buffer, fill, static_cast<size_t>(size));
        return S_OK;
    }
};

class GrabRules : public testing::Test {
protected:
    // The DIB count is taken per test so TearDown can check that grabs release every DIB they
    // made.
    void SetUp() override { dibsBefore = LiveDibCount(); }
    void TearDown() override {
        // The bitmap's own DIB is dropped first, otherwise the last successful grab would still be
        // counted.
        bitmap.SetHandle(nullptr);
        EXPECT_EQ(LiveDibCount(), dibsBefore) << "no DIB left behind";
    }
    std::shared_ptr<FakeGrabber> grabber = std::make_shared<FakeGrabber>();
    // GrabWithoutPreview shows GrabFrame failing when no grabber is installed this way.
    TTestGrabber grabberInPlace{grabber};
    TBitmap bitmap;
    int dibsBefore = 0;
};

TEST(GrabWithoutPreview, FailsWithoutTouchingAnything) {
    TBitmap bitmap;
    // Both a real bitmap and nullptr must give false, leaving the bitmap empty and the frame size
    // at 0.
    EXPECT_FALSE(GrabFrame(&bitmap));
    EXPECT_FALSE(GrabFrame(nullptr));
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_EQ(FrameWidth, 0);
    EXPECT_EQ(FrameHeight, 0);
}

TEST_F(GrabRules, VideoInfoOf88Bytes) {
    ASSERT_TRUE(GrabFrame(&bitmap));
    EXPECT_EQ(bitmap.Width(), 4);
    EXPECT_EQ(bitmap.Height(), 2);
    // DibStride(24, 4) is 12, times 2 rows gives 24, which is under the 32 bytes buffered.
    EXPECT_EQ(grabber->copyRequests, std::vector<int32_t>{24});  // stride 12 x 2 rows, less than the 32 buffered
    EXPECT_EQ(bitmap.ScanLine(0)[0], 0x5A);
}

// size is the format block's byte count, headerAt is where the header sits in it, and ok is
// whether the grab should succeed.
struct BlockCase {
    const char* name;
    GUID format;
    uint32_t size, headerAt;
    bool ok;
};

class GrabBlocks : public GrabRules, public testing::WithParamInterface<BlockCase> {};

// Of the six rows, only FORMAT_VideoInfo with 88 bytes and FORMAT_VideoInfo2 with 112 bytes
// succeed; on failure the bitmap keeps its handle.
TEST_P(GrabBlocks, OnlyTheTwoKnownBlocks) {
    grabber->format = GetParam().format;
    grabber->blockSize = GetParam().size;
    grabber->headerAt = GetParam().headerAt;
    const HBITMAP before = bitmap.Handle();
    EXPECT_EQ(GrabFrame(&bitmap), GetParam().ok);
    if (!GetParam().ok) {
        EXPECT_EQ(bitmap.Handle(), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, GrabBlocks,
    testing::Values(BlockCase{"VideoInfo88", FORMAT_VideoInfo, 88, 48, true},
                    BlockCase{"VideoInfo2Of112", FORMAT_VideoInfo2, 112, 72, true},
                    BlockCase{"VideoInfoWithColourTable", FORMAT_VideoInfo, 1112, 48, false},
                    BlockCase{"VideoInfo2Of88", FORMAT_VideoInfo2, 88, 48, false},
                    BlockCase{"VideoInfoOf112", FORMAT_VideoInfo, 112, 72, false},
                    BlockCase{"NoFormat", GUID_NULL, 88, 48, false}),
    [](const testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

// 320 by 240 at 24 bits is 960 bytes a row times 240, or 230400 bytes, so 500000 buffered is cut
// to 230400; 1000 is below the image size and asked for as it is.
TEST_F(GrabRules, CopyAsksForAtMostTheImage) {
    grabber->header.biWidth = 320;
    grabber->header.biHeight = 240;
    grabber->buffered = 500000;  // more than the image
    ASSERT_TRUE(GrabFrame(&bitmap));
    grabber->buffered = 1000;  // less: used unchanged
    ASSERT_TRUE(GrabFrame(&bitmap));
    EXPECT_EQ(grabber->copyRequests, (std::vector<int32_t>{230400, 1000}));
}

// The negative height marks a top-down image; the request uses 4 rows of DibStride(24, 8) = 24
// bytes, giving 96.
TEST_F(GrabRules, TopDownHeaderNeverAsksANegativeSize) {
    grabber->header.biWidth = 8;
    grabber->header.biHeight = -4;
    grabber->header.biSizeImage = 0;
    grabber->buffered = 4096;
    ASSERT_TRUE(GrabFrame(&bitmap));
    EXPECT_EQ(grabber->copyRequests, std::vector<int32_t>{96});
}

// Neither the header's claim of 1 << 30 bytes nor the 1 << 20 bytes buffered wins: the request is
// capped at the 4 by 2 DIB's 24 bytes.
TEST_F(GrabRules, HeaderClaimingMoreThanTheDibIsCut) {
    grabber->header.biSizeImage = 1u << 30;
    grabber->buffered = 1 << 20;
    ASSERT_TRUE(GrabFrame(&bitmap));
    EXPECT_EQ(grabber->copyRequests, std::vector<int32_t>{24}) << "the DIB holds 24 bytes";
}

// The failures run in turn: no frame yet, a failed copy, an unconnected pin, the wrong major type,
// and an unsupported compression; after all of them, the first handle and a single live DIB must
// remain.
TEST_F(GrabRules, FailuresLeaveTheBitmapAsItWas) {
    ASSERT_TRUE(GrabFrame(&bitmap));
    const HBITMAP first = bitmap.Handle();
    grabber->buffered = 0;  // no frame yet
    EXPECT_FALSE(GrabFrame(&bitmap));
    grabber->buffered = 32;
    grabber->copyResult = E_FAIL;
    EXPECT_FALSE(GrabFrame(&bitmap));
    grabber->copyResult = S_OK;
    grabber->connected = VFW_E_NOT_CONNECTED;
    EXPECT_FALSE(GrabFrame(&bitmap));
    grabber->connected = S_OK;
    grabber->major = MEDIASUBTYPE_RGB24;
    EXPECT_FALSE(GrabFrame(&bitmap));
    grabber->major = MEDIATYPE_Video;
    grabber->header.biCompression = 3;  // a DIB that cannot be made
    EXPECT_FALSE(GrabFrame(&bitmap));
    EXPECT_EQ(bitmap.Handle(), first);
    EXPECT_EQ(LiveDibCount(), dibsBefore + 1);
}

// Twenty grabs leaving one live DIB means each new DIB replaces and frees the previous one.
TEST_F(GrabRules, GrabsDoNotPileUpDibs) {
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(GrabFrame(&bitmap));
    EXPECT_EQ(LiveDibCount(), dibsBefore + 1);
}

// One rule for the capture module and the bitmap layer: 15 bits count as
// 16, and a row is computed exactly; one longer than a 32-bit signed length
// (where 32-bit arithmetic would wrap) is no row at all.
TEST(DibStride, Table) {
    // Rows round up to a multiple of 4 bytes. For example, 24 bits at width 5 is 15 bytes, padded
    // to 16; 15 bits at width 33 counts as 16 bits, giving 66 bytes, padded to 68; 1 bit at width
    // 33 is 5 bytes, padded to 8. At 32 bits, width 536870911 gives 2147483644, but width
    // 536870912 needs 2^31 bytes and yields 0, as do non-positive widths and bit counts.
    const struct {
        int32_t bits, width, stride;
    } table[] = {
        {24, 320, 960},        {15, 32, 64},          {16, 32, 64},          {15, 33, 68},
        {24, 4, 12},           {24, 5, 16},           {32, 3, 12},           {1, 1, 4},
        {1, 33, 8},            {24, 100000000, 300000000}, {32, 536870911, 2147483644},
        {32, 536870912, 0},    {32, INT32_MAX, 0},    {24, 0, 0},            {24, -1, 0},
        {24, INT32_MIN, 0},    {0, 320, 0},           {-24, 320, 0},
    };
    for (const auto& c : table) EXPECT_EQ(DibStride(c.bits, c.width), c.stride) << c.bits << " bits, width " << c.width;
    // This is the 230400-byte image size that CopyAsksForAtMostTheImage expects for a 320 by 240
    // frame.
    EXPECT_EQ(DibStride(24, 320) * 240 * 1, 230400);
}

// The format block goes when the count says there is one, and then both the
// count and the pointer are cleared; a pointer without a count is left alone.
TEST(FreeMediaType, TestsTheCountNotThePointer) {
    struct Case {
        uint32_t count;
        bool block;
        uint32_t countAfter;
        bool pointerKept;
    } cases[] = {
        {88, true, 0, false},   // a block and its count: freed, both cleared
        {88, false, 0, false},  // a count without a block: cleared all the same
        {0, true, 0, true},     // a pointer without a count: not the type's to free
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << (c.block ? " with" : " without") << " a block");
        AM_MEDIA_TYPE t{};
        ZeroMediaType(t);
        uint8_t* block = c.block ? static_cast<uint8_t*>(CoTaskMemAlloc(88)) : nullptr;
        t.cbFormat = c.count;
        t.pbFormat = block;
        // pUnk is given a live object so the test can see it released in every case.
        t.pUnk = std::make_shared<int>(1);
        FreeMediaType(t);
        EXPECT_EQ(t.cbFormat, c.countAfter);
        EXPECT_EQ(t.pbFormat, c.pointerKept ? block : nullptr);
        EXPECT_EQ(t.pUnk, nullptr) << "the object reference goes whatever the count";
        // Only the zero-count case leaves the block with the test, so only then does the test free
        // it; the freed cases must not be freed twice.
        if (c.pointerKept && t.pbFormat == block) CoTaskMemFree(block);  // still the test's own
    }
}

}  // namespace
