// The serial device calls and records that the serial link is written
// against, with the meaning it relies on. On Windows they are the kernel's
// own calls (windows/winserial.cpp); on Linux they are met over termios
// (winserial.cpp, termios_device.cpp).
//  - CreateFileA("\\.\NAME") opens a serial device exclusively, or yields
//    INVALID_HANDLE_VALUE (missing, held by someone else, not a serial device);
//  - ReadFile returns at once with the bytes already received, possibly none,
//    once SetCommTimeouts set ReadIntervalTimeout to MAXDWORD and the rest to 0;
//  - WriteFile returns when the driver has taken the bytes;
//  - ClearCommError fails once the device behind an open handle is gone
//    (unplugged, hung up), so a caller can tell a lost port from a quiet one;
//  - every call on INVALID_HANDLE_VALUE fails without effect.
#pragma once

#include <cstdint>

namespace platform {

using HANDLE = void*;
using DWORD = uint32_t;
using BOOL = int;
using BYTE = uint8_t;
using WORD = uint16_t;

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~static_cast<uintptr_t>(0));

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD MAXDWORD = 0xFFFFFFFFu;

constexpr DWORD PURGE_TXABORT = 0x01;
constexpr DWORD PURGE_RXABORT = 0x02;
constexpr DWORD PURGE_TXCLEAR = 0x04;
constexpr DWORD PURGE_RXCLEAR = 0x08;

constexpr BYTE NOPARITY = 0, ODDPARITY = 1, EVENPARITY = 2;
constexpr BYTE ONESTOPBIT = 0, TWOSTOPBITS = 2;

// Bits of DCB::Flags, in the layout of the line-settings record.
namespace dcbflag {
constexpr DWORD fBinary = 1u << 0;
constexpr DWORD fParity = 1u << 1;
constexpr DWORD fOutxCtsFlow = 1u << 2;
constexpr DWORD fOutxDsrFlow = 1u << 3;
constexpr DWORD fDtrControlShift = 4;  // two bits
constexpr DWORD fDsrSensitivity = 1u << 6;
constexpr DWORD fTXContinueOnXoff = 1u << 7;
constexpr DWORD fOutX = 1u << 8;
constexpr DWORD fInX = 1u << 9;
constexpr DWORD fErrorChar = 1u << 10;
constexpr DWORD fNull = 1u << 11;
constexpr DWORD fRtsControlShift = 12;  // two bits
constexpr DWORD fAbortOnError = 1u << 14;
}  // namespace dcbflag

constexpr DWORD DTR_CONTROL_DISABLE = 0, DTR_CONTROL_ENABLE = 1;
constexpr DWORD RTS_CONTROL_DISABLE = 0, RTS_CONTROL_ENABLE = 1;

struct DCB {
    DWORD DCBlength = 28;
    DWORD BaudRate = 0;
    DWORD Flags = 0;
    WORD wReserved = 0;
    WORD XonLim = 0;
    WORD XoffLim = 0;
    BYTE ByteSize = 8;
    BYTE Parity = NOPARITY;
    BYTE StopBits = ONESTOPBIT;
    char XonChar = 0x11;
    char XoffChar = 0x13;
    char ErrorChar = 0;
    char EofChar = 0;
    char EvtChar = 0;
    WORD wReserved1 = 0;
};

struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout = 0;
    DWORD ReadTotalTimeoutMultiplier = 0;
    DWORD ReadTotalTimeoutConstant = 0;
    DWORD WriteTotalTimeoutMultiplier = 0;
    DWORD WriteTotalTimeoutConstant = 0;
};

// What ClearCommError reports of the driver's queues.
struct COMSTAT {
    // The reasons a transfer waits, in the order of the system's record
    // (bit 0 CTS hold to bit 6 a character queued by TransmitCommChar);
    // never set on Linux.
    DWORD Flags = 0;
    DWORD cbInQue = 0;
    DWORD cbOutQue = 0;
};

// Share mode 0 asks for exclusive access; the other arguments are taken for
// what the serial link passes (read and write, existing device, not overlapped).
HANDLE CreateFileA(const char* fileName, DWORD desiredAccess, DWORD shareMode, void* securityAttributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
BOOL GetCommState(HANDLE h, DCB* dcb);
BOOL SetCommState(HANDLE h, const DCB* dcb);
BOOL SetCommTimeouts(HANDLE h, const COMMTIMEOUTS* timeouts);
BOOL PurgeComm(HANDLE h, DWORD flags);
BOOL ReadFile(HANDLE h, void* buffer, DWORD toRead, DWORD* read, void* overlapped);
BOOL WriteFile(HANDLE h, const void* buffer, DWORD toWrite, DWORD* written, void* overlapped);
// Fails when the handle is not open or its device is gone; otherwise
// reports the line errors (on Linux always 0: they are not tracked) and,
// when stat is given, the bytes waiting in the driver's queues. On Linux,
// without stat, the answer comes from what the device already knows, with
// no system call.
BOOL ClearCommError(HANDLE h, DWORD* errors, COMSTAT* stat);
BOOL CloseHandle(HANDLE h);

}  // namespace platform
