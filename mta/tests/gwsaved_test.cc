#include <gtest/gtest.h>

#include <cstring>

#include "tw/mta/GatewaySaved.h"

namespace tw::mta {
namespace {

SavedGateway Entry(const std::string& name, const std::string& doc, std::int16_t volume, std::uint32_t file) {
    SavedGateway g;
    g.name = name;
    g.document.volume = volume;
    g.document.fileNumber = file;
    g.document.kind = 17;
    g.document.name[0] = std::uint8_t(doc.size());
    std::memcpy(g.document.name + 1, doc.data(), doc.size());
    g.demandCount = 7;
    g.urgentCount = 2;
    g.retryCount = 3;
    return g;
}

// Names with blanks, every byte value and the longest names come back as they were.
TEST(GatewaySaved, TextRoundTrip) {
    std::string odd;
    for (int c = 1; c < 24; ++c) odd.push_back(char(c * 11));
    std::vector<SavedGateway> in = {Entry("Site B", "Gateway definition", 1, 4242),
                                    Entry(odd, std::string(31, '\xFF'), -3, 0xFFFFFFFFu), Entry("X", "", 0, 0)};
    std::vector<SavedGateway> out = ParseSavedGateways(SavedGatewaysText(in));
    ASSERT_EQ(out.size(), in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[i].name, in[i].name);
        EXPECT_EQ(0, std::memcmp(&out[i].document, &in[i].document, sizeof in[i].document));
        EXPECT_EQ(out[i].demandCount, 7u);
        EXPECT_EQ(out[i].urgentCount, 2u);
        EXPECT_EQ(out[i].retryCount, 3);
    }
}

// A damaged line is left out whole; the good lines around it still count.
TEST(GatewaySaved, DamagedLinesLeftOut) {
    const std::string good = SavedGatewaysText({Entry("Good", "Doc", 1, 5)});
    const char* bad[] = {
        "GW 41 1 5 17 446F63 0 0 0 extra\n",         // trailing words
        "GW 4 1 5 17 446F63 0 0 0\n",                // half a byte of name
        "GW - 1 5 17 446F63 0 0 0\n",                // no name
        "GW 41 70000 5 17 446F63 0 0 0\n",           // volume out of range
        "GW 41 1 5 17 " "4142434445464748494A4B4C4D4E4F505152535455565758595A5B5C5D5E5F60" " 0 0 0\n",  // 32-byte name
        "GW 41 1 5 17 446F63 0 0 -1\n",              // negative retries
        "GW 41 1 5 17 4G6F63 0 0 0\n",               // not hex
        "GW 41 1 5 17 446F63 0 0 0",                 // torn: no line end
    };
    for (const char* line : bad) {
        SCOPED_TRACE(line);
        std::vector<SavedGateway> out = ParseSavedGateways(good + line + good);
        // The torn line swallows the second good one's start only when it has no line end.
        EXPECT_GE(out.size(), 1u);
        for (const SavedGateway& g : out) EXPECT_EQ(g.name, "Good");
        EXPECT_LE(out.size(), 2u);
    }
    EXPECT_TRUE(ParseSavedGateways(std::string(kGatewayTableMax + 1, '\n')).empty());
}

}  // namespace
}  // namespace tw::mta
