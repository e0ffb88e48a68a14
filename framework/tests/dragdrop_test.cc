// Drag and drop: effects from keys and flags, private format names, a parcel
// served in formats, a parcel over dropped data, the drop target's phases
// and the in-process drag loop over three views.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "FrameworkTestUtil.h"
#include "tw/foundation/CDiskFile.h"
#include "tw/platform/HostPath.h"
#include "tw/framework/CDropTarget.h"
#include "tw/framework/CView.h"
#include "tw/framework/COleSrcParcel.h"
#include "tw/framework/CParcelSource.h"
#include "tw/framework/DragLoop.h"
#include "tw/framework/Grfx.h"
#include "tw/framework/MouseInput.h"
#include "tw/framework/TransferFormats.h"
#include "tw/platform/ui/WindowSystem.h"
#include "tw/testsupport/TempFolder.h"

namespace tw::framework {
namespace {

namespace ui = tw::platform::ui;
using Bytes = std::vector<std::uint8_t>;

// A view that logs "name:phase" and answers as told; screen and local coordinates agree.
class TrackView : public CView {
public:
    // The log pointer is borrowed and shared between views, so the calls to several views land in
    // one list in the order they happened. The vector must outlive the view.
    TrackView(std::string name, int answer, std::vector<std::string>* log) : name(std::move(name)), answer(answer), log(log) {}
    void LocalToGlobal(Point&) override {}
    void GlobalToLocal(Point&) override {}
    // The phase indexes the name table directly, so it must run from 0 to 3 in the order enter,
    // within, leave, drop. The same answer is given in each phase, a leave included.
    int DragTrack(int phase, int, std::int32_t, std::int32_t, void* parcel) override {
        static const char* names[] = {"enter", "within", "leave", "drop"};
        log->push_back(name + ":" + names[phase]);
        lastParcel = static_cast<CParcel*>(parcel);
        return answer;
    }
    std::string name;
    int answer;
    std::vector<std::string>* log;
    // Good for a null check only once a drag is over: DragLoop disposes of the parcel before the
    // tests look here.
    CParcel* lastParcel = nullptr;
};

// Items with text and file records; item contents are files registered by id.
class FileParcel : public CParcel {
public:
    // The files are borrowed: the parcel does not dispose of them, the test does. The list may be
    // shorter than the names, and an item beyond its end has no contents.
    FileParcel(std::vector<std::string> names, std::vector<foundation::CFile*> files) : names(std::move(names)), files(std::move(files)) {}
    std::int32_t GetCount() override { return std::int32_t(names.size()); }
    // The index is checked before the type, so a bad index gives kParcelNoItem whatever is asked
    // for. A null handle makes the call a mere question: 0 means the item has this type, and
    // nothing is written.
    Result GetData(std::int32_t i, LBHandle h, std::uint32_t type) override {
        if (i < 0 || i >= GetCount()) return kParcelNoItem;
        if (type == kParcelFileInfo) {
            // An empty name stands for an item that exists but has no file record, which is how a
            // test gets a gap in the middle of a file group.
            if (names[std::size_t(i)].empty()) return kParcelNoData;
            FileInfoRecord rec;
            SetFileInfoName(rec, names[std::size_t(i)]);
            return h ? Put(h, &rec, sizeof rec) : 0;
        }
        if (type == kParcelFileContents && std::size_t(i) < files.size()) {
            // The handle receives a four-byte id for the file, not its bytes. Whoever wants the
            // contents turns the id back into a file and reads that.
            std::uint32_t id = RegisterFileRef(files[std::size_t(i)]);
            return h ? Put(h, &id, 4) : 0;
        }
        // Four bytes go in, without the literal's closing zero.
        if (type == kParcelText) return h ? Put(h, "text", 4) : 0;
        return kParcelNoData;
    }
    static Result Put(LBHandle h, const void* p, std::size_t n) { return test::PutHandle(h, p, n); }
    std::vector<std::string> names;
    std::vector<foundation::CFile*> files;
};

// Data offered by format, as another program would.
class MapSource : public CDataSource {
public:
    // The index is noted before the lookup, so asked also holds requests that found nothing. It
    // does not choose the data: a format gives the same bytes for each index.
    std::optional<Bytes> GetData(std::uint32_t f, std::int32_t index) override {
        asked.push_back(index);
        auto it = data.find(f);
        if (it == data.end()) return std::nullopt;
        return it->second;
    }
    // Questions leave no trace in asked, so its last entry is the index of the last real fetch.
    bool QueryGetData(std::uint32_t f, std::int32_t) override { return data.count(f) != 0; }
    // The list stays empty even when data is set, so a reader can find a format here only by
    // asking for it.
    std::vector<std::uint32_t> Formats() override { return {}; }
    std::map<std::uint32_t, Bytes> data;
    std::vector<std::int32_t> asked;
};

// Shared fixture: the window system, the mouse input and the view finder are global, so each test
// starts from a reset window system and hands back all three cleared.
class DragDrop : public ::testing::Test {
protected:
    void SetUp() override { ui::WindowSystem::Get().Reset(); }
    void TearDown() override {
        // Tests install a mouse that lives on their own stack. Clearing the pointer here keeps it
        // from dangling even when a test ends early.
        Grfx::SetMouseInput(nullptr);
        SetDragViewFinder(nullptr);
        ui::WindowSystem::Get().Reset();
    }
    std::vector<std::string> log;
};

// Without keys a move is preferred and a copy is the fallback. Shift insists on a move, so with
// only copies allowed it gives kDropNone instead of falling back. Shift with Control gives
// kDropNone even where a link is allowed.
TEST_F(DragDrop, EffectsFollowTheKeysAndWhatIsAllowed) {
    struct Case {
        bool accepted;
        std::uint32_t keys, allowed, effect;
    } cases[] = {
        {false, 0, kDropMove | kDropCopy, kDropNone},
        {true, 0, kDropMove | kDropCopy, kDropMove},
        {true, 0, kDropCopy, kDropCopy},
        {true, 0, kDropLink, kDropNone},
        {true, kKeyControl, kDropMove | kDropCopy, kDropCopy},
        {true, kKeyShift, kDropMove | kDropCopy, kDropMove},
        {true, kKeyShift, kDropCopy, kDropNone},
        {true, kKeyShift | kKeyControl, kDropMove | kDropCopy | kDropLink, kDropNone},  // a link is never taken
    };
    for (const auto& c : cases) EXPECT_EQ(ChooseEffect(c.accepted, c.keys, c.allowed), c.effect) << c.keys << "/" << c.allowed;
    EXPECT_EQ(DropEffectFromFlags(kDragMoveAllowed | kDragCopyAllowed), kDropMove);
    EXPECT_EQ(DropEffectFromFlags(kDragMoveAllowed | kDragCopyAllowed | kDragControl), kDropCopy);
    // Control asks for a copy, but where only a move is allowed the answer falls back to the move.
    EXPECT_EQ(DropEffectFromFlags(kDragMoveAllowed | kDragControl), kDropMove);
    EXPECT_EQ(DropEffectFromFlags(0), kDropNone);
    // Keys and allowed effects share one word of flags. Only a copy is allowed here, so
    // kDragMoveAllowed must be absent from the result.
    EXPECT_EQ(DragFlagsFromKeys(kKeyControl | kKeyAlt, kDropCopy), kDragControl | kDragAlt | kDragCopyAllowed);
}

// The number after the colon is decimal: 33032 is 0x8108. 4294967295 is the largest 32-bit value
// and still counts, while one more must be refused, not wrapped to 0. Missing digits, a trailing
// letter, a sign and a 90-digit number are refused too.
TEST_F(DragDrop, PrivateFormatNamesGiveTheirDataTypeAndNothingElseDoes) {
    struct Case {
        std::string name;
        std::uint32_t type;
    } cases[] = {
        {"Tarnwick Data Format:33032", 0x8108},
        {"Tarnwick Data Format:4294967295", 0xFFFFFFFF},
        {"Tarnwick Data Format:4294967296", kParcelNone},
        {"Tarnwick Data Format:", kParcelNone},
        {"Tarnwick Data Format:12x", kParcelNone},
        {"Tarnwick Data Format:-5", kParcelNone},
        {"Rich Text Format", kParcelNone},
        {"Tarnwick Data Format:" + std::string(90, '1'), kParcelNone},
    };
    for (const auto& c : cases) EXPECT_EQ(PrivateNameToType(c.name), c.type) << c.name;
    // A round trip: the type is registered as a format, and the format number must lead back to
    // the same type.
    EXPECT_EQ(PrivateFormatToType(RegisterPrivateFormat(0x8105)), 0x8105u);
    EXPECT_EQ(PrivateFormatToType(ui::CF_TEXT), kParcelNone);
    EXPECT_EQ(FormatName(ui::CF_HDROP), "CF_HDROP");
    EXPECT_EQ(FormatName(RegisterTransferFormats().fileGroup), "FileGroupDescriptor");
}

TEST_F(DragDrop, AParcelWithFileRecordsOffersFileGroupsAndStreamsTheContents) {
    testing::TempFolder dir;
    std::string path = dir / "a.txt";
    { std::ofstream(path) << "contents of a"; }
    auto* file = foundation::NewDiskFile();
    std::string host;
    ASSERT_TRUE(platform::HostPathFromLinux(path, host)) << path;
    ASSERT_EQ(file->SetPathC(host.c_str()), 0);
    // Three items for three situations: a record with contents, no record at all, and a name of 40
    // characters that is too long for its field.
    CParcel* parcel = new FileParcel({"a.txt", "", std::string(40, 'n')}, {file});
    // The id has to be read now, because the source's constructor sets this pointer to null.
    std::uint32_t id = parcel->Id();
    CParcelSource source(parcel);
    EXPECT_EQ(parcel, nullptr) << "the source took the parcel";
    const TransferFormats& f = RegisterTransferFormats();
    auto formats = source.Formats();
    EXPECT_NE(std::find(formats.begin(), formats.end(), f.fileContents), formats.end());
    EXPECT_NE(std::find(formats.begin(), formats.end(), f.fileGroup), formats.end());
    EXPECT_NE(std::find(formats.begin(), formats.end(), ui::CF_TEXT), formats.end());
    auto contents = source.GetData(f.fileContents, -1);  // lindex -1 serves item 0
    ASSERT_TRUE(contents);
    EXPECT_EQ(std::string(contents->begin(), contents->end()), "contents of a");
    auto group = source.GetData(f.fileGroup, -1);
    ASSERT_TRUE(group);
    // A four-byte count comes first, then one descriptor for each of the three items, including
    // the one without a record. Each item therefore keeps its place: item i starts at 4 + i *
    // kFileDescriptorSize.
    ASSERT_EQ(group->size(), 4 + 3 * kFileDescriptorSize);
    std::uint32_t count;
    std::memcpy(&count, group->data(), 4);
    EXPECT_EQ(count, 2u) << "the item without a record is left zero";
    // The name sits 72 bytes into a descriptor, so item 0's begins at byte 76 of the block.
    EXPECT_STREQ(reinterpret_cast<const char*>(group->data() + 4 + 72), "a.txt");
    EXPECT_EQ(group->at(4 + kFileDescriptorSize + 72), 0);
    // The 40-character name is cut to 32. Building the string from a char pointer also proves that
    // a zero follows the cut name, since the string would otherwise run on.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(group->data() + 4 + 2 * kFileDescriptorSize + 72)), std::string(32, 'n'));
    auto desc = source.GetData(f.parcelDescriptor, -1);
    ASSERT_TRUE(desc);
    ParcelDescriptor pd;
    std::memcpy(&pd, desc->data(), sizeof pd);
    EXPECT_EQ(pd.count, 3u);
    EXPECT_EQ(pd.parcelId, id) << "an id, not an address";
    EXPECT_EQ(CParcel::FromId(pd.parcelId), source.Parcel());
    // The source and its parcel live until the end of the scope but hold only a borrowed pointer
    // to this file, so no contents may be asked of them after this.
    file->Dispose();
}

// A disk file whose reads fail after the first piece, as a disk that gives out.
class FailingFile : public foundation::CDiskFile {
public:
    explicit FailingFile(int goodReads) : goodReads(goodReads) {}
    Result Read(void* buffer, std::int32_t* length) override {
        // The counter rises on failing calls as well, so once the good reads are used up each
        // later read fails. With goodReads 1 the first call sees 0 and passes, the second sees 1
        // and fails.
        if (reads++ >= goodReads) {
            *length = 0;
            return 4101;
        }
        return CDiskFile::Read(buffer, length);
    }
    int goodReads;
    int reads = 0;
};

// The telling case is two good reads: most of the file has been read when the third piece fails,
// and the answer must still be empty, not the first part passed off as the whole. A limit of 100
// is not reached, so that case serves the full body.
TEST_F(DragDrop, AFileReadThatFailsGivesNoContentsRatherThanAShorterFile) {
    testing::TempFolder dir;
    const std::string path = dir / "big.bin";
    const std::string body(30000, 'b');  // three pieces of reading
    { std::ofstream(path, std::ios::binary) << body; }
    std::string host;
    ASSERT_TRUE(platform::HostPathFromLinux(path, host)) << path;
    const TransferFormats& f = RegisterTransferFormats();
    struct Case {
        int goodReads;
        bool served;
    } cases[] = {{0, false}, {1, false}, {2, false}, {100, true}};
    for (const auto& c : cases) {
        auto* file = new FailingFile(c.goodReads);
        ASSERT_EQ(file->SetPathC(host.c_str()), 0);
        CParcel* parcel = new FileParcel({"big.bin"}, {file});
        CParcelSource source(parcel);
        auto contents = source.GetData(f.fileContents, 0);
        EXPECT_EQ(bool(contents), c.served) << "reads before the failure: " << c.goodReads;
        // EXPECT_EQ does not stop the test, so the contents are checked again before they are
        // dereferenced.
        if (c.served && contents) {
            EXPECT_EQ(std::string(contents->begin(), contents->end()), body);
        }
        file->Dispose();
    }
}

TEST_F(DragDrop, DroppedFilesAndTextBecomeAParcel) {
    MapSource src;
    // Each path ends in a zero and one more zero closes the list. The zeros are added as single
    // characters because a literal converted to a string would stop at the first one.
    std::string list = std::string("/tmp/one") + '\0' + "/tmp/two" + '\0' + '\0';
    src.data[ui::CF_HDROP] = Bytes(list.begin(), list.end());
    src.data[ui::CF_TEXT] = Bytes{'a', 'b', 0, 'z'};
    COleSrcParcel parcel(&src);
    EXPECT_EQ(parcel.GetCount(), 2);
    // With a null handle this only asks whether item 0 can be had as a file.
    EXPECT_EQ(parcel.GetData(0, 0, kParcelFiles), 0);
    LBHandle h = foundation::NewHandle(0);
    for (int i = 0; i < 2; ++i) {
        // Emptied before each item, so the id read below cannot be left over from the item before.
        foundation::SetHandleSize(h, 0);
        ASSERT_EQ(parcel.GetData(i, h, kParcelFiles), 0);
        std::uint32_t id = 0, cap = 4;
        foundation::GetHandleData(h, &id, &cap);
        foundation::CFile* file = FileFromRef(id);
        ASSERT_NE(file, nullptr);
        // The id and the file end separately: the reference is released first, then the file,
        // which is the caller's to dispose of.
        ReleaseFileRef(id);
        file->Dispose();
    }
    // With two items the valid indexes are 0 and 1, so both the count itself and -1 are refused as
    // no such item. A valid item lacking the type gives kParcelNoData instead, as the RTF request
    // below shows.
    EXPECT_EQ(parcel.GetData(2, h, kParcelFiles), kParcelNoItem);
    EXPECT_EQ(parcel.GetData(-1, h, kParcelFiles), kParcelNoItem);
    ASSERT_EQ(parcel.GetData(1, h, kParcelText), 0);
    // The handle was last filled with a file id and is not emptied in between, so a text of
    // exactly two bytes also shows that nothing of the older content remains.
    std::vector<char> text(foundation::GetHandleSize(h));
    std::uint32_t cap = std::uint32_t(text.size());
    foundation::GetHandleData(h, text.data(), &cap);
    EXPECT_EQ(std::string(text.begin(), text.end()), "ab") << "text ends at its zero";
    EXPECT_EQ(src.asked.back(), 1) << "item 1 of several is asked for by index";
    EXPECT_EQ(parcel.GetData(0, h, kParcelRTF), kParcelNoData);
    foundation::DisposeHandle(&h);
    // a drag of this program carries its count in the descriptor
    MapSource own;
    ParcelDescriptor pd;
    pd.count = 5;
    // Only the first 16 bytes of the descriptor are offered. The count of 5 must come from them,
    // since this source has neither files nor text to count.
    own.data[RegisterTransferFormats().parcelDescriptor] = Bytes(reinterpret_cast<std::uint8_t*>(&pd), reinterpret_cast<std::uint8_t*>(&pd) + 16);
    EXPECT_EQ(COleSrcParcel(&own).GetCount(), 5);
}

// Raw pointers to views on a test's stack. A test has to fill all three before anything calls ByX.
TrackView* gViews[3];
// Each view covers a band 100 wide: x 10 is the first view, 150 the second, 250 the third.
// Anything further right stays with the third, and a negative x is over no view. y plays no part.
CView* ByX(Point p) { return p.x < 0 ? nullptr : gViews[std::min(2, p.x / 100)]; }

// A and C accept and B refuses. The effect comes from the keys and what is allowed, not from the
// view's number: A answers 1 and still gets a move.
TEST_F(DragDrop, TheDropTargetTellsTheViewsAndRecoversAStaleEnter) {
    TrackView a("A", 1, &log), b("B", 0, &log), c("C", 2, &log);
    gViews[0] = &a, gViews[1] = &b, gViews[2] = &c;
    CDropTarget target(ByX);
    MapSource src;
    src.data[ui::CF_TEXT] = Bytes{'x', 0};
    EXPECT_EQ(target.DragEnter(&src, 0, {10, 0}, kDropCopy | kDropMove), kDropMove) << "no keys: the allowed move";
    EXPECT_EQ(target.DragOver(kKeyControl, {20, 0}, kDropCopy | kDropMove), kDropCopy);
    EXPECT_EQ(target.DragOver(0, {150, 0}, kDropCopy | kDropMove), kDropNone) << "B refuses";
    // The last point was over B and no leave was reported, so the target must send B its leave
    // itself before C is entered.
    EXPECT_EQ(target.DragEnter(&src, 0, {250, 0}, kDropCopy | kDropMove), kDropMove) << "an enter without a leave";
    EXPECT_EQ(target.DragOver(kKeyShift | kKeyControl, {260, 0}, kDropCopy | kDropMove | kDropLink), kDropNone);
    // The drop comes at a point over B while C is the current view, so C is left and B entered
    // before the drop. B is told of the drop although it refuses.
    EXPECT_EQ(target.Drop(&src, 0, {150, 0}, kDropCopy | kDropMove), kDropNone) << "dropped on the refusing view";
    EXPECT_EQ(log, (std::vector<std::string>{"A:enter", "A:within", "A:leave", "B:enter", "B:leave", "C:enter", "C:within",
                                             "C:leave", "B:enter", "B:drop"}));
    // After a drop the target keeps no view, so it cannot later send a leave to one that is gone.
    EXPECT_EQ(target.LastView(), nullptr);
}

// The button is held at x 10, 20, 150 and 250, then released at 250. That gives A an enter and a
// within, B an enter and a leave, and C an enter followed directly by the drop. In the last case C
// answers with a move that is not allowed, so it gets a leave instead and the result is
// kDragNothing.
TEST_F(DragDrop, TheDragLoopCarriesTheParcelOverThreeViewsToTheDrop) {
    struct Case {
        const char* name;
        int answerC;
        std::uint32_t allowed;
        int result;
        std::vector<std::string> phases;
        int cursor;
    } cases[] = {
        {"moved into C", 2, kDragMoveAllowed | kDragCopyAllowed, kDragMoved,
         {"A:enter", "A:within", "A:leave", "B:enter", "B:leave", "C:enter", "C:drop"}, 136},
        {"copied into C", 1, kDragCopyAllowed, kDragCopied,
         {"A:enter", "A:within", "A:leave", "B:enter", "B:leave", "C:enter", "C:drop"}, 136},
        {"a move where only copies are allowed", 2, kDragCopyAllowed, kDragNothing,
         {"A:enter", "A:within", "A:leave", "B:enter", "B:leave", "C:enter", "C:leave"}, 136},
    };
    for (const auto& c : cases) {
        // The log belongs to the fixture and would otherwise carry the previous case's phases into
        // this one.
        log.clear();
        TrackView a("A", 1, &log), b("B", 0, &log), v("C", c.answerC, &log);
        gViews[0] = &a, gViews[1] = &b, gViews[2] = &v;
        SetDragViewFinder(ByX);
        ScriptedMouse mouse({{true, false, {10, 5}}, {true, false, {20, 5}}, {true, false, {150, 5}},
                             {true, false, {250, 5}}, {false, false, {250, 5}}});
        mouse.resourceCursors = {138, 139, 140};
        Grfx::SetMouseInput(&mouse);
        CParcel* parcel = new FileParcel({"x"}, {});
        // DragLoop nulls the pointer and disposes of the parcel, so the id is the only means left
        // to check afterwards that it is gone.
        std::uint32_t id = parcel->Id();
        EXPECT_EQ(DragLoop(&a, parcel, c.allowed), c.result) << c.name;
        EXPECT_EQ(parcel, nullptr) << c.name;
        EXPECT_EQ(CParcel::FromId(id), nullptr) << c.name << ": the parcel is disposed of";
        EXPECT_EQ(log, c.phases) << c.name;
        EXPECT_EQ(v.lastParcel != nullptr, true) << c.name;
        Grfx::SetMouseInput(nullptr);
    }
}

// A view that answers as the flags ask (a move unless Control asks for an allowed copy) and
// notes the flags of the drop.
class KeyedView : public TrackView {
public:
    using TrackView::TrackView;
    // The base call is there for its log entry and its answer is dropped. The result is worked out
    // afresh from the flags in each phase, so it follows keys that change during the drag.
    int DragTrack(int phase, int flags, std::int32_t x, std::int32_t y, void* parcel) override {
        TrackView::DragTrack(phase, flags, x, y, parcel);
        if (phase == kDragDrop) dropFlags = flags;
        const std::uint32_t effect = DropEffectFromFlags(std::uint32_t(flags));
        return effect == kDropMove ? kDragMoved : effect == kDropCopy ? kDragCopied : kDragNothing;
    }
    // Stays -1 until a drop arrives, which tells no drop apart from a drop with no flags set.
    int dropFlags = -1;
};

TEST_F(DragDrop, TheKeysHeldInTheDragReachTheViewsSoControlCopies) {
    constexpr std::uint32_t both = kDragMoveAllowed | kDragCopyAllowed;
    // The keys at release stand before the earlier keys in each row, so {kKeyControl, 0} means
    // Control was pressed only after the view had been entered.
    struct Case {
        const char* name;
        std::uint32_t keysAtRelease, keysBefore, allowed;
        int result;
        int dropFlags;
    } cases[] = {
        {"no keys move", 0, 0, both, kDragMoved, int(both)},
        {"Control copies", kKeyControl, kKeyControl, both, kDragCopied, int(both | kDragControl)},
        {"Control pressed without moving copies", kKeyControl, 0, both, kDragCopied, int(both | kDragControl)},
        {"Control let go before the release moves", 0, kKeyControl, both, kDragMoved, int(both)},
        {"Shift and Alt reach the view", kKeyShift | kKeyAlt, kKeyShift | kKeyAlt, both, kDragMoved,
         int(both | kDragShift | kDragAlt)},
        {"Control where only moves are allowed moves", kKeyControl, kKeyControl, kDragMoveAllowed, kDragMoved,
         int(kDragMoveAllowed | kDragControl)},
    };
    for (const auto& c : cases) {
        log.clear();
        TrackView a("A", 1, &log), b("B", 0, &log);
        KeyedView v("C", 0, &log);
        gViews[0] = &a, gViews[1] = &b, gViews[2] = &v;
        SetDragViewFinder(ByX);
        // the last held state stands still over C, so only a change of keys is news
        ScriptedMouse mouse({{true, false, {10, 5}}, {true, false, {250, 5}, c.keysBefore},
                             {true, false, {250, 5}, c.keysAtRelease}, {false, false, {250, 5}, c.keysAtRelease}});
        mouse.resourceCursors = {138, 139, 140};
        Grfx::SetMouseInput(&mouse);
        CParcel* parcel = new FileParcel({"x"}, {});
        EXPECT_EQ(DragLoop(&a, parcel, c.allowed), c.result) << c.name;
        // The flags must reflect the keys at the release, not those at the enter: with Control let
        // go in time, the drop carries the two allowed effects alone.
        EXPECT_EQ(v.dropFlags, c.dropFlags) << c.name;
        // The enter over C uses the earlier keys and the next state has the same point. A within
        // is therefore expected once if the keys differ, and not at all if they are equal.
        EXPECT_EQ(std::count(log.begin(), log.end(), "C:within"), c.keysBefore != c.keysAtRelease ? 1 : 0)
            << c.name << ": a change of keys alone is told to the view";
        Grfx::SetMouseInput(nullptr);
    }
}

}  // namespace
}  // namespace tw::framework
