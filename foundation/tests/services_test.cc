/*
 * Exercises the generic dialogs, the character tables and some small services without a real
 * screen or resource file. The dialog tests queue answers in a scripted provider, and a callback
 * queued with an answer plays the user by editing the Dialog before that answer takes effect. The
 * character table tests install a reader function that fills the table buffer, and their fixture
 * drops reader and tables after each test. Provider, reader and tables are shared by the whole
 * process, so a test that sets one has to clear it again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tw/foundation/CharTables.h"
#include "tw/foundation/DialogProvider.h"
#include "tw/foundation/Services.h"
#include "tw/platform/Clock.h"
#include "tw/platform/EventLoop.h"

using namespace tw::foundation;
namespace tp = tw::platform;

namespace {

// --- Generic dialogs -------------------------------------------------------

struct Form {
    int checked = 0;
    long count = 0;
    tw::PString name{};
    // Counts the collecting passes, which lets the test tell an OK from a Cancel even when the
    // values are equal.
    int collects = 0;
};

// Serves both directions: a nonzero initialising fills the items from the Form, and zero, which
// comes after OK, copies them back. The user value is the address of the Form, passed as an
// integer, so the Form must outlive the dialog.
void InitForm(Dialog* d, std::intptr_t user, int initialising) {
    auto* f = reinterpret_cast<Form*>(user);
    if (initialising) {
        // The last argument picks the direction in these item calls: 1 stores the value in the
        // item, 0 reads it out.
        DlgCheckBox(d, 4, f->checked, 1);
        DlgItemInt(d, 5, f->count, 1);
        DlgItemPString(d, 6, f->name, 255, 1);
        return;
    }
    ++f->collects;
    f->checked = DlgCheckBox(d, 4, 0, 0);
    f->count = DlgItemInt(d, 5, 0, 0);
    // The size is 5 here against 255 when filling, so that "a longer name" has to come back as "a
    // lon".
    DlgItemPString(d, 6, f->name, 5, 0);
}

TEST(GenericDialog, OkCollectsTheItemsAndCancelLeavesThem) {
    ScriptedDialogs dialogs;
    SetDialogProvider(&dialogs);
    Form form;
    form.count = -12;
    // The literal is split because "\x03abc" would be read as one long hex escape. Four bytes are
    // the length 3 and its three characters.
    std::memcpy(form.name, "\x03" "abc", 4);

    // The user sees the filled items, edits them and presses OK.
    std::string seen;
    dialogs.Push(kIdOk, [&](Dialog* d) {
        // ASSERT_EQ leaves only this callback on failure, so the test body goes on after the
        // dialog.
        ASSERT_EQ(CurrentGenericDialog(), d);
        seen = d->texts[5] + "|" + d->texts[6];
        d->checks[4] = 1;
        d->texts[5] = "-40";
        d->texts[6] = "a longer name";
    });
    EXPECT_EQ(RunModalDialog(300, InitForm, reinterpret_cast<std::intptr_t>(&form)), kIdOk);
    EXPECT_EQ(seen, "-12|abc");
    EXPECT_EQ(form.collects, 1);
    EXPECT_EQ(form.checked, 1);
    EXPECT_EQ(form.count, -40);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(form.name + 1), form.name[0]), "a lon");  // cut to size
    EXPECT_EQ(CurrentGenericDialog(), nullptr);

    // The edit to 7 must be lost: Cancel skips the collecting pass, so both the counter and -40
    // stay as they were.
    dialogs.Push(kIdCancel, [](Dialog* d) { d->texts[5] = "7"; });
    EXPECT_EQ(RunModalDialog(300, InitForm, reinterpret_cast<std::intptr_t>(&form)), kIdCancel);
    EXPECT_EQ(form.collects, 1);
    EXPECT_EQ(form.count, -40);

    // Item 3 of a text dialog holds the text and takes at most the number's characters; OK gives
    // back what it holds then, unless it is longer; any other answer leaves the text.
    struct TextCase {
        // The number is the requested maximum and limit is what the item really gets. Both 0 and
        // 999 end up as 255, the largest length a one-byte count can hold.
        int answer;
        std::intptr_t number;
        const char* typed;
        int limit;
        const char* after;
    } textCases[] = {
        {kIdOk, 10, "hi there", 10, "hi there"},
        {kIdOk, 10, "", 10, ""},
        {kIdOk, 3, "toolong", 3, "hello"},
        {kIdCancel, 10, "other", 10, "hello"},
        {kIdOk, 0, "zero means the most", 255, "zero means the most"},
        {kIdOk, 999, "past the most", 255, "past the most"},
    };
    for (const TextCase& c : textCases) {
        // Every row starts from "hello", so an unchanged text shows up as "hello" and not as the
        // result of the row before.
        tw::PString text = {5, 'h', 'e', 'l', 'l', 'o'};
        // Starts at a value no row expects, which exposes a callback that did not run.
        int limit = -1;
        dialogs.Push(c.answer, [&](Dialog* d) {
            seen = d->texts[3];
            limit = d->limits[3];
            // Writes the item directly and so gets past its limit. With number 3 the seven letters
            // of "toolong" are then refused as a whole, not cut, and "hello" stays.
            d->texts[3] = c.typed;
        });
        EXPECT_EQ(RunDialogWithText(301, text, c.number), c.answer);
        EXPECT_EQ(seen, "hello");
        EXPECT_EQ(limit, c.limit) << c.number;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), c.after) << c.typed;
    }
    // Script used up: headless dialogs cancel.
    EXPECT_EQ(RunDialog(302), kIdCancel);

    // A dialog that cannot be shown fails the assertion.
    dialogs.Push(-1);
    // Answers are used in the order they were pushed: -1 goes to the dialog itself and this one to
    // the box that its failure raises.
    dialogs.Push(kIdNo);  // the assertion box: go on
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(RunDialog(303), -1);
    std::string err = ::testing::internal::GetCapturedStderr();
    // The match stops before the line number, so edits to the asserting file do not break the
    // test.
    EXPECT_NE(err.find("Assertion failed: result!=-1, file UD, line "), std::string::npos) << err;
    // The provider is a local object, so the global pointer must be cleared before it goes out of
    // scope.
    SetDialogProvider(nullptr);
}

// --- Character tables ------------------------------------------------------

struct CharTablesTest : ::testing::Test {
    void TearDown() override {
        SetCharTableReader({});
        UnloadCharTables();
    }
    // Wraps the in-out size: it goes in as the room in the destination and comes back as the bytes
    // written, to which the result is cut. The source bytes used go to consumed, since the two
    // counts differ when line ends change length.
    std::string Translate(const std::string& in, std::size_t room, int direction, std::size_t* consumed) {
        std::string out(room, '\0');
        std::size_t size = room;
        *consumed = TranslateTextLines(reinterpret_cast<const std::uint8_t*>(in.data()), in.size(),
                                       reinterpret_cast<std::uint8_t*>(out.data()), &size, direction);
        out.resize(size);
        return out;
    }
};

TEST_F(CharTablesTest, TablesFromTheResourceMapBothWays) {
    // Internal to host: upper case; host to internal: lower case.
    SetCharTableReader([](std::uint8_t* buf, std::size_t size) {
        // The buffer holds two tables of 256 bytes in a row, the first for direction 0 and the
        // second for direction 1.
        for (int i = 0; i < 256; ++i) {
            buf[i] = std::uint8_t(i >= 'a' && i <= 'z' ? i - 32 : i);
            buf[256 + i] = std::uint8_t(i >= 'A' && i <= 'Z' ? i + 32 : i);
        }
        return std::size_t(512);
    });
    ASSERT_TRUE(LoadCharTables(0));
    std::size_t used;
    // Four source bytes become five, because the carriage return gains a line feed.
    EXPECT_EQ(Translate("ab\rc", 16, 0, &used), "AB\r\nC");
    EXPECT_EQ(used, 4u);
    // Line feeds are dropped on the way in, also the last one, which has no carriage return before
    // it. They still count as consumed, hence 6.
    EXPECT_EQ(Translate("AB\r\nC\n", 16, 1, &used), "ab\rc");
    EXPECT_EQ(used, 6u);
    // A carriage return with one byte of room stays in the source.
    EXPECT_EQ(Translate("ab\r", 3, 0, &used), "AB");
    EXPECT_EQ(used, 2u);
    // A full destination stops the copy.
    EXPECT_EQ(Translate("abcdef", 4, 0, &used), "ABCD");
    EXPECT_EQ(used, 4u);
    std::uint8_t out[3];
    // This call maps byte for byte and leaves line ends alone, so the output needs no more room
    // than the input.
    TranslateChars(reinterpret_cast<const std::uint8_t*>("xY\r"), out, 3, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "XY\r");
}

TEST_F(CharTablesTest, NoTranslateAndShortResourcesKeepBytes) {
    // Argument 1 asks for no translation and succeeds although no reader is set; with 0 the tables
    // must come from a reader.
    ASSERT_TRUE(LoadCharTables(1));
    std::string all;
    // Carriage return and line feed are left out because line translation changes them. The other
    // 254 values, zero included, must pass unchanged.
    for (int i = 0; i < 256; ++i)
        if (i != '\r' && i != '\n') all += char(i);
    std::size_t used;
    EXPECT_EQ(Translate(all + "\r", 600, 0, &used), all + "\r\n");
    EXPECT_EQ(Translate(all + "\r\n", 600, 1, &used), all + "\r");

    // A resource of 300 bytes: the rest of the second table stays identity.
    UnloadCharTables();
    SetCharTableReader([](std::uint8_t* buf, std::size_t) {
        // The first 256 bytes reverse the values, so 0x01 becomes 0xFE. The 44 bytes after them
        // cover entries 0 to 43 of the second table: 0x01 gives z, while 0x70 lies beyond and
        // stays p.
        for (int i = 0; i < 300; ++i) buf[i] = std::uint8_t(i < 256 ? 255 - i : 'z');
        return std::size_t(300);
    });
    ASSERT_TRUE(LoadCharTables(0));
    EXPECT_EQ(Translate("\x01", 4, 0, &used), "\xFE");
    EXPECT_EQ(Translate("\x01\x70", 4, 1, &used), "zp");
}

TEST_F(CharTablesTest, TranslatingWithoutTablesFailsItsAssertion) {
    ScriptedDialogs dialogs;
    // No answer is queued, so a box raised by the assertion is cancelled.
    SetDialogProvider(&dialogs);
    EXPECT_FALSE(LoadCharTables(0));  // no resource
    std::size_t used;
    ::testing::internal::CaptureStderr();
    Translate("a", 4, 0, &used);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Assertion failed: TablesLoaded, file LBWMISC"), std::string::npos);
    SetDialogProvider(nullptr);
}

// --- Small services --------------------------------------------------------

TEST(Services, MulDivLongRoundsAndRefuses) {
    // The value -1 reports both refusals, but it is also a true quotient in the last row, so a
    // caller cannot tell them apart by the result alone.
    struct Case {
        std::int32_t a, b, c, want;
    } cases[] = {
        {10, 3, 4, 8},                // 7.5 rounds up
        {-10, 3, 4, -8},              // half away from zero
        {7, 1, 2, 4},
        {2000000000, 3, 4, 1500000000},  // 64-bit product
        {5, 5, 0, -1},                // divide by zero
        {2000000000, 2000000000, 1, -1},  // does not fit
        {-1, 1, 1, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(MulDivLong(c.a, c.b, c.c), c.want) << c.a << "*" << c.b << "/" << c.c;
}

TEST(Services, HexLongAndBufferedOutput) {
    // Eight dots and the terminator fill the array. HexLong has to overwrite all eight and keep
    // the leading zeros.
    char hex[9] = "........";
    HexLong(0x00ABCDEFu, hex);
    EXPECT_STREQ(hex, "00ABCDEF");

    struct Sink {
        std::string data;
        int flushes = 0;
        bool refuse = false;
    } sink;
    CharBuffer buf{};
    buf.user = &sink;
    // The callback captures nothing and finds its sink through the user pointer. Returning 0
    // reports a failed write.
    buf.flush = [](const char* d, int n, void* u) {
        auto* s = static_cast<Sink*>(u);
        s->data.append(d, std::size_t(n));
        ++s->flushes;
        return s->refuse ? 0 : 1;
    };
    // The buffer holds 80 characters and is emptied only when one more arrives, so 200 characters
    // hand over 160 and leave 40.
    for (int i = 0; i < 200; ++i) PutCharBuffered(char('a' + i % 26), &buf);
    EXPECT_EQ(sink.flushes, 2);  // at the 81st and the 161st character
    EXPECT_EQ(buf.count, 40);
    EXPECT_EQ(buf.total, 200);
    // This sink takes the last 40 characters and then reports failure. The buffer is emptied all
    // the same, and the failure stays visible in error.
    sink.refuse = true;
    FlushCharBuffer(&buf);
    EXPECT_EQ(buf.count, 0);
    EXPECT_EQ(buf.error, 1);
    EXPECT_EQ(sink.data.size(), 200u);
    // Offsets 78 to 81 straddle the first flush. 78 is a multiple of 26, so the run must begin
    // with a and continue without a gap.
    EXPECT_EQ(sink.data.substr(78, 4), "abcd");
}

TEST(Services, TicksAndWaitsFollowTheClock) {
    tp::ManualClock clock;
    tp::ScopedClock use(clock);
    clock.AdvanceMs(1000);
    // 62.5 is cut down, not rounded.
    EXPECT_EQ(TickCount(), 62u);  // 1000 / 16
    auto& loop = tp::EventLoop::Main();
    // A period of 100 ms comes due several times within the 480 ms wait.
    loop.SetTimer(0, 77, 100);
    WaitTicks(30);  // 480 ms, moved on the manual clock
    EXPECT_EQ(clock.NowMs(), 1480);
    // Timer messages that came due while waiting were taken away.
    EXPECT_FALSE(loop.IsQueued(tp::kMsgTimer, 0));
    // The main loop is shared with other tests, so the timer must not stay behind.
    loop.KillTimer(0, 77);
    EXPECT_EQ(IsKeyPressed(0x10), 0);
    EXPECT_GT(GetFreeMemory(), 0u);
}

}  // namespace
