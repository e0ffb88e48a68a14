// The nightly audit on a damaged store: bad records dropped, deleted and
// expired items gone with their last reference, access lists, counters,
// slot bitmap and length repaired (read back by the independent python
// reader); surplus and lifetimes; the walk's depth; the report against
// python's sums; expired users deleted and deleted groups purged.
#include <array>
#include <map>
#include <cstring>
#include <fstream>
#include <sstream>

#include "StoreFixture.h"
#include "tw/directory/Audit.h"
#include "tw/directory/UserObjects.h"
#include "tw/directory/DirectoryServices.h"
#include "tw/directory/RefCount.h"
#include "tw/directory/Rights.h"
#include "tw/kernel/ItemRec.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/ServerHooks.h"
#include "tw/kernel/ServerOptions.h"
#include "tw/kernel/SysFiles.h"
#include "tw/kernel/VolumeTable.h"
#include "tw/platform/HostPath.h"

namespace tw::directory {
namespace {

constexpr std::uint32_t kNow = 3'900'000'000u;
constexpr std::uint32_t kDay = 86400;

struct ItemSpec {
    const char* name;
    int type;
    std::uint16_t flags;
    std::uint32_t date;
    std::uint32_t expiry;
    std::uint16_t slot;
    std::int16_t volume;  // 0: the audited volume
    std::uint8_t objNameLength = 0;  // 0: the name's own
};

class AuditTest : public StoreTest {
protected:
    std::uint32_t Folder(std::uint32_t parent, const char* name) {
        std::uint32_t n = 0;
        EXPECT_EQ(MakeFolder(kVol, parent, name, &n), 0);
        return n;
    }
    // A stored object file whose header starts with its reference count.
    void Object(std::uint32_t folder, const char* name, std::int16_t refs) {
        std::vector<std::uint8_t> b(kernel::kDocHeaderSize + 40, 0x5A);
        std::memcpy(b.data(), &refs, 2);
        std::uint32_t n;
        ASSERT_EQ(MakeFile(kVol, folder, name, b, &n), 0);
    }
    bool Exists(std::uint32_t folder, const char* name) { return CheckFIDFileExists(kVol, folder, name); }
    std::int16_t Refs(std::uint32_t folder, const char* name) { return CountOf(kVol, folder, name); }
    static kernel::ItemRec Record(const ItemSpec& s, std::uint32_t objFolder) {
        kernel::ItemRec it{};
        it.kind = std::uint8_t(s.type & 0xFF);
        it.typeHigh = std::uint8_t(s.type >> 8);
        it.flags = s.flags;
        it.value6 = s.date;
        std::memcpy(reinterpret_cast<std::uint8_t*>(&it) + kItemExpiryOffset, &s.expiry, 4);
        it.size = 3;
        ODSetText(it.name, 31, s.name);
        ODSetText(it.objName, 31, s.name);
        if (s.objNameLength) it.objName[0] = s.objNameLength;
        it.objVolume = s.volume ? s.volume : kVol;
        it.objFile = objFolder;
        it.unreadBit = s.slot;
        return it;
    }
    // An "ENInfo" with header h, the access-list entries and the items, plus tail bytes.
    void Container(std::uint32_t folder, kernel::DirHeader h, const std::vector<std::array<std::uint8_t, 16>>& acl,
                   const std::vector<kernel::ItemRec>& items, std::size_t tail = 0) {
        h.version = 1;
        h.formatVersion = kernel::kFormatVersion35;
        h.aclCount = std::uint16_t(acl.size());
        h.firstItem = std::uint32_t(sizeof h + 16 * acl.size());
        std::vector<std::uint8_t> b(sizeof h);
        std::memcpy(b.data(), &h, sizeof h);
        for (auto& e : acl) b.insert(b.end(), e.begin(), e.end());
        for (auto& it : items) {
            auto* p = reinterpret_cast<const std::uint8_t*>(&it);
            b.insert(b.end(), p, p + sizeof it);
        }
        b.resize(b.size() + tail, 0xEE);
        // A home's item lists come with its account: the test's take their place.
        std::uint32_t n;
        ASSERT_EQ(ReplaceFile(kVol, folder, kContainerInfoName, b, &n), 0);
    }
    static std::array<std::uint8_t, 16> Acl(std::uint32_t user, std::uint8_t flags, std::uint8_t group) {
        std::array<std::uint8_t, 16> e{};
        std::memcpy(e.data(), &user, 4);
        e[12] = flags;
        e[13] = group;
        return e;
    }
};

TEST_F(AuditTest, DamagedContainerIsRepairedAndReadBackByPython) {
    std::uint32_t conf = Folder(Root(), "Conf1");
    std::uint32_t store = Folder(Root(), "Store1");
    std::uint32_t other = Folder(Root(), "Other1");
    const std::uint32_t life = 30 * kDay;
    // name, type, flags, date, expiry word, slot, volume, object name length
    const std::vector<ItemSpec> items = {
        {"keep", 4, 0, kNow - 100, 0, 3},
        {"type36", 36, 0, kNow, 0, 4},                         // bad: type above 35
        {"longobj", 4, 0, kNow, 0, 5, 0, 40},                  // bad: object name of 40
        {"vol5000", 4, 0, kNow, 0, 6, 5000},                   // bad: volume 5000
        {"slot1792", 4, 0, kNow, 0, 1792},                     // bad: slot past the bitmap
        {"deleted", 4, kItemFlagDeleted, kNow, 0, 7},          // dropped, last reference goes
        {"relative", 4, 0, kNow - 2 * life, 1, 8},             // expired by the folder's lifetime
        {"young", 4, 0, kNow - life / 2, 1, 9},                // stays
        {"absolute", 4, 0, kNow - 5, kNow - 10, 10},           // expired at an absolute time
        {"later", 4, 0, kNow - 5, kNow + 1000, 11},            // stays
        {"overflow", 4, 0, 0xFFFFFF00u, 1, 12},                // date + lifetime overflows: stays
        {"shared", 4, kItemFlagDeleted, kNow, 0, 13},          // one of two references goes
        {"hidden", 4, kItemFlagHidden, kNow, 0, 14},           // hidden, not bad: stays
        {"sub", kernel::kObjFolder, 0, kNow, 0, 0},            // a folder item
    };
    std::vector<kernel::ItemRec> recs;
    for (const ItemSpec& s : items) recs.push_back(Record(s, store));
    recs.back().objFile = other;  // the folder item names a folder of its own
    recs[0].name[0] = 40;         // a name of 40 is cut to 23, the record stays
    for (const char* n : {"keep", "deleted", "relative", "young", "absolute", "later", "overflow", "hidden"})
        Object(store, n, 1);
    Object(store, "shared", 2);
    kernel::DirHeader h{};
    h.objType = kernel::kObjConference;
    h.itemLifetime = life;
    h.count1 = std::uint16_t(items.size() - 1);
    h.count2 = 1;
    h.deletedCount = 5;
    h.slots[0] = 0xFFFFFFFFu;  // wrong: every slot marked
    Container(conf, h,
              {Acl(77, 0, 0), Acl(0, 1, 0), Acl(0, 1, 200), Acl(78, 2, 0), Acl(79, 0, 0)},  // group 200 gone, 78 removed
              recs, 100);  // a torn record at the end

    Audit audit(kNow, {});
    ASSERT_EQ(audit.Container(kVol, conf, false, 0, 0), 0);
    EXPECT_EQ(audit.dropped, 8u);  // four bad, two deleted, two expired
    EXPECT_EQ(audit.expired, 2u);

    std::string read = Python("container " + HostPath(conf, kContainerInfoName));
    std::string keepName = std::string("keep") + std::string(19, '\0');
    EXPECT_EQ(read,
              "exact=1 containers=1 documents=5 deleted=0\n"
              "acl=77:0:0,0:1:0,79:0:0\n"
              "slots=3,9,11,12,14\n"
              "keep" + std::string(reinterpret_cast<const char*>(recs[0].name + 5), 19) +
                  " 4 0 3\n"
                  "young 4 0 9\nlater 4 0 11\noverflow 4 0 12\nhidden 4 1 14\nsub 2 0 0\n");
    // Deleted and expired items lost their reference: a single one goes, a shared one stays.
    for (const char* gone : {"deleted", "relative", "absolute"}) EXPECT_FALSE(Exists(store, gone)) << gone;
    for (const char* kept : {"keep", "young", "later", "overflow", "hidden"}) EXPECT_TRUE(Exists(store, kept)) << kept;
    EXPECT_EQ(Refs(store, "shared"), 1);
    EXPECT_NE(console.find("Audit: Bad record in conference. Deleted."), std::string::npos);
    EXPECT_NE(console.find("Audit: Conference size was incorrect. Repaired."), std::string::npos);
    EXPECT_NE(console.find("Audit: Counters Inconsistent in Conference. Repaired."), std::string::npos);
    EXPECT_NE(console.find("needed minor repairs. 0:[ffffffff=>5a08]"), std::string::npos) << console;

    // A container file shorter than its header is logged and left as it is.
    std::uint32_t cut = Folder(Root(), "Cut1");
    std::uint32_t n = 0;
    ASSERT_EQ(MakeFile(kVol, cut, kContainerInfoName, std::vector<std::uint8_t>(100, 7), &n), 0);
    EXPECT_EQ(audit.Container(kVol, cut, false, 0, 0), 4107);
    EXPECT_NE(console.find("Missing/damaged .ENInfo file"), std::string::npos);
    std::vector<std::uint8_t> after;
    ASSERT_EQ(ReadFileByName(kVol, cut, kContainerInfoName, &after), 0);
    EXPECT_EQ(after, std::vector<std::uint8_t>(100, 7));

    // A second run finds nothing to repair and changes nothing.
    std::string before = Python("container " + HostPath(conf, kContainerInfoName));
    Audit again(kNow, {});
    ASSERT_EQ(again.Container(kVol, conf, false, 0, 0), 0);
    EXPECT_EQ(again.repaired, 0u);
    EXPECT_EQ(Python("container " + HostPath(conf, kContainerInfoName)), before);
}

TEST_F(AuditTest, SurplusMailboxLifetimeAndTheWalksDepth) {
    std::uint32_t top = Folder(Root(), "Tree");
    std::uint32_t store = Folder(Root(), "Store2");
    // Surplus: a maximum of 2 keeps the two newest of four documents.
    std::uint32_t limited = Folder(top, "Limited");
    std::vector<kernel::ItemRec> recs;
    const std::uint32_t dates[] = {kNow - 40, kNow - 10, kNow - 30, kNow - 20};
    const char* names[] = {"d40", "d10", "d30", "d20"};
    for (int i = 0; i < 4; ++i) {
        recs.push_back(Record({names[i], 4, 0, dates[i], 0, std::uint16_t(i + 1)}, store));
        Object(store, names[i], 1);
    }
    kernel::DirHeader h{};
    h.objType = kernel::kObjFolder;
    h.maxItems = 2;
    h.count1 = 4;
    for (int i = 1; i <= 4; ++i) h.slots[0] |= 1u << i;
    Container(limited, h, {}, recs);

    // A mailbox's relative items use the mailbox lifetime; a folder below a conference with a
    // lifetime of its own passes nothing on to an item with its own expiry word 0.
    std::uint32_t mailbox = Folder(top, "MailBox");
    kernel::DirHeader m{};
    m.objType = kernel::kObjFolder;
    m.count1 = 2;
    m.slots[0] = 0x6;
    Container(mailbox, m, {},
              {Record({"oldmail", 4, 0, kNow - 3 * kDay, 1, 1}, store), Record({"newmail", 4, 0, kNow - 100, 1, 2}, store)});
    Object(store, "oldmail", 1);
    Object(store, "newmail", 1);

    // Containers nested 20 deep: the walk stops at its depth and the audit is marked stopped.
    std::uint32_t deepTop = Folder(Root(), "Deep");
    std::uint32_t f = deepTop;
    for (int depth = 0; depth < 20; ++depth) f = Folder(f, ("L" + std::to_string(depth)).c_str());
    kernel::DirHeader deep{};
    deep.count1 = 1;
    Container(f, deep, {}, {Record({"deep", 36, 0, kNow, 0, 1}, store)});

    AuditSettings settings;
    settings.mailboxLifetime = 2 * kDay;
    Audit audit(kNow, settings);
    SetDefaultLifetimes(settings.mailboxLifetime, 0);
    EXPECT_EQ(audit.Tree(kVol, top, true), 0);
    EXPECT_FALSE(audit.stopped);
    EXPECT_EQ(audit.Tree(kVol, deepTop, true), -1);
    SetDefaultLifetimes(0, 0);
    EXPECT_TRUE(audit.stopped);
    EXPECT_FALSE(audit.area.counting);

    std::string limitedRead = Python("container " + HostPath(limited, kContainerInfoName));
    EXPECT_NE(limitedRead.find("\nd10 4 0 2\nd20 4 0 4\n"), std::string::npos) << limitedRead;
    EXPECT_NE(limitedRead.find("documents=2"), std::string::npos) << limitedRead;
    EXPECT_FALSE(Exists(store, "d40"));
    EXPECT_FALSE(Exists(store, "d30"));
    std::string mailRead = Python("container " + HostPath(mailbox, kContainerInfoName));
    EXPECT_NE(mailRead.find("slots=2\nnewmail 4 0 2\n"), std::string::npos) << mailRead;
    EXPECT_FALSE(Exists(store, "oldmail"));
    // The container below the depth limit was never entered: its bad record is still there.
    EXPECT_NE(Python("container " + HostPath(f, kContainerInfoName)).find("deep 36"), std::string::npos);
}

// A deleted folder item frees its folder only when it owns it (the item made with the folder):
// a link's folder stays with everything in it, and so does the folder of an item from an
// older store, whose record does not say which it is.
TEST_F(AuditTest, ADeletedFolderGoesWithItsOwnItemButNotWithALink) {
    std::uint32_t desk = Folder(Root(), "Desk");
    std::uint32_t elsewhere = Folder(Root(), "Elsewhere");
    struct Case {
        const char* name;
        std::uint32_t parent;
        std::uint8_t origin;
        bool deleted;
        bool folderStays;
    };
    const Case cases[] = {
        {"Mine", desk, kernel::kItemOriginOwner, true, false},
        {"Moved", elsewhere, kernel::kItemOriginOwner, true, false},
        {"Linked", elsewhere, kernel::kItemOriginLink, true, true},
        {"Older", desk, kernel::kItemOriginUnknown, true, true},
        {"Kept", desk, kernel::kItemOriginOwner, false, true},
    };
    std::vector<kernel::ItemRec> recs;
    std::vector<std::uint32_t> folders;
    for (const Case& c : cases) {
        std::uint32_t f = Folder(c.parent, c.name);
        folders.push_back(f);
        Container(f, kernel::DirHeader{}, {}, {});
        Object(f, "Doc", 1);
        kernel::ItemRec it = Record({c.name, kernel::kObjFolder, c.deleted ? kItemFlagDeleted : std::uint16_t(0), kNow, 0, 0}, f);
        ODSetText(it.objName, 31, kContainerInfoName);
        it.origin = c.origin;
        recs.push_back(it);
    }
    kernel::DirHeader h{};
    h.objType = kernel::kObjFolder;
    h.count2 = std::uint16_t(recs.size());
    Container(desk, h, {}, recs);

    Audit audit(kNow, AuditSettings{});
    ASSERT_EQ(audit.Tree(kVol, desk, false), 0);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        kernel::FidNode* node = nullptr;
        const bool there = kernel::FidGetNode(&node, DirVolumeId(kVol), folders[i]) == 0 && node &&
                           !(node->flags & kernel::kFidNodeDeleted);
        EXPECT_EQ(there, cases[i].folderStays);
        if (cases[i].folderStays) {
            EXPECT_TRUE(Exists(folders[i], "Doc"));
        }
    }
    // Every deleted item left the list, whatever became of its folder.
    std::string read = Python("container " + HostPath(desk, kContainerInfoName));
    EXPECT_NE(read.find("containers=1 documents=0"), std::string::npos) << read;
    EXPECT_NE(read.find("\nKept 2 "), std::string::npos) << read;
    EXPECT_EQ(read.find("Linked"), std::string::npos) << read;
}

// A folder below the walk's own that holds nothing goes, and a folder left empty by that goes
// after it; the walk's own folder stays, empty or not.
TEST_F(AuditTest, EmptyFoldersBelowTheWalkGo) {
    const std::uint32_t top = Folder(Root(), "Top");
    const std::uint32_t empty = Folder(top, "Empty");
    const std::uint32_t outer = Folder(top, "Outer");
    const std::uint32_t inner = Folder(outer, "Inner");
    const std::uint32_t full = Folder(top, "Full");
    Object(full, "Doc", 1);
    const std::uint32_t lone = Folder(Root(), "Lone");
    Audit audit(kNow, AuditSettings{});
    ASSERT_EQ(audit.Tree(kVol, top, false), 0);
    ASSERT_EQ(audit.Tree(kVol, lone, false), 0);
    auto there = [](std::uint32_t f) {
        kernel::FidNode* node = nullptr;
        return kernel::FidGetNode(&node, DirVolumeId(kVol), f) == 0 && node && !(node->flags & kernel::kFidNodeDeleted);
    };
    const struct {
        const char* name;
        std::uint32_t folder;
        bool stays;
    } cases[] = {{"Empty", empty, false}, {"Inner", inner, false}, {"Outer", outer, false},
                 {"Full", full, true},    {"Top", top, true},       {"Lone", lone, true}};
    for (const auto& c : cases) EXPECT_EQ(there(c.folder), c.stays) << c.name;
    EXPECT_TRUE(Exists(full, "Doc"));
}

// A conference's entry of the SysID table follows the audit: the highest SysID of the documents
// it keeps, 0 when it keeps none; a plain folder has no entry.
TEST_F(AuditTest, AConferencesNewestSysIDIsWhatItKeeps) {
    struct Table : kernel::TransferHooks {
        Result ConfTableSetNewest(std::int16_t volume, std::uint32_t folder, std::uint32_t newest) override {
            set[folder] = newest;
            return 0;
        }
        std::map<std::uint32_t, std::uint32_t> set;
    } table;
    kernel::TransferHooks* before = kernel::SetTransferHooks(&table);
    const std::uint32_t top = Folder(Root(), "Confs");
    const std::uint32_t store = Folder(Root(), "Docs");
    auto doc = [&](const char* name, std::uint32_t id, std::uint16_t slot, std::uint32_t expiry) {
        Object(store, name, 1);
        kernel::ItemRec it = Record({name, 4, 0, kNow - 10, expiry, slot}, store);
        it.id = id;
        return it;
    };
    struct Case {
        const char* name;
        std::uint16_t type;
        std::vector<kernel::ItemRec> items;
        bool listed;
        std::uint32_t newest;
    };
    std::vector<Case> cases = {
        {"Kept", kernel::kObjConference, {doc("a", 5, 1, 0), doc("b", 9, 2, 0)}, true, 9},
        {"Expired", kernel::kObjConference, {doc("c", 7, 1, 0), doc("d", 12, 2, kNow - 1)}, true, 7},
        {"Empty", kernel::kObjConference, {}, true, 0},
        {"Plain", kernel::kObjFolder, {doc("e", 20, 1, 0)}, false, 0},
    };
    std::vector<std::uint32_t> folders;
    for (const Case& c : cases) {
        const std::uint32_t f = Folder(top, c.name);
        folders.push_back(f);
        kernel::DirHeader h{};
        h.objType = c.type;
        h.count1 = std::uint16_t(c.items.size());
        for (const kernel::ItemRec& it : c.items) h.slots[0] |= 1u << it.unreadBit;
        Container(f, h, {}, c.items);
    }
    Audit audit(kNow, AuditSettings{});
    EXPECT_EQ(audit.Tree(kVol, top, false), 0);
    kernel::SetTransferHooks(before);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(table.set.count(folders[i]) != 0, cases[i].listed);
        if (cases[i].listed) {
            EXPECT_EQ(table.set[folders[i]], cases[i].newest);
        }
    }
}

TEST_F(AuditTest, NightlyAuditReportsUsersDeletesExpiredOnesAndPurgesGroups) {
    services.level = 5;
    auto make = [&](const char* last, const char* id, std::uint32_t created, bool admin) {
        ODEntry e = User(last, "F", id);
        e.attributes[0] = 2;
        e.attributes[1] = 0;
        e.attributes[2] = 5;
        kernel::UserProfile p{};
        EXPECT_EQ(CreateUser(e, p, 0), 0);
        auto* b = reinterpret_cast<std::uint8_t*>(&p);
        kernel::RecordPut32(b, kProfCreated, created);
        if (admin) kernel::RecordPut32(b, kProfFlags, kProfileAdministrator);
        EXPECT_EQ(WriteUserProfile(std::int16_t(e.homeVolume), e.link, p), 0);
        return e;
    };
    ODEntry fresh = make("Fresh", "FRESH", kNow - 5 * kDay, false);
    ODEntry old = make("Old", "OLD", kNow - 40 * kDay, false);
    ODEntry boss = make("Boss", "BOSS", kNow - 40 * kDay, true);
    // Some mail in the fresh user's home.
    std::uint32_t mailbox = 0;
    ASSERT_EQ(FileNumberOf(kVol, fresh.link, "MailBox", &mailbox), 0);
    Object(mailbox, "letter", 1);
    kernel::DirHeader h{};
    h.count1 = 1;
    h.slots[0] = 2;
    Container(mailbox, h, {}, {Record({"letter", 4, 0, kNow, 0, 1}, mailbox)});
    // The boss registered itself while the server announced it: its line has the letter "R".
    for (bool set : {true, false, true}) {
        ASSERT_EQ(SetMailboxFlagBit(kVol, boss.link, set), 0);
        EXPECT_EQ(MailboxSelfRegistered(kVol, boss.link), set);
    }
    EXPECT_FALSE(MailboxSelfRegistered(kVol, fresh.link));
    // Group 5 goes from the table.
    ASSERT_NE(PrivGroupAt(5), nullptr);
    PrivGroupAt(5)->inUse = 0;

    std::string report = home + "/DiskUse.txt";
    AuditSettings settings;
    settings.userExpiryDays = 30;
    ASSERT_EQ(NightlyAudit(true, settings, kNow, report.c_str()), 0);

    ODEntry e;
    EXPECT_EQ(FindUserEntry(old.userId, &e), 1003);  // expired and deleted
    EXPECT_NE(console.find("User OLD has expired. Deleted."), std::string::npos);
    ASSERT_EQ(FindUserEntry(fresh.userId, &e), 0) << console;
    EXPECT_EQ(e.attributes[0], 1);  // the gone group left the list
    EXPECT_EQ(e.attributes[1], 0);
    ASSERT_EQ(FindUserEntry(boss.userId, &e), 0);  // administrators never expire

    // Each user's line: the files under its home as python sums them, and the listed items.
    std::ifstream in(report);
    std::stringstream text;
    text << in.rdbuf();
    for (const ODEntry* u : {&fresh, &boss}) {
        std::istringstream du(Python("du " + HostPath(u->link, nullptr)));
        unsigned long bytes = 0, files = 0;
        du >> bytes >> files;
        std::string id = u == &fresh ? "FRESH" : "BOSS";
        // The mailbox item every desktop has from the account's making, and the fresh user's letter.
        std::string items = u == &fresh ? "4096\t2" : "1024\t1";
        std::string flags = u == &boss ? "\tAR" : "";
        std::string want = id + "\t";
        std::size_t at = text.str().find(want);
        ASSERT_NE(at, std::string::npos) << text.str();
        std::string line = text.str().substr(at, text.str().find('\n', at) - at);
        std::ostringstream expect;
        expect << "\t" << (bytes + 1023) / 1024 << "\t" << files << "\t" << items << flags;
        EXPECT_NE(line.find(expect.str()), std::string::npos) << line << " vs " << expect.str();
    }
    EXPECT_EQ(text.str().find("OLD\t"), std::string::npos);
}

// Which volumes the audit purges: unused, offline, read-only, unreferenced ones, and none
// after a failed walk.
TEST(AuditVolumes, OnlyUnusedUnreferencedVolumesArePurged) {
    kernel::VolumeEntry entries[6] = {};
    auto set = [&](int n, const char* label, std::int16_t id, std::uint8_t flags) {
        ODSetText(entries[n - 1].label, 31, label);
        entries[n - 1].volumeId = id;
        entries[n - 1].flags = flags;
    };
    set(1, "System", 1, 0);                                         // the system volume
    set(2, "Writable", 2, kernel::kVolWritable);
    set(3, "Online", 3, kernel::kVolOnline);
    set(4, "Referenced", 4, 0);
    set(5, "Unused", 5, 0);                                         // purged
    set(6, "Unmounted", kernel::kVolumeNotMounted, 0);
    kernel::VolumeTable table;
    table.count = 6;
    table.entries = entries;
    std::set<std::int16_t> referenced{4};
    EXPECT_EQ(VolumesToPurge(table, referenced, false, 1), std::vector<int>{5});
    EXPECT_TRUE(VolumesToPurge(table, referenced, true, 1).empty());
    table.entries = nullptr;
}

}  // namespace
}  // namespace tw::directory

namespace tw::directory {
namespace {

// A deleted user whose folder tree is deeper than the walk goes keeps its home on the
// deleted-users list; each audit tries again and the list empties once the tree can go.
TEST_F(AuditTest, DeletedUsersListIsRetriedByTheAudit) {
    ODEntry deep = User("Deep", "Dee", "deep");
    kernel::UserProfile p{};
    ASSERT_EQ(CreateUser(deep, p, 0), 0);
    ODEntry e;
    ASSERT_EQ(FindUserEntry(U(P("deep")), &e), 0);
    const std::uint32_t home = e.link;
    std::uint32_t at = home, middle = 0;
    for (int level = 1; level <= 21; ++level) {
        at = Folder(at, ("L" + std::to_string(level)).c_str());
        if (level == 10) middle = at;
    }
    Object(at, "Bottom", 1);
    ASSERT_EQ(RemoveUser(0, U(P("deep"))), 0);
    EXPECT_EQ(FindUserEntry(U(P("deep")), &e), 1003);
    std::vector<DeletedUser> list;
    ASSERT_EQ(ReadDeletedUsers(kVol, &list), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].folder, home);
    EXPECT_EQ(list[0].name, "deep");

    AuditSettings settings;
    ASSERT_EQ(NightlyAudit(false, settings, kNow, nullptr), 0);
    ASSERT_EQ(ReadDeletedUsers(kVol, &list), 0);
    EXPECT_EQ(list.size(), 1u) << "a tree that still cannot go stays listed";
    // The audit ends with the privilege groups' check and the server's banner.
    const std::string printed = Printed();
    const std::size_t ended = printed.rfind("Trash collection ended");
    ASSERT_NE(ended, std::string::npos) << printed;
    EXPECT_NE(printed.find(kernel::FormatBanner(), ended), std::string::npos) << printed.substr(ended);
    EXPECT_NE(Printed().find("Auditting old user deep"), std::string::npos);
    // Once the depth is cut the next audit deletes the rest and empties the list. The report's
    // line of the deleted-users list, after an empty line, counts what the old users left.
    ASSERT_EQ(DeleteUserFiles(kVol, middle), 0);
    const std::string path = po + "/report.txt";
    ASSERT_EQ(NightlyAudit(false, settings, kNow, path.c_str()), 0);
    std::ifstream in(path);
    const std::string lines((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // (The report of this store lists no user: the empty line begins it.)
    const std::size_t dul = ("\n" + lines).find("\n\n_DeletedUsers\t");
    ASSERT_NE(dul, std::string::npos) << lines;
    std::istringstream line(lines.substr(dul + 1, lines.find('\n', dul + 1) - dul - 1));
    std::vector<std::string> fields;
    for (std::string f; std::getline(line, f, '\t');) fields.push_back(f);
    ASSERT_EQ(fields.size(), 6u) << lines;
    EXPECT_EQ(std::vector<std::string>(fields.begin() + 2, fields.end()),
              (std::vector<std::string>{"0", "0", "N/A", "N/A"}))
        << lines;
    ASSERT_EQ(ReadDeletedUsers(kVol, &list), 0);
    EXPECT_TRUE(list.empty());
    kernel::FidNode* node = nullptr;
    const bool gone = kernel::FidGetNode(&node, DirVolumeId(kVol), home) != 0 || (node->flags & kernel::kFidNodeDeleted);
    EXPECT_TRUE(gone) << "the home is gone";
}

// The list lives in "DUL.Dir" of the volume's "U", made with the first entry. An older post
// office's list ("DelUsers" of "UserDir") is still read, and the next write moves it there.
TEST_F(AuditTest, AnOlderPostOfficesDeletedUsersListIsReadAndMovesWithTheNextWrite) {
    const std::uint32_t oldHome = Folder(Root(), "OldHome");
    Object(oldHome, "Left", 1);
    const std::uint32_t userDir = Folder(Root(), "UserDir");
    std::vector<std::uint8_t> record(32, 0);
    std::memcpy(record.data(), &oldHome, 4);
    const std::string oldName = P("old");
    std::memcpy(record.data() + 8, oldName.data(), oldName.size());
    std::uint32_t n = 0;
    ASSERT_EQ(MakeFile(kVol, userDir, "DelUsers", record, &n), 0);
    std::vector<DeletedUser> list;
    ASSERT_EQ(ReadDeletedUsers(kVol, &list), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].folder, oldHome);
    EXPECT_EQ(list[0].name, "old");
    const std::uint32_t homesBefore = ChildFileNumber(kVol, Root(), "U");
    EXPECT_TRUE(homesBefore == 0 || ChildFileNumber(kVol, homesBefore, "DUL.Dir") == 0) << "reading makes nothing";

    const std::uint32_t newHome = Folder(Root(), "NewHome");
    ASSERT_EQ(AddDeletedUser(kVol, newHome, U(P("new"))), 0);
    ASSERT_EQ(AddDeletedUser(kVol, oldHome, U(P("old"))), 0) << "a folder is listed once";
    std::uint32_t dul = 0;
    ASSERT_EQ(OpenNamedSubfolder(kVol, &dul), 0);
    const std::uint32_t homes = ChildFileNumber(kVol, Root(), "U");
    ASSERT_NE(homes, 0u);
    EXPECT_EQ(ChildFileNumber(kVol, homes, "DUL.Dir"), dul);
    EXPECT_TRUE(Exists(dul, "DelUsers"));
    EXPECT_FALSE(Exists(userDir, "DelUsers")) << "the old list moved";
    ASSERT_EQ(ReadDeletedUsers(kVol, &list), 0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].folder, oldHome);
    EXPECT_EQ(list[1].folder, newHome);
    EXPECT_EQ(list[1].name, "new");

    // Nothing holds the trees now: the audit deletes both and empties the list.
    ASSERT_EQ(AuditDeletedUsers(kVol), 0);
    ASSERT_EQ(ReadDeletedUsers(kVol, &list), 0);
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(Exists(oldHome, "Left"));
}

// The profile audit: unread marks of containers that are gone leave the user's table, and a
// day's connect time over a day starts again.
// The profile audit: unread marks of lost containers are purged, marks of slots a container
// does not use are dropped, and the mailbox with its newest SysID is written into a profile that
// lacks it.
TEST_F(AuditTest, ProfileAuditPurgesUnreadMarksOfLostContainers) {
    ODEntry u = User("Reader", "Ray", "reader");
    kernel::UserProfile p{};
    kernel::RecordPut32(reinterpret_cast<std::uint8_t*>(&p), kProfUsedToday, 90000);
    ASSERT_EQ(CreateUser(u, p, 0), 0);
    ODEntry e;
    ASSERT_EQ(FindUserEntry(U(P("reader")), &e), 0);
    const std::uint32_t live = Folder(Root(), "Live1");
    kernel::DirHeader used{};
    used.slots[0] = 0x21;  // slots 0 and 5 hold items
    Container(live, used, {}, {});
    // The home's mailbox holds two items; the profile names no mailbox yet.
    const std::uint32_t box = Folder(e.link, "MailBox");
    kernel::DirHeader boxHeader{};
    boxHeader.count1 = 2;
    kernel::ItemRec first{}, second{};
    first.id = 12;
    second.id = 7;
    Container(box, boxHeader, {}, {first, second});
    const std::uint32_t empty = Folder(Root(), "Empty1");
    std::vector<std::uint8_t> table(252 + 3 * 256, 0);
    const std::uint16_t count = 3, last = 2;
    std::memcpy(table.data(), &count, 2);
    std::memcpy(table.data() + 2, &last, 2);
    const std::uint32_t folders[3] = {999999, live, empty};
    for (int i = 0; i < 3; ++i) {
        std::uint8_t* entry = table.data() + 252 + i * 256;
        std::memcpy(entry, &kVol, 2);
        std::memcpy(entry + 2, &folders[i], 4);
        entry[10] = std::uint8_t(0xA0 + i);  // marks that must travel with the entry
    }
    std::uint32_t n;
    ASSERT_EQ(ReplaceFile(kVol, e.link, "UnreadTab", table, &n), 0);
    ASSERT_EQ(NightlyAudit(true, AuditSettings{}, kNow, nullptr), 0);
    std::vector<std::uint8_t> after;
    ASSERT_EQ(ReadFileByName(kVol, e.link, "UnreadTab", &after), 0);
    ASSERT_EQ(after.size(), 252u + 256u);
    EXPECT_EQ(after[0] | (after[1] << 8), 1);
    EXPECT_EQ(after[2] | (after[3] << 8), 0);
    std::uint32_t kept;
    std::memcpy(&kept, after.data() + 252 + 2, 4);
    EXPECT_EQ(kept, live);
    EXPECT_EQ(after[252 + 10], 0x21);  // 0xA1 less the marks of unused slots
    kernel::UserProfile q{};
    ASSERT_EQ(ReadUserProfile(kVol, e.link, &q), 0);
    const auto* qb = reinterpret_cast<std::uint8_t*>(&q);
    EXPECT_EQ(kernel::RecordGet32(qb, kProfUsedToday), 0u);
    EXPECT_EQ(kernel::RecordGet16(qb, 4), std::uint16_t(kVol));
    EXPECT_EQ(kernel::RecordGet32(qb, 6), box);
    EXPECT_EQ(kernel::RecordGet32(qb, 10), 12u);
    // A profile that names its mailbox with a newer SysID keeps it.
    kernel::RecordPut32(reinterpret_cast<std::uint8_t*>(&q), 10, 40);
    ASSERT_EQ(WriteUserProfile(kVol, e.link, q), 0);
    ASSERT_EQ(NightlyAudit(true, AuditSettings{}, kNow, nullptr), 0);
    ASSERT_EQ(ReadUserProfile(kVol, e.link, &q), 0);
    EXPECT_EQ(kernel::RecordGet32(reinterpret_cast<std::uint8_t*>(&q), 10), 40u);
    // A damaged table is left as it is.
    std::vector<std::uint8_t> damaged(300, 7);
    ASSERT_EQ(ReplaceFile(kVol, e.link, "UnreadTab", damaged, &n), 0);
    ASSERT_EQ(NightlyAudit(true, AuditSettings{}, kNow, nullptr), 0);
    ASSERT_EQ(ReadFileByName(kVol, e.link, "UnreadTab", &after), 0);
    EXPECT_EQ(after, damaged);
}

}  // namespace
}  // namespace tw::directory

namespace tw::directory {
namespace {

// The profile audit takes a missing creation time from the profile file, and leaves a
// profile of another format (format word 0) as it is.
TEST_F(AuditTest, ProfileAuditMendsCreationTimeAndSkipsOtherFormats) {
    struct Case {
        const char* id;
        std::uint32_t format;
    };
    const Case cases[] = {{"nodate", 0x40600000u}, {"oldform", 0}};
    std::vector<std::uint32_t> homes;
    for (const Case& c : cases) {
        ODEntry u = User(c.id, "X", c.id);
        kernel::UserProfile p{};
        ASSERT_EQ(CreateUser(u, p, 0), 0);
        ODEntry e;
        ASSERT_EQ(FindUserEntry(U(P(c.id)), &e), 0);
        ASSERT_EQ(ReadUserProfile(kVol, e.link, &p), 0);
        auto* b = reinterpret_cast<std::uint8_t*>(&p);
        kernel::RecordPut32(b, 0, c.format);
        kernel::RecordPut32(b, kProfCreated, 0);
        kernel::RecordPut32(b, kProfUsedToday, 90000);
        ASSERT_EQ(WriteUserProfile(kVol, e.link, p), 0);
        homes.push_back(std::uint32_t{e.link});  // a copy: the packed field is not aligned
    }
    // The file's date as the audit will find it: its own write of the profile may move it.
    std::uint32_t created = 0;
    ASSERT_EQ(FileCreatedOf(kVol, homes[0], kProfileName, &created), 0);
    ASSERT_EQ(NightlyAudit(true, AuditSettings{}, kNow, nullptr), 0);

    kernel::UserProfile q{};
    auto* b = reinterpret_cast<std::uint8_t*>(&q);
    ASSERT_EQ(ReadUserProfile(kVol, homes[0], &q), 0);
    EXPECT_NE(kernel::RecordGet32(b, kProfCreated), 0u);
    EXPECT_EQ(kernel::RecordGet32(b, kProfCreated), created);
    EXPECT_EQ(kernel::RecordGet32(b, kProfUsedToday), 0u);

    ASSERT_EQ(ReadUserProfile(kVol, homes[1], &q), 0);
    EXPECT_EQ(kernel::RecordGet32(b, kProfCreated), 0u);
    EXPECT_EQ(kernel::RecordGet32(b, kProfUsedToday), 90000u);
    EXPECT_NE(Printed().find("Profile audit incompatible: oldform"), std::string::npos);
}

}  // namespace
}  // namespace tw::directory
