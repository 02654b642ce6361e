// The Windows side's serial calls keep the contract of winserial.h: opening
// a name that is not a serial device yields the invalid handle, as on Linux,
// so that a probe never writes its commands into a file or another device.
#include "platform/winserial.h"

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

// The layer's names, taken before <windows.h> makes the system's macros of them.
namespace layer {
inline platform::HANDLE const kInvalid = platform::INVALID_HANDLE_VALUE;
constexpr platform::DWORD kReadWrite = platform::GENERIC_READ | platform::GENERIC_WRITE;
constexpr platform::DWORD kExisting = platform::OPEN_EXISTING;
constexpr platform::DWORD kNormal = platform::FILE_ATTRIBUTE_NORMAL;

platform::HANDLE Open(const std::string& name) {
    return platform::CreateFileA(name.c_str(), kReadWrite, 0, nullptr, kExisting, kNormal, nullptr);
}
}  // namespace layer

#include <windows.h>

namespace {

std::string TempFile(const char* name, const std::string& content) {
    char dir[MAX_PATH];
    const DWORD length = GetTempPathA(sizeof dir, dir);
    std::string path = std::string(dir, length) + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::string Content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(WindowsSerial, AFileIsNotASerialDevice) {
    const std::string path = TempFile("radarstation-not-a-port.txt", "keep these bytes\n");
    const std::string name = "\\\\.\\" + path;
    platform::HANDLE h = layer::Open(name);
    if (h != layer::kInvalid) {
        // What the serial link's writer then does with the handle.
        platform::DWORD written = 0;
        platform::WriteFile(h, "\x21\x06\x02", 3, &written, nullptr);
        platform::CloseHandle(h);
    }
    EXPECT_EQ(h, layer::kInvalid) << name << " opened as a serial port";
    EXPECT_EQ(Content(path), "keep these bytes\n");
    DeleteFileA(path.c_str());
}

TEST(WindowsSerial, TheNullDeviceIsNotASerialDevice) {
    platform::HANDLE h = layer::Open("\\\\.\\NUL");
    if (h != layer::kInvalid) platform::CloseHandle(h);
    EXPECT_EQ(h, layer::kInvalid);
}

}  // namespace
