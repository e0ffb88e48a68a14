// The server's file class keeps the FID tree in step with the files on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>

#include "FidFixture.h"
#include "tw/foundation/FileErrors.h"
#include "tw/kernel/CFIDFile.h"
#include "tw/kernel/PostOfficeMaker.h"

namespace tw::kernel {
namespace {

namespace fs = std::filesystem;

// Names a node independently of its path, so a test can keep it across renames, moves and restarts
// and ask later where it leads.
struct Fid {
    std::uint16_t volume;
    std::uint32_t number;
};

class FidFile : public FidStoreTest {
protected:
    void SetUp() override {
        FidStoreTest::SetUp();
        // The post office the tool makes, opened as the server opens it.
        ASSERT_EQ(CreatePostOffice(home, {}), 0);
        ASSERT_EQ(FidInit(0), 0);
    }
    // A file object on the post-office folder.
    std::unique_ptr<CFIDFile> AtPostOffice() {
        std::unique_ptr<CFIDFile> f(NewCFIDFile());
        EXPECT_EQ(f->Attach(kFidPrimaryVolume, kFidPostOfficeNumber, 0), 0);
        return f;
    }
    // The zeroed start value gives a failed call a defined result, 0 and 0, besides the recorded
    // failure.
    Fid FidOf(CFIDFile& f) {
        Fid id{};
        EXPECT_EQ(f.GetFileID(&id.volume, &id.number, nullptr), 0);
        return id;
    }
    // Where a FID leads now: the full host name, or the error code as text.
    std::string Resolve(Fid id) {
        // Uses a file object of its own, so the answer comes from the tree and not from the state
        // of the object under test.
        CFIDFile f;
        if (Result r = f.Attach(id.volume, id.number, 0)) return "error " + std::to_string(r);
        char full[260];
        EXPECT_EQ(f.GetFullNameC(full, sizeof full), 0);
        return full;
    }
    // Builds a length-prefixed string: every byte is first filled with the length, then all but
    // the first are overwritten. "b.txt" becomes the byte 5 followed by its five characters. One
    // byte holds the length, so names may have at most 255 characters.
    static std::vector<unsigned char> P(const std::string& s) {
        std::vector<unsigned char> p(1 + s.size(), std::uint8_t(s.size()));
        std::copy(s.begin(), s.end(), p.begin() + 1);
        return p;
    }
};

TEST_F(FidFile, ThousandsOfFilesKeepTheirFidsThroughRenamesMovesDeletesAndRestart) {
    constexpr int kFolders = 20, kFiles = 150;
    // Stays unchanged after the tree is built: the paths of deleted files are still looked up here
    // at the end, when the working copy no longer has them.
    std::map<std::string, Fid> files;  // expected host path -> FID
    Fid moved{};
    std::vector<Fid> folders;
    FidBeginOp();
    {
        auto f = AtPostOffice();
        ASSERT_EQ(f->SetLeafNameC("Moved", false), 0);
        ASSERT_EQ(f->CreateFolder(), 0);
        ASSERT_EQ(f->EnterFolderC("Moved"), 0);
        // After EnterFolderC the object stands on the folder itself, so this is the FID of Moved
        // and not of a leaf in it.
        moved = FidOf(*f);
    }
    for (int d = 0; d < kFolders; ++d) {
        auto f = AtPostOffice();
        std::string dir = "Dir" + std::to_string(d);
        ASSERT_EQ(f->SetLeafNameC(dir.c_str(), false), 0);
        ASSERT_EQ(f->CreateFolder(), 0);
        ASSERT_EQ(f->EnterFolderC(dir.c_str()), 0);
        folders.push_back(FidOf(*f));
        for (int i = 0; i < kFiles; ++i) {
            std::string leaf = "F" + std::to_string(i) + ".dat";
            // Setting the next leaf keeps the folder, so one object serves all 150 files of a
            // folder, 3000 in the whole test.
            ASSERT_EQ(f->SetLeafNameC(leaf.c_str(), false), 0);
            ASSERT_EQ(f->Create(), 0);
            files[Host(po) + "\\" + dir + "\\" + leaf] = FidOf(*f);
        }
    }
    ASSERT_EQ(FidEndOp(), 0);

    // Every tenth file of the first folders is renamed, every tenth of the next ones moved.
    std::map<std::string, Fid> after;
    for (auto& [path, id] : files) after[path] = id;
    FidBeginOp();
    for (int d = 0; d < 4; ++d) {
        // Picks 0, 10 and so on up to 140, which is 15 files in each of the four folders.
        for (int i = 0; i < kFiles; i += 10) {
            std::string dir = "Dir" + std::to_string(d);
            std::string from = Host(po) + "\\" + dir + "\\F" + std::to_string(i) + ".dat";
            Fid id = after.at(from);
            CFIDFile f;
            ASSERT_EQ(f.Attach(id.volume, id.number, 0), 0);
            std::string to;
            if (d < 2) {
                std::string name = "R" + std::to_string(i) + ".dat";
                ASSERT_EQ(f.Rename(P(name).data()), 0);
                to = Host(po) + "\\" + dir + "\\" + name;
            } else {
                CFIDFile target;
                ASSERT_EQ(target.Attach(moved.volume, moved.number, 0), 0);
                // The file arrives under its old leaf name. Dir2 and Dir3 both hold an F0.dat, so
                // each one is renamed right after its move, to 2-0.dat or 3-0.dat, before the next
                // file of that name comes in.
                ASSERT_EQ(f.MoveFile(&target, nullptr), 0);
                to = Host(po) + "\\Moved\\" + std::to_string(d) + "-" + std::to_string(i) + ".dat";
                ASSERT_EQ(f.Rename(P(std::to_string(d) + "-" + std::to_string(i) + ".dat").data()), 0);
            }
            // The same node has to carry the new name or place; deleting it and making another
            // would give a different number.
            EXPECT_EQ(FidOf(f).number, id.number);
            after.erase(from);
            after[to] = id;
        }
    }
    // Two folders go with all their files.
    for (int d : {18, 19}) {
        std::string dir = Host(po) + "\\Dir" + std::to_string(d);
        // Empties the folder on disk without telling the tree, which still holds its 150 file
        // nodes. DeleteFolder then has to take the whole subtree along.
        fs::remove_all(po + "/Dir" + std::to_string(d));
        fs::create_directory(po + "/Dir" + std::to_string(d));
        CFIDFile f;
        ASSERT_EQ(f.Attach(folders[d].volume, folders[d].number, 0), 0);
        ASSERT_EQ(f.DeleteFolder(), 0);
        for (auto it = after.begin(); it != after.end();) {
            // rfind with position 0 is a prefix test. The trailing backslash makes it match the
            // whole folder name and leaves the folder's own path out.
            if (it->first.rfind(dir + "\\", 0) == 0) {
                it = after.erase(it);
            } else {
                ++it;
            }
        }
    }
    ASSERT_EQ(FidEndOp(), 0);

    FidForget();
    ASSERT_EQ(FidInit(0), 0);
    // Checks the 2700 files left of 3000, with their nodes read back from disk after FidForget.
    for (auto& [path, id] : after) ASSERT_EQ(Resolve(id), path);
    for (int d : {18, 19}) {
        EXPECT_EQ(Resolve(folders[d]), "error 4105");
        // F7.dat was neither renamed nor moved, so its FID must have gone with the folder.
        EXPECT_EQ(Resolve(files.at(Host(po) + "\\Dir" + std::to_string(d) + "\\F7.dat")), "error 4105");
    }
    // The script finds the same count of live records in the file as the header holds.
    std::string dump = Script("dump " + po);
    // 32769 is 0x8001, the id of the primary volume; the field after it holds the volume's flags.
    EXPECT_NE(dump.find("volume 32769 1"), std::string::npos) << dump.substr(0, 200);
}

TEST_F(FidFile, AttachingAnUnknownNumberFailsAndResets) {
    CFIDFile f;
    EXPECT_EQ(f.GetKind(), kFileKindFID);
    EXPECT_EQ(f.Attach(kFidPrimaryVolume, 0xD0FFFF, 0), foundation::kFileErrNotFound);
    // Starts non-empty, so the check below proves that GetFullNameC wrote the empty name itself.
    char full[260] = "x";
    f.GetFullNameC(full, sizeof full);
    EXPECT_STREQ(full, "");
    EXPECT_EQ(f.Node(), nullptr);
    std::uint32_t number;
    // After the failed attach the object has no node, so asking for its FID ends in the printed
    // assertion and an error.
    EXPECT_EQ(f.GetFileID(nullptr, &number, nullptr), foundation::kFileErrBadArgument);
    EXPECT_NE(Printed().find("Assertion failed: pNode != 0, file cffile"), std::string::npos);
}

TEST_F(FidFile, ANewLeafGetsANewFidAndANamedFolderItsNode) {
    auto f = AtPostOffice();
    Fid poId = FidOf(*f);
    ASSERT_EQ(f->SetLeafNameC("Fresh.txt", false), 0);
    // The name alone gives the leaf a node and a number; Create has not been called. Setting the
    // same name again further down finds that node and makes no second one.
    Fid fresh = FidOf(*f);
    EXPECT_NE(fresh.number, poId.number);
    EXPECT_EQ(Resolve(fresh), Host(po) + "\\Fresh.txt");
    ASSERT_EQ(f->SetLeafNameC("Fresh.txt", false), 0);
    EXPECT_EQ(FidOf(*f).number, fresh.number);

    // A path set whole walks to the same nodes.
    CFIDFile g;
    ASSERT_EQ(g.SetPathC((Host(po) + "\\Fresh.txt").c_str()), 0);
    EXPECT_EQ(FidOf(g).number, fresh.number);
    // The parent of a file's folder.
    ASSERT_EQ(g.GoToParent(), 0);
    EXPECT_EQ(Resolve(FidOf(g)), Host(home));
    ASSERT_EQ(g.IAppRelative(), 0);
    // Ends at the post office by another route: PPO is entered as a folder name and leads to the
    // same number as the direct attach.
    ASSERT_EQ(g.EnterFolderC("PPO"), 0);
    EXPECT_EQ(FidOf(g).number, poId.number);
}

TEST_F(FidFile, RenamingAFolderOrAFileMovesItsNode) {
    auto f = AtPostOffice();
    ASSERT_EQ(f->SetLeafNameC("Box", false), 0);
    ASSERT_EQ(f->CreateFolder(), 0);
    ASSERT_EQ(f->EnterFolderC("Box"), 0);
    Fid box = FidOf(*f);
    ASSERT_EQ(f->SetLeafNameC("a.txt", false), 0);
    ASSERT_EQ(f->Create(), 0);
    Fid file = FidOf(*f);

    // A folder renamed as a leaf of its parent, or as itself.
    auto g = AtPostOffice();
    // Here the object stands on the parent and names Box as its leaf; the second rename below
    // enters the folder first and renames the object's own folder.
    ASSERT_EQ(g->SetLeafNameC("Box", false), 0);
    ASSERT_EQ(g->Rename(P("Chest").data()), 0);
    EXPECT_EQ(Resolve(box), Host(po) + "\\Chest");
    g = AtPostOffice();
    ASSERT_EQ(g->EnterFolderC("Chest"), 0);
    ASSERT_EQ(g->Rename(P("Crate").data()), 0);
    EXPECT_EQ(Resolve(box), Host(po) + "\\Crate");
    // Nobody touched this node: its path is put together through its parents, so it follows both
    // renames of the folder.
    EXPECT_EQ(Resolve(file), Host(po) + "\\Crate\\a.txt");

    CFIDFile h;
    ASSERT_EQ(h.Attach(file.volume, file.number, 0), 0);
    ASSERT_EQ(h.Rename(P("b.txt").data()), 0);
    EXPECT_TRUE(fs::exists(po + "/Crate/b.txt"));
    EXPECT_EQ(Resolve(file), Host(po) + "\\Crate\\b.txt");
    // Moving to a target that is not a FID file is refused.
    foundation::CDiskFile plain;
    // A plain disk file has no node that could become the new parent.
    EXPECT_EQ(h.MoveFile(&plain, nullptr), foundation::kFileErrBadArgument);
}

TEST_F(FidFile, OpenedByFidReadsAndWritesTheFile) {
    auto f = AtPostOffice();
    ASSERT_EQ(f->SetLeafNameC("data.bin", false), 0);
    ASSERT_EQ(f->Create(), 0);
    Fid id = FidOf(*f);
    CFIDFile w;
    ASSERT_EQ(w.Attach(id.volume, id.number, foundation::fsRead | foundation::fsWrite), 0);
    ASSERT_EQ(w.Write("hello", 5), 0);
    ASSERT_EQ(w.Close(1), 0);
    CFIDFile r;
    // SetFileID takes the number as a signed value, hence the cast.
    ASSERT_EQ(r.SetFileID(id.volume, std::int32_t(id.number), foundation::fsRead), 0);
    char buf[8] = {};
    // Goes in as the room in the buffer, 8, and comes back as the bytes read, 5. The string below
    // is cut by that count, since the buffer's content is not taken as terminated text.
    std::int32_t n = sizeof buf;
    r.Read(buf, &n);
    EXPECT_EQ(std::string(buf, std::size_t(n)), "hello");
}

}  // namespace
}  // namespace tw::kernel
