// A form document's window on a real X server (our own Xvfb): a user form filled from the
// server's field data, its screenshot taken with xwd and compared with the reviewed golden.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tw/client/ClientCodes.h"
#include "tw/client/FormDocWindow.h"
#include "tw/foundation/PStr.h"
#include "FieldRuns.h"
#include "XWindowFixture.h"

namespace tw::client {
namespace {

using testing::Entry;
std::vector<std::uint8_t> Text(const std::string& s) { return testing::TextDatum(s); }

TEST_F(ObjectWindowsOnX, AUserFormIsDrawnOnItsTemplate) {
    // the server opens the user form of "erin" (form 125) and streams its fields
    CFormDoc doc;
    std::uint8_t item[kItemInfoSize] = {};
    item[16] = 4;
    std::memcpy(item + 17, "erin", 4);
    std::vector<std::uint8_t> answer(kOpenReplySize, 0);
    answer[2] = 17;
    answer[4] = 44;
    answer[10] = 125;
    answer[30] = 0x20;
    ASSERT_EQ(doc.Setup(item, kItemInfoSize, answer.data(), int(answer.size())), 0);
    const std::vector<std::uint8_t> run = testing::Run(
        {Entry(1001, Text("Evans")), Entry(1002, Text("Erin")), Entry(1003, Text("E")), Entry(1004, Text("erin")),
         Entry(1005, {0, 14, 0, 0, 0, 1}), Entry(1006, {0, 14, 0, 0, 0, 7}), Entry(1101, Text("555-0005")),
         Entry(1103, Text("12 Harbour Lane")), Entry(1104, Text("Sales")), Entry(1108, {0, 14, 0, 0, 4, 0})});
    std::vector<std::uint8_t> reply(10, 0);
    reply[0] = 44;
    reply[2] = kDataFields;
    const std::uint16_t n = std::uint16_t(run.size() | 0x8000);
    std::memcpy(reply.data() + 8, &n, 2);
    reply.insert(reply.end(), run.begin(), run.end());
    doc.Reply(kMsgData, reply.data(), int(reply.size()));
    std::vector<std::uint8_t> end(8, 0);
    end[0] = 44;
    end[2] = 24;
    doc.Reply(kMsgEndOfData, end.data(), int(end.size()));

    auto* w = new CFormDocWindow();
    winds.push_back(w);
    ASSERT_EQ(w->OpenOn(doc, fw::Rect{30, 30, 330, 230}), 0);
    ASSERT_TRUE(Until([&] { return ws.IsWindowVisible(w->Form()->Hwnd()); }));
    PString text{};
    ASSERT_TRUE(w->Form()->FieldPString(1103, text, 255, false));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text + 1), text[0]), "12 Harbour Lane");
    EXPECT_EQ(w->Form()->FieldLong(1108, 0, false), 1024);
    int width = 0;
    std::string shot = Shot(w, "formdoc", &width);
    EXPECT_GT(width, 612) << "the window holds the template's width";
    EXPECT_GT(Count(shot, [](std::uint8_t r, std::uint8_t g, std::uint8_t b) { return r < 0x60 && g < 0x60 && b < 0x60; }),
              1500)
        << "the labels and the values are drawn";
    // the caret may blink: a few pixels may differ
    long differ = DifferFromGolden(w, "formdoc-window");
    EXPECT_TRUE(differ >= 0 && differ < 40) << differ << " pixels differ from the reviewed form document window";
}

// The system profile form (122) the server sends the full administrator: its numbers, the
// version text, the closed box and the volume list are shown on its template.
TEST_F(ObjectWindowsOnX, TheSystemProfileFormIsDrawnOnItsTemplate) {
    CFormDoc doc;
    std::uint8_t item[kItemInfoSize] = {};
    item[16] = 14;
    std::memcpy(item + 17, "System Profile", 14);
    std::vector<std::uint8_t> answer(kOpenReplySize, 0);
    answer[2] = 17;
    answer[4] = 45;
    answer[10] = 122;
    answer[30] = 0x20;
    ASSERT_EQ(doc.Setup(item, kItemInfoSize, answer.data(), int(answer.size())), 0);
    std::vector<std::uint8_t> volumes = {0, 80};
    for (char c : std::string("Untitled=1;Archive=2")) volumes.push_back(std::uint8_t(c));
    const std::vector<std::uint8_t> run = testing::Run(
        {Entry(1501, {0, 6, 0, 3}), Entry(1502, {0, 14, 0, 0x12, 0x75, 0}), Entry(1505, {0, 14, 0, 1, 0x86, 0xA0}),
         Entry(1506, {0, 6, 0, 30}), Entry(1510, {0, 6, 0, 0xA7}), Entry(1541, Text("3.5")), Entry(1542, {0, 6, 0, 1}),
         Entry(1543, {0, 6, 0, 1}), Entry(1544, volumes)});
    std::vector<std::uint8_t> reply(10, 0);
    reply[0] = 45;
    reply[2] = kDataFields;
    const std::uint16_t n = std::uint16_t(run.size() | 0x8000);
    std::memcpy(reply.data() + 8, &n, 2);
    reply.insert(reply.end(), run.begin(), run.end());
    doc.Reply(kMsgData, reply.data(), int(reply.size()));
    std::vector<std::uint8_t> end(8, 0);
    end[0] = 45;
    end[2] = 24;
    doc.Reply(kMsgEndOfData, end.data(), int(end.size()));

    auto* w = new CFormDocWindow();
    winds.push_back(w);
    ASSERT_EQ(w->OpenOn(doc, fw::Rect{30, 30, 330, 230}), 0);
    ASSERT_TRUE(Until([&] { return ws.IsWindowVisible(w->Form()->Hwnd()); }));
    EXPECT_EQ(w->Form()->FieldLong(1501, 0, false), 3);
    EXPECT_EQ(w->Form()->FieldLong(1505, 0, false), 100000);
    EXPECT_EQ(w->Form()->FieldLong(1543, 0, false), 1);
    PString text{};
    ASSERT_TRUE(w->Form()->FieldPString(1541, text, 255, false));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text + 1), text[0]), "3.5");
    ASSERT_TRUE(w->Form()->FieldPString(1544, text, 255, false));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text + 1), text[0]), "Untitled=1;Archive=2");
    int width = 0;
    std::string shot = Shot(w, "sysprofile", &width);
    EXPECT_GT(width, 612) << "the window holds the template's width";
    EXPECT_GT(Count(shot, [](std::uint8_t r, std::uint8_t g, std::uint8_t b) { return r < 0x60 && g < 0x60 && b < 0x60; }),
              1500)
        << "the labels and the values are drawn";
}

}  // namespace
}  // namespace tw::client
