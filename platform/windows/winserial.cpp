// The serial device calls on Windows: the kernel's own, with the layer's
// records (line settings, time-outs, queue status) turned into the system's
// and back. Handles pass through unchanged: both sides' HANDLE is a pointer
// and INVALID_HANDLE_VALUE is all bits set on both. (Inside the namespace
// DWORD is the layer's 32-bit word; the system's is ::DWORD.)
#include "../winserial.h"

#include <windows.h>

namespace {

using platform::dcbflag::fAbortOnError;
using platform::dcbflag::fBinary;
using platform::dcbflag::fDsrSensitivity;
using platform::dcbflag::fDtrControlShift;
using platform::dcbflag::fErrorChar;
using platform::dcbflag::fInX;
using platform::dcbflag::fNull;
using platform::dcbflag::fOutX;
using platform::dcbflag::fOutxCtsFlow;
using platform::dcbflag::fOutxDsrFlow;
using platform::dcbflag::fParity;
using platform::dcbflag::fRtsControlShift;
using platform::dcbflag::fTXContinueOnXoff;

::DCB ToSystem(const platform::DCB& d) {
    ::DCB s{};
    // The length is the system record's own size, not d.DCBlength, which the layer's record
    // defaults to 28.
    s.DCBlength = sizeof s;
    s.BaudRate = d.BaudRate;
    // The layer packs the bit fields into the one word Flags: each single-bit field is tested by
    // its mask, and the two-bit DTR and RTS fields are shifted down and masked with 3. Example:
    // Flags 0x1011 gives fBinary 1, fDtrControl 1 and fRtsControl 1.
    const DWORD f = d.Flags;
    s.fBinary = (f & fBinary) != 0;
    s.fParity = (f & fParity) != 0;
    s.fOutxCtsFlow = (f & fOutxCtsFlow) != 0;
    s.fOutxDsrFlow = (f & fOutxDsrFlow) != 0;
    s.fDtrControl = (f >> fDtrControlShift) & 3u;
    s.fDsrSensitivity = (f & fDsrSensitivity) != 0;
    s.fTXContinueOnXoff = (f & fTXContinueOnXoff) != 0;
    s.fOutX = (f & fOutX) != 0;
    s.fInX = (f & fInX) != 0;
    s.fErrorChar = (f & fErrorChar) != 0;
    s.fNull = (f & fNull) != 0;
    s.fRtsControl = (f >> fRtsControlShift) & 3u;
    s.fAbortOnError = (f & fAbortOnError) != 0;
    s.wReserved = d.wReserved;
    s.XonLim = d.XonLim;
    s.XoffLim = d.XoffLim;
    s.ByteSize = d.ByteSize;
    s.Parity = d.Parity;
    s.StopBits = d.StopBits;
    s.XonChar = d.XonChar;
    s.XoffChar = d.XoffChar;
    s.ErrorChar = d.ErrorChar;
    s.EofChar = d.EofChar;
    s.EvtChar = d.EvtChar;
    s.wReserved1 = d.wReserved1;
    return s;
}

// The inverse of ToSystem: Flags is rebuilt from the bit fields, so a record read here and written
// back through ToSystem keeps every field, while DCBlength keeps the system's size.
platform::DCB FromSystem(const ::DCB& s) {
    platform::DCB d;
    d.DCBlength = s.DCBlength;
    d.BaudRate = s.BaudRate;
    DWORD f = 0;
    if (s.fBinary) f |= fBinary;
    if (s.fParity) f |= fParity;
    if (s.fOutxCtsFlow) f |= fOutxCtsFlow;
    if (s.fOutxDsrFlow) f |= fOutxDsrFlow;
    // fDtrControl is two bits wide, so the shift sets at most bits 4 and 5; fRtsControl likewise
    // sets at most bits 12 and 13.
    f |= static_cast<DWORD>(s.fDtrControl) << fDtrControlShift;
    if (s.fDsrSensitivity) f |= fDsrSensitivity;
    if (s.fTXContinueOnXoff) f |= fTXContinueOnXoff;
    if (s.fOutX) f |= fOutX;
    if (s.fInX) f |= fInX;
    if (s.fErrorChar) f |= fErrorChar;
    if (s.fNull) f |= fNull;
    f |= static_cast<DWORD>(s.fRtsControl) << fRtsControlShift;
    if (s.fAbortOnError) f |= fAbortOnError;
    d.Flags = f;
    d.wReserved = s.wReserved;
    d.XonLim = s.XonLim;
    d.XoffLim = s.XoffLim;
    d.ByteSize = s.ByteSize;
    d.Parity = s.Parity;
    d.StopBits = s.StopBits;
    d.XonChar = s.XonChar;
    d.XoffChar = s.XoffChar;
    d.ErrorChar = s.ErrorChar;
    d.EofChar = s.EofChar;
    d.EvtChar = s.EvtChar;
    d.wReserved1 = s.wReserved1;
    return d;
}

}  // namespace

namespace platform {

// The argument words pass straight through; securityAttributes is an untyped pointer cast back to
// the system's record. A null name fails at once, with no kernel call.
HANDLE CreateFileA(const char* fileName, DWORD desiredAccess, DWORD shareMode, void* securityAttributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) {
    if (!fileName) return INVALID_HANDLE_VALUE;
    const HANDLE h = ::CreateFileA(fileName, desiredAccess, shareMode, static_cast<SECURITY_ATTRIBUTES*>(securityAttributes),
                                   creationDisposition, flagsAndAttributes, templateFile);
    // A failed open returns the kernel's own result and leaves its last error for the caller to
    // read.
    if (h == INVALID_HANDLE_VALUE) return h;
    // Only a serial device is a port: a file or another device named as one
    // is let go before anything is written to it.
    ::DCB settings{};
    settings.DCBlength = sizeof settings;
    // Both tests must pass: a character device, and one for which GetCommState succeeds. Setting
    // ERROR_FILE_NOT_FOUND makes any other device look like a missing port to the caller.
    if (::GetFileType(h) != FILE_TYPE_CHAR || !::GetCommState(h, &settings)) {
        ::CloseHandle(h);
        ::SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

// Reads into a full-size system record and converts it; on failure *dcb is left untouched, and a
// null dcb fails with no system call.
BOOL GetCommState(HANDLE h, DCB* dcb) {
    if (!dcb) return false;
    ::DCB system{};
    system.DCBlength = sizeof system;
    if (!::GetCommState(h, &system)) return false;
    *dcb = FromSystem(system);
    return true;
}

// Goes through ToSystem, so whatever DCBlength the caller set is ignored.
BOOL SetCommState(HANDLE h, const DCB* dcb) {
    if (!dcb) return false;
    ::DCB system = ToSystem(*dcb);
    return ::SetCommState(h, &system);
}

// Copied field by field because the layer's record is a type of its own, not the system's.
BOOL SetCommTimeouts(HANDLE h, const COMMTIMEOUTS* timeouts) {
    if (!timeouts) return false;
    ::COMMTIMEOUTS system{};
    system.ReadIntervalTimeout = timeouts->ReadIntervalTimeout;
    system.ReadTotalTimeoutMultiplier = timeouts->ReadTotalTimeoutMultiplier;
    system.ReadTotalTimeoutConstant = timeouts->ReadTotalTimeoutConstant;
    system.WriteTotalTimeoutMultiplier = timeouts->WriteTotalTimeoutMultiplier;
    system.WriteTotalTimeoutConstant = timeouts->WriteTotalTimeoutConstant;
    return ::SetCommTimeouts(h, &system);
}

// The layer's PURGE_ values equal the system's, so the flags pass unchanged.
BOOL PurgeComm(HANDLE h, DWORD flags) { return ::PurgeComm(h, flags); }

// The overlapped argument is dropped and null is passed, so every read is synchronous. A null
// buffer fails with no system call; *read gets the count even on failure, 0 when nothing was
// taken.
BOOL ReadFile(HANDLE h, void* buffer, DWORD toRead, DWORD* read, void*) {
    ::DWORD got = 0;
    const BOOL ok = buffer && ::ReadFile(h, buffer, toRead, &got, nullptr);
    if (read) *read = got;
    return ok;
}

// Same shape as ReadFile: synchronous, and *written gets the count even when the call fails.
BOOL WriteFile(HANDLE h, const void* buffer, DWORD toWrite, DWORD* written, void*) {
    ::DWORD put = 0;
    const BOOL ok = buffer && ::WriteFile(h, buffer, toWrite, &put, nullptr);
    if (written) *written = put;
    return ok;
}

BOOL ClearCommError(HANDLE h, DWORD* errors, COMSTAT* stat) {
    ::DWORD systemErrors = 0;
    ::COMSTAT system{};
    // On failure nothing is written to errors or stat, so the caller's values stay as they were.
    if (!::ClearCommError(h, &systemErrors, &system)) return false;
    if (errors) *errors = systemErrors;
    if (stat) {
        *stat = COMSTAT{};
        DWORD waits = 0;
        // The system's hold bits are packed in its own order, bit 0 CTS hold up to bit 6 fTxim.
        // Example: a transfer held by CTS with an XOFF sent gives Flags 0x11.
        if (system.fCtsHold) waits |= 1u << 0;
        if (system.fDsrHold) waits |= 1u << 1;
        if (system.fRlsdHold) waits |= 1u << 2;
        if (system.fXoffHold) waits |= 1u << 3;
        if (system.fXoffSent) waits |= 1u << 4;
        if (system.fEof) waits |= 1u << 5;
        if (system.fTxim) waits |= 1u << 6;
        stat->Flags = waits;
        stat->cbInQue = system.cbInQue;
        stat->cbOutQue = system.cbOutQue;
    }
    return true;
}

BOOL CloseHandle(HANDLE h) { return ::CloseHandle(h); }

}  // namespace platform
