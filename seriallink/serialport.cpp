/*
 * Runs a serial link as two worker threads sharing one port handle: the reader gathers received
 * bytes into its buffer one per pass, and the writer drains the bytes that callers queue into its
 * buffer. Callers touch either buffer only under that worker's FLock, sending through SendText or
 * SendBytes and taking replies through PollReply or AwaitReply. OpenPort must come first for
 * anything to move, and ClosePort stops both workers and closes the shared handle once.
 */
#include "serialport.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "mystrtool.h"

using namespace platform;

TComPortReadWriteThread::TComPortReadWriteThread(int32_t mode) : FMode(mode) {}

TComPortReadWriteThread::~TComPortReadWriteThread() {
    Terminate();
    WaitFor();
}

// Each pass holds FLock for its whole read or write; the 1 ms sleep outside the lock gives callers
// their turn at the buffer.
void TComPortReadWriteThread::Execute() {
    while (!Terminated()) {
        FLock.Enter();
        if (FMode == ModeRead) {
            ReadPass();
        } else if (FMode == ModeWrite) {
            WritePass();
        }
        FLock.Leave();
        Sleep(1);
    }
}

// The timeouts set in OpenPort make ReadFile return at once, so a pass with nothing received
// stores nothing, and a byte that arrives while 2048 are held is dropped.
void TComPortReadWriteThread::ReadPass() {
    if (FPortHandle == INVALID_HANDLE_VALUE) return;
    uint8_t byte = 0;
    DWORD got = 0;
    ReadFile(FPortHandle, &byte, 1, &got, nullptr);
    if (got == 1 && FCount < kLinkBufferSize) FBuffer[FCount++] = byte;
}

// Writes all queued bytes and shifts the unsent rest to the front: with 10 queued and 4 written, 6
// remain at the front and FCount becomes 6.
void TComPortReadWriteThread::WritePass() {
    if (FPortHandle == INVALID_HANDLE_VALUE || FCount <= 0) return;
    DWORD written = 0;
    WriteFile(FPortHandle, FBuffer, static_cast<DWORD>(FCount), &written, nullptr);
    const int32_t k = std::min<int32_t>(static_cast<int32_t>(written), FCount);
    if (k > 0) {
        std::memmove(FBuffer, FBuffer + k, static_cast<size_t>(FCount - k));
        FCount -= k;
    }
}

void OpenPort(TSerialLink& link, const std::string& portName) {
    link.Reader = std::make_unique<TComPortReadWriteThread>(TComPortReadWriteThread::ModeRead);
    link.Writer = std::make_unique<TComPortReadWriteThread>(TComPortReadWriteThread::ModeWrite);
    TComPortReadWriteThread& reader = *link.Reader;
    TComPortReadWriteThread& writer = *link.Writer;
    reader.SetPriority(tpHigher);
    writer.SetPriority(tpHigher);

    reader.FLock.Enter();
    writer.FLock.Enter();
    reader.FCount = 0;
    writer.FCount = 0;

    const std::string path = "\\\\.\\" + portName;
    // Share mode 0 opens the port for this process alone; when the open fails h is
    // INVALID_HANDLE_VALUE, and both workers then skip every pass.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    DCB dcb;
    GetCommState(h, &dcb);
    dcb.DCBlength = 28;
    dcb.BaudRate = 9600;
    dcb.Flags = dcbflag::fBinary;  // no parity check, no flow control, DTR and RTS off
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    SetCommState(h, &dcb);

    COMMTIMEOUTS timeouts;
    // A MAXDWORD interval with zero read totals makes each read return immediately with what has
    // already arrived; zero write totals set no write timeout.
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = 0;
    SetCommTimeouts(h, &timeouts);

    writer.FPortHandle = h;
    reader.FPortHandle = h;
    PurgeComm(h, PURGE_TXCLEAR | PURGE_RXCLEAR);

    // Started while both locks are held: their first passes wait until the
    // port is fully set up.
    reader.Start();
    writer.Start();
    writer.FLock.Leave();
    reader.FLock.Leave();
}

void ClosePort(TSerialLink& link) {
    // Both workers are told to stop before either is waited for, and the handle is closed only
    // after both have stopped, so no pass runs on a closed handle; both hold the same handle, so
    // the reader's copy closes it.
    if (link.Reader) link.Reader->Terminate();
    if (link.Writer) link.Writer->Terminate();
    WaitForAll({link.Reader.get(), link.Writer.get()});
    if (link.Reader && link.Reader->FPortHandle != INVALID_HANDLE_VALUE) CloseHandle(link.Reader->FPortHandle);
    link.Reader.reset();
    link.Writer.reset();
}

namespace {

void QueueBytes(TSerialLink& link, const uint8_t* data, int32_t count) {
    Sleep(1);
    if (!link.Writer) return;  // a link that is not open sends nothing, like a port that does not answer
    TComPortReadWriteThread& writer = *link.Writer;
    writer.FLock.Enter();
    // Takes what fits: with 2000 queued and 100 offered, 48 are appended and the other 52 are
    // dropped.
    const int32_t room = kLinkBufferSize - writer.FCount;
    const int32_t take = std::min(count, room);
    if (take > 0) {
        std::memcpy(writer.FBuffer + writer.FCount, data, static_cast<size_t>(take));
        writer.FCount += take;
    }
    writer.FLock.Leave();
}

}  // namespace

void SendText(TSerialLink& link, const std::string& byteText) {
    const std::vector<uint8_t> bytes = DecodeByteText(byteText);
    QueueBytes(link, bytes.data(), static_cast<int32_t>(std::min<size_t>(bytes.size(), kLinkBufferSize)));
}

void SendBytes(TSerialLink& link, const uint8_t* data, int32_t count) {
    QueueBytes(link, data, count > 0 ? std::min(count, kLinkBufferSize) : 0);
}

bool FindPattern(const uint8_t* data, const uint8_t* pattern, int32_t held, int32_t patternLength) {
    // Fails whenever fewer bytes are held than the pattern has, even for an empty pattern;
    // otherwise every start from 0 to held - patternLength is tried, so 5 held and 2 to match
    // tries starts 0 to 3.
    if (held - patternLength < 0) return false;
    if (patternLength <= 0) return true;
    for (int32_t s = 0; s <= held - patternLength; ++s)
        if (std::memcmp(data + s, pattern, static_cast<size_t>(patternLength)) == 0) return true;
    return false;
}

bool PollReply(TSerialLink& link, int32_t replyLength, TReplyBuffer& reply, const std::string& pattern, bool clear) {
    Sleep(1);
    const std::vector<uint8_t> bytes = DecodeByteText(pattern);
    const int32_t p = static_cast<int32_t>(std::min<size_t>(bytes.size(), kLinkBufferSize + 1));
    if (!link.Reader) return false;  // a link that is not open receives nothing
    TComPortReadWriteThread& reader = *link.Reader;
    reader.FLock.Enter();
    if (reader.FCount < replyLength) {
        reader.FLock.Leave();
        return false;
    }
    std::memcpy(reply, reader.FBuffer, kLinkBufferSize);
    // A pattern longer than the buffer can never match; FindPattern sees that
    // from held - P being negative before it reads a byte of it.
    const bool found = FindPattern(reply, bytes.data(), reader.FCount, p);
    if (found) {
        // The pattern may match anywhere, yet bytes are consumed from the front: 12 held with a
        // replyLength of 8 leave 4 at the front, and a negative length consumes nothing.
        const int32_t take = std::max<int32_t>(replyLength, 0);
        std::memmove(reader.FBuffer, reader.FBuffer + take, static_cast<size_t>(reader.FCount - take));
        reader.FCount -= take;
        if (clear) reader.FCount = 0;
    }
    reader.FLock.Leave();
    return found;
}

bool AwaitReply(TSerialLink& link, int32_t replyLength, TReplyBuffer& reply, const std::string& pattern,
                int32_t tryLimit, bool clear) {
    // Tries counts looks from 1 and is checked after the increment, so with tryLimit 3 looks 1 to
    // 3 are made and a miss leaves Tries at 4, while tryLimit 0 makes no look.
    link.Tries = 0;
    bool found = false;
    for (;;) {
        ++link.Tries;
        Sleep(3);
        if (link.Tries > tryLimit) break;
        if (PollReply(link, replyLength, reply, pattern, clear)) {
            found = true;
            break;
        }
    }
    Sleep(3);
    return found;
}
