// Parcels and the clipboard: data types to formats, putting scraps with
// their plain-text companion, pasting through a scrap of the clipboard's
// kind, the base parcel, file records and in-process ids.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tw/framework/CClipboard.h"
#include "tw/framework/CParcel.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::framework {
namespace {

namespace ui = tw::platform::ui;

// The buffer is sized from the handle, and GetHandleData writes the number of bytes it delivered
// back into cap, which sets the string's length. Zero bytes inside the data therefore survive into
// the string.
std::string HandleText(LBHandle h) {
    std::vector<char> b(foundation::GetHandleSize(h));
    std::uint32_t cap = std::uint32_t(b.size());
    foundation::GetHandleData(h, b.data(), &cap);
    return std::string(b.data(), cap);
}
// The handle is resized before it is locked, so the pointer from HLock is to a block that holds
// all of s. The state HLock fills in goes back to HUnlock, and a failed resize returns -1 before
// anything is copied.
Result SetHandleText(LBHandle h, const std::string& s) {
    if (foundation::SetHandleSize(h, std::uint32_t(s.size())) != 0) return -1;
    foundation::HandleState st{};
    std::memcpy(foundation::HLock(h, &st), s.data(), s.size());
    foundation::HUnlock(h, st);
    return 0;
}

// A scrap of one kind: its text, exported as itself or as "plain:" text.
class FakeScrap : public CScrap {
public:
    FakeScrap(std::uint32_t kind, std::string text = "", bool failExport = false)
        : kind(kind), text(std::move(text)), failExport(failExport) {}
    std::uint32_t GetKind() override { return kind; }
    Result Import(LBHandle h, std::uint32_t type) override {
        imported.push_back(type);
        text = HandleText(h);
        return 0;
    }
    Result Export(LBHandle h, std::uint32_t type) override {
        // This is tested before the type, so a failing scrap refuses its plain-text companion as
        // well as its own kind.
        if (failExport) return 4101;
        // The scrap's own kind wins over the system text branch. The "plain:" prefix thus appears
        // only when text was asked of a scrap of another kind, which lets a test tell the two
        // routes apart.
        if (type == kind) return SetHandleText(h, text);
        if (type == kParcelSystemText) return SetHandleText(h, "plain:" + text);
        return kParcelNoData;
    }
    // The cast holds because the factory set in SetUp makes nothing but FakeScraps. The "from "
    // prefix marks text that arrived through a second scrap instead of through Import.
    void CopyFrom(CScrap* other) override { text = "from " + static_cast<FakeScrap*>(other)->text; }
    std::uint32_t kind;
    std::string text;
    bool failExport;
    std::vector<std::uint32_t> imported;
};

// Fixture around the one shared window system, which is reset on both sides of a test so that no
// clipboard contents carry over. The scrap factory captures this fixture, so TearDown has to
// remove it before the fixture is destroyed.
class Parcels : public ::testing::Test {
protected:
    void SetUp() override {
        ws.Reset();
        CClipboard::SetScrapFactory([this](std::uint32_t kind) {
            made.push_back(kind);
            return new FakeScrap(kind);
        });
    }
    void TearDown() override {
        CClipboard::SetScrapFactory(nullptr);
        ws.Reset();
    }
    // Replaces the clipboard's contents: emptying it first leaves the given format as the only one
    // there, so a paste cannot pick up something an earlier step put.
    void Put(std::uint32_t format, const std::string& bytes) {
        ws.OpenClipboard(0);
        ws.EmptyClipboard();
        ws.SetClipboardData(format, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        ws.CloseClipboard();
    }
    std::string Get(std::uint32_t format) {
        auto d = ws.GetClipboardData(format);
        return d ? std::string(d->begin(), d->end()) : "<none>";
    }
    ui::WindowSystem& ws = ui::WindowSystem::Get();
    // The kinds asked of the scrap factory, in order; empty means that no intermediate scrap was
    // needed.
    std::vector<std::uint32_t> made;
};

// Both text types share CF_TEXT, so the way back cannot restore which one went in and settles on
// kParcelSystemText. A format of 0 means the type has no clipboard format.
TEST_F(Parcels, DataTypesMapToClipboardFormatsAndBack) {
    CClipboard clip(0);
    EXPECT_NE(clip.RtfFormat(), 0u);
    EXPECT_EQ(ws.GetClipboardFormatName(clip.RtfFormat()), "Rich Text Format");
    struct Case {
        std::uint32_t type, format, back;
    } cases[] = {
        {kParcelText, ui::CF_TEXT, kParcelSystemText},
        {kParcelSystemText, ui::CF_TEXT, kParcelSystemText},
        {kParcelBitmap, ui::CF_DIB, kParcelBitmap},
        {kParcelRTF, clip.RtfFormat(), kParcelRTF},
        {kParcelStyledText, 0, kParcelNone},
        {kParcelFileInfo, 0, kParcelNone},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clip.TypeToFormat(c.type), c.format) << std::hex << c.type;
        // Types without a format have nothing to map back from, so their third column is not
        // compared.
        if (c.format) {
            EXPECT_EQ(clip.FormatToType(c.format), c.back) << std::hex << c.type;
        }
    }
    EXPECT_EQ(clip.FormatToType(0x1234), kParcelNone);
    // Only clip is alive here, so the count also shows that clipboards from earlier tests were
    // counted out again.
    EXPECT_EQ(CClipboard::LiveCount(), 1);
}

TEST_F(Parcels, StyledAndRtfTextTravelWithAPlainTextCompanion) {
    CClipboard clip(0);
    struct Case {
        std::uint32_t kind;
        std::string own;   // the scrap's own format's contents
        std::string text;  // CF_TEXT
    } cases[] = {
        {kParcelRTF, "{\\rtf1 a}", "plain:{\\rtf1 a}"},
        {kParcelStyledText, "<none>", "plain:styled"},
        {kParcelText, "plain", "plain"},
    };
    for (const auto& c : cases) {
        FakeScrap s(c.kind, c.kind == kParcelRTF ? "{\\rtf1 a}" : c.kind == kParcelText ? "plain" : "styled");
        EXPECT_EQ(clip.PutScrap(&s), 0);
        // RTF alone has a separate format to look at: styled text maps to format 0, and plain
        // text's own format is CF_TEXT, compared below for each case.
        if (c.kind == kParcelRTF) {
            EXPECT_EQ(Get(clip.RtfFormat()), c.own);
        }
        EXPECT_EQ(Get(ui::CF_TEXT), c.text);
    }
    // GetScrapKind answers kParcelText for CF_TEXT on the clipboard, although FormatToType turns
    // the same format into kParcelSystemText.
    EXPECT_EQ(clip.GetScrapKind(), kParcelText);
    // a scrap that cannot be written is reported, not answered as success
    FakeScrap broken(kParcelRTF, "x", true);
    EXPECT_EQ(clip.PutScrap(&broken), kClipboardExportFailed);
}

TEST_F(Parcels, PastingTakesTheClipboardsKindThroughAScrapOfThatKind) {
    CClipboard clip(0);
    // only text on the clipboard, pasted into a styled scrap: a plain scrap reads it first
    Put(ui::CF_TEXT, std::string("hello\0junk", 10));
    FakeScrap styled(kParcelStyledText);
    // The styled scrap's kind differs from the clipboard's, so GetScrap has the factory make a
    // kParcelText scrap, imports the bytes into that one and passes it to styled.CopyFrom. The
    // explicit length of 10 above keeps the zero and "junk" in the data, where a plain literal
    // would have ended at "hello".
    EXPECT_EQ(clip.GetScrap(&styled), 1);
    EXPECT_EQ(made, (std::vector<std::uint32_t>{kParcelText}));
    EXPECT_EQ(styled.text, "from hello") << "data is taken up to its first zero";
    // RTF on the clipboard goes straight into an RTF scrap
    made.clear();
    Put(clip.RtfFormat(), "{\\rtf1 b}");
    EXPECT_EQ(clip.GetScrapKind(), kParcelRTF);
    FakeScrap rtf(kParcelRTF);
    EXPECT_EQ(clip.GetScrap(&rtf), 1);
    // The list was cleared before this paste, so an empty list means the matching kinds let the
    // RTF scrap import directly. The text below has no "from " for the same reason.
    EXPECT_TRUE(made.empty());
    EXPECT_EQ(rtf.text, "{\\rtf1 b}");
    // nothing usable: nothing received
    Put(ws.RegisterClipboardFormat("Other"), "x");
    FakeScrap plain(kParcelText);
    // The registered format "Other" maps to no parcel type, so the answer is 0 items and the scrap
    // is left alone.
    EXPECT_EQ(clip.GetScrap(&plain), 0);
    EXPECT_EQ(clip.GetScrapKind(), kParcelNone);
}

// GetCount is left to the base class, which answers 1 although GetData serves items 0 and 1; a
// parcel with more items has to override both.
class TwoItems : public CParcel {
public:
    Result GetData(std::int32_t index, LBHandle h, std::uint32_t type) override {
        // The index is judged before the type, so a bad index gives kParcelNoItem whatever type is
        // asked for.
        if (index < 0 || index >= 2) return kParcelNoItem;
        if (type != kParcelText) return kParcelNoData;
        // A zero handle only asks whether the data exists: the answer is 0 and nothing is written.
        return h ? SetHandleText(h, "item" + std::to_string(index)) : 0;
    }
};

TEST_F(Parcels, TheBaseParcelHasOneItemWithoutAFrameAndIdsFindLiveParcels) {
    auto* p = new TwoItems();
    // The frame starts with values other than the defaults, so that GetFrame clearing them for
    // item 0 can be seen.
    ParcelFrame r{Rect{1, 2, 3, 4}, 7};
    EXPECT_EQ(p->GetCount(), 1);
    EXPECT_EQ(p->GetFrame(0, r), 0);
    EXPECT_EQ(r.frame, Rect{});
    EXPECT_EQ(r.type, 0u);
    // Set again because the call for item 0 cleared it; the refused call for item 1 must leave the
    // caller's record as it was.
    r.type = 7;
    EXPECT_EQ(p->GetFrame(1, r), kParcelNoItem);
    EXPECT_EQ(r.type, 7u);
    EXPECT_GE(p->Id(), 100u);
    EXPECT_EQ(CParcel::FromId(p->Id()), p);
    auto* q = new TwoItems();
    EXPECT_GT(q->Id(), p->Id());
    // The id is taken before Dispose because p must not be used afterwards; the lookup then has to
    // miss.
    std::uint32_t id = p->Id();
    p->Dispose();
    EXPECT_EQ(CParcel::FromId(id), nullptr);
    EXPECT_EQ(q->GetData(0, 0, kParcelRTF), kParcelNoData);
    EXPECT_EQ(q->GetData(5, 0, kParcelText), kParcelNoItem);
    q->Dispose();

    FileInfoRecord rec;
    SetFileInfoName(rec, std::string(40, 'n'));
    EXPECT_EQ(FileInfoName(rec), std::string(32, 'n'));
    // The name is a length byte followed by its characters. Storing cuts 40 characters to 32,
    // while reading limits a length of 200 to the 49 bytes that follow the length byte.
    rec.name[0] = 200;  // a damaged length reads no further than the field
    std::memset(rec.name + 1, 'z', sizeof rec.name - 1);
    EXPECT_EQ(FileInfoName(rec), std::string(49, 'z'));
}

}  // namespace
}  // namespace tw::framework
