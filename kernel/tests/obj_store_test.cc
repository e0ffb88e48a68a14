// Stored objects over a store in memory: creation in containers, sharing of
// open-file records between sessions, headers by type, flush and close.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "obj_doubles.h"
#include "tw/kernel/Attachment.h"
#include "tw/kernel/ItemInit.h"
#include "tw/kernel/ObjInfo.h"

namespace tw::kernel {
namespace {

// A copy of a packed field, so that no reference binds to it.
template <class T>
T Val(T v) {
    return v;
}

// Helpers for the cases below. The OCB that NewFolder or NewMessageIn returns stays open and
// belongs to the caller, who closes it with one of the close calls; PutFile opens nothing and just
// lays bytes in the store.
class StoredObjectTest : public ObjTest {
protected:
    // A new folder container at the volume's root; its OCB.
    OCB* NewFolder() {
        ObjSpec spec = MakeSpec(1, 252, "", kObjFolder);
        OCB* ocb = nullptr;
        // EXPECT is used because a fatal ASSERT does not compile in a function that returns a
        // value. A failure is recorded and the pointer handed on as it is, so callers assert that
        // it is not null before using it.
        EXPECT_EQ(ObjCreateNew(spec, nullptr, &ocb, nullptr, false, 0), 0);
        return ocb;
    }
    // A new message item in the folder, its body text written (not yet flushed); its OCB.
    OCB* NewMessageIn(OCB* folder, const char* pascalName, const char* body) {
        // ObjCreate takes the container by address and may put another one in its place, as the
        // mailbox case near the end shows. The copy keeps the caller's folder pointer out of its
        // reach.
        OCB* container = folder;
        OCB* msg = nullptr;
        ItemRec item;
        int flag = 0;
        const auto* name = reinterpret_cast<const unsigned char*>(pascalName);
        if (ObjCreate(kObjMessage, name, 0, &container, &item, &msg, false, 77, &flag, 0, nullptr, false) != 0)
            return nullptr;
        // The body is data type 6. It begins straight after the header as long as the types laid
        // out before it (4, 5, 34, 14, 28, 32) take no space, which the helper counts on for a new
        // message.
        std::int32_t offset = std::int32_t(kDocHeaderSize);
        // The header's length has to match the bytes put in the map: ObjFlush refuses a map whose
        // length disagrees with the header, with 1016.
        DocHeaderOf(msg->ofr).length6 = std::uint32_t(std::strlen(body));
        msg->ofr->headerChanged = true;
        // The body goes through "%s", so a percent sign in it is stored as text and not taken for
        // a format.
        EXPECT_EQ(ObjAppendf(msg, &offset, "%s", body), 0);
        return msg;
    }
    // A document file with the given header stamp and size.
    ObjSpec PutFile(const char* name, std::int16_t kind, std::size_t size, std::uint32_t stamp = 0) {
        ObjSpec spec = MakeSpec(1, 252, name, kind);
        auto& b = store.Bytes(spec);
        b.assign(size, 0);
        // The stamp is four bytes at offset 244 of the document header, copied with memcpy so that
        // alignment does not matter. A file shorter than a header gets no stamp, as there may be
        // no room for it.
        if (size >= kDocHeaderSize) std::memcpy(b.data() + 244, &stamp, 4);
        return spec;
    }
};

// Three messages are made and closed, then the folder is closed too. Files still open would be
// shared through their records, so the closes are what make the second half read what reached the
// store.
TEST_F(StoredObjectTest, ContainerItemsAndMessageSurviveReopening) {
    OCB* folder = NewFolder();
    ASSERT_NE(folder, nullptr);
    ObjSpec folderSpec = folder->ofr->spec;
    EXPECT_EQ(MemoryStore::Name(folderSpec.name), "eninfo");
    std::vector<ObjSpec> made;
    for (int i = 0; i < 3; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "text %05d", i);
        OCB* msg = NewMessageIn(folder, "\x05Hello", text);
        ASSERT_NE(msg, nullptr);
        // The item's index is kept twice, in the OCB and in the message's own header, and both
        // must name the place the item has in the folder.
        EXPECT_EQ(msg->itemIndex, i);
        EXPECT_EQ(Val(DocHeaderOf(msg->ofr).itemIndex), std::uint32_t(i));
        made.push_back(msg->ofr->spec);
        ASSERT_EQ(CloseObjDefault(msg, kUnlinkNone), 0);
    }
    ASSERT_EQ(CloseObjDefault(folder, kUnlinkNone), 0);

    OCB* again = nullptr;
    ASSERT_EQ(ObjOpen(folderSpec, &again, 3, 0, 0), 0);
    EXPECT_EQ(Val(DirHeaderOf(again->ofr).count1), 3);
    EXPECT_EQ(Val(DirHeaderOf(again->ofr).formatVersion), kFormatVersion35);
    std::set<std::uint32_t> ids;
    for (int i = 0; i < 3; ++i) {
        ItemRec rec;
        std::uint32_t offset;
        ASSERT_EQ(ReadItemRec(*again->ofr, i, &offset, rec), 0);
        EXPECT_EQ(rec.Type(), kObjMessage);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(rec.name) + 1, rec.name[0]), "Hello");
        EXPECT_EQ(std::memcmp(rec.objName, made[i].name, 32), 0);
        EXPECT_EQ(Val(rec.size), 1);  // 668 + 11 bytes round up to one kilobyte
        ids.insert(rec.id);
        OCB* msg = nullptr;
        ASSERT_EQ(ObjOpen(made[i], &msg, 1, 0, 0), 0);
        // The buffer starts as zeros and ten bytes are read into its twelve, so the text ends in a
        // zero. For i = 2 the ten bytes are "text 00002".
        char text[12] = {};
        ASSERT_EQ(ObjReadData(msg->ofr, kObjMessage, 6, 0, 10, text), 0);
        EXPECT_EQ(std::string(text), "text 0000" + std::to_string(i));
        ASSERT_EQ(CloseObjDefault(msg, kUnlinkNone), 0);
    }
    // A set drops repeats, so a size of 3 shows that the items got different ids.
    EXPECT_EQ(ids.size(), 3u);
    ASSERT_EQ(CloseObjDefault(again, kUnlinkNone), 0);
}

// A message written through its item's opening and flushed through a second opening without
// an item (as a send does): the item still gets its size when the first opening closes, whether
// the second closes before it or after it.
TEST_F(StoredObjectTest, AFlushThroughAnOpeningWithoutItemLeavesTheItemsRefreshToItsOpening) {
    // Each round makes its own folder, so the message is item 0 in both and no size from the first
    // order can be mistaken for one from the second.
    for (bool secondClosesFirst : {true, false}) {
        OCB* folder = NewFolder();
        ASSERT_NE(folder, nullptr);
        OCB* msg = NewMessageIn(folder, "\x04Sent", std::string(1500, 'x').c_str());
        ASSERT_NE(msg, nullptr);
        OCB* sent = nullptr;
        ASSERT_EQ(ObjOpen(msg->ofr->spec, &sent, 3, 0, 0), 0);
        // Both openings must share one record, or the flush through the second would have none of
        // the text written through the first.
        ASSERT_EQ(sent->ofr, msg->ofr);
        // This opening was made from the spec alone and not through the folder's item. The flush
        // may write the message here, yet the size in the item is still owed when msg closes.
        ASSERT_EQ(ObjFlush(sent, nullptr, nullptr), 0);
        if (secondClosesFirst) {
            ASSERT_EQ(CloseObjDefault(sent, kUnlinkNone), 0);
        }
        ASSERT_EQ(CloseObjDefault(msg, kUnlinkNone), 0);
        if (!secondClosesFirst) {
            ASSERT_EQ(CloseObjDefault(sent, kUnlinkNone), 0);
        }
        ItemRec rec;
        std::uint32_t at;
        // The folder stayed open throughout, so the item is read through the same record that the
        // message's close updates. 668 + 1500 is 2168 bytes, which passes two kilobytes (2048) and
        // so counts as 3.
        ASSERT_EQ(ReadItemRec(*folder->ofr, 0, &at, rec), 0);
        EXPECT_EQ(Val(rec.size), 3) << "668 + 1500 bytes round up to three kilobytes; second closes first "
                                    << secondClosesFirst;
        ASSERT_EQ(CloseObjDefault(folder, kUnlinkNone), 0);
    }
}

// A message's item follows the message: its subject (cut to 29 characters) as the name, its
// expiry word untouched, and for an outgoing item the first recipient of the To list, else
// the Cc list; a received item keeps its sender. The folder's item takes it at the flush.
TEST_F(StoredObjectTest, AMessagesItemShowsItsSubjectAndFirstRecipient) {
    // Strings in these records carry their length in the first byte and have no closing zero, so
    // the length byte decides how much is read.
    auto pascal = [](const std::uint8_t* p) { return std::string(reinterpret_cast<const char*>(p) + 1, p[0]); };
    auto name = [](const char* text) {
        // A recipient entry is 58 bytes: a length byte and up to 57 characters, the rest zero. A
        // longer name would run past the array, since the copy takes its length from the text.
        std::array<std::uint8_t, 58> e{};
        e[0] = std::uint8_t(std::strlen(text));
        std::memcpy(e.data() + 1, text, e[0]);
        return e;
    };
    OCB* folder = NewFolder();
    ASSERT_NE(folder, nullptr);
    OCB* msg = NewMessageIn(folder, "\x0bNew Message", "");
    ASSERT_NE(msg, nullptr);
    // The map has to be loaded before ObjMapWrite can put recipients into it.
    ASSERT_EQ(smLoad(msg), 0);
    DocHeader& h = DocHeaderOf(msg->ofr);
    // The subject has 39 characters, more than an item's name takes. Cut to 29 it reads "Quarterly
    // figures for the boa".
    const std::string subject = "Quarterly figures for the board meeting";
    h.subject[0] = std::uint8_t(subject.size());
    std::memcpy(h.subject + 1, subject.data(), subject.size());
    auto carol = name("Carol Jones"), alice = name("Alice Smith");
    // Type 5 is the Cc list. Its offset is worked out while the To count is still 0, so Carol
    // lands at offset 0 of the data.
    ASSERT_EQ(ObjMapWrite(*msg, DataTypeOffset(h, 5, false), 58, 0, carol.data()), 0);
    // The count goes up together with the entry. Were it left at 0, the map would hold 58 bytes
    // the header does not account for, and the flush below would refuse it.
    h.count5 = 1;
    msg->ofr->headerChanged = true;

    ItemRec rec{};
    rec.kind = kObjMessage;
    rec.flags = 0x0008;  // outgoing
    // The expiry word at 10 (1: by the folder's lifetime) is the audit's and stays as it was.
    const std::uint32_t byLifetime = 1;
    std::memcpy(reinterpret_cast<std::uint8_t*>(&rec) + 10, &byLifetime, 4);
    // The To list is still empty here, so the name has to come from the Cc list.
    ASSERT_EQ(GetToName(*msg, rec), 0);
    EXPECT_EQ(pascal(rec.name), subject.substr(0, 29));
    EXPECT_EQ(pascal(rec.text), "Carol Jones");
    std::uint32_t expiry = 0;
    std::memcpy(&expiry, reinterpret_cast<const std::uint8_t*>(&rec) + 10, 4);
    EXPECT_EQ(expiry, byLifetime);

    // Type 4, the To list, lies before type 5, so Alice goes in at offset 0 ahead of Carol. From
    // then on the type 5 offset works out as 58, since it counts the To entries before it.
    ASSERT_EQ(ObjMapWrite(*msg, DataTypeOffset(h, 4, false), 58, 0, alice.data()), 0);
    h.count4 = 1;
    ASSERT_EQ(GetToName(*msg, rec), 0);
    // With both lists filled the To name wins, and it replaces the Carol left in rec by the call
    // before.
    EXPECT_EQ(pascal(rec.text), "Alice Smith");

    // The flags stay 0, without the 0x0008 of an outgoing item, so GetToName must leave the sender
    // in text alone while it still fills in the name.
    ItemRec received{};
    received.kind = kObjMessage;
    received.text[0] = 3;
    std::memcpy(received.text + 1, "Bob", 3);
    ASSERT_EQ(GetToName(*msg, received), 0);
    EXPECT_EQ(pascal(received.text), "Bob");
    EXPECT_EQ(pascal(received.name), subject.substr(0, 29));
    // files attached: the item carries the attachment mark
    EXPECT_EQ(received.flags & kItemAttachments, 0);
    // Just the count is raised, with no attachment entry behind it, because GetToName takes the
    // mark from the header.
    h.count7 = 1;
    ASSERT_EQ(GetToName(*msg, received), 0);
    EXPECT_NE(received.flags & kItemAttachments, 0);
    // The count must be back at 0 before the flush. One attachment stands for 474 bytes (two make
    // 948 in the offsets case below), which the map does not hold, so the length check would fail.
    h.count7 = 0;

    // rec and received were local records and are not stored. What is read back from the folder
    // next was put there by this flush working out the item for itself.
    ASSERT_EQ(ObjFlush(msg, nullptr, nullptr), 0);
    ItemRec listed;
    std::uint32_t at;
    ASSERT_EQ(ReadItemRec(*folder->ofr, 0, &at, listed), 0);
    EXPECT_EQ(pascal(listed.name), subject.substr(0, 29));
    EXPECT_EQ(pascal(listed.text), "Alice Smith");
    ASSERT_EQ(CloseObjDefault(msg, kUnlinkNone), 0);
    ASSERT_EQ(CloseObjDefault(folder, kUnlinkNone), 0);
}

// Two tasks, one for each session, open the same file. They must end up on one record with two
// references, and each session must be charged and given back its own share.
TEST_F(StoredObjectTest, TwoSessionsShareOneOpenFileRecord) {
    ObjSpec spec = PutFile("A.M01", kObjMessage, kDocHeaderSize);
    SessionRecord sa, sb;
    sa.number = 1;
    sb.number = 2;
    sa.memoryQuota = sb.memoryQuota = 1 << 20;
    struct Shared {
        ObjSpec spec;
        OFR* seen[2] = {nullptr, nullptr};
        int refsSeen = 0;
    } shared{spec};
    // TaskCreate takes a plain function, so the lambdas cannot capture. They reach the scene
    // through a static pointer, which is set again on each run because the object it names lives
    // on this stack frame.
    static Shared* gShared;
    gShared = &shared;
    auto body = [](std::int32_t index) -> std::int32_t {
        // The session numbers 1 and 2 become the indexes 0 and 1 of the seen array.
        int me = currentSession->number - 1;
        OCB* ocb = nullptr;
        if (me == 1) TaskYield();  // the first session loads the map before the second opens
        EXPECT_EQ(ObjOpen(gShared->spec, &ocb, 3, 0, 0), 0);
        gShared->seen[me] = ocb->ofr;
        if (me == 0) { EXPECT_EQ(smLoad(ocb), 0); }
        // The yields keep this object open while the other task runs, so that both are open at the
        // same time before the references are read.
        TaskYield();
        TaskYield();
        // The larger value is kept because one task may look before the other has opened or after
        // it has moved on; the outcome must not hang on which of them looks last.
        gShared->refsSeen = std::max(gShared->refsSeen, int(ocb->ofr->refs));
        EXPECT_EQ(SessionOCBCount(currentSession), 1u);
        // Both sessions carry the map they share.
        EXPECT_EQ(currentSession->memoryInUse, std::int32_t(sizeof(OCB) + 4096)) << me;
        TaskYield();
        EXPECT_EQ(CloseObjDefault(ocb, kUnlinkOpenList), 0);
        EXPECT_EQ(SessionOCBCount(currentSession), 0u);
        return 0;
    };
    ASSERT_GE(TaskCreate(20000, body, &sa, 0, nullptr), 0);
    ASSERT_GE(TaskCreate(20000, body, &sb, 0, nullptr), 0);
    RunAll();
    // Without this check two null pointers would compare equal below and pass for a shared record.
    EXPECT_NE(shared.seen[0], nullptr);
    EXPECT_EQ(shared.seen[0], shared.seen[1]);
    EXPECT_EQ(shared.refsSeen, 2);
    // Each session gets back its OCB and its map charge, whichever of them closes last.
    EXPECT_EQ(sa.memoryInUse, 0);
    EXPECT_EQ(sb.memoryInUse, 0);
}

// A container opened by one task while another still reads its header (a file read lets the
// other tasks run) is shared only once the header is in: an item added through it lands after
// the header, whatever the number of items before it.
TEST_F(StoredObjectTest, AnItemAddedWhileAnotherTaskReadsTheContainersHeaderLandsAfterTheHeader) {
    for (int before : {3, 5}) {
        SCOPED_TRACE(testing::Message() << before << " items before");
        OCB* folder = NewFolder();
        ASSERT_NE(folder, nullptr);
        for (int i = 0; i < before; ++i) {
            OCB* msg = NewMessageIn(folder, "\x05Hello", "text");
            ASSERT_NE(msg, nullptr);
            ASSERT_EQ(CloseObjDefault(msg, kUnlinkNone), 0);
        }
        const ObjSpec folderSpec = folder->ofr->spec;
        // The folder is closed so that its record leaves the table. The first task to open it must
        // then read the header from the file, which is the moment the scene needs.
        ASSERT_EQ(CloseObjDefault(folder, kUnlinkNone), 0);

        struct Scene {
            ObjSpec folder;
            bool listerOpening = false;
            // A result of 0 means success, so -1 marks a step that was not reached. A task that
            // stopped early therefore fails the checks after RunAll.
            Result listed = -1, added = -1;
        } scene{folderSpec};
        static Scene* gScene;
        gScene = &scene;
        // Task 1 runs first: it opens the container as a listing does and yields in the header's read.
        auto lister = [](std::int32_t) -> std::int32_t {
            OCB* ocb = nullptr;
            // The flag goes up before the open and without a yield in between. The deliverer can
            // first see it when this task gives way inside ObjOpen, so the two opens are sure to
            // overlap.
            gScene->listerOpening = true;
            gScene->listed = ObjOpen(gScene->folder, &ocb, 3, 0, 0);
            if (ocb) {
                EXPECT_EQ(CloseObjDefault(ocb, kUnlinkOpenList), 0);
            }
            return 0;
        };
        // Task 0 delivers into the same container meanwhile.
        auto deliverer = [](std::int32_t) -> std::int32_t {
            while (!gScene->listerOpening) TaskYield();
            OCB* container = nullptr;
            gScene->added = ObjOpen(gScene->folder, &container, 3, 0, 0);
            if (gScene->added != 0) return 0;
            // The deliverer runs under a session, so ObjCreate checks rights. The container needs
            // the create right, and the session the privileges set on sa below.
            container->rights[0] = kRightCreate;
            OCB* msg = nullptr;
            ItemRec item;
            int flag = 0;
            gScene->added = ObjCreate(kObjMessage, reinterpret_cast<const unsigned char*>("\x07Relayed"), 0,
                                      &container, &item, &msg, false, 77, &flag, 0, nullptr, false);
            // A failed ObjCreate may leave msg null, so it is closed only if there is one. The
            // container was opened in its own right and is closed in either case.
            if (msg) {
                EXPECT_EQ(CloseObjDefault(msg, kUnlinkOpenList), 0);
            }
            EXPECT_EQ(CloseObjDefault(container, kUnlinkOpenList), 0);
            return 0;
        };
        SessionRecord sa, sb;
        sa.number = 1;
        sb.number = 2;
        sa.memoryQuota = sb.memoryQuota = 1 << 20;
        // Only the delivering session creates anything, so it alone is given privileges. The
        // rights table further down shows 0x18 passing and 0x08 being refused.
        sa.privileges = 0x18;
        // The yielding is switched on just around the tasks: the folder before them and the
        // reading back after them run straight through.
        store.yieldAfterRead = true;
        // The task numbers are checked because the order matters: the deliverer is task 0 and the
        // lister task 1.
        ASSERT_EQ(TaskCreate(20000, deliverer, &sa, 0, nullptr), 0);
        ASSERT_EQ(TaskCreate(20000, lister, &sb, 0, nullptr), 1);
        RunAll();
        // The loop runs twice, and the second pass expects its tasks to be numbered 0 and 1 again.
        // The kernel is therefore reset and its timer set up afresh with the session pointer.
        ASSERT_TRUE(TaskKernelReset());
        TaskTimerInit(0, &currentSession, 0);
        store.yieldAfterRead = false;
        EXPECT_EQ(scene.listed, 0);
        EXPECT_EQ(scene.added, 0);

        // Every item, the new one last, reads back whole; the header is untouched.
        OCB* again = nullptr;
        ASSERT_EQ(ObjOpen(folderSpec, &again, 3, 0, 0), 0);
        EXPECT_EQ(Val(DirHeaderOf(again->ofr).count1), before + 1);
        // The first item's place in the stored header must be as creation left it, directly after
        // the header.
        EXPECT_EQ(Val(DirHeaderOf(again->ofr).firstItem), kDirHeaderSize);
        for (int i = 0; i <= before; ++i) {
            ItemRec rec;
            std::uint32_t offset = 0;
            ASSERT_EQ(ReadItemRec(*again->ofr, i, &offset, rec), 0) << i;
            // Records lie one behind another after the header. With 3 items before, the added one
            // has index 3 and must start at kDirHeaderSize + 3 * kItemRecSize.
            EXPECT_EQ(offset, kDirHeaderSize + std::uint32_t(i) * kItemRecSize);
            EXPECT_EQ(rec.Type(), kObjMessage) << i;
            EXPECT_EQ(std::string(reinterpret_cast<char*>(rec.name) + 1, rec.name[0]),
                      i < before ? "Hello" : "Relayed")
                << i;
        }
        ASSERT_EQ(CloseObjDefault(again, kUnlinkNone), 0);
    }
}

// Two tasks add items to one open container while a third reads its items; every write lets
// the others run before its bytes are in. Each add gets its own place, and a reader that sees
// a raised count finds the record there.
TEST_F(StoredObjectTest, ItemsAddedAtOnceByTwoTasksEachGetTheirPlaceAndReadBackWhole) {
    OCB* folder = NewFolder();
    ASSERT_NE(folder, nullptr);
    struct Scene {
        OCB* folder;
        // One slot for each adder, indexed by its task number. The -1 in at and added shows that
        // an adder did not get as far as storing a result.
        Result added[2] = {-1, -1};
        std::int32_t at[2] = {-1, -1};
        std::vector<Result> reads;
    } scene{folder};
    static Scene* gScene;
    gScene = &scene;
    auto adder = [](std::int32_t) -> std::int32_t {
        // The task number picks both the name and the result slot, which is why the TaskCreate
        // calls below insist on the numbers 0 and 1.
        const int me = CurrentTask();
        ItemRec rec{};
        rec.kind = kObjMessage;
        // The literals are split because a hex escape takes every hex digit that follows: in
        // "\x05First" the F would become part of the number.
        const char* name = me == 0 ? "\x05" "First" : "\x06" "Second";
        std::memcpy(rec.name, name, std::size_t(name[0]) + 1);
        // The record is added directly, without ObjCreate, so no message file comes into play and
        // the writes that give way are those of the folder.
        gScene->added[me] = ObjServices().AddItemRec(*gScene->folder, rec, &gScene->at[me]);
        return 0;
    };
    auto reader = [](std::int32_t) -> std::int32_t {
        for (int round = 0; round < 6; ++round) {
            const DirHeader& h = DirHeaderOf(gScene->folder->ofr);
            // The count is taken afresh in every round and covers both kinds of items, count1 and
            // count2. Once an adder has raised it, each index below it must already be readable.
            const std::int32_t count = std::int32_t(h.count1) + h.count2;
            for (std::int32_t i = 0; i < count; ++i) {
                ItemRec rec;
                // Results are gathered here and checked after the run. A record that is counted
                // before its bytes are in would leave an error among them.
                gScene->reads.push_back(ReadItemRec(*gScene->folder->ofr, i, nullptr, rec));
            }
            TaskYield();
        }
        return 0;
    };
    SessionRecord sa, sb, sc;
    sa.number = 1;
    sb.number = 2;
    sc.number = 3;
    // Giving way before each write opens the gap between choosing a place and filling it. An adder
    // that reserved nothing before its write would let the other one choose the same place.
    store.yieldBeforeWrite = true;
    ASSERT_EQ(TaskCreate(20000, adder, &sa, 0, nullptr), 0);
    ASSERT_EQ(TaskCreate(20000, adder, &sb, 0, nullptr), 1);
    ASSERT_EQ(TaskCreate(20000, reader, &sc, 0, nullptr), 2);
    RunAll();
    ASSERT_TRUE(TaskKernelReset());
    TaskTimerInit(0, &currentSession, 0);
    store.yieldBeforeWrite = false;

    EXPECT_EQ(scene.added[0], 0);
    EXPECT_EQ(scene.added[1], 0);
    EXPECT_NE(scene.at[0], scene.at[1]);
    EXPECT_EQ(Val(DirHeaderOf(folder->ofr).count1), 2);
    for (Result r : scene.reads) EXPECT_EQ(r, 0);
    // Which adder gets which place is left open, so the names are compared as a set. A record
    // overwritten by the other adder would show as a missing name.
    std::set<std::string> names;
    for (std::int32_t i = 0; i < 2; ++i) {
        ItemRec rec;
        ASSERT_EQ(ReadItemRec(*folder->ofr, i, nullptr, rec), 0);
        names.insert(std::string(reinterpret_cast<char*>(rec.name) + 1, rec.name[0]));
    }
    EXPECT_EQ(names, (std::set<std::string>{"First", "Second"}));
    ASSERT_EQ(CloseObjDefault(folder, kUnlinkNone), 0);
}

// The table holds what start-up sized it for: one more open file is refused
// with nothing left behind, and a file already open is still shared.
TEST_F(StoredObjectTest, TheOpenFileTableHoldsWhatItWasSizedFor) {
    SessionRecord s;
    s.memoryQuota = 1 << 20;
    currentSession = &s;
    ObjSpec first = PutFile("ONE.U01", kObjFile, 10);
    ObjSpec second = PutFile("TWO.U01", kObjFile, 10);
    // With room for one record, the first file fills the table and the second must be turned away.
    SetOpenFileTableSize(1);
    OCB* a = nullptr;
    OCB* b = nullptr;
    ASSERT_EQ(ObjOpen(first, &a, 3, 0, 0), 0);
    // The charge is noted with the first file open, so the refused open has to give back whatever
    // it took for itself.
    std::int32_t before = s.memoryInUse;
    EXPECT_EQ(ObjOpen(second, &b, 3, 0, 0), 1018);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(OpenFileCount(), 1u);
    EXPECT_EQ(s.memoryInUse, before);
    // Closing the first file frees its place, and the same open that failed with 1018 then
    // succeeds.
    ASSERT_EQ(CloseObjDefault(a, kUnlinkOpenList), 0);
    EXPECT_EQ(ObjOpen(second, &b, 3, 0, 0), 0);
    ASSERT_EQ(CloseObjDefault(b, kUnlinkOpenList), 0);
    SetOpenFileTableSize(0);
    EXPECT_EQ(OpenFileCount(), 0u);
}

// A record is released once: a second release of a record the table no longer holds is refused
// with 1019 and reads nothing of it; a close that fails is logged with the file, and the record
// goes all the same.
TEST_F(StoredObjectTest, AnOpenFileRecordIsReleasedOnlyOnce) {
    // Two openings share one record with two references. The first goes with a normal close, the
    // second by a direct DropOFR, which leaves b pointing at a record that is gone.
    SessionRecord s;
    s.memoryQuota = 1 << 20;
    currentSession = &s;
    ObjSpec file = PutFile("ONCE.U01", kObjFile, 10);
    OCB* a = nullptr;
    OCB* b = nullptr;
    ASSERT_EQ(ObjOpen(file, &a, 3, 0, 0), 0);
    ASSERT_EQ(ObjOpen(file, &b, 3, 0, 0), 0);
    ASSERT_EQ(a->ofr, b->ofr);
    OFR* shared = a->ofr;
    EXPECT_EQ(Val(shared->refs), 2);
    ASSERT_EQ(CloseObjDefault(a, kUnlinkOpenList), 0);
    EXPECT_EQ(OpenFileCount(), 1u);
    store.failFlush = 4111;
    // This drops the last reference. The flush error comes back to the caller, but the count of
    // open files falls to 0 all the same, so an error here does not mean the record can be used or
    // dropped again.
    ASSERT_EQ(DropOFR(shared), 4111);
    EXPECT_NE(console.find("DropOFR: Close (1,"), std::string::npos) << console;
    EXPECT_EQ(OpenFileCount(), 0u);
    store.failFlush = 0;
    // b still names the record: a release through it is refused, and so is a third.
    EXPECT_EQ(DropOFR(b->ofr), 1019);
    // The pointer no longer leads to a live record, so DropOFR has to look it up in the table
    // before it touches anything behind it.
    EXPECT_EQ(DropOFR(shared), 1019);
    // The OCB itself still has to be closed. Its record pointer is cleared first so that the close
    // does not follow it, and a close without a record succeeds.
    b->ofr = nullptr;
    EXPECT_EQ(CloseObjDefault(b, kUnlinkOpenList), 0);
    // The store's own count is back at 0 as well: the file was closed although its flush failed.
    EXPECT_EQ(store.openFiles, 0);
    currentSession = nullptr;
}

// A close whose file fails its last flush still closes: the object leaves the session's list
// and its caller hears the failure; the closes of the session's reset then read nothing freed.
TEST_F(StoredObjectTest, ACloseWhoseFileFailsToFlushStillClosesTheObject) {
    SessionRecord s;
    s.memoryQuota = 1 << 20;
    currentSession = &s;
    OCB* a = nullptr;
    OCB* b = nullptr;
    ASSERT_EQ(ObjOpen(PutFile("FLUSH.U01", kObjFile, 10), &a, 3, 0, 0), 0);
    // The second object shares the session's list with the first. If the failed close left a in
    // the list, the loop below would reach it again.
    ASSERT_EQ(ObjOpen(PutFile("OTHER.U01", kObjFile, 10), &b, 3, 0, 0), 0);
    store.failFlush = 4111;
    // The error is passed on, but the OCB is gone after this call. The caller must neither use it
    // nor close it a second time.
    EXPECT_EQ(CloseObj(a, kUnlinkOpenList, 1, 0), 4111);
    store.failFlush = 0;
    EXPECT_EQ(SessionOCBCount(&s), 1u);
    while (OCB* o = static_cast<OCB*>(s.openList)) ASSERT_EQ(CloseObj(o, kUnlinkOpenList, 1, 0), 0);
    EXPECT_EQ(OpenFileCount(), 0u);
    currentSession = nullptr;
}

// A new message whose contents cannot be written leaves no item and no file; an older one whose
// new contents cannot be written keeps what it held.
TEST_F(StoredObjectTest, AFailedWriteAtCloseLeavesTheStoredItemWhole) {
    // The two halves differ in what the store holds beforehand: the fresh message has no stored
    // contents to fall back on, the kept one does.
    OCB* folder = NewFolder();
    ASSERT_NE(folder, nullptr);
    OCB* kept = NewMessageIn(folder, "\x04Kept", "first words");
    ASSERT_NE(kept, nullptr);
    const ObjSpec keptSpec = kept->ofr->spec;
    ASSERT_EQ(CloseObj(kept, kUnlinkNone, 1, 0), 0);
    // These bytes were taken after a good close, and they are what the failed write below must
    // leave in place.
    const std::vector<std::uint8_t> before = store.Bytes(keptSpec);
    ASSERT_EQ(Val(DirHeaderOf(folder->ofr).count1), 1);

    OCB* fresh = NewMessageIn(folder, "\x05" "Fresh", "never stored");
    ASSERT_NE(fresh, nullptr);
    const ObjSpec freshSpec = fresh->ofr->spec;
    // The item is counted from creation on, before the message itself is written, so a failing
    // close has an item to take back.
    ASSERT_EQ(Val(DirHeaderOf(folder->ofr).count1), 2);
    // The value is the number of writes let through before they start to fail, and -1 turns
    // failing off. The write counter is set to 0 with it, so that 0 makes the very next write
    // fail.
    store.failWritesAfter = 0;
    store.writes = 0;
    EXPECT_EQ(CloseObj(fresh, kUnlinkNone, 1, 0), 4102);
    store.failWritesAfter = -1;
    EXPECT_FALSE(store.Exists(freshSpec));
    // The count falls from 2 to 1 in the open folder's header, though writes were failing at that
    // moment. The folder's own close further down has to carry it to the store.
    EXPECT_EQ(Val(DirHeaderOf(folder->ofr).count1), 1);

    // The kept message again, with new contents that cannot be written.
    ItemRec rec;
    std::uint32_t offset = 0;
    ASSERT_EQ(ReadItemRec(*folder->ofr, 0, &offset, rec), 0);
    EXPECT_EQ(Val(rec.objFile), Val(keptSpec.fileNumber));
    OCB* again = nullptr;
    ASSERT_EQ(ObjOpen(keptSpec, &again, 3, 0, 0), 0);
    // A changed header field marked as changed is enough to give the close something to write.
    DocHeaderOf(again->ofr).formId = 42;
    again->ofr->headerChanged = true;
    store.failWritesAfter = 0;
    store.writes = 0;
    EXPECT_EQ(CloseObj(again, kUnlinkNone, 1, 0), 4102);
    store.failWritesAfter = -1;
    // The bytes are compared whole, so neither a part of the new header nor a change of length
    // could slip through.
    EXPECT_EQ(store.Bytes(keptSpec), before);
    const ObjSpec folderSpec = folder->ofr->spec;
    ASSERT_EQ(CloseObj(folder, kUnlinkNone, 1, 0), 0);
    DirHeader stored;
    // The header is copied straight from the store's bytes, so the check rests on what was written
    // and not on a record in memory.
    std::memcpy(&stored, store.Bytes(folderSpec).data(), sizeof stored);
    EXPECT_EQ(Val(stored.count1), 1);
    // The file must end after one record: taking back the fresh item also removes the space it
    // had.
    EXPECT_EQ(store.Bytes(folderSpec).size(), kDirHeaderSize + kItemRecSize);
}

// An object detached from its file goes on in memory: its header and data kept, the file's
// record released with its last reference, the OCB a memory form on the in-memory volume.
TEST_F(StoredObjectTest, ADetachedObjectKeepsItsContentsInMemory) {
    OCB* folder = NewFolder();
    ASSERT_NE(folder, nullptr);
    OCB* msg = NewMessageIn(folder, "\x04" "Form", "query text");
    ASSERT_NE(msg, nullptr);
    ASSERT_EQ(ObjFlush(msg, nullptr, nullptr), 0);
    // The folder and the message are open here, so the count is 2 before the detach and must be 2
    // after it.
    const std::size_t files = OpenFileCount();
    OFR* fileRecord = msg->ofr;
    const std::uint32_t length = DocHeaderOf(fileRecord).length6;
    ASSERT_EQ(OCBDropFile(msg), 0);
    // The OCB stays the same object but gets a new record. Pointers to the old one that were taken
    // earlier no longer serve.
    EXPECT_NE(msg->ofr, fileRecord);
    EXPECT_EQ(OpenFileCount(), files);  // one record for the other
    EXPECT_EQ(msg->objType, kObjMemoryForm);
    EXPECT_EQ(msg->sendState, 4);
    EXPECT_TRUE(msg->flags & kOCBClosed);
    EXPECT_EQ(msg->ofr->spec.volume, kNoFileVolume);
    EXPECT_EQ(msg->ofr->spec.name[0], 0);
    EXPECT_EQ(msg->ofr->file, nullptr);
    EXPECT_EQ(std::uint32_t{DocHeaderOf(msg->ofr).length6}, length);
    ASSERT_TRUE(smLoaded(msg->ofr->sm));
    std::string data(length, '\0');
    // There is no file to read from any more, so the text has to come from the map. The length was
    // noted before the detach, 10 for "query text".
    ASSERT_EQ(smRead(&msg->ofr->sm, DataTypeOffset(DocHeaderOf(msg->ofr), 6, false), std::int32_t(length), data.data()), 0);
    EXPECT_EQ(data, "query text");
    EXPECT_EQ(DropOFR(fileRecord), 1019);  // released by the detach
    EXPECT_EQ(OCBDropFile(nullptr), 1005);
    ASSERT_EQ(CloseObjDefault(msg, kUnlinkNone), 0);
    ASSERT_EQ(CloseObjDefault(folder, kUnlinkNone), 0);
}

TEST_F(StoredObjectTest, FailedOpensLeaveNothingBehind) {
    SessionRecord s;
    s.memoryQuota = 1 << 20;
    currentSession = &s;
    ObjSpec file = PutFile("F.U01", kObjFile, 10);
    OCB* a = nullptr;
    OCB* b = nullptr;
    ASSERT_EQ(ObjOpen(file, &a, 3, 0, 0), 0);
    // The same file is asked for under another kind while its record is open as a plain file. The
    // open is refused with 1021, and the refusal must not leave a reference behind.
    ObjSpec asMessage = file;
    asMessage.kind = kObjMessage;
    EXPECT_EQ(ObjOpen(asMessage, &b, 3, 0, 0), 1021);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(Val(a->ofr->refs), 1);
    // Reuse returns this session's own OCB.
    EXPECT_EQ(ObjOpen(file, &b, 3, 0, 1), 1702);
    // 1702 comes with a usable pointer, the OCB already open, and not a new one. It adds nothing
    // to close, so the single close of a below is enough to empty the table.
    EXPECT_EQ(b, a);
    ASSERT_EQ(CloseObjDefault(a, kUnlinkOpenList), 0);
    std::int32_t before = s.memoryInUse;
    struct Case {
        ObjSpec spec;
        Result rc;
    } cases[] = {
        {MakeSpec(1, 252, "NOPE", kObjMessage), 4105},
        {PutFile("SHORT.M01", kObjMessage, 100), 4107},
    };
    for (auto& c : cases) {
        // The pointer starts as a value other than null, so finding null afterwards proves that a
        // failed ObjOpen sets it.
        OCB* o = reinterpret_cast<OCB*>(1);
        // One file does not exist, and the other holds 100 bytes where a message header alone
        // takes 668. Both must leave the table, the store's files, the charges and the session's
        // list as they were.
        EXPECT_EQ(ObjOpen(c.spec, &o, 3, 0, 0), c.rc);
        EXPECT_EQ(o, nullptr);
        EXPECT_EQ(OpenFileCount(), 0u);
        EXPECT_EQ(store.openFiles, 0);
        EXPECT_EQ(s.memoryInUse, before);
        EXPECT_EQ(SessionOCBCount(&s), 0u);
    }
    ObjSpec dead = MakeSpec(1, 252, "DEAD", kObjFolder);
    store.Bytes(dead).assign(kDirHeaderSize, 0);
    // The version is the 16-bit number at the start of the header, low byte first: the bytes 00 FF
    // make 0xFF00, which is -256 when signed. A header of full size with such a version is refused
    // with 1048.
    store.Bytes(dead)[1] = 0xFF;  // version -256
    OCB* o = nullptr;
    EXPECT_EQ(ObjOpen(dead, &o, 3, 0, 0), 1048);
    EXPECT_EQ(OpenFileCount(), 0u);
    // Closing a null OCB counts as success for the caller and leaves just a line on the console.
    EXPECT_EQ(CloseObj(nullptr, kUnlinkNone, 1, 0), 0);
    EXPECT_NE(console.find("CloseObj: OCB is NULL"), std::string::npos);
    currentSession = nullptr;
}

TEST_F(StoredObjectTest, DocumentsWithoutTheirStampOpenAsText) {
    struct Case {
        const char* name;
        std::size_t size;
        std::uint32_t stamp;
        std::int16_t type;
    } cases[] = {
        {"GOOD.F01", 700, kDocumentMagic, kObjDocument},
        {"STAMP.F01", 700, 0x12345678, kObjText},
        {"SHORT.F01", 300, 0, kObjText},
    };
    // A document keeps its type if it is long enough for a header and carries the right stamp.
    // Otherwise it opens as text with no error, unlike the short message above, which is refused
    // with 4107.
    for (const Case& c : cases) {
        ObjSpec spec = PutFile(c.name, kObjDocument, c.size, c.stamp);
        OCB* o = nullptr;
        ASSERT_EQ(ObjOpen(spec, &o, 1, 0, 0), 0) << c.name;
        EXPECT_EQ(o->objType, c.type) << c.name;
        // The type is changed in the shared record as well as in the OCB.
        EXPECT_EQ(Val(o->ofr->objType), c.type) << c.name;
        std::int32_t dl, hs;
        ASSERT_EQ(ObjDataLength(o->ofr, &dl, &hs), 0);
        // Text has no header, so its data is the whole file: 700 bytes for the wrong stamp and 300
        // for the short one.
        if (c.type == kObjText) { EXPECT_EQ(dl, std::int32_t(c.size)); }
        ASSERT_EQ(CloseObjDefault(o, kUnlinkNone), 0);
    }
}

// Each type's data starts where the one before it ends, in the order of the table below. Counts
// are multiplied by the size of an entry and lengths are taken as they are: 58 + 116 puts type 34
// at 174, and 526 + 948 puts type 20 at 1474.
TEST_F(StoredObjectTest, DataTypeOffsets) {
    DocHeader h{};
    h.count4 = 1;     // 58
    h.count5 = 2;     // 116
    h.count34 = 1;    // 58
    h.count14 = 1;    // 58
    h.count28 = 1;    // 228
    h.length32 = 3;
    h.length6 = 5;
    h.count7 = 2;     // 948
    h.length20 = 7;
    h.length35 = 9;
    h.count21 = 1;    // 74
    struct Case {
        int type;
        std::int32_t offset;
    } cases[] = {{4, 0}, {5, 58}, {34, 174}, {14, 232}, {28, 290}, {32, 518}, {6, 521},
                 {7, 526}, {20, 1474}, {35, 1481}, {21, 1490}};
    for (const Case& c : cases) {
        EXPECT_EQ(DataTypeOffset(h, c.type, false), c.offset) << c.type;
        // The last argument asks for the place in the file instead of the place in the data, which
        // adds the 668 bytes of the header.
        EXPECT_EQ(DataTypeOffset(h, c.type, true), c.offset + 668) << c.type;
    }
    // The total is the end of the last type: type 21 starts at 1490 and its one entry takes 74.
    EXPECT_EQ(DocDataLength(h), 1564);
    // A type with no place in the layout gives -1 and a console line, so callers must not use the
    // result as an offset unchecked.
    EXPECT_EQ(DataTypeOffset(h, 8, false), -1);
    EXPECT_NE(console.find("Bad data type"), std::string::npos);
}

TEST_F(StoredObjectTest, FlushRefusesAMapOfTheWrongLength) {
    ObjSpec spec = PutFile("M.M01", kObjMessage, kDocHeaderSize + 58);
    // Byte 214 is the low byte of the To count. One name of 58 bytes makes the header agree with
    // the file as it is first stored.
    store.Bytes(spec)[214] = 1;  // one To name
    OCB* o = nullptr;
    ASSERT_EQ(ObjOpen(spec, &o, 3, 0, 0), 0);
    ASSERT_EQ(smLoad(o), 0);
    // Ten bytes are added behind the To name. The map is now 68 bytes long while the header still
    // accounts for 58.
    ASSERT_EQ(smWrite(&o->ofr->sm, 58, 10, 0, "0123456789"), 0);  // no header count follows
    o->ofr->headerChanged = true;
    auto before = store.Bytes(spec);
    Result toName;
    EXPECT_EQ(ObjFlush(o, &toName, nullptr), 1016);
    EXPECT_NE(console.find("SM length incorrect"), std::string::npos);
    // The lengths are compared before anything is written, so a refused flush leaves the stored
    // file as it was.
    EXPECT_EQ(store.Bytes(spec), before);
    // Dropping the changes closes cleanly.
    EXPECT_EQ(CloseObj(o, kUnlinkNone, 0, 0), 0);
    EXPECT_EQ(store.Bytes(spec), before);
}

TEST_F(StoredObjectTest, LastCloseWithoutKeepingChangesWritesNothing) {
    ObjSpec spec = PutFile("K.M01", kObjMessage, kDocHeaderSize);
    OCB* a = nullptr;
    OCB* b = nullptr;
    ASSERT_EQ(ObjOpen(spec, &a, 3, 0, 0), 0);
    // The form number is stored at byte 228 of the header, which is where the store's bytes are
    // checked below.
    DocHeaderOf(a->ofr).formId = 42;
    a->ofr->headerChanged = true;
    int writesBefore = store.writes;
    ASSERT_EQ(CloseObj(a, kUnlinkNone, 0, 0), 0);
    EXPECT_EQ(store.writes, writesBefore);
    EXPECT_EQ(store.Bytes(spec)[228], 0);
    // Another reference still open: the changes are written.
    ASSERT_EQ(ObjOpen(spec, &a, 3, 0, 0), 0);
    ASSERT_EQ(ObjOpen(spec, &b, 3, 0, 0), 0);
    DocHeaderOf(a->ofr).formId = 42;
    a->ofr->headerChanged = true;
    // The same 0 does not drop the changes here. They belong to the record that b still uses, so
    // they are written when a goes, and the later close of b is no longer able to discard them.
    ASSERT_EQ(CloseObj(a, kUnlinkNone, 0, 0), 0);
    EXPECT_EQ(store.Bytes(spec)[228], 42);
    ASSERT_EQ(CloseObj(b, kUnlinkNone, 0, 0), 0);
}

TEST_F(StoredObjectTest, CreateChecksRights) {
    OCB* folder = NewFolder();
    ASSERT_NE(folder, nullptr);
    SessionRecord s;
    s.memoryQuota = 1 << 20;
    s.userNumber = 1;
    s.userId = 999;
    currentSession = &s;
    struct Case {
        const char* what;
        std::int16_t type;
        std::uint8_t rights0, rights1, privileges;
        bool system;
        Result rc;
    } cases[] = {
        {"text without create right", kObjText, 0, 0, 0x18, false, 1030},
        {"text with create right", kObjText, kRightCreate, 0, 0x18, false, 0},
        {"message without right, no mailbox open", kObjMessage, 0, 0, 0x18, false, 1030},
        {"conference without its right", kObjConference, kRightCreate, 0, 0x18, false, 1030},
        {"conference with its right", kObjConference, 0, kRightCreateConf, 0x18, false, 0},
        {"session without create privilege", kObjText, kRightCreate, 0, 0x08, false, 1030},
    };
    // Conferences need their own right, kept in the second rights byte, and the plain create right
    // does not stand in for it. The last case has the right but lacks the privilege, so both are
    // needed.
    for (const Case& c : cases) {
        folder->rights[0] = c.rights0;
        folder->rights[1] = c.rights1;
        s.privileges = c.privileges;
        // The container is set again for each case, since ObjCreate may have exchanged it in the
        // one before.
        OCB* container = folder;
        OCB* made = nullptr;
        EXPECT_EQ(ObjCreate(c.type, nullptr, 0, &container, nullptr, &made, true, 0, nullptr, 0, nullptr, c.system),
                  c.rc)
            << c.what;
        // The argument true asks for the object to be closed once it is made, so the pointer stays
        // null after a success as well as after a refusal.
        EXPECT_EQ(made, nullptr);
    }
    folder->rights[0] = kRightCreate;
    s.privileges = 0x18;
    OCB* container = nullptr;
    OCB* made = nullptr;
    // No container at all gives 1015, and a protected volume 1042, although rights and privileges
    // are in order by now.
    EXPECT_EQ(ObjCreate(kObjText, nullptr, 0, &container, nullptr, &made, true, 0, nullptr, 0, nullptr, false), 1015);
    store.protectedVolumes.insert(1);
    container = folder;
    EXPECT_EQ(ObjCreate(kObjText, nullptr, 0, &container, nullptr, &made, true, 0, nullptr, 0, nullptr, false), 1042);
    store.protectedVolumes.clear();
    currentSession = nullptr;
    // A message is no container.
    OCB* msg = nullptr;
    // There is no current session any more, and the creation goes through without the session's
    // rights and privileges.
    ASSERT_EQ(ObjCreate(kObjMessage, nullptr, 0, &container, nullptr, &msg, false, 0, nullptr, 0, nullptr, false), 0);
    OCB* inMsg = msg;
    EXPECT_EQ(ObjCreate(kObjText, nullptr, 0, &inMsg, nullptr, &made, true, 0, nullptr, 0, nullptr, false), 1014);
    // The refused attempts above must not have left items in the folder.
    EXPECT_EQ(Val(DirHeaderOf(folder->ofr).count1), 3);  // text, conference, message
    ASSERT_EQ(CloseObjDefault(msg, kUnlinkNone), 0);
    ASSERT_EQ(CloseObjDefault(folder, kUnlinkNone), 0);
}

TEST_F(StoredObjectTest, ManyItemsInOneSecondGetTheirOwnFiles) {
    OCB* folder = NewFolder();
    ASSERT_NE(folder, nullptr);
    // The counter starts from a known value. 300 creations are more than the 256 that a single
    // byte could tell apart.
    SetObjFileNameCounter(0);
    std::set<std::string> names;
    for (int i = 0; i < 300; ++i) {
        OCB* container = folder;
        OCB* made = nullptr;
        ItemRec item;
        ASSERT_EQ(ObjCreate(kObjText, nullptr, 0, &container, &item, &made, true, 0, nullptr, 0, nullptr, false), 0)
            << i;
        names.insert(std::string(reinterpret_cast<char*>(item.objName) + 1, item.objName[0]));
    }
    // The set drops repeats, so one name handed out twice would make it smaller than 300.
    EXPECT_EQ(names.size(), 300u);
    EXPECT_EQ(Val(DirHeaderOf(folder->ofr).count1), 300);
    ASSERT_EQ(CloseObjDefault(folder, kUnlinkNone), 0);
}

TEST_F(StoredObjectTest, FailedCreationLeavesNoItemAndNoFile) {
    OCB* folder = NewFolder();
    ASSERT_NE(folder, nullptr);
    std::size_t filesBefore = store.files.size();
    store.failWritesAfter = 1;  // the item record is written, the new header is not
    store.writes = 0;
    OCB* container = folder;
    OCB* made = nullptr;
    EXPECT_EQ(ObjCreate(kObjMessage, nullptr, 0, &container, nullptr, &made, false, 0, nullptr, 0, nullptr, false),
              4102);
    store.failWritesAfter = -1;
    EXPECT_EQ(made, nullptr);
    // The item record had already been written when the header failed, so the count back at 0
    // shows that the item was withdrawn again.
    EXPECT_EQ(Val(DirHeaderOf(folder->ofr).count1), 0);
    // The file of the new message must be gone too, not merely left out of the folder.
    EXPECT_EQ(store.files.size(), filesBefore);
    ASSERT_EQ(CloseObjDefault(folder, kUnlinkNone), 0);
}

TEST_F(StoredObjectTest, FlushVolumesAsksTheStore) {
    EXPECT_EQ(FlushVolumes(), 0);
    EXPECT_EQ(store.volumeFlushes, 1);
}

// Knows a single conference, that of user 42, and notes which entries it is asked to delete.
// Setting result lets a case make that deletion fail.
class ConferenceDirectory : public ObjectServices {
public:
    bool FindConference(std::uint32_t userId, ObjSpec* folder, StringPtr name) override {
        if (userId != 42) return false;
        *folder = MakeSpec(1, 252, "", kObjConference);
        name[0] = 5;
        std::memcpy(name + 1, "Sales", 5);
        return true;
    }
    Result DeleteDirectoryEntry(std::uint32_t userId) override {
        deleted.push_back(userId);
        return result;
    }
    std::vector<std::uint32_t> deleted;
    Result result = 0;
};

TEST_F(StoredObjectTest, DeletingAConferenceTakesItsFilesAndGoesOnAfterFailures) {
    ConferenceDirectory dir;
    SetObjectServices(&dir);
    // The file lies in the folder that FindConference reports for user 42, so deleting that
    // conference has to find and remove it.
    store.Bytes(MakeSpec(1, 252, "Resume", 0)).assign(4, 1);
    // Neither 0 nor 7 is found in the directory, so these calls must end before any entry is
    // deleted.
    DeleteConference(0);
    DeleteConference(7);
    EXPECT_TRUE(dir.deleted.empty());
    // The directory refuses to delete the entry, and the conference's files must go all the same.
    dir.result = 1081;
    DeleteConference(42);
    EXPECT_EQ(dir.deleted, std::vector<std::uint32_t>{42});
    EXPECT_NE(console.find("Deleting conference Sales"), std::string::npos);
    EXPECT_FALSE(store.Exists(MakeSpec(1, 252, "Resume", 0)));
    // The missing back-link file is no failure.
    EXPECT_EQ(console.find("backlinks"), std::string::npos);
}

TEST_F(StoredObjectTest, ClosingAnotherSessionsObjectGivesItsChargesBack) {
    ObjSpec spec = PutFile("S.M01", kObjMessage, kDocHeaderSize);
    SessionRecord s;
    s.memoryQuota = 1 << 20;
    currentSession = &s;
    OCB* o = nullptr;
    ASSERT_EQ(ObjOpen(spec, &o, 3, 0, 0), 0);
    ASSERT_EQ(smLoad(o), 0);
    // The session is charged for the OCB on top of the 4096 bytes of the map, hence more than
    // 4096.
    EXPECT_GT(s.memoryInUse, 4096);
    EXPECT_EQ(SessionOCBCount(&s), 1u);
    currentSession = nullptr;  // as the main task at shut-down
    // No session is current, so the charges and the place in the list must be traced to the
    // session that opened the object.
    ASSERT_EQ(CloseObjDefault(o, kUnlinkOpenList), 0);
    EXPECT_EQ(s.memoryInUse, 0);
    EXPECT_EQ(SessionOCBCount(&s), 0u);
}

// Keeps each line as its code, a space and the text, so that a whole run can be compared with one
// list, order included.
class LogLines : public ObjectServices {
public:
    void SessionLog(int code, const char* text) override { lines.push_back(std::to_string(code) + " " + text); }
    std::vector<std::string> lines;
};

TEST_F(StoredObjectTest, SessionLogLinesOfCreateFlushAndAuditedClose) {
    LogLines log;
    SetObjectServices(&log);
    OCB* folder = NewFolder();
    ASSERT_NE(folder, nullptr);
    OCB* container = folder;
    OCB* msg = nullptr;
    const unsigned char name[] = "\x04Memo";
    // The 5 passed here comes back as "/5" in both the 1021 line of the creation and the 1022 line
    // of the close, so the object has to carry it until then.
    ASSERT_EQ(ObjCreate(kObjMessage, name, 0, &container, nullptr, &msg, false, 0, nullptr, 5, nullptr, false), 0);
    // The file's name is chosen by the creation, so it is read from the record while the message
    // is still open, and the expected lines are built from it.
    std::string file(reinterpret_cast<char*>(msg->ofr->spec.name) + 1, msg->ofr->spec.name[0]);
    char fid[32];
    std::snprintf(fid, sizeof fid, "[1.%u]", unsigned(folder->ofr->spec.fileNumber));
    // The flag is set after the creation, so it can bear only on what the close logs.
    msg->flags |= kOCBAudit;
    ASSERT_EQ(CloseObjDefault(msg, kUnlinkNone), 0);
    ASSERT_EQ(CloseObjDefault(folder, kUnlinkNone), 0);
    std::vector<std::string> want = {
        "1021 L1130/5,ENInfo," + std::string(fid) + "," + file,
        "1005 Memo,1," + std::string(fid),
        "1022 L1130/5," + file + "," + std::string(fid),
    };
    EXPECT_EQ(log.lines, want);
}

TEST_F(StoredObjectTest, PostingIntoAnotherUsersConferenceGoesToTheOwnMailbox) {
    // Another user's conference, and this user's mailbox (the container of its folder).
    ObjSpec confSpec = MakeSpec(1, 252, "", kObjConference);
    OCB* conf = nullptr;
    ASSERT_EQ(ObjCreateNew(confSpec, nullptr, &conf, nullptr, false, 0), 0);
    store.AddFolder(2, 500);
    ObjSpec boxSpec = MakeSpec(2, 500, "ENInfo", kObjConference);
    // The mailbox starts as a byte copy of the newly made conference file, which makes it a valid
    // container without items.
    store.Bytes(boxSpec) = store.Bytes(conf->ofr->spec);
    SessionRecord s;
    s.memoryQuota = 1 << 20;
    s.mailboxVolume = 2;
    s.mailboxFolder = 500;
    s.privileges = kPrivCreate;
    currentSession = &s;
    OCB* container = conf;
    OCB* made = nullptr;
    // The session may create in general but has no right in this conference, and its mailbox is
    // not open yet, so there is nowhere else to put the message and it is refused.
    EXPECT_EQ(ObjCreate(kObjMessage, nullptr, 0, &container, nullptr, &made, true, 0, nullptr, 0, nullptr, false), 1030);
    OCB* box = nullptr;
    ASSERT_EQ(ObjOpen(boxSpec, &box, 3, 0, 0), 0);
    container = conf;
    ItemRec item;
    ASSERT_EQ(ObjCreate(kObjMessage, nullptr, 0, &container, &item, &made, true, 0, nullptr, 0, nullptr, false), 0);
    // ObjCreate has exchanged the caller's container for the open mailbox. Code that goes on to
    // use the container must take it from this variable and not from the one it passed in.
    EXPECT_EQ(container, box);
    EXPECT_EQ(Val(DirHeaderOf(box->ofr).count1), 1);
    EXPECT_EQ(Val(DirHeaderOf(conf->ofr).count1), 0);
    EXPECT_EQ(Val(item.objVolume), 2);
    // The mailbox was opened under the session and is closed while that is still current, leaving
    // its open list. The conference was made with no session and is closed after the session is
    // cleared.
    ASSERT_EQ(CloseObjDefault(box, kUnlinkOpenList), 0);
    currentSession = nullptr;
    ASSERT_EQ(CloseObjDefault(conf, kUnlinkNone), 0);
}

// Answers yes for every container, so any folder in the case below counts as an address book.
class AddressBook : public ObjectServices {
public:
    bool IsAddressBook(OCB&) override { return true; }
};

TEST_F(StoredObjectTest, ItemsOfAnAddressBookBecomeFormDocuments) {
    OCB* folder = NewFolder();
    ASSERT_NE(folder, nullptr);
    AddressBook book;
    SetObjectServices(&book);
    // The lookup returns more text than an item's name takes here: "String 0/7106 and a long tail"
    // has to be cut to 23 characters, "String 0/7106 and a lon".
    SetMessageLookup([](int list, int index, char* out, std::size_t size) {
        std::snprintf(out, size, "%s %d/%d and a long tail", list == 0 ? "String" : "L", list, index);
    });
    struct Case {
        std::int16_t type;
        std::uint16_t form;
        const char* name;
    } cases[] = {{kObjText, 105, "String 0/7106 and a lon"}, {kObjMessage, 106, "String 0/7107 and a lon"}};
    // The requested type does not survive: both become form documents. It decides the form and the
    // name, 105 with message 7106 for text and 106 with message 7107 for a message.
    for (const Case& c : cases) {
        OCB* container = folder;
        OCB* made = nullptr;
        ItemRec item;
        ASSERT_EQ(ObjCreate(c.type, nullptr, 0, &container, &item, &made, false, 0, nullptr, 0, nullptr, false), 0);
        EXPECT_EQ(made->objType, kObjFormDoc);
        EXPECT_EQ(Val(DocHeaderOf(made->ofr).formId), c.form);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(item.name) + 1, item.name[0]), c.name);
        ASSERT_EQ(CloseObjDefault(made, kUnlinkNone), 0);
    }
    ASSERT_EQ(CloseObjDefault(folder, kUnlinkNone), 0);
}

}  // namespace
}  // namespace tw::kernel
