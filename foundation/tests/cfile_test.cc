/*
 * Runs CDiskFile, and the CFile code beneath it, on real files in a temporary folder that the
 * fixture mounts as drive D:. A test lays out files through TempFolder on the Linux side, works on
 * them by DOS path through CDiskFile, and then looks at the folder again from the Linux side. The
 * drive table, the idle hook and the dialog provider belong to the whole process, so the fixture
 * sets or clears them around each test. UniqueNameIndex is first checked for its arithmetic and
 * then supplies the names that CreateUnique is expected to make.
 */
#include "tw/foundation/CFile.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "UniqueNameIndex.h"
#include "tw/testsupport/TempFolder.h"
#include "tw/foundation/CDiskFile.h"
#include "tw/foundation/FileDialog.h"
#include "tw/platform/Drives.h"
#include "tw/platform/HostPath.h"

using namespace tw::foundation;
using tw::Result;
using tw::testing::TempFolder;
namespace pf = tw::platform;

namespace {

// Endings of the names that stand beside a file: a.txt keeps its fork 1 under a.txt:AFP_Resource
// and its type, creator and dates under a.txt:AFP_AfpInfo.
const std::string kRes = ":AFP_Resource";
const std::string kInfo = ":AFP_AfpInfo";

// Pascal string from text.
struct P {
    unsigned char s[256];
    // The text may have at most 255 bytes, which is all that the length byte and the buffer can
    // hold.
    explicit P(const std::string& t) {
        s[0] = std::uint8_t(t.size());
        std::memcpy(s + 1, t.data(), t.size());
    }
    // Lets a temporary be passed straight to a call; its bytes last until the end of that full
    // expression and no longer.
    operator const unsigned char*() const { return s; }
};

std::string Pas(const unsigned char* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

class DiskFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset comes first, since it would otherwise drop the D: entry made on the next line.
        pf::ResetDriveTable();
        pf::SetDriveRoot(3, tmp.path());  // D:
        // A CDiskFile takes the process-wide hook when it is made, so a hook left by an earlier
        // test would be called by the files of this one.
        LBFileSetHooks(0, nullptr);
    }
    void TearDown() override {
        pf::ResetDriveTable();
        // A scripted dialog is a local object of its test, so the pointer to it must not outlive
        // the test.
        SetFileDialogProvider(nullptr);
    }
    // Giving a path does not need the file to exist: At("D:\\missing") succeeds, and the failure
    // comes from the call made on it.
    std::unique_ptr<CDiskFile> At(const std::string& host) {
        auto f = std::make_unique<CDiskFile>();
        EXPECT_EQ(f->SetPathC(host.c_str()), 0) << host;
        return f;
    }
    // An object without a path also answers 0, with an empty name, which is how a reset object is
    // recognised.
    std::string FullName(CFile& f) {
        char buf[260];
        EXPECT_EQ(f.GetFullNameC(buf, sizeof buf), 0);
        return buf;
    }
    TempFolder tmp;
};

// Makes a file read-only for the life of the object: by its mode, or for root, who
// passes over modes, by the immutable attribute.
struct ReadOnly {
    std::string path;
    bool made = false;
    explicit ReadOnly(const std::string& p) : path(p) {
        if (geteuid() != 0) {
            // For an ordinary user the mode is enough, and it need not be undone, because deleting
            // a file depends on the rights of its folder.
            made = chmod(path.c_str(), 0444) == 0;
            return;
        }
        // This fails on a file system without the attribute, or without the right to set it; made
        // then stays false and the test stops.
        made = SetImmutable(true);
    }
    ~ReadOnly() {
        // The attribute has to come off again, since not even root can delete an immutable file.
        if (geteuid() == 0 && made) SetImmutable(false);
    }
    bool SetImmutable(bool on) {
        // Opening for reading is enough to change the flags, and it is the only way left once the
        // file is immutable.
        int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) return false;
        int flags = 0;
        // The present flags are read first so that one bit changes and the others stay; if the
        // reading fails, nothing is written back.
        bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        close(fd);
        return ok;
    }
};

// The hook is a plain function without an object to count in, so the count is global; a test sets
// it to 0 before it counts.
int gIdleCalls = 0;
void CountIdle(std::uint32_t) { ++gIdleCalls; }

}  // namespace

// Real failures and the code each one gives.
TEST_F(DiskFileTest, ResultCodesOfRealFailures) {
    tmp.Put("exists", "keep me");
    tmp.Put("full/x", "x");
    tmp.Put("file", "f");
    std::string longComponent;
    // One byte in the program's path becomes three on disk, so 100 characters make 300 bytes, past
    // the 255 that Linux allows in a name, though the DOS path itself is within its limit.
    for (int i = 0; i < 100; ++i) longComponent += '\x80';  // three UTF-8 bytes each on disk
    // Each case holds its call as a function, so nothing runs until the loop below. The cases run
    // in order on the same few files, and a refused delete or rename must leave them in place for
    // the next case. Two limits show here: a path of 260 letters is too long as a whole, and a
    // leaf of 32 is one more than an object keeps.
    struct Case {
        const char* what;
        std::function<Result()> run;
        Result want;
    } cases[] = {
        {"open a missing file", [&] { return At("D:\\missing")->Open(fsRead, 0); }, kFileErrNotFound},
        {"open in a missing folder", [&] { return At("D:\\no\\such")->Open(fsRead, 0); }, kFileErrNotFound},
        {"create an existing file", [&] { return At("D:\\EXISTS")->Create(); }, kFileErrExists},
        {"write a read-only file", [&] { return At("D:\\readonly")->Open(fsWrite, 0); }, kFileErrAccess},
        {"a Linux name too long", [&] { return At("D:\\" + longComponent + "\\x")->Open(fsRead, 0); }, kFileErrNameTooLong},
        {"a path too long", [&] { return CDiskFile().SetPathC(("D:\\" + std::string(260, 'a')).c_str()); },
         kFileErrNameTooLong},
        {"a leaf too long to keep", [&] { return CDiskFile().SetPathC(("D:\\" + std::string(32, 'a')).c_str()); },
         kFileErrNameTooLong},
        {"a drive not in the table", [&] { return At("Q:\\x")->Open(fsRead, 0); }, kFileErrBadDrive},
        {"read while closed", [&] { std::int32_t n = 1; char c; return At("D:\\file")->Read(&c, &n); }, kFileErrNotOpen},
        {"read past the end", [&] { auto f = At("D:\\file"); f->Open(fsRead, 0); char b[4]; std::int32_t n = 4; return f->Read(b, &n); }, kFileErrEOF},
        {"open without access bits", [&] { return At("D:\\file")->Open(0, 0); }, kFileErrBadArgument},
        {"open twice", [&] { auto f = At("D:\\file"); f->Open(fsRead, 0); return f->Open(fsRead, 0); }, kFileErrBusy},
        {"a sharing violation", [&] { auto f = At("D:\\file"); f->Open(fsRead, kShareNone); return At("D:\\file")->Open(fsRead, 0); }, kFileErrAccess},
        {"delete an open file", [&] { auto f = At("D:\\file"); f->Open(fsRead, 0); return At("D:\\file")->Delete(); }, kFileErrAccess},
        {"rename onto an existing file", [&] { return At("D:\\file")->Rename(P("exists")); }, kFileErrExists},
        {"remove a folder that is not empty", [&] { return At("D:\\full\\")->DeleteFolder(); }, kFileErrAccess},
        {"remove a file as a folder", [&] { auto f = At("D:\\file"); f->SetLeafNameC(nullptr, false); f->EnterFolderC(nullptr); return At("D:\\file\\x")->DeleteFolder(); }, kFileErrBadName},
        {"count a file's items", [&] { std::uint32_t c[2]; return At("D:\\file")->CountItems(c); }, kFileErrNotFolder},
        {"create without a leaf", [&] { return At("D:\\full")->Create(); }, kFileErrBadName},
        {"unique name in a file", [&] { unsigned char n[32]; return At("D:\\file")->CreateUnique(false, n); }, kFileErrBadName},
        {"select a drive that is missing", [&] { return CDiskFile().SetDrive(5); }, kFileErrNotFound},
        {"enter a missing folder", [&] { return At("D:\\")->EnterFolderC("nope"); }, kFileErrNotFound},
        {"enter a name longer than a leaf", [&] { return At("D:\\")->EnterFolderC(std::string(40, 'f').c_str()); }, kFileErrNameTooLong},
        {"cancel the file dialog", [&] { ScriptedFileDialog d; SetFileDialogProvider(&d); return CDiskFile().ChooseFile(0, 0, 0, nullptr); }, kFileErrCancelled},
    };
    // The file is filled before it is made read-only, and both happen before the loop runs the
    // case that opens it for writing.
    tmp.Put("readonly", "r");
    ReadOnly readOnly(tmp / "readonly");
    // Without the protection the write would be allowed and its case would fail for the wrong
    // reason.
    ASSERT_TRUE(readOnly.made);
    for (auto& c : cases) EXPECT_EQ(c.run(), c.want) << c.what;
    // The refused create and the refused rename both aimed at this file, so its contents must be
    // as they were.
    EXPECT_EQ(tmp.Get("exists"), "keep me");
    EXPECT_TRUE(tmp.Has("file"));
}

TEST_F(DiskFileTest, TooManyOpenFiles) {
    tmp.Put("f", "x");
    struct rlimit old;
    getrlimit(RLIMIT_NOFILE, &old);
    struct rlimit low = old;
    // Only the soft limit is lowered, which lets the test raise it again without special rights.
    // Descriptors already open count towards the 64, so 80 files cannot all be opened.
    low.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<std::unique_ptr<CDiskFile>> files;
    Result r = 0;
    for (int i = 0; i < 80 && r == 0; ++i) {
        files.push_back(At("D:\\f"));
        r = files.back()->Open(fsRead, 0);
    }
    // The files are let go and the limit restored before the check, so that the test program has
    // descriptors again whatever the outcome.
    files.clear();
    setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_EQ(r, kFileErrNoResources);
}

TEST_F(DiskFileTest, CaseInsensitiveOpenByTheSpecifiedPath) {
    tmp.Put("dir/file.txt", "hello");
    // Without D: the folder has to be reached by the full path that HostPathFromLinux works out
    // for it.
    pf::ClearDrive(3);
    std::string host;
    ASSERT_TRUE(pf::HostPathFromLinux(tmp.path(), host));
    // The lower-case drive letter, with Dir and FILE.txt for dir/file.txt, checks that case does
    // not matter in the drive or in the names.
    host[0] = 'c';
    auto f = At(host + "\\Dir\\FILE.txt");
    ASSERT_EQ(f->Open(fsRead, 0), 0);
    char buf[16];
    std::int32_t n = sizeof buf;
    // A read that meets the end early still delivers: 16 bytes are asked for, n comes back as 5,
    // and the result is the end-of-file code.
    EXPECT_EQ(f->Read(buf, &n), kFileErrEOF);
    EXPECT_EQ(std::string(buf, n), "hello");
}

TEST_F(DiskFileTest, WholeFileOperationsCarryForkAndInformation) {
    tmp.Put("a.txt", "data");
    auto a = At("D:\\a.txt");
    // Create, Open and Write act on the selected fork, so the data in fork 0 stays as it is until
    // SetFork(0) selects it again.
    a->SetFork(1);
    ASSERT_EQ(a->Create(), 0);  // the fork is made beside the existing file
    EXPECT_EQ(a->Create(), kFileErrExists);
    ASSERT_EQ(a->Open(fsWrite, 0), 0);
    ASSERT_EQ(a->WriteCString("rsrc"), 0);
    ASSERT_EQ(a->Close(1), 0);
    a->SetFork(0);
    CFileInfo info;
    // The record is read before it is changed, so the fields not set here go back with the values
    // they had.
    ASSERT_EQ(a->GetInfo(&info), 0);
    info.fileType = tw::FourCC("TEXT");
    info.creator = tw::FourCC("ttxt");
    // The count starts in 1904: 3000000000 - 2082844800 = 917155200 in Unix time, the date given
    // here. It is above 2^31 - 1, so a signed 32-bit value would turn negative.
    info.modDate = 3000000000u;  // 1999-01-24
    ASSERT_EQ(a->SetInfo(&info), 0);

    auto copy = At("D:\\copy.txt");
    ASSERT_EQ(a->CopyTo(copy.get()), 0);
    ASSERT_EQ(a->Rename(P("B.TXT")), 0);
    EXPECT_EQ(FullName(*a), "D:\\B.TXT");
    // create_directory returns true only for a folder it has just made, so an existing one is
    // asked for first.
    ASSERT_EQ(tmp.Has("sub") || std::filesystem::create_directory(tmp / "sub"), true);
    auto sub = At("D:\\SUB");
    ASSERT_TRUE(sub->IsFolder());
    // With a null name buffer the file keeps its leaf; with a buffer it would get a new letter
    // name, as in CopyMoveAndRenameRules.
    ASSERT_EQ(a->MoveFile(sub.get(), nullptr), 0);
    EXPECT_EQ(FullName(*a), "D:\\SUB\\B.TXT");
    EXPECT_STREQ(a->MovedLeaf(), "B.TXT");

    // The moved file and the copy must both have brought along the fork and the information, which
    // were set on the first file alone.
    for (auto* f : {a.get(), copy.get()}) {
        CFileInfo got;
        ASSERT_EQ(f->GetInfo(&got), 0) << FullName(*f);
        EXPECT_EQ(got.dataLength, 4u);
        EXPECT_EQ(got.rsrcLength, 4u);
        EXPECT_EQ(got.fileType, tw::FourCC("TEXT"));
        EXPECT_EQ(got.creator, tw::FourCC("ttxt"));
        EXPECT_EQ(got.modDate, 3000000000u);
        EXPECT_EQ(f->GetSize(), 4u);          // the selected fork
        EXPECT_EQ(f->CFile::GetSize(), 8u);   // both forks
    }
    // The file, its fork and its information must have moved together, with nothing left under the
    // old name.
    EXPECT_EQ(tmp.Get("sub/B.TXT" + kRes), "rsrc");
    EXPECT_TRUE(tmp.Has("sub/B.TXT" + kInfo));
    EXPECT_FALSE(tmp.Has("a.txt" + kRes));
    EXPECT_FALSE(tmp.Has("a.txt" + kInfo));

    // The listing shows files and folders, never the streams.
    auto root = At("D:\\");
    // A set is used because the order of a listing is not fixed; the names come as they are on
    // disk, so sub stays in lower case although the object was opened as SUB.
    std::set<std::string> names;
    LBFileInfo rec;
    char name[32];
    // The loop ends at any result other than 0, so a listing that breaks off early shows as a
    // missing name below.
    for (Result r = root->FindFirstC(&rec, name); r == 0; r = root->FindNextC(&rec, name)) {
        names.insert(name);
        if (std::string(name) == "copy.txt") {
            EXPECT_EQ(rec.fileType, tw::FourCC("TEXT"));
        }
    }
    EXPECT_EQ(names, (std::set<std::string>{"copy.txt", "sub"}));
    std::uint32_t counts[2];
    ASSERT_EQ(root->CountItems(counts), 0);
    EXPECT_EQ(counts[0], 1u);
    EXPECT_EQ(counts[1], 1u);

    ASSERT_EQ(copy->Delete(), 0);
    EXPECT_FALSE(tmp.Has("copy.txt" + kRes));
    EXPECT_FALSE(tmp.Has("copy.txt" + kInfo));
    // The file has to go before its folder, since DeleteFolder refuses one that still holds
    // something.
    ASSERT_EQ(a->Delete(), 0);
    ASSERT_EQ(sub->DeleteFolder(), 0);
    EXPECT_EQ(std::filesystem::is_empty(tmp.path()), true);
}

TEST_F(DiskFileTest, CopyMoveAndRenameRules) {
    tmp.Put("src", "short");
    tmp.Put("long", "a much longer destination");
    tmp.Put("other", "o");
    auto src = At("D:\\src");
    auto dst = At("D:\\long");
    // The generic copy (2048-byte pieces) leaves the destination exactly as long as the source.
    ASSERT_EQ(src->CFile::CopyTo(dst.get()), 0);
    // Five bytes were copied over 25, so without the cut the tail of the old text would follow.
    EXPECT_EQ(tmp.Get("long"), "short");
    EXPECT_FALSE(dst->IsOpen());
    // An empty source still carries type, creator and dates.
    tmp.Put("empty", "");
    auto empty = At("D:\\empty");
    CFileInfo info;
    ASSERT_EQ(empty->GetInfo(&info), 0);
    info.fileType = tw::FourCC("ZERO");
    info.creator = tw::FourCC("none");
    info.modDate = 3100000000u;
    ASSERT_EQ(empty->SetInfo(&info), 0);
    // This file does not exist yet, so the copy has to create it, while dst still holds the five
    // bytes of the copy before and has to be emptied.
    auto fresh = At("D:\\fresh");
    ASSERT_EQ(empty->CFile::CopyTo(dst.get()), 0);
    ASSERT_EQ(empty->CFile::CopyTo(fresh.get()), 0);
    for (auto* f : {dst.get(), fresh.get()}) {
        CFileInfo got;
        ASSERT_EQ(f->GetInfo(&got), 0);
        EXPECT_EQ(got.dataLength, 0u);
        EXPECT_EQ(got.fileType, tw::FourCC("ZERO"));
        EXPECT_EQ(got.creator, tw::FourCC("none"));
        EXPECT_EQ(got.modDate, 3100000000u);
    }

    // Renaming to its own name in another case changes nothing; never onto another file.
    EXPECT_EQ(src->Rename(P("SRC")), 0);
    EXPECT_TRUE(tmp.Has("src"));
    // Rename takes a full path as well as a bare leaf, and the rule against an existing target
    // holds for both.
    EXPECT_EQ(src->Rename(P("D:\\other")), kFileErrExists);
    EXPECT_EQ(tmp.Get("other"), "o");
    EXPECT_EQ(src->Rename(P("")), kFileErrSystem);
    // A folder is renamed within its parent.
    tmp.Put("d1/x", "x");
    // The closing backslash makes the object stand for the folder itself, so Rename changes the
    // folder's name and not that of a file in it.
    auto folder = At("D:\\d1\\");
    ASSERT_EQ(folder->Rename(P("d2")), 0);
    EXPECT_EQ(FullName(*folder), "D:\\d2");
    EXPECT_TRUE(folder->IsFolder());
    EXPECT_EQ(tmp.Get("d2/x"), "x");
    // Moving under a new letter name into the destination's folder.
    unsigned char letters[32];
    auto into = At("D:\\d2\\");
    // The folder holds x, which takes the letter X; other single letters are free, so the new name
    // has one letter. It comes back as a Pascal string, and src then stands for the moved file.
    ASSERT_EQ(src->MoveFile(into.get(), letters), 0);
    std::string unique = Pas(letters);
    ASSERT_EQ(unique.size(), 1u);
    EXPECT_EQ(tmp.Get("d2/" + unique), "short");
    EXPECT_EQ(FullName(*src), "D:\\d2\\" + unique);
}

TEST_F(DiskFileTest, UniqueNamesGrowToTwoLetters) {
    // Setting bit 0x20 makes the letters lower case, so the capital names tried later collide only
    // if case is ignored.
    for (char c = 'A'; c <= 'Z'; ++c) tmp.Put(std::string("u/") + char(c | 0x20), "");
    // The seed has no effect on the names here. Each round leaves its file behind, so the next
    // finds one more name taken: AA, then AB, then AC.
    for (std::uint32_t seed : {1u, 7u, 1234u}) {
        CDiskFile::SeedUniqueNames(seed);
        auto f = At("D:\\u\\");
        gIdleCalls = 0;
        // The object was made before this hook was set, yet the search for a name must still call
        // it at least once.
        LBFileSetHooks(0, CountIdle);
        unsigned char name[32];
        ASSERT_EQ(f->CreateUnique(false, name), 0);
        LBFileSetHooks(0, nullptr);
        EXPECT_EQ(Pas(name), seed == 1u ? "AA" : seed == 7u ? "AB" : "AC");
        EXPECT_GE(gIdleCalls, 1);
        EXPECT_TRUE(tmp.Has("u/" + Pas(name)));
    }
    auto f = At("D:\\u\\");
    unsigned char name[32];
    // With true a folder is made instead of a file, named by the same search.
    ASSERT_EQ(f->CreateUnique(true, name), 0);
    EXPECT_TRUE(std::filesystem::is_directory(tmp / ("u/" + Pas(name))));
}

// Letter names count in odometer order: A to Z, then AA to ZZ, then three letters, up to seven.
TEST(UniqueNameIndexTest, PlacesCountInOdometerOrder) {
    // All shorter names come first, then the letters count as base-26 digits with A as 0. For BA
    // that is 26 + 1 x 26 + 0 = 52, and for ZZ it is 26 + 25 x 26 + 25 = 701.
    struct Case {
        const char* name;
        std::int64_t place;
    } cases[] = {
        {"A", 0}, {"Z", 25}, {"AA", 26}, {"AZ", 51}, {"BA", 52}, {"ZZ", 701}, {"AAA", 702},
        {"ZZZZZZZ", UniqueNameIndex::End() - 1}, {"ab", 27}, {"", -1}, {"A1", -1}, {"ABCDEFGH", -1}, {"\xC9", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UniqueNameIndex::Place(c.name), c.place) << c.name;
        // NameAt writes capitals, so "ab" at place 27 would come back as AB; only names in
        // capitals can be compared both ways, and -1 stands for no name at all.
        if (c.place >= 0 && c.name[0] >= 'A' && c.name[0] <= 'Z') {
            EXPECT_EQ(UniqueNameIndex::NameAt(c.place), c.name);
        }
    }
    // The sum of 26^1 to 26^7 is 8353082582, more than 32 bits can hold, so places need 64.
    EXPECT_EQ(UniqueNameIndex::End(), 26 + 26 * 26 + 26 * 26 * 26 + 456976 + 11881376 + 308915776 + 8031810176LL);
}

// Thousands of unique names in one folder come in odometer order past the names it holds
// (whatever their case), as the letter-by-letter search gives them; names others make or
// delete between two searches are seen.
TEST_F(DiskFileTest, UniqueNamesFillAFolderInOdometerOrder) {
    for (char c = 'a'; c <= 'z'; ++c) tmp.Put(std::string("u/") + c, "");
    // AB and ad take places of their own, but notes.txt and AE1 are not letter names, so AE
    // remains free.
    for (const char* held : {"AB", "ad", "notes.txt", "AE1"}) tmp.Put(std::string("u/") + held, "");
    // The free places after the one-letter names, in order.
    std::vector<std::string> expected;
    // The list starts AA, AC, AE. Two letters give 676 - 2 = 674 free names, so the remaining 1326
    // have three letters and the run passes from ZZ to AAA.
    for (std::int64_t p = UniqueNameIndex::Place("AA"); expected.size() < 2000; ++p) {
        std::string name = UniqueNameIndex::NameAt(p);
        if (name != "AB" && name != "AD") expected.push_back(name);
    }
    auto f = At("D:\\u\\");
    std::vector<std::string> made;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        unsigned char name[32];
        // Folders and files alternate, since both take up a name in the same way.
        ASSERT_EQ(f->CreateUnique(i % 2 == 0, name), 0) << i;
        made.push_back(Pas(name));
        // One wrong name would put all later ones out of step, so the loop stops there and the
        // comparison below shows the first difference.
        if (made.back() != expected[i]) break;
    }
    ASSERT_EQ(made, expected);
    // Another program deletes one name and makes the next free one; the folder's time moves on.
    std::filesystem::remove(tmp / ("u/" + expected[10]));
    // The name right after the last one made, which CreateUnique would otherwise give out next.
    const std::string after = UniqueNameIndex::NameAt(UniqueNameIndex::Place(expected.back()) + 1);
    tmp.Put("u/" + after, "");
    // The index reads a folder again when its modification time differs from the one it last saw.
    // Two changes close together can carry the same time, so an old one is set here; being
    // different is enough, it need not be later.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (tmp / "u").c_str(), times, 0), 0);
    unsigned char name[32];
    ASSERT_EQ(f->CreateUnique(false, name), 0);
    // The deleted name is AM, a place far below the last one made, so the lowest free place wins
    // over the next in line.
    EXPECT_EQ(Pas(name), expected[10]) << "the deleted name is free again";
    ASSERT_EQ(f->CreateUnique(false, name), 0);
    EXPECT_EQ(Pas(name), UniqueNameIndex::NameAt(UniqueNameIndex::Place(after) + 1)) << "the name made by another";
}

TEST_F(DiskFileTest, NamingRules) {
    tmp.Put("dir/sub/leaf.tar.gz", "x");
    CDiskFile f;
    char buf[256];
    struct {
        const char* path;
        const char* full;
        const char* leaf;
    } paths[] = {
        {"D:\\dir\\", "D:\\dir", ""},                 // an existing folder with its backslash
        {"D:\\", "D:\\", ""},                          // the root keeps its backslash
        {"D:", "D:\\", ""},
        {"D:\\dir\\sub\\leaf.tar.gz", "D:\\dir\\sub\\leaf.tar.gz", "leaf.tar.gz"},
        {"D:\\new.txt", "D:\\new.txt", "new.txt"},
    };
    // One object takes all the paths in turn, so each SetPathC must fully replace what the one
    // before left.
    for (auto& p : paths) {
        ASSERT_EQ(f.SetPathC(p.path), 0) << p.path;
        EXPECT_EQ(FullName(f), p.full);
        ASSERT_EQ(f.GetLeafNameC(buf), 0);
        EXPECT_STREQ(buf, p.leaf);
    }
    ASSERT_EQ(f.SetPathC("D:\\dir\\sub\\leaf.tar.gz"), 0);
    // Level 0 is the drive, 1 and up are the folders from the root down, and -1 is the innermost.
    // With two folders here, level 3 is past the end and -2 is no valid level.
    struct {
        int level;
        Result r;
        const char* want;
    } levels[] = {{-1, 0, "sub"}, {0, 0, "D:"}, {1, 0, "dir"}, {2, 0, "sub"}, {3, kFileErrEOF, ""}, {-2, kFileErrBadArgument, ""}};
    for (auto& l : levels) {
        EXPECT_EQ(f.GetFolderNameC(l.level, buf), l.r) << l.level;
        if (l.r == 0) {
            EXPECT_STREQ(buf, l.want);
        }
    }
    char drive[256], folder[256], name[256], ext[256];
    ASSERT_EQ(f.SplitFullName(drive, folder, name, ext), 0);
    EXPECT_STREQ(drive, "D:");
    EXPECT_STREQ(folder, "\\dir\\sub");
    EXPECT_STREQ(name, "leaf");
    // The extension starts at the first dot of the leaf, not the last, so the name is leaf and not
    // leaf.tar.
    EXPECT_STREQ(ext, ".tar.gz");
    std::int16_t index;
    ASSERT_EQ(f.GetDriveIndex(&index), 0);
    EXPECT_EQ(index, 3);
    unsigned char pfull[256];
    // The Pascal form cuts the name at the given length, here eight characters, whereas the C form
    // below refuses a buffer that is too small.
    ASSERT_EQ(f.GetFullName(pfull, 8), 0);
    EXPECT_EQ(Pas(pfull), "D:\\dir\\s");
    EXPECT_EQ(f.GetFullNameC(buf, 3), kFileErrNameTooLong);

    // Going up drops the leaf as well as the folder sub, so the object now stands for D:\dir
    // itself.
    ASSERT_EQ(f.GoToParent(), 0);
    EXPECT_EQ(FullName(f), "D:\\dir");
    ASSERT_EQ(f.EnterFolder(P("SUB")), 0);
    // With true the leaf is made to fit: the characters : * ? are taken out and the rest is cut to
    // 31, that is abc and 28 digits. With false, as below, a leaf of 32 is refused.
    ASSERT_EQ(f.SetLeafNameC("a:b*c?" "0123456789012345678901234567890123", true), 0);
    ASSERT_EQ(f.GetLeafNameC(buf), 0);
    EXPECT_EQ(std::string(buf), "abc0123456789012345678901234567");
    EXPECT_EQ(f.SetLeafName(P(std::string(32, 'x')), false), kFileErrNotFound);
    EXPECT_EQ(FullName(f), "");  // a failure resets the object

    // The first byte of each array is its length. The literals are split because \x01D would be
    // read as one hexadecimal number. The drive comes without its colon and the extension without
    // its dot, and the call adds both.
    unsigned char d[] = "\x01" "D", fo[] = "\x08" "\\dir\\sub", n[] = "\x04" "leaf", e[] = "\x06" "tar.gz";
    ASSERT_EQ(f.SetPathFromParts(d, fo, n, e), 0);
    EXPECT_EQ(FullName(f), "D:\\dir\\sub\\leaf.tar.gz");
    CFileSpec spec;
    // The fork is selected before the copy to show that CopySpecFrom carries it along with the
    // path.
    f.SetFork(1);
    ASSERT_EQ(f.GetSpec(&spec), 0);
    CDiskFile g;
    ASSERT_EQ(g.CopySpecFrom(&f), 0);
    EXPECT_EQ(FullName(g), "D:\\dir\\sub\\leaf.tar.gz");
    EXPECT_EQ(g.GetFork(), 1u);

    // The program's own folder and its drive's root.
    char program[512];
    ASSERT_EQ(LBAppRelName(program, sizeof program), 0);
    ASSERT_EQ(f.IAppRelative(), 0);
    EXPECT_TRUE(f.IsFolder());
    std::string folderName = FullName(f);
    // The program's own path must begin with the folder's name and a backslash; without the
    // backslash a longer folder name with the same start would also pass.
    EXPECT_EQ(std::string(program).rfind(folderName + "\\", 0), 0u) << program;
    ASSERT_EQ(f.IAppRoot(), 0);
    EXPECT_EQ(FullName(f), "C:\\");
    EXPECT_TRUE(f.IsFolder());

        // A name cannot change while the file is open.
    g.SetFork(0);
    ASSERT_EQ(g.Open(fsRead, 0), 0);
    EXPECT_EQ(g.SetPathC("D:\\dir"), kFileErrBusy);
    EXPECT_EQ(g.EnterFolderC("x"), kFileErrBusy);
    EXPECT_EQ(g.Reset(), 0);
    EXPECT_EQ(g.SetVolumeRef(1), kFileErrBusy);
    g.Close(0);
}

TEST_F(DiskFileTest, DefaultsOfTheAbstractFile) {
    CDiskFile f;
    // Calls written with CFile:: go past the overrides of CDiskFile and reach the base class's own
    // answers.
    EXPECT_EQ(f.CFile::GetKind(), kFileKindAbstract);
    EXPECT_EQ(f.GetKind(), kFileKindDisk);
    EXPECT_EQ(f.CFile::Flush(), 0);
    std::int16_t index;
    EXPECT_EQ(f.CFile::GetDriveIndex(&index), kFileErrBadArgument);
    std::uint32_t counts[2];
    EXPECT_EQ(f.CFile::CountItems(counts), kFileErrNotSupported);
    std::int32_t n = 4;
    char buf[8];
    // The line calls belong to text files, so a plain disk file refuses them whatever the buffer
    // and count.
    EXPECT_EQ(f.ReadLine(buf, &n), kFileErrBadArgument);
    EXPECT_EQ(f.WriteLine(buf, &n), kFileErrBadArgument);
    EXPECT_EQ(f.SetReadLimit(0), kFileErrBadArgument);
    EXPECT_EQ(f.SetLineEnd("\n"), kFileErrBadArgument);
    EXPECT_EQ(f.CFile::MoveFile(&f, nullptr), kFileErrNotSupported);
    // The abstract size reports a failing GetInfo by its code, and remembers it.
    ASSERT_EQ(f.SetPathC("D:\\absent"), 0);
    // The base class returns the error code in place of a size, so a caller can tell the two apart
    // only by GetLastResult; the size from CDiskFile is 0 for the same missing file.
    EXPECT_EQ(f.CFile::GetSize(), std::uint32_t(kFileErrNotFound));
    EXPECT_EQ(f.GetLastResult(), kFileErrNotFound);
    EXPECT_EQ(f.GetSize(), 0u);
    EXPECT_EQ(f.SetFileID(1, 2, fsRead), kFileErrBadArgument);
}

TEST_F(DiskFileTest, StreamsSeekSizeAndIdleHook) {
    auto f = At("D:\\s.bin");
    ASSERT_EQ(f->Create(), 0);
    ASSERT_EQ(f->Open(fsRead | fsWrite, 0), 0);
    ASSERT_EQ(f->Write("0123456789", 10), 0);
    EXPECT_EQ(f->Sense(), 10);
    // The file has ten bytes, so three back from the end is 7 and one further is 8. A target
    // before the start gives -1 and leaves the position where it was, at 2.
    EXPECT_EQ(f->Seek(-3, kSeekEnd), 7);
    EXPECT_EQ(f->Seek(1, kSeekCurrent), 8);
    EXPECT_EQ(f->Seek(2, 99), 2);  // an unknown mode counts from the start
    EXPECT_EQ(f->Seek(-1, kSeekStart), -1);
    EXPECT_EQ(f->Sense(), 2);
    gIdleCalls = 0;
    // This sets the hook of one object, leaving the process-wide one alone; a single read calls it
    // once.
    f->SetIdleHook(0, CountIdle);
    char buf[4];
    std::int32_t n = 4;
    ASSERT_EQ(f->Read(buf, &n), 0);
    EXPECT_EQ(std::string(buf, 4), "2345");
    EXPECT_EQ(gIdleCalls, 1);
    // The read left the position at 6, beyond the new end, so it is drawn back to 3 and the next
    // write joins on without a gap.
    ASSERT_EQ(f->SetEOF(3), 0);
    EXPECT_EQ(f->Sense(), 3);
    EXPECT_EQ(f->GetSize(), 3u);
    EXPECT_EQ(f->Flush(), 0);
    // Only the characters are written, not the length byte, so the file ends as 012 and ab.
    ASSERT_EQ(f->WritePString(P("ab")), 0);
    ASSERT_EQ(f->Close(1), 0);
    EXPECT_EQ(f->Close(0), kFileErrNotOpen);
    EXPECT_EQ(tmp.Get("s.bin"), "012ab");
    EXPECT_EQ(f->Seek(0, kSeekStart), -1);
    EXPECT_EQ(f->Sense(), -1);

    // A new object takes the process-wide hook, and every read calls it.
    gIdleCalls = 0;
    LBFileSetHooks(0, CountIdle);
    // The object is made while the hook is set and keeps it after the process-wide one is cleared
    // on the next line.
    auto g = At("D:\\s.bin");
    LBFileSetHooks(0, nullptr);
    ASSERT_EQ(g->Open(fsRead, 0), 0);
    char big[128];
    n = sizeof big;
    EXPECT_EQ(g->Read(big, &n), kFileErrEOF);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(g->ReadLine(big, &n), kFileErrBadArgument);  // not a text file
    // Only the read counts; the refused ReadLine does not reach the hook.
    EXPECT_EQ(gIdleCalls, 1);
}

TEST_F(DiskFileTest, DialogProviderAnswers) {
    tmp.Put("docs/report.txt", "r");
    ScriptedFileDialog dialog;
    SetFileDialogProvider(&dialog);
    dialog.answers = {"D:\\docs\\report.txt"};
    // The dialog starts from the object's present path, split into folder and leaf, although
    // start.txt does not exist.
    auto f = At("D:\\docs\\start.txt");
    ASSERT_EQ(f->ChooseFile(0, 1, 8 | 1, P("Save as")), 0);
    EXPECT_EQ(FullName(*f), "D:\\docs\\report.txt");
    ASSERT_EQ(dialog.requests.size(), 1u);
    EXPECT_TRUE(dialog.requests[0].save);
    EXPECT_TRUE(dialog.requests[0].fileMustExist);
    EXPECT_EQ(dialog.requests[0].initialName, "start.txt");
    EXPECT_EQ(dialog.requests[0].initialFolder, "D:\\docs");
    EXPECT_EQ(dialog.requests[0].title, "Save as");

    FileDialogResources res;
    res.loadDescriptor = [](std::int16_t id, std::vector<std::uint8_t>& b) {
        // For any other id no descriptor is found, and the choice then ends as if cancelled, as
        // the call with 301 shows.
        if (id != 300) return false;
        b = {0, 0, 1, 0, 0, 0, 2, 0, 3, 0, 4, 0, 0x04, 0x10, 0, 0, 5, 0};
        return true;
    };
    res.loadString = [](std::int16_t id, std::string& s) {
        static const char* texts[] = {"", "Text\0*.txt\0", "", "first.txt", "Pick one", "txt"};
        s = texts[id];
        return true;
    };
    SetFileDialogResources(res);
    dialog.answers = {"D:\\docs\\chosen.txt"};
    CDiskFile g;
    ASSERT_EQ(g.SetPathC("D:\\docs\\"), 0);
    ASSERT_EQ(g.ChooseFileFromResources(300, 0), 0);
    EXPECT_EQ(FullName(g), "D:\\docs\\chosen.txt");
    // The reference points into the list of requests, so it has to be read before another dialog
    // adds to that list.
    const FileDialogRequest& r = dialog.requests.back();
    EXPECT_FALSE(r.save);
    EXPECT_EQ(r.initialName, "first.txt");
    EXPECT_EQ(r.title, "Pick one");
    EXPECT_EQ(r.filterIndex, 2u);
    EXPECT_EQ(r.options, 0x1004u);
    EXPECT_EQ(r.defaultExtension, "txt");
    EXPECT_EQ(g.ChooseFileFromResources(301, 0), kFileErrCancelled);
    // The fixture does not reset the resources, so the test clears them itself.
    SetFileDialogResources({});

    SetFileDialogProvider(nullptr);  // headless: the setting answers
    // The setting holds a Linux path, and the object must end up with the DOS path on D: that
    // leads to the same file.
    setenv("TW_CHOOSE_FILE", (tmp / "docs/report.txt").c_str(), 1);
    ASSERT_EQ(g.ChooseFile(0, 0, 0, nullptr), 0);
    EXPECT_EQ(FullName(g), "D:\\docs\\report.txt");
    // With neither a provider nor the setting there is nobody to answer, so the same call counts
    // as cancelled.
    unsetenv("TW_CHOOSE_FILE");
    EXPECT_EQ(g.ChooseFile(0, 0, 0, nullptr), kFileErrCancelled);
}

TEST_F(DiskFileTest, ExecuteRunsAProgram) {
    tmp.Put("run.sh", "#!/bin/sh\necho \"$1\" > \"$2\"\n");
    // A file put there by the test needs the execute bit before the system will start it.
    chmod((tmp / "run.sh").c_str(), 0755);
    auto f = At("D:\\RUN.SH");
    // The operator / binds before +, so the command line is hello, a space and the full path of
    // out; the script gets them as two arguments.
    ASSERT_EQ(f->Execute(("hello " + tmp / "out").c_str()), 0);
    // The child was started without waiting; collect it here.
    int status;
    // wait returns -1 once no child is left, so the output is read only after the script has
    // finished writing it.
    while (wait(&status) > 0) {
    }
    EXPECT_EQ(tmp.Get("out"), "hello\n");
    EXPECT_EQ(At("D:\\none.sh")->Execute(""), kFileErrNotFound);
}
