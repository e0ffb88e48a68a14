// Deletion by reference: counted objects go at their last reference, a
// document two users' folders list survives the first user's deletion, an
// object that is busy is kept, a damaged one goes; the walk's depth bound;
// expiry that overflows never comes.
#include <fcntl.h>
#include <sys/file.h>

#include <cstring>

#include "UsersFixture.h"
#include "tw/directory/DirectoryServices.h"
#include "tw/directory/RefCount.h"
#include "tw/kernel/Attachment.h"
#include "tw/kernel/ItemRec.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/FidSystem.h"
#include "tw/kernel/ObjTypes.h"

namespace tw::directory {
namespace {

class RefCountTest : public UsersTest {
protected:
    // A stored object of type kind in the folder whose header starts with the count.
    kernel::ObjSpec Object(std::uint32_t folder, const char* name, std::vector<std::uint8_t> bytes, int kind) {
        std::uint32_t number = 0;
        EXPECT_EQ(MakeFile(kTestVolume, folder, name, bytes, &number), 0);
        kernel::ObjSpec spec{};
        spec.volume = kTestVolume;
        spec.fileNumber = folder;
        ODSetText(spec.name, 31, name);
        spec.kind = std::int16_t(kind);
        return spec;
    }
    static std::vector<std::uint8_t> Header(std::int16_t count) {
        std::vector<std::uint8_t> b(64, 0);
        std::memcpy(b.data(), &count, 2);
        return b;
    }
    static std::int16_t CountOf(std::uint32_t folder, const char* name) {
        return UsersTest::CountOf(kTestVolume, folder, name);
    }
    // A container "ENInfo" in folder that lists the object.
    void ListIn(std::uint32_t folder, const kernel::ObjSpec& spec, std::uint8_t origin = kernel::kItemOriginUnknown) {
        std::vector<std::uint8_t> info(sizeof(kernel::DirHeader) + kernel::kItemRecSize, 0);
        kernel::DirHeader h{};
        h.version = 1;
        h.count1 = 1;
        std::memcpy(info.data(), &h, sizeof h);
        kernel::ItemRec it{};
        it.kind = std::uint8_t(spec.kind);
        it.objVolume = spec.volume;
        it.objFile = spec.fileNumber;
        std::memcpy(it.objName, spec.name, sizeof it.objName);
        it.origin = origin;
        std::memcpy(info.data() + sizeof h, &it, sizeof it);
        std::uint32_t n;
        ASSERT_EQ(MakeFile(kTestVolume, folder, "ENInfo", info, &n), 0);
    }
    // Whether folder lies directly in parent.
    static bool InFolder(std::uint32_t folder, std::uint32_t parent) {
        kernel::FidNode* node = nullptr;
        if (kernel::FidGetNode(&node, DirVolumeId(kTestVolume), folder) != 0 || !node) return false;
        return node->parent && node->parent->number == parent;
    }
    std::uint32_t Folder(const char* name) {
        std::uint32_t n = 0;
        EXPECT_EQ(MakeFolder(kTestVolume, poFolder, name, &n), 0);
        return n;
    }
};

TEST_F(RefCountTest, LastReferenceDeletes) {
    std::uint32_t f = Folder("Store");
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        int kind;
        std::vector<bool> presentAfterEachDrop;
    } cases[] = {
        {"message with two references", Header(2), kernel::kObjMessage, {true, false}},
        {"message with one reference", Header(1), kernel::kObjMessage, {false}},
        {"a plain file is not counted", Header(5), kernel::kObjFile, {false}},
        {"a text is not counted", Header(5), kernel::kObjText, {false}},
        {"a header too short is damaged", {1}, kernel::kObjMessage, {false}},
        {"a negative count is damaged", Header(-3), kernel::kObjMessage, {false}},
    };
    for (auto& c : cases) {
        kernel::ObjSpec spec = Object(f, "Obj", c.bytes, c.kind);
        for (bool present : c.presentAfterEachDrop) {
            EXPECT_EQ(ObjDecRefCount(spec, false, false, false), 0) << c.what;
            EXPECT_EQ(CheckFIDFileExists(kTestVolume, f, "Obj"), present) << c.what;
        }
        if (CheckFIDFileExists(kTestVolume, f, "Obj")) DeleteFile(kTestVolume, f, "Obj");
    }
    kernel::ObjSpec forced = Object(f, "Forced", Header(3), kernel::kObjMessage);
    EXPECT_EQ(ObjDecRefCount(forced, false, true, true), 0);
    EXPECT_FALSE(CheckFIDFileExists(kTestVolume, f, "Forced"));
}

// The object layer's attachment deletion goes through the count: a file two documents attach
// stays until the second lets go.
TEST_F(RefCountTest, AttachmentsGoWithTheirLastDocument) {
    std::uint32_t f = Folder("Attached");
    kernel::ObjSpec spec = Object(f, "Picture", Header(2), kernel::kObjFile35);
    DirectoryObjectServices services;
    EXPECT_EQ(services.DropFileReference(spec), 0);
    EXPECT_EQ(CountOf(f, "Picture"), 1);
    EXPECT_EQ(services.DropFileReference(spec), 0);
    EXPECT_FALSE(CheckFIDFileExists(kTestVolume, f, "Picture"));
}

// A document's own attachments (its part 7) lose a reference when the document goes: one only
// it holds goes with it, one another document holds stays; a list that runs past the file
// deletes nothing.
TEST_F(RefCountTest, ADeletedDocumentDropsTheAttachmentsItLists) {
    std::uint32_t f = Folder("Mail");
    auto document = [&](const char* name, std::uint16_t count, std::vector<const char*> attached) {
        kernel::DocHeader h{};
        h.version = 1;  // the reference count
        h.formatVersion = kernel::kFormatVersion35;
        h.count7 = count;
        std::vector<std::uint8_t> b(sizeof h);
        std::memcpy(b.data(), &h, sizeof h);
        for (const char* a : attached) {
            kernel::AttachmentRec rec{};
            rec.objType = kernel::kObjFile35;
            rec.volume = kTestVolume;
            rec.fileNumber = f;
            ODSetText(rec.name, 31, a);
            auto* p = reinterpret_cast<const std::uint8_t*>(&rec);
            b.insert(b.end(), p, p + sizeof rec);
        }
        return Object(f, name, b, kernel::kObjMessage);
    };
    Object(f, "Only", Header(1), kernel::kObjFile35);
    Object(f, "Shared", Header(2), kernel::kObjFile35);
    kernel::ObjSpec doc = document("Letter", 2, {"Only", "Shared"});
    EXPECT_EQ(ObjDecRefCount(doc, false, false, false), 0);
    EXPECT_FALSE(CheckFIDFileExists(kTestVolume, f, "Letter"));
    EXPECT_FALSE(CheckFIDFileExists(kTestVolume, f, "Only"));
    EXPECT_EQ(CountOf(f, "Shared"), 1);

    kernel::ObjSpec torn = document("Torn", 40, {"Shared"});  // 40 listed, one there
    EXPECT_EQ(ObjDecRefCount(torn, false, false, false), 0);
    EXPECT_FALSE(CheckFIDFileExists(kTestVolume, f, "Torn"));
    EXPECT_EQ(CountOf(f, "Shared"), 1);
}

// An object another holder has locked is not "damaged": it stays with its count.
TEST_F(RefCountTest, BusyObjectIsKept) {
    std::uint32_t f = Folder("Busy");
    kernel::ObjSpec spec = Object(f, "Locked", Header(1), kernel::kObjMessage);
    std::string path = po + "/Busy/Locked";
    int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    Result r = ObjDecRefCount(spec, false, false, false);
    flock(fd, LOCK_UN);
    close(fd);
    EXPECT_NE(r, 0);
    EXPECT_TRUE(CheckFIDFileExists(kTestVolume, f, "Locked"));
    EXPECT_EQ(CountOf(f, "Locked"), 1);
    EXPECT_NE(Printed().find("Object kept"), std::string::npos);
}

// A message two users' folders list: the first user's deletion drops one reference, the
// second's deletes it.
TEST_F(RefCountTest, SharedDocumentSurvivesOneUsersDeletion) {
    std::uint32_t shared = Folder("Shared");
    kernel::ObjSpec doc = Object(shared, "Doc", Header(2), kernel::kObjMessage);
    ODEntry a = User("Alpha", "", "alpha"), b = User("Beta", "", "beta");
    kernel::UserProfile p{};
    ASSERT_EQ(CreateUser(a, p, 0), 0);
    ASSERT_EQ(CreateUser(b, p, 0), 0);
    ListIn(a.link, doc);
    ListIn(b.link, doc);
    ASSERT_EQ(RemoveUser(a.cid, nullptr), 0);
    EXPECT_EQ(CountOf(shared, "Doc"), 1);
    EXPECT_FALSE(CheckFIDFileExists(kTestVolume, a.link, "ENProf"));
    ASSERT_EQ(RemoveUser(b.cid, nullptr), 0);
    EXPECT_FALSE(CheckFIDFileExists(kTestVolume, shared, "Doc"));
}

// A message made in a user's home and moved into a conference (the conference lists it, the
// home no longer does) stays when the user is deleted, with what it attaches; the home is
// kept for later and goes once the message's last reference has gone.
TEST_F(RefCountTest, AMessageMovedOutOfAUsersHomeStaysWhenTheUserGoes) {
    ODEntry a = User("Delta", "", "delta");
    kernel::UserProfile p{};
    ASSERT_EQ(CreateUser(a, p, 0), 0);
    kernel::DocHeader h{};
    h.version = 1;  // the conference's reference
    h.formatVersion = kernel::kFormatVersion35;
    h.count7 = 1;
    std::vector<std::uint8_t> b(sizeof h);
    std::memcpy(b.data(), &h, sizeof h);
    kernel::AttachmentRec rec{};
    rec.objType = kernel::kObjFile35;
    rec.volume = kTestVolume;
    rec.fileNumber = a.link;
    ODSetText(rec.name, 31, "5F00AA02.D01");
    auto* at = reinterpret_cast<const std::uint8_t*>(&rec);
    b.insert(b.end(), at, at + sizeof rec);
    kernel::ObjSpec doc = Object(a.link, "5F00AA01.M01", b, kernel::kObjMessage);
    Object(a.link, "5F00AA02.D01", Header(1), kernel::kObjFile35);
    // Left behind by an earlier item that let go of it: no reference, goes with the home.
    Object(a.link, "5F00AA03.M02", Header(0), kernel::kObjMessage);
    std::uint32_t forum = Folder("Forum");
    ListIn(forum, doc);
    // One the home's own folder lists and keeps goes with the home.
    std::uint32_t box = 0;
    ASSERT_EQ(MakeFolder(kTestVolume, a.link, "Box", &box), 0);
    kernel::ObjSpec own = Object(box, "5F00AA04.M03", b, kernel::kObjMessage);
    ListIn(box, own);

    ASSERT_EQ(RemoveUser(a.cid, nullptr), 0);
    EXPECT_EQ(CountOf(a.link, "5F00AA01.M01"), 1);
    EXPECT_EQ(CountOf(a.link, "5F00AA02.D01"), 1);
    EXPECT_FALSE(CheckFIDFileExists(kTestVolume, a.link, "5F00AA03.M02"));
    EXPECT_FALSE(CheckFIDFileExists(kTestVolume, box, "5F00AA04.M03"));
    EXPECT_FALSE(CheckFIDFileExists(kTestVolume, a.link, "ENProf"));
    std::vector<DeletedUser> left;
    ASSERT_EQ(ReadDeletedUsers(kTestVolume, &left), 0);
    ASSERT_EQ(left.size(), 1u);
    const std::uint32_t home = a.link;  // copied: the entry is packed
    EXPECT_EQ(left[0].folder, home);
    // The audit's retry keeps it as long as the conference lists the message.
    ASSERT_EQ(AuditDeletedUsers(kTestVolume), 0);
    EXPECT_EQ(CountOf(a.link, "5F00AA01.M01"), 1);

    ASSERT_EQ(ObjDecRefCount(doc, false, false, true), 0);
    EXPECT_FALSE(CheckFIDFileExists(kTestVolume, a.link, "5F00AA01.M01"));
    EXPECT_FALSE(CheckFIDFileExists(kTestVolume, a.link, "5F00AA02.D01"));
    ASSERT_EQ(AuditDeletedUsers(kTestVolume), 0);
    ASSERT_EQ(ReadDeletedUsers(kTestVolume, &left), 0);
    EXPECT_TRUE(left.empty());
    EXPECT_EQ(DeleteUserFiles(kTestVolume, a.link), 4105);
}

// A folder a user made on the desktop and then moved into a conference goes along into the
// conference's folder with what it holds, so the user's deletion leaves it; a link's folder, a
// folder kept elsewhere, another volume and a move below itself are not carried.
TEST_F(RefCountTest, AFolderMovedOutOfAUsersHomeGoesAlongAndOutlivesTheUser) {
    ODEntry a = User("Epsilon", "", "epsilon");
    kernel::UserProfile p{};
    ASSERT_EQ(CreateUser(a, p, 0), 0);
    std::uint32_t plans = 0, inner = 0, n = 0;
    ASSERT_EQ(MakeFolder(kTestVolume, a.link, "Plans", &plans), 0);
    ASSERT_EQ(MakeFolder(kTestVolume, plans, "Inner", &inner), 0);
    ASSERT_EQ(MakeFile(kTestVolume, inner, "Note", {1, 2, 3}, &n), 0);
    const std::uint32_t forum = Folder("Forum2");
    auto where = [](std::uint32_t folder) {
        kernel::ObjSpec s{};
        s.volume = kTestVolume;
        s.fileNumber = folder;
        return s;
    };
    kernel::ItemRec item{};
    item.kind = std::uint8_t(kernel::kObjFolder);
    item.objVolume = kTestVolume;
    item.objFile = plans;
    bool moved = true;
    item.origin = kernel::kItemOriginLink;
    EXPECT_EQ(CarryItemFolder(item, where(a.link), where(forum), &moved), 0);
    EXPECT_FALSE(moved);
    item.origin = kernel::kItemOriginOwner;
    EXPECT_EQ(CarryItemFolder(item, where(poFolder), where(forum), &moved), 0);
    EXPECT_FALSE(moved);
    kernel::ObjSpec away = where(forum);
    away.volume = kTestVolume + 1;
    EXPECT_EQ(CarryItemFolder(item, where(a.link), away, &moved), 4116);
    EXPECT_EQ(CarryItemFolder(item, where(a.link), where(inner), &moved), 4125);
    EXPECT_FALSE(moved);
    EXPECT_TRUE(InFolder(plans, a.link));

    ASSERT_EQ(CarryItemFolder(item, where(a.link), where(forum), &moved), 0);
    EXPECT_TRUE(moved);
    EXPECT_TRUE(InFolder(plans, forum));
    EXPECT_TRUE(InFolder(inner, plans));
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(ReadFileByName(kTestVolume, inner, "Note", &bytes), 0);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 2, 3}));

    ASSERT_EQ(RemoveUser(a.cid, nullptr), 0);
    ASSERT_EQ(ReadFileByName(kTestVolume, inner, "Note", &bytes), 0);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 2, 3}));
}

// A deleted user's desktop that links a conference leaves the conference whole; a folder the
// user owns that was moved out of the user's tree goes with the user.
TEST_F(RefCountTest, AUsersLinkedConferenceStaysAndAnOwnedFolderGoes) {
    for (std::uint8_t origin : {kernel::kItemOriginLink, kernel::kItemOriginUnknown, kernel::kItemOriginOwner}) {
        SCOPED_TRACE(int(origin));
        std::uint32_t forum = Folder(("Forum" + std::to_string(origin)).c_str());
        kernel::DirHeader h{};
        h.version = 1;
        std::vector<std::uint8_t> info(sizeof h);
        std::memcpy(info.data(), &h, sizeof h);
        std::uint32_t n = 0;
        ASSERT_EQ(MakeFile(kTestVolume, forum, "ENInfo", info, &n), 0);
        Object(forum, "Doc", Header(1), kernel::kObjMessage);
        ODEntry a = User("Gamma", "", ("gamma" + std::to_string(origin)).c_str());
        kernel::UserProfile p{};
        ASSERT_EQ(CreateUser(a, p, 0), 0);
        kernel::ObjSpec spec{};
        spec.volume = kTestVolume;
        spec.fileNumber = forum;
        ODSetText(spec.name, 31, "ENInfo");
        spec.kind = kernel::kObjConference;
        ListIn(a.link, spec, origin);
        ASSERT_EQ(RemoveUser(a.cid, nullptr), 0);
        const bool stays = origin != kernel::kItemOriginOwner;
        EXPECT_EQ(CheckFIDFileExists(kTestVolume, forum, "ENInfo"), stays);
        EXPECT_EQ(CheckFIDFileExists(kTestVolume, forum, "Doc"), stays);
    }
}

// A conference folder deleted by its last reference takes its directory entry, "Resume" and
// "BackLink" with it, also from inside a deleted tree; a header whose number names another
// folder's conference leaves that conference alone.
TEST_F(RefCountTest, AConferenceFolderGoesWithItsEntry) {
    DirectoryObjectServices objects;
    kernel::ObjectServices* before = kernel::SetObjectServices(&objects);
    auto conference = [&](std::uint32_t parent, const char* name, std::uint32_t* folder) {
        EXPECT_EQ(MakeFolder(kTestVolume, parent, name, folder), 0);
        ODEntry e = Entry(kODKindConference, name, "", "", name);
        e.homeVolume = std::uint16_t(kTestVolume);
        e.link = *folder;
        EXPECT_EQ(ODWriteRecord(e, 0, 0), 0);
        kernel::DirHeader h{};
        h.version = 1;
        h.autoAddress = e.cid;
        std::vector<std::uint8_t> info(sizeof h);
        std::memcpy(info.data(), &h, sizeof h);
        std::uint32_t n;
        EXPECT_EQ(MakeFile(kTestVolume, *folder, "ENInfo", info, &n), 0);
        for (const char* f : {"Resume", "BackLink"}) EXPECT_EQ(MakeFile(kTestVolume, *folder, f, Header(0), &n), 0);
        return e.cid;
    };
    auto listed = [&](std::uint32_t cid) {
        int status = 0;
        ODEntry found;
        EXPECT_EQ(ODFindByUserID(cid, &status, &found, 0), 0);
        return status != 0;
    };
    std::uint32_t plans = 0, inner = 0, other = 0;
    const std::uint32_t plansCid = conference(poFolder, "Plans", &plans);
    const std::uint32_t innerCid = conference(plans, "Inner", &inner);
    const std::uint32_t otherCid = conference(poFolder, "Other", &other);
    // A copy of Other's header in a plain folder: the number names Other, not this folder.
    std::uint32_t copy = Folder("Copy"), n = 0;
    std::vector<std::uint8_t> info;
    ASSERT_EQ(ReadFileByName(kTestVolume, other, "ENInfo", &info), 0);
    ASSERT_EQ(MakeFile(kTestVolume, copy, "ENInfo", info, &n), 0);

    kernel::ObjSpec spec{};
    spec.volume = kTestVolume;
    spec.fileNumber = plans;
    spec.kind = kernel::kObjConference;
    EXPECT_EQ(ObjDecRefCount(spec, true, false, true), 0);
    EXPECT_FALSE(listed(plansCid));
    EXPECT_FALSE(listed(innerCid));
    EXPECT_FALSE(CheckFIDFileExists(kTestVolume, plans, "Resume"));
    spec.fileNumber = copy;
    EXPECT_EQ(ObjDecRefCount(spec, true, false, true), 0);
    EXPECT_TRUE(listed(otherCid));
    EXPECT_TRUE(CheckFIDFileExists(kTestVolume, other, "Resume"));
    EXPECT_TRUE(CheckFIDFileExists(kTestVolume, other, "BackLink"));
    kernel::SetObjectServices(before);
}

TEST_F(RefCountTest, WalkStopsAtDepth19) {
    std::uint32_t f = Folder("Deep");
    std::uint32_t top = f;
    for (int d = 0; d < 20; ++d) ASSERT_EQ(MakeFolder(kTestVolume, f, "d", &f), 0);
    int deepest = 0;
    Result r = SubScan(
        0, kTestVolume, top,
        [&](std::uint32_t, int depth, bool entering) {
            if (entering) deepest = std::max(deepest, depth);
            return Result(0);
        },
        nullptr);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(deepest, kScanMaxDepth);
    EXPECT_EQ(DeleteUserFiles(0, top), 4105);
}

TEST(Expiry, OverflowNeverExpires) {
    SetDefaultLifetimes(100, 0);
    struct Case {
        std::uint32_t date, lifetime, now;
        bool mailbox, expired;
    } cases[] = {
        {1000, 10, 1011, false, true},
        {1000, 10, 1010, false, false},
        {1000, 0, 1101, true, true},    // the mailbox default
        {1000, 0, 99999, false, false}, // conferences keep items without a lifetime
        {0xFFFFFF00u, 0x200, 0xFFFFFFFEu, false, false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsExpired(c.date, c.lifetime, c.now, c.mailbox), c.expired) << c.date << "+" << c.lifetime;
    EXPECT_EQ(ExpiryTime(0xFFFFFF00u, 0x200, false), 0xFFFFFFFFu);
    SetDefaultLifetimes(0, 0);
}

}  // namespace
}  // namespace tw::directory
