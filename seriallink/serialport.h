// One serial link: a port at 9600 8N1 driven by a reader and a writer worker,
// and the reply matching that callers use to find their replies in what the
// reader gathered.
//
// Ownership: TSerialLink owns its two workers from OpenPort to ClosePort.
// Each worker's FLock guards its FBuffer and FCount. Lock order: wherever
// both are held (only OpenPort), the reader's lock comes first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/winserial.h"

constexpr int32_t kLinkBufferSize = 2048;
using TReplyBuffer = uint8_t[kLinkBufferSize];

class TComPortReadWriteThread : public platform::TThread {
public:
    static constexpr int32_t ModeRead = 1;
    static constexpr int32_t ModeWrite = 2;

    explicit TComPortReadWriteThread(int32_t mode);
    ~TComPortReadWriteThread() override;

    platform::HANDLE FPortHandle = platform::INVALID_HANDLE_VALUE;
    platform::TCriticalSection FLock;
    int32_t FMode;
    uint8_t FBuffer[kLinkBufferSize] = {};
    int32_t FCount = 0;

protected:
    void Execute() override;

private:
    void ReadPass();
    void WritePass();
};

struct TSerialLink {
    std::unique_ptr<TComPortReadWriteThread> Reader;
    std::unique_ptr<TComPortReadWriteThread> Writer;
    int32_t Tries = 0;
};

// Opens the port (for instance "ttyUSB0") and starts both workers. Reports
// nothing: a port that did not open leaves workers that never send or receive.
void OpenPort(TSerialLink& link, const std::string& portName);
// Stops both workers, waits for them, closes the port and releases them.
// Queued and unconsumed bytes are discarded.
//
// On a link that is not open (no workers) every operation below fails as on
// a port that does not answer: nothing is sent, every look finds nothing,
// a wait makes all its tries, and closing does nothing.
void ClosePort(TSerialLink& link);
// Queues the bytes of a byte text for sending; what does not fit is dropped.
void SendText(TSerialLink& link, const std::string& byteText);
// Queues count bytes of data for sending; a count of 0 or less queues nothing.
void SendBytes(TSerialLink& link, const uint8_t* data, int32_t count);

// One look at the receive window: when at least replyLength bytes are held,
// copies the whole reader buffer into reply and looks for the pattern among
// the held bytes; on a match consumes replyLength bytes from the front (and
// everything with clear). The reply buffer is untouched when too few bytes are held.
bool PollReply(TSerialLink& link, int32_t replyLength, TReplyBuffer& reply, const std::string& pattern, bool clear);
// Repeats PollReply with 3 ms pauses, at most tryLimit looks.
bool AwaitReply(TSerialLink& link, int32_t replyLength, TReplyBuffer& reply, const std::string& pattern,
                int32_t tryLimit, bool clear);
// True when pattern[0..p) occurs within data[0..held).
bool FindPattern(const uint8_t* data, const uint8_t* pattern, int32_t held, int32_t patternLength);
