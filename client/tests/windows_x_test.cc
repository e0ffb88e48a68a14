// The object windows on a real X server (our own Xvfb): a mailbox's rows and a message's
// envelope and styled body, each window's screenshot taken with xwd and read by ImageMagick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "tw/client/CFileList.h"
#include "tw/client/CMessage.h"
#include "tw/client/ObjectWindows.h"
#include "tw/client/StyleData.h"
#include "tw/foundation/Handles.h"
#include "tw/framework/Grfx.h"
#include "tw/platform/gfx/System.h"
#include "tw/platform/ui/WindowSystem.h"
#include "tw/platform/ui/XDisplay.h"
#include "tw/testsupport/TempFolder.h"
#include "tw/testsupport/XPeers.h"
#include "XWindowFixture.h"

namespace tw::client {
namespace {

namespace ui = tw::platform::ui;
namespace gfx = tw::platform::gfx;
namespace fw = tw::framework;

// Wraps piece as a single block for object 30: five 16-bit words, then the data. The last word
// holds the length in its low 15 bits and the last-block mark in the top one, so the 25 bytes of
// body text give 0x8019. A piece must stay below 32768 bytes, or its length would run into the
// mark.
std::vector<std::uint8_t> Data(int type, const std::vector<std::uint8_t>& piece) {
    std::vector<std::uint8_t> b(10 + piece.size(), 0);
    std::int16_t head[5] = {30, std::int16_t(type), 0, 0, std::int16_t(piece.size() | 0x8000)};
    std::memcpy(b.data(), head, sizeof head);
    std::copy(piece.begin(), piece.end(), b.begin() + 10);
    return b;
}

// The replies are handed straight to the objects, without a server or a login, so only their
// parsing and the drawing of the windows are under test.
TEST_F(ObjectWindowsOnX, AMailboxAndAMessageAreDrawn) {
    // a mailbox of three items, one unread
    CFileList mailbox;
    const char* names[] = {"Alice", "Bob", "Carol"};
    for (std::int16_t i = 0; i < 3; ++i) {
        std::vector<std::uint8_t> m(8 + kServerItemSize + 1, 0);
        std::int16_t head[4] = {12, kDataItemRecord, i, 0};
        std::memcpy(m.data(), head, 8);
        m[8] = 1;
        // Only item 1, Bob's, carries the flag that makes it the unread one.
        std::uint16_t flags = i == 1 ? 0x8000 : 0;
        std::memcpy(m.data() + 8 + 5, &flags, 2);
        // Offsets count from the record's start at byte 8. Name and subject are each a length byte
        // followed by text; a name has room for 31 bytes (16 to 46) before the subject's length at
        // 47.
        m[8 + 15] = std::uint8_t(std::strlen(names[i]));
        std::memcpy(m.data() + 8 + 16, names[i], m[8 + 15]);
        std::string subject = "Subject " + std::to_string(i);
        m[8 + 47] = std::uint8_t(subject.size());
        std::memcpy(m.data() + 8 + 48, subject.data(), subject.size());
        mailbox.Reply(8, m.data(), int(m.size()));
    }
    auto* list = new CFileListWindow();
    winds.push_back(list);
    ASSERT_EQ(list->OpenOn(mailbox, fw::Rect{30, 30, 430, 230}, "MailBox"), 0);
    ASSERT_TRUE(Until([&] { return ws.IsWindowVisible(list->Rows()->Hwnd()); }));
    EXPECT_EQ(list->Rows()->GetCount(), 3);
    int width = 0;
    std::string rows = Shot(list, "mailbox", &width);
    EXPECT_GT(Count(rows, [](std::uint8_t r, std::uint8_t g, std::uint8_t b) { return r < 0x60 && g < 0x60 && b < 0x60; }),
              150)
        << "the rows' text is drawn";
    // A negative result fails too, so the tolerance of 40 pixels covers only a comparison that
    // really gave a count.
    long differ = DifferFromGolden(list, "mailbox-window");
    EXPECT_TRUE(differ >= 0 && differ < 40) << differ << " pixels differ from the reviewed mailbox window";

    // a message: envelope lines above a body with bold, italic and red words
    CMessage message;
    std::vector<std::uint8_t> env(18, 0);
    std::int16_t head[4] = {30, kDataEnvelope, 0, 0};
    std::memcpy(env.data(), head, 8);
    env.push_back(5);
    for (char c : std::string("Alice")) env.push_back(std::uint8_t(c));
    // With these six zero bytes the envelope is 30 bytes long: 18 of header, the length byte, five
    // letters and the tail.
    env.insert(env.end(), 6, 0);
    message.Reply(8, env.data(), int(env.size()));
    std::string text = "plain bold italic red end";
    auto body = Data(kDataBody, {text.begin(), text.end()});
    message.Reply(8, body.data(), int(body.size()));
    // Each pair is a start offset in the text and an index into the style list: "bold" starts at
    // 6, "italic" at 11 and "red" at 18, and 21 returns to plain style 0. A changed text needs new
    // offsets.
    LBHandle h = BuildCmpStyles({{0, 0}, {6, 1}, {11, 2}, {18, 3}, {21, 0}},
                                {{1, 0, 14}, {1, 1, 14}, {1, 2, 14}, {1, 0, 14, 255, 0, 0}});
    ASSERT_NE(h, LBHandle(0));
    std::vector<std::uint8_t> styles(foundation::GetHandleSize(h));
    // The capacity goes in through cap. The bytes are copied out before the handle is disposed, so
    // the reply below does not depend on it.
    std::uint32_t cap = std::uint32_t(styles.size());
    foundation::GetHandleData(h, styles.data(), &cap);
    foundation::DisposeHandle(&h);
    auto styleReply = Data(kDataStyles, styles);
    message.Reply(8, styleReply.data(), int(styleReply.size()));
    std::int16_t end[4] = {30, 24, 0, 0};
    message.Reply(24, reinterpret_cast<const std::uint8_t*>(end), sizeof end);
    // The window is opened only after the closing reply and this check, so that it shows the
    // finished, styled body.
    ASSERT_TRUE(message.BodyStyled());

    auto* window = new CMessageWindow();
    winds.push_back(window);
    ASSERT_EQ(window->OpenOn(message, fw::Rect{60, 60, 460, 330}, "Styled note"), 0);
    ASSERT_TRUE(Until([&] { return ws.IsWindowVisible(window->Body()->Hwnd()); }));
    EXPECT_EQ(window->Body()->Editor().Store().Substring(0, std::int32_t(text.size())), text);
    // Offset 7 is the "o" of "bold", inside the run from 6 to 10, whose style has face 1.
    EXPECT_EQ(window->Body()->Editor().Store().StyleAt(7).Face, 1);
    std::string shot = Shot(window, "message", &width);
    long red = Count(shot, [](std::uint8_t r, std::uint8_t g, std::uint8_t b) { return r > 0xC0 && g < 0x50 && b < 0x50; });
    // Red text fails this test on its red channel, so the two counts do not overlap.
    long dark = Count(shot, [](std::uint8_t r, std::uint8_t g, std::uint8_t b) { return r < 0x60 && g < 0x60 && b < 0x60; });
    EXPECT_GT(red, 15) << "the red word is drawn in red";
    EXPECT_GT(dark, 200) << "the envelope and the body's text are drawn";
    // the caret may blink: a few pixels may differ
    differ = DifferFromGolden(window, "message-window");
    EXPECT_TRUE(differ >= 0 && differ < 40) << differ << " pixels differ from the reviewed message window";
}

}  // namespace
}  // namespace tw::client
