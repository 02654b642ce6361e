// A pseudo-terminal pair standing in for a serial line: the programs open
// the slave side like a port, the simulated radar (or a test) works the
// master side. The pair keeps a slave descriptor of its own open, so that
// the line stays up while the programs open and close their side.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace radarsim {

class PseudoTerminal {
public:
    PseudoTerminal();  // throws std::runtime_error when no pair can be had
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    const std::string& SlavePath() const { return fSlavePath; }
    int MasterFd() const { return fMaster; }
    bool Open() const { return fMaster >= 0; }

    // Writes every byte to the line (the programs' side receives them).
    bool Write(const std::vector<uint8_t>& bytes);
    // The bytes the programs have sent so far and nobody has read yet.
    std::vector<uint8_t> ReadAvailable();
    // Waits up to timeoutMs for at least one byte; returns what is there.
    std::vector<uint8_t> ReadSome(int timeoutMs);
    // Reads until count bytes have come or timeoutMs passed without any.
    std::vector<uint8_t> ReadCount(size_t count, int timeoutMs);
    // True when the programs have sent bytes that nobody has read yet.
    bool InputWaiting() const;
    // Bytes sent to the programs' side that no program has read yet: how
    // far its reader is behind the line.
    size_t Backlog() const;

    // The line goes away: both descriptors close, the programs' side sees
    // a hang-up from now on.
    void Vanish();
    // A new pair in place of this one (closing this one first, if open);
    // the kernel may give it the number of the old one. Throws like the
    // constructor.
    void Reopen();

private:
    void Make();

    int fMaster = -1;
    int fSlave = -1;
    std::string fSlavePath;
};

}  // namespace radarsim
