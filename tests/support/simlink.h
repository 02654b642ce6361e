// A simulated radar with the serial link open on its line.
#pragma once

#include <gtest/gtest.h>

#include "seriallink/serialport.h"
#include "tools/radarsim/simulator.h"

namespace testsupport {

template <radarsim::Model M>
class SimLink : public testing::Test {
protected:
    void SetUp() override { OpenPort(link, sim.PortPath()); }
    void TearDown() override { ClosePort(link); }
    int32_t Held() {
        link.Reader->FLock.Enter();
        const int32_t n = link.Reader->FCount;
        link.Reader->FLock.Leave();
        return n;
    }
    radarsim::RadarSim sim{M};
    TSerialLink link;
};

}  // namespace testsupport
