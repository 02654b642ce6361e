// The one port search of both programs, over pseudo-terminals: which ports
// are opened and probed, which stay open, and what runs between them.
#include "seriallink/radarsearch.h"

#include <gtest/gtest.h>

#include <memory>

#include "tools/radarsim/pty.h"

namespace {

using Names = std::vector<std::string>;

// Each row gives the number of pseudo-terminals, the index of the one whose probe answers, and the
// probe and miss counts the search must reach. When a port answers, probed is that index plus one
// and misses is one less than probed. Example: the radar on the second of three gives 2 probes and
// 1 miss. With no answer, every port is probed and every port is missed.
struct SearchCase {
    const char* what;
    int ports;
    int answering;  // the port whose probe answers; -1 for none
    int probed;     // ports opened and probed
    int misses;     // ports closed again
};

class RadarSearch : public testing::TestWithParam<SearchCase> {};

TEST_P(RadarSearch, ProbesInListOrderUntilOneAnswers) {
    const SearchCase& c = GetParam();
    std::vector<std::unique_ptr<radarsim::PseudoTerminal>> lines;
    platform::TStringList ports;
    for (int i = 0; i < c.ports; ++i) {
        lines.push_back(std::make_unique<radarsim::PseudoTerminal>());
        ports.Add(lines.back()->SlavePath());
    }
    TSerialLink link;
    Names probed;
    int misses = 0;
    // The probe callback checks that the link holds an open reader while it runs. It also checks
    // that every earlier probe was followed by one miss, so probes and misses must alternate. The
    // miss callback checks that the port is already closed when it runs.
    const std::optional<std::string> found = FindRadarPort(
        link, ports,
        [&](const std::string& port) {
            EXPECT_NE(link.Reader, nullptr) << "the port is open while its probe runs";
            EXPECT_EQ(misses, static_cast<int>(probed.size())) << "the port before was closed first";
            probed.push_back(port);
            // Only the probe whose position equals c.answering reports an answer, and probes come
            // in list order, so that is the port at that index.
            return static_cast<int>(probed.size()) - 1 == c.answering;
        },
        [&] {
            EXPECT_EQ(link.Reader, nullptr) << "closed before the next port";
            ++misses;
        });
    Names expected;
    // The search must probe exactly the first c.probed names of the list, in list order.
    for (int i = 0; i < c.probed; ++i) expected.push_back(ports[i]);
    EXPECT_EQ(probed, expected);
    EXPECT_EQ(misses, c.misses);
    if (c.answering >= 0) {
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(*found, ports[c.answering]);
        ASSERT_NE(link.Reader, nullptr) << "the port that answered stays open";
        EXPECT_NE(link.Reader->FPortHandle, platform::INVALID_HANDLE_VALUE);
    } else {
        EXPECT_FALSE(found.has_value());
        EXPECT_EQ(link.Reader, nullptr) << "no port is left open";
    }
    // Releases the answering port. When no port answered, the link is already closed.
    ClosePort(link);
}

INSTANTIATE_TEST_SUITE_P(Ports, RadarSearch,
                         testing::Values(SearchCase{"no port at all", 0, -1, 0, 0},
                                         SearchCase{"the radar on the first of three", 3, 0, 1, 0},
                                         SearchCase{"the radar on the second of three", 3, 1, 2, 1},
                                         SearchCase{"the radar on the last", 3, 2, 3, 2},
                                         SearchCase{"no port answers", 3, -1, 3, 3}),
                         [](const testing::TestParamInfo<SearchCase>& info) {
                             std::string name;
                             // Turns the description into a test name by replacing each character
                             // that is not a letter or digit with an underscore.
                             for (const char* p = info.param.what; *p; ++p) name += std::isalnum(*p) ? *p : '_';
                             return name;
                         });

}  // namespace
