// What one open serial device offers to the calls of winserial.h. The
// termios implementation serves real devices and pseudo-terminals; tests may
// put a fake device in its place to show cases no pseudo-terminal can (a
// driver that takes only part of a write).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/scoped_override.h"
#include "platform/winserial.h"

namespace platform {

class SerialDevice {
public:
    virtual ~SerialDevice() = default;
    virtual bool GetState(DCB& dcb) = 0;
    virtual bool SetState(const DCB& dcb) = 0;
    virtual bool SetTimeouts(const COMMTIMEOUTS& timeouts) = 0;
    virtual bool Purge(DWORD flags) = 0;
    virtual bool Read(void* buffer, DWORD toRead, DWORD& read) = 0;
    virtual bool Write(const void* buffer, DWORD toWrite, DWORD& written) = 0;
    // True once the device is gone for good (hung up, unplugged); from then
    // on reads and writes fail. Answered without a system call.
    virtual bool Lost() const { return false; }
    // The bytes waiting in the driver's input and output queues.
    virtual bool Queued(DWORD& in, DWORD& out) {
        in = out = 0;
        return true;
    }
};

// Opens the device at a resolved path; nullptr when it cannot be had.
using DeviceOpener = std::function<std::unique_ptr<SerialDevice>(const std::string& path)>;

// Override (see scoped_override.h): tests put an opener of their own in the
// place of the one CreateFileA uses; an empty opener is the termios one.
DeviceOpener ExchangeDeviceOpener(DeviceOpener opener);
using TTestDeviceOpener = TScopedOverride<DeviceOpener, &ExchangeDeviceOpener>;

// The termios opener: a character device that is a terminal, not the system
// console, opened without waiting for carrier, locked exclusively, set raw.
// The claim ends when the device closes or the process exits, whoever else
// keeps the terminal open.
std::unique_ptr<SerialDevice> OpenTermiosDevice(const std::string& path);

}  // namespace platform
