// Which ports a search probes at each re-list: a table of re-list sequences.
#include "seriallink/portsearch.h"

#include <gtest/gtest.h>

namespace {

using Names = std::vector<std::string>;
using platform::TPortStamp;

// "A" is port A with device 1; "A'" the same name with another device.
TPortSighting Port(const std::string& text) {
    TPortSighting s;
    s.Name = text.substr(0, 1);
    s.Stamp.Present = true;
    s.Stamp.EntryInode = text.size() > 1 ? 2 : 1;
    return s;
}

struct Step {
    Names listed;
    Names probed;                                            // what Relist must return
    std::vector<std::pair<std::string, TProbeResult>> found; // outcomes reported after it
    std::string forget = {};                                 // forgotten before the next step
};

struct Case {
    const char* what;
    std::vector<Step> steps;
};

constexpr TProbeResult kNo = TProbeResult::NoAnswer;
constexpr TProbeResult kShut = TProbeResult::NotOpened;
constexpr TProbeResult kYes = TProbeResult::Answered;

TEST(PortSearch, WhatEachRelistProbes) {
    const Case cases[] = {
        {"first re-list probes every port once, in list order",
         {{{"B", "A", "B", "C"}, {"B", "A", "C"}, {{"B", kNo}, {"A", kNo}, {"C", kNo}}}}},
        {"ports that stayed and did not answer are not probed at the next re-lists",
         {{{"A", "B"}, {"A", "B"}, {{"A", kNo}, {"B", kNo}}},
          {{"A", "B"}, {}, {}},
          {{"B", "A"}, {}, {}}}},
        {"a new port is probed alone",
         {{{"A"}, {"A"}, {{"A", kNo}}}, {{"A", "C"}, {"C"}, {{"C", kNo}}}, {{"A", "C"}, {}, {}}}},
        {"a port missing from a re-list is new when it comes back",
         {{{"A", "B"}, {"A", "B"}, {{"A", kNo}, {"B", kNo}}},
          {{"A"}, {}, {}},
          {{"A", "B"}, {"B"}, {{"B", kNo}}}}},
        {"a new device under a known name is probed though never seen gone",
         {{{"A", "B"}, {"A", "B"}, {{"A", kNo}, {"B", kNo}}}, {{"A'", "B"}, {"A"}, {{"A", kNo}}}, {{"A'", "B"}, {}, {}}}},
        {"a port that could not be opened is tried at each re-list, once",
         {{{"A", "B"}, {"A", "B"}, {{"A", kShut}, {"B", kNo}}},
          {{"A", "B", "A"}, {"A"}, {{"A", kShut}}},
          {{"A", "B"}, {"A"}, {{"A", kNo}}},
          {{"A", "B"}, {}, {}}}},
        {"a port that was due but not probed stays due",
         {{{"A", "B"}, {"A", "B"}, {{"A", kNo}}}, {{"A", "B"}, {"B"}, {{"B", kNo}}}, {{"A", "B"}, {}, {}}}},
        {"the port a radar answered on is not probed again until forgotten",
         {{{"A", "B"}, {"A", "B"}, {{"A", kYes}, {"B", kNo}}},
          {{"A", "B"}, {}, {}, "A"},
          {{"A", "B"}, {"A"}, {{"A", kNo}}},
          {{"A", "B"}, {}, {}}}},
        {"forgetting a port no longer listed changes nothing",
         {{{"A"}, {"A"}, {{"A", kNo}}, "Z"}, {{"A"}, {}, {}}}},
        {"nothing listed, nothing probed", {{{}, {}, {}}, {{"A"}, {"A"}, {}}}},
    };
    for (const Case& c : cases) {
        TPortSearch search;
        int n = 0;
        for (const Step& step : c.steps) {
            std::vector<TPortSighting> listed;
            for (const std::string& p : step.listed) listed.push_back(Port(p));
            EXPECT_EQ(search.Relist(listed), step.probed) << c.what << ", re-list " << n;
            for (const auto& [name, result] : step.found) search.Probed(name, result);
            if (!step.forget.empty()) search.Forget(step.forget);
            ++n;
        }
    }
}

// A port that stays and stays quiet is probed again after 3 re-lists, then
// 6, then every 12: a radar powered up after its adapter is found, without
// a probe of every quiet port at every re-list.
TEST(PortSearch, QuietPortIsProbedAgainLessAndLessOften) {
    TPortSearch search;
    std::vector<int> probedAt;
    for (int n = 0; n < 40; ++n) {
        for (const std::string& name : search.Relist({Port("A")})) {
            probedAt.push_back(n);
            search.Probed(name, kNo);
        }
    }
    EXPECT_EQ(probedAt, (std::vector<int>{0, 4, 11, 24, 37}));
}

}  // namespace
