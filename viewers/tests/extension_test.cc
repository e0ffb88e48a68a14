// gifview and bmpview called through their CXEntry, without a host.
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "ViewerTestUtil.h"
#include "tw/testsupport/TempFolder.h"

namespace tw::viewers::testing {
namespace {

// Used as a file type. In the table below it earns 50 only when no data is given; once there are
// bytes, they alone decide.
constexpr std::uint32_t kGIFf = 0x47494666;

// Fills in only the two letters and the low byte of the header size at byte 14, so the size must
// stay below 256 and the total be at least 15. Everything else is zero.
Bytes BmpHeader(std::uint32_t headerSize, std::size_t total = 18) {
    Bytes b(total, 0);
    b[0] = 'B';
    b[1] = 'M';
    b[14] = std::uint8_t(headerSize);
    return b;
}

// The sixth byte counts for one version only: "GIF87x" is accepted while "GIF89b" is not. Fewer
// than six bytes are refused even with the right type.
TEST(GifViewTest, MatchTable) {
    PluginClient gif(GifView());
    ASSERT_TRUE(gif.Ok());
    struct Case {
        const char* data;
        std::uint32_t length;
        std::uint32_t type;
        int confidence;
    } cases[] = {
        {"", 0, kGIFf, 50},        {"", 0, 0, 0},           {"GIF", 3, kGIFf, 0},   {"GIF89", 5, kGIFf, 0},
        {"GIF87a", 6, 0, 50},      {"GIF89a", 6, 0, 50},    {"GIF87x", 6, 0, 50},   {"GIF88a", 6, 0, 0},
        {"GIF89b", 6, 0, 0},       {"gif89a", 6, kGIFf, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gif.Match(reinterpret_cast<const std::uint8_t*>(c.data), c.length, c.type), c.confidence)
            << c.data << " " << c.length;
}

TEST(BmpViewTest, MatchTableTakesTheHeaderSizeAtByte14) {
    PluginClient bmp(BmpView());
    ASSERT_TRUE(bmp.Ok());
    // Besides the sizes, the table holds a header of 17 bytes, one short of what Match reads, and
    // a bare "BM".
    struct Case {
        Bytes data;
        int confidence;
    } cases[] = {
        {BmpHeader(40), 50}, {BmpHeader(12), 50}, {BmpHeader(108), 50}, {BmpHeader(124), 50},
        {BmpHeader(64), 0},  {BmpHeader(40, 17), 0}, {Bytes{'B', 'M'}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(bmp.Match(c.data.data(), std::uint32_t(c.data.size()), 0), c.confidence);
    Bytes notBm = BmpHeader(40);
    notBm[1] = 'X';
    EXPECT_EQ(bmp.Match(notBm.data(), 18, 0), 0);
    // Init asks for the 18 bytes Match reads.
    tCXParamBlock init = bmp.Block(kCXInit);
    ASSERT_EQ(bmp.Send(init), 0);
    EXPECT_EQ(init.u.init.matchBytes, 18u);
    EXPECT_EQ(init.u.init.cxVersion, 3500);
    EXPECT_EQ(init.u.init.options, 5) << "commands 5 and 9";
}

// The plugin name picks the library, the save checks that apply and the name of the saved file.
struct Picture {
    const char* plugin;
    Bytes data;
    int width, height;
};

std::vector<Picture> SmallPictures() {
    Bytes idx(13 * 7);
    // Gives the indices 0 to 4, which fit in the eight colours of code size 3.
    for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = std::uint8_t((i * 7) % 5);
    // A 3 x 2 24-bit bitmap, bottom-up.
    Bytes bmp = {'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0};
    bmp.resize(54, 0);
    for (int i = 0; i < 24; ++i) bmp.push_back(std::uint8_t(i * 10));
    return {{"gif", EncodeGif(13, 7, idx, {.codeSize = 3}), 13, 7}, {"bmp", bmp, 3, 2}};
}

// Feeds each picture once byte by byte and once whole, each time to a new client, then compares
// the two canvases. An extension must therefore not expect a part to hold a complete header or
// block.
TEST(ExtensionTest, OneBytePartsDrawAndSaveLikeOnePart) {
    tw::testing::TempFolder tmp;
    for (const Picture& p : SmallPictures()) {
        std::string lib = p.plugin == std::string("gif") ? GifView() : BmpView();
        std::vector<std::uint32_t> drawn[2];
        for (std::size_t step : {std::size_t(1), p.data.size()}) {
            PluginClient c(lib);
            ASSERT_EQ(c.Construct(), 0);
            for (std::size_t at = 0; at < p.data.size(); at += step)
                ASSERT_EQ(c.Part(kCXPartData, p.data.data() + at, std::uint32_t(std::min(step, p.data.size() - at))), 0);
            tCXParamBlock bounds = c.Block(kCXGetBounds);
            EXPECT_EQ(c.Send(bounds), kCXErrNoBounds) << "before the last part";
            // Drawing before the last part draws nothing and is no error.
            EXPECT_EQ(c.Draw(p.width, p.height), 0);
            EXPECT_EQ(c.canvas, std::vector<std::uint32_t>(std::size_t(p.width) * p.height, 0xFFFFFF));
            ASSERT_EQ(c.Part(kCXPartLast, nullptr, 0), 0);
            bounds = c.Block(kCXGetBounds);
            ASSERT_EQ(c.Send(bounds), 0);
            EXPECT_EQ(bounds.u.bounds.width, p.width);
            EXPECT_EQ(bounds.u.bounds.height, p.height);
            ASSERT_EQ(c.Draw(p.width, p.height), 0);
            drawn[step == 1 ? 0 : 1] = c.canvas;
            // The step is part of the name, so a file saved in the first pass cannot satisfy the
            // check of the second.
            c.saveAnswer = tmp / (std::string(p.plugin) + std::to_string(step));
            if (p.plugin == std::string("gif")) {
                // Commands 5 and 6 both save the received bytes unchanged; each pass tries one of
                // them.
                EXPECT_EQ(c.Command(step == 1 ? 5 : 6), 0);
                EXPECT_EQ(ReadBytes(c.saveAnswer), p.data);
            } else {
                // bmpview answers every command with 5005 and saves nothing
                for (std::uint32_t command : {5u, 6u, 9u}) EXPECT_EQ(c.Command(command), kCXErrRefused) << command;
                EXPECT_FALSE(std::filesystem::exists(c.saveAnswer));
            }
        }
        EXPECT_EQ(drawn[0], drawn[1]) << p.plugin;
        // Two blank canvases would also be equal, so this makes sure that something was drawn.
        EXPECT_NE(drawn[0], std::vector<std::uint32_t>(drawn[0].size(), 0xFFFFFF)) << p.plugin;
    }
}

TEST(ExtensionTest, SaveCancelledWritesNothingAndAFailedWriteIsReported) {
    tw::testing::TempFolder tmp;
    for (const std::string& lib : {GifView()}) {
        PluginClient c(lib);
        ASSERT_EQ(c.Construct(), 0);
        ASSERT_EQ(c.Feed(SmallPictures()[0].data, 100), 0);
        // No path has been set yet, which counts as the user cancelling and is not an error.
        EXPECT_EQ(c.Command(5), 0);  // cancelled
        c.saveAnswer = tmp / "no-such-folder/x.gif";
        EXPECT_EQ(c.Command(5), kCXErrWrite);
        // On Linux this device opens normally and fails when written to, whereas the missing
        // folder above already fails at opening. Both must give the same error.
        c.saveAnswer = "/dev/full";
        EXPECT_EQ(c.Command(6), kCXErrWrite);
        EXPECT_EQ(c.Command(9), kCXErrNotHandled);
    }
}

TEST(ExtensionTest, SelectorsAndPartKindsNotHandledAndIdleLeavesTheResult) {
    for (const std::string& lib : {GifView(), BmpView()}) {
        PluginClient c(lib);
        ASSERT_EQ(c.Construct(), 0);
        EXPECT_EQ(c.Call(11), kCXErrNotHandled);
        EXPECT_EQ(c.Part(7, nullptr, 0), kCXErrPartKind);
        EXPECT_EQ(c.Part(kCXPartInfo, nullptr, 0), 0);
        tCXParamBlock idle = c.Block(kCXIdle);
        // A value no handler would give by chance, so a change made by the idle call shows.
        idle.result = 1234;
        c.Send(idle);
        EXPECT_EQ(idle.result, 1234);
        tCXParamBlock destruct = c.Block(kCXDestruct);
        // Changes this block only; the client's own record is left for its normal end.
        destruct.instanceValue = 0;
        EXPECT_EQ(c.Send(destruct), 0) << "no record is no error";
    }
}

TEST(ExtensionTest, DumpFlagPrintsTheReceivedBytes) {
    PluginClient c(GifView());
    ASSERT_EQ(c.Construct(kCXFlagDump), 0);
    Bytes data = {'G', 'I', 'F', '8', '9', 'a', 0, 1, 2, 0x7F, 0x80, 0xFF, 'x', 'y', 'z', '!', 'Q'};
    // Parts of 5 bytes do not line up with dump rows of 16, so the two rows expected below show
    // that the dump runs over the collected data rather than over each part.
    ASSERT_EQ(c.Feed(data, 5), 0);
    ASSERT_EQ(c.printed.size(), 2u);
    EXPECT_EQ(c.printed[0], "0000  47 49 46 38 39 61 00 01 02 7F 80 FF 78 79 7A 21  |GIF89a......xyz!|");
    EXPECT_EQ(c.printed[1], "0010  51                                               |Q|");
}

TEST(ExtensionTest, BmpViewTracesEveryEventButBounds) {
    PluginClient c(BmpView());
    ASSERT_EQ(c.Construct(), 0);
    // Drops whatever Construct printed, so that the list starts with the first call below.
    c.printed.clear();
    c.Call(kCXGetBounds);
    c.Call(kCXDraw);
    c.Call(kCXIdle);
    c.Call(42);
    // Bounds leave only the begin and end lines. Drawing names itself and the missing data, idle
    // names itself, and the unknown selector 42 is reported as not implemented.
    EXPECT_EQ(c.printed, (std::vector<std::string>{"- Main Begin -", "- Main End -", "- Main Begin -", "Draw",
                                                    "DoCXDraw - NotAllDataIn", "- Main End -", "- Main Begin -",
                                                    "Idle", "- Main End -", "- Main Begin -",
                                                    "BAD - Not implemented", "- Main End -"}));
}

}  // namespace
}  // namespace tw::viewers::testing
