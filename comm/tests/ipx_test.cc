// The SAP response the IPX client reads, and the service advertisement.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tw/comm/DatagramNet.h"

namespace tw::comm {
namespace {

// Two of the three services share a name, so the test can tell the first match from the last.
// Socket and hops are derived from the index, which makes each parsed entry traceable to the one
// it was built from.
TEST(SapResponse, EntriesAndFirstMatch) {
    std::vector<SapEntry> in(3);
    const char* names[3] = {"OTHER", "TARNWICK", "TARNWICK"};
    for (int k = 0; k < 3; ++k) {
        in[k].type = kTwServiceType;
        in[k].name = names[k];
        in[k].address = LocalAddress(DgramFamily::kIpx, std::uint16_t(0x4000 + k));
        in[k].hops = std::uint16_t(k);
    }
    std::vector<std::uint8_t> d = BuildSapResponse(in);
    // 24 bytes come before the first entry and each entry takes 64, so three entries make 216
    // bytes.
    ASSERT_EQ(d.size(), 22u + 2u + 3u * 64u);
    auto out = ParseSapResponse(d.data(), d.size());
    ASSERT_EQ(out.size(), 3u);
    int first = -1;
    for (int k = 0; k < 3 && first < 0; ++k)
        if (out[k].name == "TARNWICK") first = k;
    ASSERT_EQ(first, 1);
    // Index 1 was given socket 0x4000 + 1. A search that took the last match would see 0x4002.
    EXPECT_EQ(out[first].address.socket, 0x4001);
    EXPECT_EQ(out[first].type, kTwServiceType);
    // A name of 48 characters fills its field without a terminator.
    in[0].name = std::string(60, 'N');
    d = BuildSapResponse(in);
    EXPECT_EQ(ParseSapResponse(d.data(), d.size())[0].name, std::string(47, 'N'));
    // Damaged responses give nothing.
    EXPECT_TRUE(ParseSapResponse(d.data(), d.size() - 1).empty());
    // Ten bytes end before the first entry could begin. The check above cuts one byte from the
    // last entry, and the two complete entries are given up with it.
    EXPECT_TRUE(ParseSapResponse(d.data(), 10).empty());
}

TEST(IpxDatagram, RoundTripAndLimits) {
    DgramAddress from = LocalAddress(DgramFamily::kIpx, 0x5001), to = LocalAddress(DgramFamily::kIpx, 0x5002);
    // The array holds one byte more than the limit, so the oversize call below still reads inside
    // it.
    std::uint8_t data[kIpxMaxData + 1], out[700];
    for (int k = 0; k <= kIpxMaxData; ++k) data[k] = std::uint8_t(k);
    int n = BuildDatagram(DgramFamily::kIpx, from, to, data, kIpxMaxData, out, sizeof out);
    ASSERT_EQ(n, kIpxHeaderSize + kIpxMaxData);
    DgramAddress f, t;
    const std::uint8_t* p = nullptr;
    ASSERT_EQ(ParseDatagram(DgramFamily::kIpx, out, std::size_t(n), f, t, p), kIpxMaxData);
    EXPECT_TRUE(f == from);
    EXPECT_TRUE(t == to);
    EXPECT_EQ(std::memcmp(p, data, kIpxMaxData), 0);
    EXPECT_EQ(BuildDatagram(DgramFamily::kIpx, from, to, data, kIpxMaxData + 1, out, sizeof out), -1);
    // The header still states the full length, so a datagram one byte short is refused instead of
    // being parsed as shorter data.
    EXPECT_EQ(ParseDatagram(DgramFamily::kIpx, out, std::size_t(n - 1), f, t, p), -1);
}

}  // namespace
}  // namespace tw::comm
