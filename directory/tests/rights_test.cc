// Gaps in open files, access lists and back links, rights words, privilege
// groups and the user rights built from them.
#include <cstring>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "DirFixture.h"
#include "MemoryFile.h"
#include "tw/directory/AccessListFields.h"
#include "tw/directory/FieldTable.h"
#include "tw/directory/PrivGroups.h"
#include "tw/directory/Rights.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/OpenFile.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StorageMap.h"
#include "tw/kernel/StoredObject.h"

namespace tw::directory {
namespace {

// The i / 251 term breaks the 256-byte period that i * 7 has in a char. Without it, bytes
// misplaced by 8192, a multiple of 256, would compare equal; with it they differ by 32 or 33.
std::string Pattern(std::size_t n) {
    std::string s(n, 0);
    for (std::size_t i = 0; i < n; ++i) s[i] = char(i * 7 + i / 251);
    return s;
}

TEST(MakeHole, OpensAndClosesGapsAcrossThePieceSize) {
    // The cases put the gap at the start, inside the text, before the last byte (19999) and
    // exactly at the end (20000), where no tail has to move. The sizes lie on both sides of 8192,
    // so both short and long moves are covered.
    struct Case {
        std::int32_t at, n;
    } cases[] = {{0, 8192}, {100, 9000}, {19999, 1}, {5000, 16}, {20000, 20000}, {8191, 8193}};
    const std::string original = Pattern(20000);
    for (const Case& c : cases) {
        MemoryFile f;
        f.bytes = original;
        kernel::OFR ofr;
        ofr.file = &f;
        ASSERT_EQ(MakeHole(&ofr, c.at, c.n), 0);
        ASSERT_EQ(f.bytes.size(), original.size() + std::size_t(c.n));
        // The contents of the new gap are not compared; what counts is that the bytes before it
        // stand still and the old tail starts again at c.at + c.n.
        EXPECT_EQ(f.bytes.substr(0, std::size_t(c.at)), original.substr(0, std::size_t(c.at)));
        EXPECT_EQ(f.bytes.substr(std::size_t(c.at + c.n)), original.substr(std::size_t(c.at))) << c.at;
        // A negative size removes that many bytes from the same place, so the file must come back
        // to the original, length included.
        ASSERT_EQ(MakeHole(&ofr, c.at, -c.n), 0);
        EXPECT_EQ(f.bytes, original) << c.at << " " << c.n;
    }
    MemoryFile f;
    f.bytes = original;
    kernel::OFR ofr;
    ofr.file = &f;
    // Only 10 bytes follow offset 19990, so 11 cannot be taken out; in the next call 20001 lies
    // one past the end. Both are refused with 1020 before a byte is changed.
    EXPECT_EQ(MakeHole(&ofr, 19990, -11), 1020);
    EXPECT_EQ(MakeHole(&ofr, 20001, 5), 1020);
    EXPECT_EQ(f.bytes, original);
}

// A container with n access-list entries (user ids 1..n) and one item record after them.
struct Container {
    MemoryFile file;
    kernel::OFR ofr;
    // Lays out a 966-byte header, n entries of 16 bytes and the text "ITEM". With storedCount the
    // header claims that many entries while firstItem still follows n, which makes a damaged list.
    // With n = 3 the items start at 1014. The ofr keeps a pointer to the file member, so a copied
    // Container would still refer to the first one's file.
    explicit Container(std::uint16_t n, int storedCount = -1) {
        kernel::DirHeader& h = kernel::DirHeaderOf(&ofr);
        h.aclCount = std::uint16_t(storedCount < 0 ? n : storedCount);
        h.firstItem = 966 + 16u * n;
        // Taken only after the count and firstItem are set, so that the file and the header in
        // memory start out equal.
        file.bytes.assign(reinterpret_cast<char*>(ofr.header), 966);
        for (std::uint16_t i = 1; i <= n; ++i) {
            ACLEntry e{};
            e.userId = i;
            e.rights = 0x100u * i;
            file.bytes.append(reinterpret_cast<char*>(&e), 16);
        }
        file.bytes += "ITEM";
        ofr.file = &file;
    }
    // Reads from the firstItem held in memory, so the result is "ITEM" only if the bytes and this
    // offset were moved by the same amount.
    std::string Items() const { return file.bytes.substr(kernel::DirHeaderOf(const_cast<kernel::OFR*>(&ofr)).firstItem); }
};

TEST(AccessList, EntriesAreInsertedReadReplacedAndDeletedInPlace) {
    Container c(3);
    ACLEntry e{};
    e.userId = 77;
    // The index goes in and comes back: an insertion clamps it to the list, here 5 to 3 and
    // further down -2 to 0, and stores the position really used.
    std::int32_t index = 5;
    ASSERT_EQ(InsertACLEntry(&c.ofr, &index, &e, kEntryInsert), 0);
    EXPECT_EQ(index, 3);  // past the end: appended
    // The unary plus makes a temporary copy, since the test macro binds its arguments by reference
    // and a packed field cannot be bound.
    EXPECT_EQ(+kernel::DirHeaderOf(&c.ofr).aclCount, 4);
    EXPECT_EQ(c.Items(), "ITEM");
    index = -2;
    e.userId = 50;
    ASSERT_EQ(InsertACLEntry(&c.ofr, &index, &e, kEntryInsert), 0);
    EXPECT_EQ(index, 0);
    ACLEntry out{};
    // The user ids now run 50, 1, 2, 3, 77, so 77 has moved from index 3 to 4 and index 5 is the
    // first that cannot be read. Reading does not clamp the way inserting does.
    std::int32_t read = 4;
    ASSERT_EQ(InsertACLEntry(&c.ofr, &read, &out, kEntryRead), 0);
    EXPECT_EQ(out.userId, 77u);
    read = 5;
    EXPECT_EQ(InsertACLEntry(&c.ofr, &read, &out, kEntryRead), 1020);
    // A mode that is not known gives 1017, a different code from the 1020 for a bad index.
    EXPECT_EQ(InsertACLEntry(&c.ofr, &read, &out, 4), 1017);
    // Deleting index 0 removes 50 and brings user 1 back to the front. The count is 4 again and
    // the items must have moved back by 16 bytes.
    read = 0;
    ASSERT_EQ(InsertACLEntry(&c.ofr, &read, &out, kEntryDelete), 0);
    read = 0;
    ASSERT_EQ(InsertACLEntry(&c.ofr, &read, &out, kEntryRead), 0);
    EXPECT_EQ(out.userId, 1u);
    EXPECT_EQ(+kernel::DirHeaderOf(&c.ofr).aclCount, 4);
    EXPECT_EQ(c.Items(), "ITEM");
    // The header on disk says the same.
    EXPECT_EQ(c.file.bytes.substr(0, 966), std::string(reinterpret_cast<char*>(c.ofr.header), 966));
}

TEST(AccessList, ACountTheFileCannotHoldIsDamage) {
    // The file holds 966 + 3 * 16 + 4 = 1018 bytes. A count of 4 already needs 1030, so even one
    // entry too many is noticed, not just the absurd values.
    for (int stored : {4, 100, 65535}) {
        Container c(3, stored);
        ACLEntry e{};
        std::int32_t index = 0;
        EXPECT_EQ(InsertACLEntry(&c.ofr, &index, &e, kEntryInsert), 1050) << stored;
        // User 2 does have an entry among the three real ones, yet the look-up must fail as a
        // whole and leave the caller's 9 in place.
        std::uint32_t rights = 9;
        ODEntry user{};
        user.cid = 2;
        EXPECT_EQ(ACLLookup(&c.ofr, ACLSubject{&user, 1, nullptr}, &rights), 1050);
        EXPECT_EQ(rights, 9u);
    }
}

TEST(BackLinks, AreFoundByIdPairOrByItem) {
    MemoryFile f;
    // The entries start after 64 header bytes and take 12 bytes each, which gives 100 bytes after
    // three insertions.
    f.bytes.assign(64, 0);
    kernel::OFR ofr;
    ofr.file = &f;
    for (std::uint32_t i = 0; i < 3; ++i) {
        BackLinkEntry e{};
        e.id = 10 + i;
        e.id2 = std::uint16_t(i);
        e.itemIndex = 100 + i;
        // An index beyond the list appends, so the entries keep the order 0, 1, 2.
        std::int32_t index = 99;
        ASSERT_EQ(InsertBackLink(&ofr, &index, &e, kEntryInsert), 0);
    }
    EXPECT_EQ(f.bytes.size(), 64u + 3 * 12);
    BackLinkEntry want{};
    want.id = 11;
    want.id2 = 1;
    std::int32_t index = -1;
    // With a last argument of 0 the search goes by id and id2, and the entry found is copied into
    // want, which is how itemIndex becomes 101.
    ASSERT_EQ(FindBackLink(&ofr, &want, &index, 0), 0);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(+want.itemIndex, 101u);
    // want still carries the id pair of entry 1. Finding entry 2 shows that with a last argument
    // of 1 only the item index decides; an item index nobody has gives 1003.
    want.itemIndex = 102;
    ASSERT_EQ(FindBackLink(&ofr, &want, &index, 1), 0);
    EXPECT_EQ(index, 2);
    want.itemIndex = 5;
    EXPECT_EQ(FindBackLink(&ofr, &want, &index, 1), 1003);
}

// The settings of a container go out as its access list's form and come back from it: only the
// fields that changed, and only what each field may hold.
TEST(AccessListFields, HeaderSettingsGoOutAndComeBackThroughTheForm) {
    kernel::OFR ofr;
    kernel::DirHeader& h = kernel::DirHeaderOf(&ofr);
    h.itemLifetime = 3600;
    h.maxItems = 40;
    std::uint8_t* b = ofr.header;
    // Written as single bytes, least significant first, because this setting is reached by its
    // offset and not through a struct field.
    const std::uint8_t limit[4] = {64, 0, 0, 0};
    std::memcpy(b + kernel::kDirSizeLimitAt, limit, 4);
    b[kernel::kDirLimitActionAt] = 0xF2;  // the action 2; the byte's high bits are not the form's
    // In this byte 0x40 is the urgent flag and 0x80 the new flag, so the form must show urgent as
    // 1 and new as 0.
    b[kernel::kDirDeliveryOptionsAt] = 0x40;
    kernel::OCB ocb;
    ocb.objType = kernel::kObjAccessList;
    ocb.ofr = &ofr;
    ASSERT_EQ(PutAFSHeaderFields(ocb), 0);
    // The stream: id, length, wire type and value, most significant byte first.
    std::map<int, std::uint32_t> got;
    const std::uint8_t* p = kernel::smBytes(&ocb.privateSM);
    // Six bytes are the least a field can have: id, length and wire type, two bytes each. The
    // length counts the wire type too, so the value starts at k = 2 and the next field lies 4 + n
    // further on.
    for (std::uint32_t at = 0; p && at + 6 <= ocb.privateSM.length;) {
        const int id = p[at] << 8 | p[at + 1], n = p[at + 2] << 8 | p[at + 3];
        std::uint32_t v = 0;
        for (int k = 2; k < n; ++k) v = v << 8 | p[at + 4 + k];
        got[id] = v;
        at += 4 + std::uint32_t(n);
    }
    const std::map<int, std::uint32_t> want = {{kAccessFieldLifetime, 3600}, {kAccessFieldMaxItems, 40},
                                               {kAccessFieldSizeLimit, 64},  {kAccessFieldLimitAction, 2},
                                               {kAccessFieldFlagNew, 0},     {kAccessFieldFlagUrgent, 1}};
    EXPECT_EQ(got, want);
    // Read back unchanged: the header is not touched.
    ASSERT_EQ(GetAFSHeaderFields(ocb), 0);
    EXPECT_FALSE(ofr.headerChanged);
    // Each value starts with its two-byte wire type, as in the stream. The two last edits must
    // have no effect on the header.
    struct Edit {
        int id;
        std::vector<std::uint8_t> value;
    } edits[] = {
        {kAccessFieldLimitAction, {0, kWireShort, 0, 0x0D}},  // the action keeps its three bits: 5
        {kAccessFieldFlagUrgent, {0, kWireShort, 0, 0}},
        {kAccessFieldFlagNew, {0, kWireShort, 0, 1}},
        {kAccessFieldSizeLimit, {0, kWireText, 1, 'x'}},      // text for a number: left as it was
        {1999, {0, kWireShort, 0, 7}},                         // no field of the form
    };
    for (const Edit& e : edits) {
        // Set afresh in each round, since the edit before may have changed the length of the
        // stream.
        std::int32_t run = std::int32_t(ocb.privateSM.length);
        ASSERT_EQ(kernel::smEdit(&ocb.privateSM, 0, &run, std::uint16_t(e.id), 0, std::int32_t(e.value.size()), 0,
                                 false, e.value.data()),
                  0);
    }
    // Taken after the unchanged form was read back and before the edited one is, so a difference
    // found below comes from the edits alone.
    const std::vector<std::uint8_t> before(std::begin(ofr.header), std::end(ofr.header));
    ASSERT_EQ(GetAFSHeaderFields(ocb), 0);
    EXPECT_TRUE(ofr.headerChanged);
    // 0x0D is 1101 in binary; its low three bits give 5, and the upper bits 0xF0 of the old 0xF2
    // stay, which makes 0xF5.
    EXPECT_EQ(b[kernel::kDirLimitActionAt], 0xF5);
    // Urgent was cleared and new was set, so 0x40 turns into 0x80.
    EXPECT_EQ(b[kernel::kDirDeliveryOptionsAt], 0x80);
    EXPECT_EQ(b[kernel::kDirSizeLimitAt], 64);
    EXPECT_EQ(std::uint32_t(h.itemLifetime), 3600u);  // packed fields: copied, never bound
    EXPECT_EQ(int(h.maxItems), 40);
    // Nothing outside the settings moved.
    for (std::size_t i = 0; i < before.size(); ++i) {
        // The settings lie between itemLifetime and the delivery options byte, both included; only
        // that range may differ.
        if (i < offsetof(kernel::DirHeader, itemLifetime) || i > kernel::kDirDeliveryOptionsAt) {
            EXPECT_EQ(ofr.header[i], before[i]) << i;
        }
    }
    kernel::smDispose(&ocb.privateSM, 1);
    // Without a stream nothing is read.
    ofr.headerChanged = false;
    EXPECT_EQ(GetAFSHeaderFields(ocb), 0);
    EXPECT_FALSE(ofr.headerChanged);
}

TEST(OCBRights, FollowParentListAdministratorAndType) {
    // Starts from the default input and lets each case set just the members it is about, so the
    // rest of a row has its default.
    auto in = [](auto set) {
        OCBRightsInput i;
        set(i);
        return i;
    };
    struct Case {
        const char* what;
        OCBRightsInput input;
        // An entry in the list replaces what the parent gives: 0x104 stays 0x104 under a parent
        // with 0xFFFFF. An administrator's bits are added to the result instead. A conference
        // without an entry loses 0x31 from the parent's word, so 122732 (0x1DF6C) becomes 0x1DF4C.
        std::uint32_t rights;
        // Tells that the posting rule applied, not that bits were lost: with bit 16 in the
        // parent's word the rights stay 0x1FFFF and this is still true. Type flag 0x08 and type 31
        // switch the rule off.
        bool narrowed;
    } cases[] = {
        {"own mailbox", in([](auto& i) { i.objType = 1; i.ownObject = true; }), 89964, false},
        {"own, system", in([](auto& i) { i.objType = 1; i.ownObject = true; i.system = true; }), 89964 | 0x15764, false},
        {"top level", in([](auto& i) { i.objType = 0; }), 122732, false},
        {"top, admin", in([](auto& i) { i.objType = 0; i.administrator = true; }), 0x5FFED, false},
        {"no parent keeps", in([](auto& i) { i.objType = 5; i.rights = 0x44; }), 0x44, false},
        {"parent", in([](auto& i) { i.objType = 5; i.hasParent = true; i.parentRights = 0xFFFFF; }), 0xFFFFF, false},
        {"read-only parent", in([](auto& i) { i.objType = 5; i.hasParent = true; i.parentRights = 0xFFFFF; i.parentReadOnly = true; }), 0x1DF80, false},
        {"list", in([](auto& i) { i.objType = 2; i.hasParent = true; i.parentRights = 0xFFFFF; i.container = true; i.aclHit = true; i.aclRights = 0x104; }), 0x104, false},
        {"conference", in([](auto& i) { i.objType = 1; i.hasParent = true; i.parentRights = 122732; i.container = true; }), 122732 & ~0x31u, false},
        {"conference, listed", in([](auto& i) { i.objType = 1; i.hasParent = true; i.parentRights = 122732; i.container = true; i.aclHit = true; i.aclRights = 0x625; }), 0x625, false},
        {"conference, admin", in([](auto& i) { i.objType = 1; i.hasParent = true; i.parentRights = 122732; i.container = true; i.administrator = true; }), (122732 & ~0x31u) | 0x5FFED, false},
        {"list, admin", in([](auto& i) { i.objType = 2; i.hasParent = true; i.container = true; i.aclHit = true; i.aclRights = 0x104; i.administrator = true; }), 0x104 | 0x5FFED, false},
        {"limited", in([](auto& i) { i.objType = 5; i.hasParent = true; i.parentRights = 0x1FFF; i.limited = true; }), 0x0FFF, false},
        {"posting type", in([](auto& i) { i.objType = 4; i.hasParent = true; i.parentRights = 0xFFFF; i.typeFlags = 0x40; }), 0xFFFF & 0x1DF84, true},
        {"posting, bit 16", in([](auto& i) { i.objType = 4; i.hasParent = true; i.parentRights = 0x1FFFF; i.typeFlags = 0x40; }), 0x1FFFF, true},
        {"posting, skipped", in([](auto& i) { i.objType = 4; i.hasParent = true; i.parentRights = 0xFFFF; i.typeFlags = 0x48; }), 0xFFFF, false},
        {"type 31", in([](auto& i) { i.objType = 31; i.hasParent = true; i.parentRights = 0xFFFF; i.typeFlags = 0x40; }), 0xFFFF, false},
        {"folder list", in([](auto& i) { i.objType = 10; i.hasParent = true; i.parentRights = 0xFFFFF; }), 0x1DF80, false},
        {"volume list", in([](auto& i) { i.objType = 10; i.volume = 32001; i.hasParent = true; i.parentRights = 0xFFFFF; }), 0x1DF00, false},
    };
    for (const Case& c : cases) {
        OCBRights r = ComputeOCBRights(c.input);
        EXPECT_EQ(r.rights, c.rights) << c.what;
        EXPECT_EQ(r.narrowed, c.narrowed) << c.what;
    }
}

TEST(OCBRights, OneWriterPerFile) {
    kernel::OCB a, b, c;
    // The bits 0x31 of the first byte are the ones that claim the file for writing. One of them is
    // enough: a comes with 0x01, and b later tries with 0x10 alone.
    a.rights[0] = 0x01;
    b.rights[0] = 0x31 | 0x04;
    c.rights[0] = 0x04;
    kernel::OCB* writer = nullptr;
    // Starts as true so that the first call has to clear it.
    bool refused = true;
    OCBClaimWriter(a, writer, 2402, &refused);
    EXPECT_EQ(writer, &a);
    EXPECT_FALSE(refused);
    OCBClaimWriter(b, writer, 2401, &refused);
    // b asked for 0x35 while a holds the file: the writing bits go and the 0x04 stays.
    EXPECT_EQ(b.rights[0], 0x04);
    EXPECT_FALSE(refused);  // an older client is not told
    b.rights[0] = 0x10;
    OCBClaimWriter(b, writer, 2402, &refused);
    EXPECT_TRUE(refused);
    // c asks for no writing bit, so it is not refused, and the true left by the call before is
    // cleared.
    OCBClaimWriter(c, writer, 2402, &refused);
    EXPECT_FALSE(refused);
    EXPECT_EQ(writer, &a);
}

// The rights an open object gets in a session: the parent's when no entry names the user,
// nothing from a list that cannot be read; the bytes follow the word.
TEST(OCBRights, SessionOpensTakeTheListOrNothing) {
    kernel::SessionRecord session;
    session.userKind = 1;
    // The current session is a global that now points at a local object. It has to be put back
    // before the test returns; the checks in between are EXPECTs, which do not leave the function
    // early.
    kernel::SessionRecord* before = kernel::currentSession;
    kernel::currentSession = &session;
    kernel::OCB parent;
    parent.rightsWord = 0x1DF6C;
    struct Case {
        const char* what;
        std::uint16_t entries;
        int stored;
        std::uint32_t rights;
    } cases[] = {
        {"no entry names the guest", 3, -1, 0x1DF6C},
        {"a count the file cannot hold", 3, 4, 0},
    };
    for (const Case& c : cases) {
        // Three entries with a stored count of 4 give a list that cannot be read. The object then
        // gets 0, not the parent's word, so a damaged list never widens access.
        Container box(c.entries, c.stored);
        kernel::OCB ocb;
        ocb.objType = kernel::kObjFolder;
        ocb.ofr = &box.ofr;
        SetOCBRights(ocb, &parent);
        EXPECT_EQ(ocb.rightsWord, c.rights) << c.what;
        // The bytes are the word's lowest first: 0x1DF6C gives 0x6C and then 0xDF.
        EXPECT_EQ(ocb.rights[0], std::uint8_t(c.rights)) << c.what;
        EXPECT_EQ(ocb.rights[1], std::uint8_t(c.rights >> 8)) << c.what;
    }
    kernel::currentSession = before;
}

TEST(Merges, IdListsAndLimits) {
    struct ListCase {
        bool override;
        // The lists are a count byte followed by that many ids. An empty list is built with
        // std::string(1, '\0'), because a literal "\x00" would end at once and lose the count
        // byte.
        std::string source, target, want;
    } lists[] = {
        {false, "\x02\x05\x06", "\x01\x05", "\x02\x05\x06"},
        {true, "\x01\x07", "\x02\x05\x06", "\x01\x07"},
        {true, std::string(1, '\0'), "\x01\x05", "\x01\x05"},  // an empty source empties nothing
        {false, "\x03\x01\x01\x02", std::string(1, '\0'), "\x02\x01\x02"},
    };
    // Without override the result is the union without repeats: the source 1, 1, 2 merged into an
    // empty target gives 1, 2.
    for (const ListCase& c : lists) {
        std::uint8_t target[kMemberListSize] = {};
        std::memcpy(target, c.target.data(), c.target.size());
        MergeIdList(c.override, reinterpret_cast<const std::uint8_t*>(c.source.data()), target, sizeof target);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(target), std::size_t(target[0]) + 1), c.want);
    }
    // At most 100 ids.
    std::uint8_t big[kMemberListSize + 60] = {150};
    // Ids 1 to 150 behind a count of 150, all different, so it is the bound of 100 and not the
    // removal of repeats that shortens the result.
    std::iota(big + 1, big + 151, std::uint8_t(1));
    std::uint8_t target[kMemberListSize] = {};
    MergeIdList(false, big, target, sizeof target);
    EXPECT_EQ(target[0], 100);
    struct LimitCase {
        std::int32_t current, group;
        bool override;
        std::int32_t want;
    } limits[] = {{5, 9, false, 9}, {9, 5, false, 9}, {-1, -5, false, -1}, {9, 5, true, 5}, {9, 0, true, 9}, {0, -3, true, -3}};
    // Without override the larger value wins, so -1 stands against -5. With override the group's
    // value is taken even if it is smaller or negative, but a 0 means nothing is set and leaves
    // the 9.
    for (const LimitCase& c : limits) EXPECT_EQ(MergeRights(c.current, c.group, c.override), c.want);
}

using GroupsTest = DirTest;

TEST_F(GroupsTest, TheTableIsRebuiltFromTheDirectoryWithTheSameIndexes) {
    ASSERT_EQ(PrivGroupTableInit(10), 0);
    ASSERT_EQ(PrivGroupTableLoad(), 0);
    EXPECT_EQ(CheckPrivGroups(), 0);
    int sales = -1;
    ASSERT_EQ(AddPrivGroup(U(P("Sales")), &sales), 0);
    // The built-in groups take the indexes 0 to 8, so the first group added gets 9.
    EXPECT_EQ(sales, kBuiltInGroups);
    PrivGroupAt(sales)->rights.word0 = 0x40;
    // The member list has the same form as the lists above: the count first, then the group
    // indexes.
    PrivGroupAt(sales)->members[0] = 1;
    PrivGroupAt(sales)->members[1] = std::uint8_t(BuiltInGroupIndex(kGroupNetwork));
    // The changes so far are only in the table in memory; they must be saved for the reload below
    // to find them.
    ASSERT_EQ(SavePrivGroup(sales), 0);
    int again = -1;
    // Adding a name that exists, in whatever case, succeeds and gives back the index it already
    // has.
    ASSERT_EQ(AddPrivGroup(U(P("SALES")), &again), 0);
    EXPECT_EQ(again, sales);
    ASSERT_EQ(PrivGroupRename(BuiltInGroupIndex(kGroupTelecom), U(P("Dial-in Users"))), 0);
    EXPECT_EQ(CheckPrivGroups(), 1);
    EXPECT_NE(Printed().find("Privilege group 'Telecom Users' missing"), std::string::npos);
    // A fresh start finds the same table, and adds the built-in group that is gone.
    OpenDir();
    ASSERT_EQ(PrivGroupTableInit(10), 0);
    ASSERT_EQ(PrivGroupTableLoad(), 0);
    EXPECT_EQ(FindPrivGroup(U(P("sales"))), sales);
    EXPECT_EQ(+PrivGroupAt(sales)->rights.word0, 0x40u);
    // The renamed group keeps its old index 2, since member lists refer to groups by index. The
    // built-in group that is missing gets the next free one, 10, and the entry with CID 1010.
    EXPECT_EQ(FindPrivGroup(U(P("dial-in users"))), BuiltInGroupIndex(kGroupEveryone) + 2);
    EXPECT_EQ(BuiltInGroupIndex(kGroupTelecom), sales + 1);
    kernel::ObjSpec spec;
    EXPECT_EQ(GetPrivGroupRef(U(P("nobody")), &spec), 1048);
    // Cleared so that the lines looked for below can only come from the dump.
    console.clear();
    PrivGroupTableDump();
    EXPECT_NE(console.find("PG: Everyone                (0) built-in\n"), std::string::npos) << console;
    EXPECT_NE(console.find("PG: Sales                   (9)\n"), std::string::npos) << console;
    EXPECT_NE(Reader("dump " + po + "/OrgDir").find("1010 11 0 Telecom Users|Telecom Users||"), std::string::npos);
}

TEST_F(GroupsTest, UserRightsMergeTheGroupsInOrder) {
    ASSERT_EQ(PrivGroupTableInit(10), 0);
    ASSERT_EQ(PrivGroupTableLoad(), 0);
    int staff = -1;
    ASSERT_EQ(AddPrivGroup(U(P("Staff")), &staff), 0);
    // Gives a reference into the table, so the assignments below change the groups in memory;
    // nothing is saved.
    auto group = [](int i) -> RightsBlock& { return PrivGroupAt(i)->rights; };
    group(BuiltInGroupIndex(kGroupEveryone)).word0 = 0x1;
    group(BuiltInGroupIndex(kGroupEveryone)).limit14 = 50;
    group(BuiltInGroupIndex(kGroupNetwork)).word0 = 0x2;
    group(BuiltInGroupIndex(kGroupNetwork)).word4 = 0x30;
    group(staff).word0 = 0x4;
    group(staff).limit14 = 70;
    // Takes bits out of word4 that groups merged earlier have given: Network's 0x30 becomes 0x20.
    // The order of merging therefore matters.
    group(staff).removeMask = 0x10;
    group(BuiltInGroupIndex(kGroupConn8)).word0 = 0x8;
    group(BuiltInGroupIndex(kGroupConn1)).word0 = 0x800;
    kernel::UserProfile profile{};
    RightsBlock own{};
    own.word0 = 0x100;
    own.limit14 = 60;  // the user's own settings override the groups'
    own.limit10 = 3600;
    // The user's own rights block lies at byte 848 of the profile and is copied there as raw
    // bytes.
    std::memcpy(reinterpret_cast<std::uint8_t*>(&profile) + 848, &own, sizeof own);
    ODEntry user{};
    user.kind = 1;
    const std::uint8_t members[] = {1, std::uint8_t(staff)};
    RightsBlock r;
    std::uint8_t merged[kMemberListSize];
    ASSERT_EQ(BuildUserRights(r, &profile, user, members, 8, false, merged), 0);
    // Everyone 0x1, Network 0x2, Staff 0x4, the group of connection 8 with 0x8 and the user's own
    // 0x100 add up to 0x10F.
    EXPECT_EQ(+r.word0, 0x10Fu);
    EXPECT_EQ(+r.word4, 0x80000020u);  // byte 7 bit 7; staff took bit 4 away again
    // The groups alone would give 70, the larger of 50 and 70; the user's own 60 replaces it
    // although it is smaller. limit26 is set by nobody and comes out as the largest value.
    EXPECT_EQ(+r.limit14, 60);
    EXPECT_EQ(+r.limit10, 3600);
    EXPECT_EQ(+r.limit26, 0x7FFFFFFF);
    // Without own settings: 365 days; over the default connection; as administrator.
    ASSERT_EQ(BuildUserRights(r, nullptr, user, nullptr, 5, false, merged), 0);
    // Connection 5 has no group set up here and falls back to that of connection 1, so the sum is
    // 0x1 + 0x2 + 0x800.
    EXPECT_EQ(+r.word0, 0x803u);
    EXPECT_EQ(+r.limit10, 31536000);
    user.privileges = kPrivAdministrator;
    ASSERT_EQ(BuildUserRights(r, nullptr, user, nullptr, 1, false, merged), 0);
    // For an administrator word0 is exactly this value, word4 has every bit set and limit10 is the
    // largest value instead of the 365 days.
    EXPECT_EQ(+r.word0, 0x5FFEDu);
    EXPECT_EQ(+r.word4, 0xFFFFFFFFu);
    EXPECT_EQ(+r.limit10, 0x7FFFFFFF);
    ASSERT_EQ(BuildUserRights(r, nullptr, user, nullptr, 1, true, merged), 0);
    // With the sixth argument true, word4 is cut down to 0x1003 even for an administrator.
    EXPECT_EQ(+r.word4, 0x1003u);
    // A member group gone from the table is passed over; MergeGroupPrivs itself refuses it.
    const std::uint8_t gone[] = {1, 200};
    EXPECT_EQ(BuildUserRights(r, nullptr, user, gone, 1, false, merged), 0);
    EXPECT_EQ(MergeGroupPrivs(r, nullptr, 200, false, merged, sizeof merged), 1019);
}

}  // namespace
}  // namespace tw::directory
