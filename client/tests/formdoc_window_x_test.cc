// A form document's window on a real X server (our own Xvfb): a user form filled from the
// server's field data, its screenshot taken with xwd and compared with the reviewed golden.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tw/client/ClientCodes.h"
#include "tw/client/FormDocWindow.h"
#include "tw/client/ObjectWindows.h"
#include "tw/framework/WindowPlacements.h"
#include "tw/forms/CPropertyStream.h"
#include "tw/forms/PropertyTables.h"
#include "tw/foundation/PStr.h"
#include "FieldRuns.h"
#include "XWindowFixture.h"

namespace tw::client {
namespace {

using testing::Entry;
std::vector<std::uint8_t> Text(const std::string& s) { return testing::TextDatum(s); }

constexpr std::int16_t kFormId = 44;

// A run of field data as the server sends it to the document (data type 20, last piece).
void FeedFields(CFormDoc& doc, const std::vector<std::uint8_t>& run) {
    std::vector<std::uint8_t> reply(10, 0);
    reply[0] = kFormId;
    reply[2] = kDataFields;
    const std::uint16_t n = std::uint16_t(run.size() | 0x8000);
    std::memcpy(reply.data() + 8, &n, 2);
    reply.insert(reply.end(), run.begin(), run.end());
    doc.Reply(kMsgData, reply.data(), int(reply.size()));
}

// The server opens the user form (form 125) of the item named name with the flags at 30, and
// streams its fields; its end of data comes.
void FeedUserForm(CFormDoc& doc, const std::vector<std::uint8_t>& run, const std::string& name = "",
                  std::uint8_t flags = 0) {
    std::uint8_t item[kItemInfoSize] = {};
    item[16] = std::uint8_t(name.size());
    std::memcpy(item + 17, name.data(), name.size());
    std::vector<std::uint8_t> answer(kOpenReplySize, 0);
    answer[2] = 17;
    answer[4] = kFormId;
    answer[10] = 125;
    answer[30] = flags;
    ASSERT_EQ(doc.Setup(item, kItemInfoSize, answer.data(), int(answer.size())), 0);
    FeedFields(doc, run);
    std::vector<std::uint8_t> end(8, 0);
    end[0] = kFormId;
    end[2] = 24;
    doc.Reply(kMsgEndOfData, end.data(), int(end.size()));
}

TEST_F(ObjectWindowsOnX, AUserFormIsDrawnOnItsTemplate) {
    // the server opens the user form of "erin" (form 125) and streams its fields
    CFormDoc doc;
    FeedUserForm(doc,
                 testing::Run({Entry(1001, Text("Evans")), Entry(1002, Text("Erin")), Entry(1003, Text("E")),
                               Entry(1004, Text("erin")), Entry(1005, {0, 14, 0, 0, 0, 1}),
                               Entry(1006, {0, 14, 0, 0, 0, 7}), Entry(1101, Text("555-0005")),
                               Entry(1103, Text("12 Harbour Lane")), Entry(1104, Text("Sales")),
                               Entry(1108, {0, 14, 0, 0, 4, 0})}),
                 "erin", 0x20);
    if (HasFatalFailure()) return;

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

// A window of a form moved by the user: the next window of that form opens where it was left,
// unless the server keeps a place for the document.
TEST_F(ObjectWindowsOnX, AFormDocumentReopensWhereItsFormWasLastLeft) {
    fw::ClearWindowPlacements();
    CFormDoc first;
    FeedUserForm(first, testing::Run({Entry(1001, Text("Evans"))}), "erin", 0x20);
    if (HasFatalFailure()) return;
    auto* w = new CFormDocWindow();
    winds.push_back(w);
    ASSERT_EQ(w->OpenOn(first, fw::Rect{30, 30, 330, 230}), 0);
    ASSERT_TRUE(Until([&] { return ws.IsWindowVisible(w->Form()->Hwnd()); }));
    fw::Rect at;
    w->GetBounds(at);
    w->SetBounds(fw::Rect{at.left + 57, at.top + 41, at.right + 57, at.bottom + 41});
    fw::Rect left{};
    ASSERT_TRUE(Until([&] {
        w->GetDeskRect(left);
        fw::Rect kept;
        return fw::FetchWindowPlacement(kFormPlacementBase + 125, &kept, nullptr) && kept == left;
    })) << "the move is kept under the form's placement";
    // closed here: the fixture no longer holds it
    winds.erase(std::find(winds.begin(), winds.end(), w));
    w->Dispose();

    CFormDoc second;
    FeedUserForm(second, testing::Run({Entry(1001, Text("Evans"))}), "erin", 0x20);
    if (HasFatalFailure()) return;
    auto* again = new CFormDocWindow();
    winds.push_back(again);
    ASSERT_EQ(again->OpenOn(second, fw::Rect{30, 30, 330, 230}), 0);
    ASSERT_TRUE(Until([&] { return ws.IsWindowVisible(again->Form()->Hwnd()); }));
    fw::Rect now;
    again->GetDeskRect(now);
    EXPECT_EQ(now.left, left.left);
    EXPECT_EQ(now.top, left.top);
    EXPECT_EQ(now.right, left.right);
    EXPECT_EQ(now.bottom, left.bottom);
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

// A form of its own sent as a property stream (field 8008, type 118): one text field 1500.
std::vector<std::uint8_t> StreamedForm() {
    forms::CPropertyStream s;
    const std::int16_t pane = forms::code::kPaneBox, text = forms::code::kStringField, id = 1500;
    s.WriteProperty(forms::pid::kElementType, &pane, 2, forms::kTypeShort);
    s.WriteMarker251();
    s.WriteProperty(forms::pid::kElementType, &text, 2, forms::kTypeShort);
    s.WriteProperty(forms::pid::kID, &id, 2, forms::kTypeShort);
    s.WriteMarker252();
    s.WriteEnd();
    std::vector<std::uint8_t> datum{0, 118};
    datum.insert(datum.end(), s.Bytes(), s.Bytes() + s.Length());
    return datum;
}

TEST_F(ObjectWindowsOnX, AFormSentAsAPropertyStreamIsBuiltInPlaceOfTheTemplate) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> datum;
        bool streamed;  // the stream's field stands in place of the template's
    } cases[] = {
        {"a property stream", StreamedForm(), true},
        {"bytes that are no form", {0, 118, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}, false},
    };
    for (const Case& c : cases) {
        CFormDoc doc;
        FeedUserForm(doc, testing::Run({Entry(1103, Text("12 Harbour Lane")), Entry(8008, c.datum)}));
        ASSERT_FALSE(doc.FormStream().empty()) << c.what;
        auto* w = new CFormDocWindow();
        winds.push_back(w);
        ASSERT_EQ(w->OpenOn(doc, fw::Rect{30, 30, 330, 230}), 0) << c.what;
        ASSERT_TRUE(Until([&] { return ws.IsWindowVisible(w->Form()->Hwnd()); })) << c.what;
        EXPECT_EQ(w->Form()->Model().FindField(1500) != nullptr, c.streamed) << c.what;
        EXPECT_EQ(w->Form()->Model().FindField(1103) != nullptr, !c.streamed) << c.what;
    }
}

// Columns of the top rows of a window's picture (rgb, width pixels a row) that hold the
// progress line's red.
int RedColumns(const std::string& rgb, int width) {
    int columns = 0;
    for (int x = 0; x < width; ++x) {
        bool red = false;
        for (int y = 0; y < 8 && std::size_t((y * width + x) * 3 + 2) < rgb.size(); ++y) {
            const std::size_t at = std::size_t((y * width + x) * 3);
            red = red || (std::uint8_t(rgb[at]) == 255 && std::uint8_t(rgb[at + 1]) == 0 && std::uint8_t(rgb[at + 2]) == 0);
        }
        columns += red;
    }
    return columns;
}

TEST_F(ObjectWindowsOnX, TheProgressLineShowsWhatTheServerSays) {
    // the document's window comes from the views, as in the program; field 8002 then sets the
    // progress line in thousandths: 500 draws half of it, 0 hides it
    WindowedObjects views;
    ObjectViews* before = SetObjectViews(&views);
    CFormDoc doc;
    FeedUserForm(doc, testing::Run({Entry(1103, Text("12 Harbour Lane"))}));
    auto* w = dynamic_cast<CFormDocWindow*>(views.WindowOf(doc));
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(Until([&] { return ws.IsWindowVisible(w->Form()->Hwnd()); }));
    auto feed = [&](std::int32_t thousandths) {
        FeedFields(doc, testing::Run({Entry(8002, {0, 14, std::uint8_t(thousandths >> 24), std::uint8_t(thousandths >> 16),
                                                   std::uint8_t(thousandths >> 8), std::uint8_t(thousandths)})}));
    };
    struct Case {
        std::int32_t thousandths;
        double lo, hi;  // the red share of the window's width
    } cases[] = {{500, 0.40, 0.50}, {1000, 0.85, 1.0}, {0, 0.0, 0.0}};
    for (const Case& c : cases) {
        feed(c.thousandths);
        int width = 0;
        const std::string shot = Shot(w, c.thousandths ? "progress" : "progress-hidden", &width);
        const double share = double(RedColumns(shot, width)) / width;
        EXPECT_GE(share, c.lo) << c.thousandths;
        EXPECT_LE(share, c.hi) << c.thousandths;
    }
    SetObjectViews(before);
}

}  // namespace
}  // namespace tw::client
