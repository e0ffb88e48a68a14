// The FID system against files written by an independent script, its repairs,
// its node operations and its limits.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <vector>

#include "FidFixture.h"
#include "tw/foundation/FileErrors.h"
#include "tw/kernel/CFIDFile.h"

namespace tw::kernel {
namespace {

// One record of a volume file as the script prints it. The tree is stored as parent numbers only;
// no record holds a path.
struct Rec {
    std::uint32_t number, parent, flags;
    std::string name;
};

// count is what the header claims, records is what the file contains and live leaves out the
// deleted ones. A cleaned file has all three equal. ref and mvolRef are the two copies of the
// reference id, in the volume file and in the master list.
struct Dump {
    std::uint32_t masterVersion = 0, masterLast = 0, volumes = 0;
    std::uint32_t id = 0, flags = 0, ref = 0, last = 0, count = 0, records = 0, live = 0;
    std::uint32_t mvolRef = 0;
    std::vector<Rec> recs;
};

// Each line is told apart by its first word, and lines of other kinds are skipped. Fields without
// a line stay 0, so a dump that printed nothing fails the comparisons instead of stopping the
// parser.
Dump ParseDump(const std::string& text) {
    Dump d;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        std::string kind;
        l >> kind;
        if (kind == "master") {
            l >> d.masterVersion >> d.masterLast >> d.volumes;
        } else if (kind == "mvol") {
            // id and drive are read only to reach the third field.
            std::uint32_t id, drive;
            l >> id >> drive >> d.mvolRef;
        } else if (kind == "volume") {
            l >> d.id >> d.flags >> d.ref >> d.last >> d.count >> d.records >> d.live;
        } else if (kind == "rec") {
            Rec r;
            l >> r.number >> r.parent >> r.flags;
            // Takes the rest of the line after the blanks, so a name with spaces in it stays
            // whole.
            std::getline(l >> std::ws, r.name);
            d.recs.push_back(r);
        }
    }
    return d;
}

class FidSystem : public FidStoreTest {
protected:
    Dump DumpStore() { return ParseDump(Script("dump " + po)); }
    // A number without a node gives a marker text and no test failure, so tests can compare
    // deleted numbers and live ones in the same way.
    std::string PathOf(std::uint32_t number) {
        FidNode* n;
        if (FidGetNode(&n, kFidPrimaryVolume, number) != 0) return "<none>";
        char path[260];
        EXPECT_EQ(FidNodePath(n, path, sizeof path), 0);
        return path;
    }
};

TEST_F(FidSystem, MadeStoreOpensWithThePostOfficeBelowTheHome) {
    ASSERT_EQ(FidMakeStore(po), 0);
    // A second call on the same folder is refused, so an existing store is not overwritten.
    EXPECT_EQ(FidMakeStore(po), foundation::kFileErrExists);
    ASSERT_EQ(FidInit(0), 0);
    EXPECT_EQ(PathOf(kFidPostOfficeNumber), Host(po));
    FidNode* root;
    ASSERT_EQ(FidGetRoot(&root, kFidPrimaryVolume), 0);
    EXPECT_EQ(root->number, kFidRootNumber);
    EXPECT_EQ(FidGetRoot(&root, 0x8002), foundation::kFileErrNotFound);

    // The script reads what the server wrote: the post-office record keeps the default name
    // and now hangs below the node of the home folder.
    Dump d = DumpStore();
    EXPECT_EQ(d.masterVersion, 1u);
    EXPECT_EQ(d.volumes, 1u);
    EXPECT_EQ(d.id, kFidPrimaryVolume);
    // The reference id ties the volume file to its entry in the master list; a load refuses the
    // pair when the two differ, as the badref case shows.
    EXPECT_EQ(d.ref, d.mvolRef);
    EXPECT_EQ(d.count, d.live);
    FidNode* poNode;
    ASSERT_EQ(FidGetNode(&poNode, kFidPrimaryVolume, kFidPostOfficeNumber), 0);
    // Without this flag a dump that lacks the post-office record would pass, because the checks in
    // the loop would not run.
    bool seen = false;
    for (const Rec& r : d.recs) {
        if (r.number != poNode->number) continue;
        seen = true;
        EXPECT_EQ(r.flags, kFidNodePostOffice);
        EXPECT_EQ(r.name, "PPO");
        EXPECT_EQ(r.parent, poNode->parent->number);
    }
    EXPECT_TRUE(seen);

    // A new volume's numbers follow the last one given; a restart gives the same tree.
    FidNode* a;
    ASSERT_EQ(FidFindOrCreateChild(&a, poNode, "Alpha"), 0);
    // Copied out because the node goes with FidForget; only the number can be used after the
    // restart.
    const std::uint32_t alpha = a->number;
    EXPECT_GT(alpha, kFidRootNumber);
    FidForget();
    ASSERT_EQ(FidInit(0), 0);
    // No FidEndOp was needed: a creation outside a FidBeginOp and FidEndOp pair is written at
    // once.
    EXPECT_EQ(PathOf(alpha), Host(po) + "\\Alpha");
}

TEST_F(FidSystem, LoadsScriptWrittenOlderFileAndWritesItBackInTheNewForm) {
    Script("write " + po + " 2 golden");
    ASSERT_EQ(FidInit(0), 0) << Printed();
    EXPECT_EQ(PathOf(0xD006), Host(po) + "\\U\\C\\Data.txt");
    EXPECT_EQ(PathOf(0xD002), Host(po) + "\\Server");
    EXPECT_EQ(PathOf(0xD005), "<none>");  // deleted record
    EXPECT_NE(Printed().find("Performing routine optimization"), std::string::npos);

    // Read from disk after the load, so this shows that FidInit itself wrote the file back.
    Dump d = DumpStore();
    EXPECT_EQ(d.flags & 1, 1u);  // optimised
    EXPECT_EQ(d.count, d.live);
    EXPECT_EQ(d.records, d.live);  // the deleted record was cleaned out
    // The last number given must not fall below a number in use, or a new node could receive it a
    // second time.
    EXPECT_GE(d.last, 0xD006u);
    // Indexed by number so that the checks do not depend on the order of the records. A missing
    // record yields an empty Rec and fails them.
    std::map<std::uint32_t, Rec> byNumber;
    for (const Rec& r : d.recs) byNumber[r.number] = r;
    EXPECT_EQ(byNumber[0xD006].name, "Data.txt");
    EXPECT_EQ(byNumber[0xD006].parent, 0xD004u);
    EXPECT_EQ(byNumber[0xD001].flags, kFidNodePostOffice);
}

// A result of 0 marks damage the load repairs and carries on from; the other results mark stores
// it refuses.
struct RepairCase {
    const char* name;
    Result result;
    const char* printed;  // a line the load prints
    const char* fault = "";  // what the load names as wrong
};

// The case name tells the script which damage to write. The cycle and selfparent cases would trap
// a walk up the parents that has no end check, so returning at all is part of what they test.
TEST_F(FidSystem, DamagedVolumeFilesLoadRepairedOrFailWithoutLooping) {
    const RepairCase cases[] = {
        {"dangling", foundation::kFileErrBadName, "Error converting directory IDs.", "names a missing parent"},
        {"cycle", foundation::kFileErrBadName, "Error converting directory IDs.", "folders form a cycle"},
        {"selfparent", foundation::kFileErrBadName, "Error converting directory IDs.", "is its own parent"},
        {"truncated", foundation::kFileErrBadName, "ERROR: Could not read volume file.", "cut inside a record"},
        {"badmagic", foundation::kFileErrBadName, "ERROR: Could not read volume file.", "bad record at offset 96"},
        {"dupnumber", foundation::kFileErrBadName, "bad or repeated file number", "bad or repeated file number"},
        {"badref", foundation::kFileErrBadName, "invalid ref ID", "reference id differs"},
        {"recsize", foundation::kFileErrBadName, "unrecognized file format", "records of"},
        {"version2", foundation::kFileErrBadName, "Version mis-match", "newer than this server's"},
        {"noponode", foundation::kFileErrBadArgument, "Assertion failed: pPONode != 0"},
        {"count", 0, "*** Auto-repairing file header to match actual count of 2."},
        {"emptyname", 0, "Warning: Repairing invalid FID record: #D002."},
        {"lastnumber", 0, ""},
        {"pounderbad", 0, "Warning: Repairing invalid FID record: #D002."},
    };
    for (const RepairCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a folder without files of the case before and no tree left in memory.
        std::filesystem::remove_all(po);
        FidForget();
        Script("write " + po + " 2 " + c.name);
        // The console text keeps growing over all cases. Searching from this offset stops a
        // message of an earlier case from satisfying a later one, as with the line that three
        // cases share.
        std::size_t before = Printed().size();
        EXPECT_EQ(FidInit(0), c.result);
        EXPECT_NE(Printed().find(c.printed, before), std::string::npos) << Printed().substr(before);
        EXPECT_NE(FidLastFault().what.find(c.fault), std::string::npos) << FidLastFault().what;
        // A refused store leaves no repaired file to look at.
        if (c.result != 0) continue;
        Dump d = DumpStore();
        // The repair has to reach the disk too: in the count case the header must now hold the
        // number of live records found.
        EXPECT_EQ(d.count, d.live);
        if (std::string(c.name) == "emptyname") {
            EXPECT_EQ(PathOf(0xD002), "<none>");
            EXPECT_EQ(PathOf(0xD003), "<none>");  // its subtree goes with it
        }
        // The load reports the same bad record #D002 as in the emptyname case, yet the post-office
        // node has to survive and keep its path. The second load shows that the repaired file is
        // itself valid.
        if (std::string(c.name) == "pounderbad") {
            EXPECT_EQ(PathOf(kFidPostOfficeNumber), Host(po));
            FidForget();
            ASSERT_EQ(FidInit(0), 0) << Printed();  // and it stays loadable
            EXPECT_EQ(PathOf(kFidPostOfficeNumber), Host(po));
        }
        if (std::string(c.name) == "lastnumber") {
            // New numbers never repeat a stored one, even when the header fell behind.
            FidNode* poNode;
            FidNode* fresh;
            ASSERT_EQ(FidGetNode(&poNode, kFidPrimaryVolume, kFidPostOfficeNumber), 0);
            ASSERT_EQ(FidCreateNode("New", poNode, &fresh), 0);
            // Strictly greater, since an equal number would already be a repeat.
            EXPECT_GT(fresh->number, 0xD0F0u);
        }
    }
}

TEST_F(FidSystem, MissingMasterFileIsInvalidData) {
    // No store was made here, so there is no master file to open; the result is the same code that
    // most damaged files give.
    EXPECT_EQ(FidInit(0), foundation::kFileErrBadName);
}

// Starts each test with a made and loaded store. poNode is valid until FidForget; a test that
// loads again has to fetch it anew.
class FidNodes : public FidSystem {
protected:
    void SetUp() override {
        FidSystem::SetUp();
        ASSERT_EQ(FidMakeStore(po), 0);
        ASSERT_EQ(FidInit(0), 0);
        ASSERT_EQ(FidGetNode(&poNode, kFidPrimaryVolume, kFidPostOfficeNumber), 0);
    }
    // Returns null after a failure, which is recorded but does not stop the test. Outside an
    // operation each call is saved on its own.
    FidNode* Make(FidNode* parent, const char* name) {
        FidNode* n = nullptr;
        EXPECT_EQ(FidFindOrCreateChild(&n, parent, name), 0);
        return n;
    }
    // One length byte, then the characters without a terminator: "ALPHA" becomes 5 and five
    // letters. Names must stay within 255 characters to fit that byte.
    static std::vector<std::uint8_t> P(const char* s) {
        std::vector<std::uint8_t> p(1, std::uint8_t(std::strlen(s)));
        p.insert(p.end(), s, s + std::strlen(s));
        return p;
    }
    FidNode* poNode = nullptr;
};

TEST_F(FidNodes, MovesAndRenamesRefuseWhatWouldBreakTheTree) {
    FidNode* a = Make(poNode, "A");
    FidNode* b = Make(a, "B");
    FidNode* c = Make(poNode, "C");
    FidNode* root = poNode->volume->root;
    EXPECT_EQ(FidMove(root, a, nullptr), foundation::kFileErrAccess);
    EXPECT_EQ(FidMove(b, a, nullptr), foundation::kFileErrAccess);  // same parent
    // Moving A below its own child B would leave the two as each other's parent, cut off from the
    // root.
    EXPECT_EQ(FidMove(a, b, nullptr), foundation::kFileErrBadArgument);  // under its own subtree
    // The name has 34 characters, too long for a move just as for the creation at the end of this
    // test.
    EXPECT_EQ(FidMove(c, a, "0123456789012345678901234567890123"), foundation::kFileErrNameTooLong);
    EXPECT_EQ(FidRename(a, P("").data()), foundation::kFileErrBadArgument);
    EXPECT_NE(Printed().find("Assertion failed:"), std::string::npos);
    EXPECT_EQ(FidRename(root, P("X").data()), foundation::kFileErrAccess);
    // No operation is open at this point, so there is nothing to end.
    EXPECT_EQ(FidEndOp(), foundation::kFileErrBadArgument);
    EXPECT_EQ(FidFindOrCreateChild(&a, poNode, "0123456789012345678901234567890123"),
              foundation::kFileErrNameTooLong);
}

TEST_F(FidNodes, ANameTakenBySiblingDeletesTheSibling) {
    FidNode* a = Make(poNode, "Alpha");
    FidNode* b = Make(poNode, "Beta");
    // Saved first, because the rename below removes the node of Alpha and its pointer must not be
    // used afterwards.
    const std::uint32_t alpha = a->number, beta = b->number;
    // ALPHA collides with Alpha because names are compared without regard to case. The renamed
    // node wins and the sibling goes.
    ASSERT_EQ(FidRename(b, P("ALPHA").data()), 0);
    EXPECT_NE(Printed().find("Warning: New directory already exists in FID info - fixing..."), std::string::npos);
    EXPECT_EQ(FidFindNode(poNode->volume, alpha), nullptr);
    EXPECT_EQ(FidFindChild(poNode, "alpha"), FidFindNode(poNode->volume, beta));
    // Renaming to its own name changes nothing.
    ASSERT_EQ(FidRename(b, P("ALPHA").data()), 0);
    FidForget();
    ASSERT_EQ(FidInit(0), 0);
    // The comparison ignores case, but the spelling given in the rename is what gets stored.
    EXPECT_EQ(PathOf(beta), Host(po) + "\\ALPHA");
    EXPECT_EQ(PathOf(alpha), "<none>");
}

TEST_F(FidNodes, DeletingAFolderTakesItsSubtreeAndFreesTheNodesOnSave) {
    FidBeginOp();
    FidNode* top = Make(poNode, "Top");
    std::vector<std::uint32_t> numbers;
    for (int i = 0; i < 5; ++i) {
        FidNode* sub = Make(top, ("S" + std::to_string(i)).c_str());
        numbers.push_back(sub->number);
        // Collects the five folders and their five leaves; with Top itself the subtree has 11
        // nodes, the number subtracted below.
        numbers.push_back(Make(sub, "leaf")->number);
    }
    ASSERT_EQ(FidEndOp(), 0);
    const std::uint32_t live = FidLiveCount(poNode->volume);
    // The open operation holds back the write, which makes the state between deletion and save
    // visible.
    FidBeginOp();
    // FidDelete sets the pointer it is given to null, so it gets a copy. top still points to the
    // deleted node and must not be used.
    FidNode* doomed = top;
    ASSERT_EQ(FidDelete(&doomed), 0);
    EXPECT_EQ(doomed, nullptr);
    // Deleted nodes can no longer be found at once, although they are still counted until the
    // save.
    for (std::uint32_t n : numbers) EXPECT_EQ(FidFindNode(poNode->volume, n), nullptr);
    EXPECT_EQ(FidLiveCount(poNode->volume), live);  // still in memory until written
    ASSERT_EQ(FidEndOp(), 0);
    EXPECT_EQ(FidLiveCount(poNode->volume), live - 11);
    EXPECT_EQ(FidFindChild(poNode, "Top"), nullptr);
    Dump d = DumpStore();
    EXPECT_EQ(d.count, d.live);
    EXPECT_EQ(d.count, live - 11);
}

TEST_F(FidNodes, LimitsOfNumbersAndNodes) {
    FidVolume* v = poNode->volume;
    FidBeginOp();
    const std::uint32_t start = FidLiveCount(v);
    // Starts at the nodes the store already has, so the loop fills the volume exactly to the
    // limit.
    for (std::uint32_t i = start; i < kFidMaxLiveNodes; ++i) {
        FidNode* n;
        // All nodes get the same name below the same parent: FidCreateNode does not look for a
        // sibling of that name, unlike FidFindOrCreateChild.
        ASSERT_EQ(FidCreateNode("n", poNode, &n), 0) << i;
    }
    FidNode* n;
    EXPECT_EQ(FidCreateNode("one too many", poNode, &n), foundation::kFileErrNoResources);
    // Both limits give the same error code. Dropping the batch and loading the store again leaves
    // room for nodes, so the rest of the test can only meet the limit on numbers.
    FidAbortOp();
    FidForget();
    ASSERT_EQ(FidInit(0), 0);
    ASSERT_EQ(FidGetNode(&poNode, kFidPrimaryVolume, kFidPostOfficeNumber), 0);
    // Set by hand to avoid using up all the numbers. The next node gets this value plus 1, the
    // highest one allowed, and the one after it has none left.
    poNode->volume->lastFileNumber = kFidLastFileNumber - 1;
    ASSERT_EQ(FidCreateNode("last", poNode, &n), 0);
    EXPECT_EQ(n->number, kFidLastFileNumber);
    EXPECT_EQ(FidCreateNode("after", poNode, &n), foundation::kFileErrNoResources);
}

}  // namespace
}  // namespace tw::kernel
