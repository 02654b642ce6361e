/*
 * Lists the machine's serial ports on Linux and writes them into a fresh registry tree. Hardware
 * ports come from the entries of sysfs class/tty, filtered by device link, active console and UART
 * type. Virtual ports are the live symbolic links of the virtual ports folder. Both lists are
 * naturally sorted before they are stored as string values under HARDWARE\DEVICEMAP\SERIALCOMM.
 */
#include "system_registry.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "platform/files.h"
#include "platform/portpaths.h"

namespace platform {

namespace {

// A folder's names in natural order (ttyS2 before ttyS10).
std::vector<std::string> NaturalEntries(const std::string& folder) {
    std::vector<std::string> names = FolderEntries(folder);
    std::sort(names.begin(), names.end(), NaturalLess);
    return names;
}

}  // namespace

// Digit runs compare by numeric value: the shorter run without leading zeros is smaller, and runs
// of equal length compare textually. For "ttyS2" against "ttyS10", the prefix "ttyS" matches, then
// "2" (1 digit) beats "10" (2 digits).
bool NaturalLess(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = std::isdigit(static_cast<unsigned char>(a[i]));
        const bool db = std::isdigit(static_cast<unsigned char>(b[j]));
        if (da && db) {
            size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
            std::string na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
            // Stripping leading zeros makes "007" equal "7". An all-zero run such as "000" becomes
            // empty, because the position is capped at the size.
            na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
            nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
            if (na.size() != nb.size()) return na.size() < nb.size();
            if (na != nb) return na < nb;
            i = ei;
            j = ej;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    // Once either string runs out, the shorter remainder sorts first, so "ttyS" comes before
    // "ttyS1".
    if ((a.size() - i) != (b.size() - j)) return (a.size() - i) < (b.size() - j);
    // Ties left by zero stripping, such as "a01" and "a1", fall back to plain comparison, so
    // distinct names never compare equal.
    return a < b;
}

std::vector<std::string> HardwareSerialPorts() {
    const std::string ttyClass = SysfsRoot() + "/class/tty";
    std::vector<std::string> consoles;
    {
        // The active console names are split on whitespace.
        std::istringstream active(ActiveConsoleNames());
        std::string name;
        while (active >> name) consoles.push_back(name);
    }
    std::vector<std::string> ports;
    for (const std::string& name : NaturalEntries(ttyClass)) {
        const std::string entry = ttyClass + "/" + name;
        // Virtual terminals, pseudo-terminals and the console have no device behind them.
        if (PathKind(entry + "/device") == TPathKind::None) continue;
        // The active console is left out even when a device stands behind it.
        if (std::find(consoles.begin(), consoles.end(), name) != consoles.end()) continue;
        if (name.rfind("ttyS", 0) == 0) {
            // The 8250 driver registers every legacy port slot; only a known
            // UART type means hardware is there.
            std::ifstream typeFile(entry + "/type");
            int type = 0;
            // A missing or unreadable type file skips the port, just like type 0.
            if (!(typeFile >> type) || type == 0) continue;
        }
        ports.push_back(name);
    }
    return ports;
}

std::vector<std::string> VirtualSerialPorts() {
    std::vector<std::string> ports;
    const std::string folder = VirtualPortsFolder();
    // An untrusted folder yields no virtual ports at all.
    if (!IsTrustedFolder(folder)) return ports;
    for (const std::string& name : NaturalEntries(folder)) {
        const std::string link = folder + "/" + name;
        if (PathKind(link) != TPathKind::Link) continue;
        if (!PathResolves(link)) continue;  // dangling
        ports.push_back(name);
    }
    return ports;
}

std::shared_ptr<const RegKey> BuildSystemRegistry() {
    auto root = std::make_shared<RegKey>();
    RegKey* serialcomm = root->CreatePath("HARDWARE\\DEVICEMAP\\SERIALCOMM");
    // The value name is the device path, and its data is the bare port name.
    for (const std::string& name : HardwareSerialPorts()) serialcomm->SetString("/dev/" + name, name);
    const std::string folder = VirtualPortsFolder();
    for (const std::string& name : VirtualSerialPorts()) serialcomm->SetString(folder + "/" + name, name);
    return root;
}

}  // namespace platform
