/*
 * Meets the serial calls off Windows with a process-wide table that maps small numeric handles to
 * open SerialDevice objects. CreateFileA resolves the port name, opens a device through the
 * exchangeable opener or else the termios one, and stores it under the next number. Each other
 * call looks its handle up under the table's lock, then works on the device outside the lock.
 * CloseHandle only drops the table's reference, so a call that already holds the device finishes
 * on it.
 */
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "portpaths.h"
#include "serialdevice.h"

namespace platform {

namespace {

// Open devices by handle. A handle is a small number; a device stays alive
// while a call on it runs, even when another thread closes the handle.
struct DeviceTable {
    std::mutex lock;
    std::map<uintptr_t, std::shared_ptr<SerialDevice>> devices;
    // Starts at 1 so that no handle is null, and is only ever incremented, so a closed handle's
    // number is not handed out again while the counter grows.
    uintptr_t nextHandle = 1;
    DeviceOpener opener;
};

// Never destroyed: a program's link is a global whose workers may still
// pass while other globals are torn down at exit.
DeviceTable& Table() {
    static DeviceTable* table = new DeviceTable;
    return *table;
}

std::shared_ptr<SerialDevice> Lookup(HANDLE h) {
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return nullptr;
    DeviceTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.devices.find(reinterpret_cast<uintptr_t>(h));
    return it == t.devices.end() ? nullptr : it->second;
}

}  // namespace

DeviceOpener ExchangeDeviceOpener(DeviceOpener opener) {
    DeviceTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    // The previous opener is handed back so a caller can restore it; an empty opener makes
    // CreateFileA fall back to OpenTermiosDevice.
    DeviceOpener previous = std::move(t.opener);
    t.opener = std::move(opener);
    return previous;
}

HANDLE CreateFileA(const char* fileName, DWORD, DWORD, void*, DWORD, DWORD, HANDLE) {
    if (!fileName) return INVALID_HANDLE_VALUE;
    const std::string path = ResolvePortPath(fileName);
    DeviceTable& t = Table();
    // The opener is copied under the lock and called outside it, so a slow open does not hold up
    // calls on other handles, and an exchange made during the open does not affect it.
    DeviceOpener opener;
    {
        std::lock_guard<std::mutex> g(t.lock);
        opener = t.opener;
    }
    std::unique_ptr<SerialDevice> device = opener ? opener(path) : OpenTermiosDevice(path);
    if (!device) return INVALID_HANDLE_VALUE;
    std::lock_guard<std::mutex> g(t.lock);
    const uintptr_t h = t.nextHandle++;
    t.devices.emplace(h, std::move(device));
    return reinterpret_cast<HANDLE>(h);
}

BOOL GetCommState(HANDLE h, DCB* dcb) {
    auto d = Lookup(h);
    return d && dcb && d->GetState(*dcb);
}

BOOL SetCommState(HANDLE h, const DCB* dcb) {
    auto d = Lookup(h);
    return d && dcb && d->SetState(*dcb);
}

BOOL SetCommTimeouts(HANDLE h, const COMMTIMEOUTS* timeouts) {
    auto d = Lookup(h);
    return d && timeouts && d->SetTimeouts(*timeouts);
}

BOOL PurgeComm(HANDLE h, DWORD flags) {
    auto d = Lookup(h);
    return d && d->Purge(flags);
}

BOOL ReadFile(HANDLE h, void* buffer, DWORD toRead, DWORD* read, void*) {
    DWORD got = 0;
    auto d = Lookup(h);
    const bool ok = d && buffer && d->Read(buffer, toRead, got);
    if (read) *read = got;
    return ok;
}

BOOL WriteFile(HANDLE h, const void* buffer, DWORD toWrite, DWORD* written, void*) {
    DWORD put = 0;
    auto d = Lookup(h);
    const bool ok = d && buffer && d->Write(buffer, toWrite, put);
    if (written) *written = put;
    return ok;
}

BOOL ClearCommError(HANDLE h, DWORD* errors, COMSTAT* stat) {
    auto d = Lookup(h);
    // Lost is asked first, so a gone device fails even when no stat is wanted; line errors are not
    // tracked, so errors is always reported as 0.
    if (!d || d->Lost()) return false;
    if (errors) *errors = 0;
    if (!stat) return true;
    *stat = COMSTAT{};
    return d->Queued(stat->cbInQue, stat->cbOutQue);
}

BOOL CloseHandle(HANDLE h) {
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return false;
    DeviceTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    // erase counts 1 only for an open handle, so a second close of the same handle fails.
    return t.devices.erase(reinterpret_cast<uintptr_t>(h)) == 1;
}

}  // namespace platform
