// The port list of the running system over any sysfs tree and any virtual
// ports folder, both built in a private scratch folder: names with "..",
// with slashes, very long ones, links to links, loops, links to files,
// folders, FIFOs and to nothing. ListSerialPorts must not crash; every name
// it lists is a plain file name, listed once, never a console named in
// console/active, and resolves by the name-to-path rule into /dev or into
// the virtual ports folder only.
//
// Input, one line each; NAME ends at a tab, what follows the tab is TEXT or
// TARGET; a NAME with slashes makes the folders on its way.
//   tty NAME               a folder <sysfs>/class/tty/NAME
//   dev NAME               its device folder (hardware is behind it)
//   type NAME<tab>TEXT     its UART type file
//   active TEXT            <sysfs>/class/tty/console/active
//   ttylink NAME<tab>TARGET  a link <sysfs>/class/tty/NAME to <sysfs>/TARGET
//   link NAME<tab>TARGET   a link in the ports folder, its target as written
//                          ("@" at the start stands for the scratch folder)
//   file NAME, fifo NAME, dir NAME   other entries of the ports folder
//   mode OCTAL             the ports folder's mode
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/portpaths.h"
#include "platform/stringlist.h"
#include "platform/system_registry.h"
#include "portnames.h"
#include "seriallink/cplist.h"

namespace {

const fuzzsupport::ScratchFolder gScratch;

std::vector<std::string> Components(const std::string& name) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(name);
    while (std::getline(in, part, '/')) parts.push_back(part);
    return parts;
}

// The path of NAME below base, with every folder on its way made; empty when
// a component would leave base (empty, "." or "..") or a folder on the way
// is anything but a real folder. Nothing made here follows a link.
std::string PlacePath(const std::string& base, const std::string& name) {
    const std::vector<std::string> parts = Components(name);
    if (parts.empty() || name.back() == '/') return {};
    std::string path = base;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].empty() || parts[i] == "." || parts[i] == "..") return {};
        path += "/" + parts[i];
        if (i + 1 == parts.size()) break;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) {
            if (mkdir(path.c_str(), 0755) != 0) return {};
        } else if (!S_ISDIR(st.st_mode)) {
            return {};
        }
    }
    return path;
}

void WriteText(const std::string& path, const std::string& text) {
    if (path.empty()) return;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) return;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) (void)!write(fd, text.data(), text.size());
    close(fd);
}

void Build(const std::string& input, const std::string& sys, const std::string& ports) {
    const std::string tty = sys + "/class/tty";
    std::istringstream in(input);
    std::string line;
    while (std::getline(in, line)) {
        const size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        const std::string op = line.substr(0, space);
        const std::string rest = line.substr(space + 1);
        const size_t tab = rest.find('\t');
        const std::string name = rest.substr(0, tab);
        const std::string text = tab == std::string::npos ? std::string() : rest.substr(tab + 1);
        if (op == "tty") {
            const std::string p = PlacePath(tty, name);
            if (!p.empty()) mkdir(p.c_str(), 0755);
        } else if (op == "dev") {
            const std::string p = PlacePath(tty, name + "/device");
            if (!p.empty()) mkdir(p.c_str(), 0755);
        } else if (op == "type") {
            WriteText(PlacePath(tty, name + "/type"), text);
        } else if (op == "active") {
            WriteText(PlacePath(tty, "console/active"), rest);
        } else if (op == "ttylink") {
            // Inside the sysfs tree only: it holds no FIFO, as the kernel's holds none.
            const std::string p = PlacePath(tty, name);
            bool inside = !text.empty();
            for (const std::string& part : Components(text)) inside = inside && part != "..";
            if (!p.empty() && inside) (void)!symlink((sys + "/" + text).c_str(), p.c_str());
        } else if (op == "link") {
            const std::string p = PlacePath(ports, name);
            const std::string target = !text.empty() && text[0] == '@' ? gScratch.path + text.substr(1) : text;
            if (!p.empty() && !target.empty()) (void)!symlink(target.c_str(), p.c_str());
        } else if (op == "file") {
            WriteText(PlacePath(ports, name), "");
        } else if (op == "fifo") {
            const std::string p = PlacePath(ports, name);
            if (!p.empty()) mkfifo(p.c_str(), 0600);
        } else if (op == "dir") {
            const std::string p = PlacePath(ports, name);
            if (!p.empty()) mkdir(p.c_str(), 0700);
        } else if (op == "mode") {
            chmod(ports.c_str(), static_cast<mode_t>(std::strtoul(rest.c_str(), nullptr, 8) & 07777));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string sys = gScratch / "sys";
    const std::string ports = gScratch / "ports";
    chmod(ports.c_str(), 0700);
    gScratch.Clear();
    if (mkdir(sys.c_str(), 0755) != 0 || mkdir((sys + "/class").c_str(), 0755) != 0 ||
        mkdir((sys + "/class/tty").c_str(), 0755) != 0 || mkdir(ports.c_str(), 0700) != 0)
        std::abort();
    Build(std::string(reinterpret_cast<const char*>(data), size), sys, ports);

    const platform::TTestSysfsRoot sysfsRoot(sys);
    const platform::TTestPortsFolder portsFolder(ports);
    platform::TStringList list;
    ListSerialPorts(list);
    const std::vector<std::string> hardware = platform::HardwareSerialPorts();
    const std::vector<std::string> virtualPorts = platform::VirtualSerialPorts();
    std::vector<std::string> consoles;
    {
        std::istringstream active(platform::ActiveConsoleNames());
        std::string c;
        while (active >> c) consoles.push_back(c);
    }
    const bool trusted = platform::IsTrustedFolder(ports);

    const std::vector<std::string>& names = list.Items();
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        FUZZ_CHECK(fuzzsupport::PlainName(name), "listed \"%s\"", name.c_str());
        for (size_t j = 0; j < i; ++j)
            FUZZ_CHECK(!platform::SameTextIgnoringCase(name, names[j]), "\"%s\" twice", name.c_str());
        fuzzsupport::CheckListedName(name, ports);
    }
    for (const std::string& name : hardware)
        FUZZ_CHECK(std::find(consoles.begin(), consoles.end(), name) == consoles.end(), "console %s listed",
                   name.c_str());
    for (const std::string& name : virtualPorts) {
        FUZZ_CHECK(trusted, "ports of an untrusted folder listed");
        struct stat st {};
        FUZZ_CHECK(lstat((ports + "/" + name).c_str(), &st) == 0 && S_ISLNK(st.st_mode), "%s is no link",
                   name.c_str());
    }
    return 0;
}
