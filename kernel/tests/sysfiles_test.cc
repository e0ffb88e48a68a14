// The volume table, the system files and the post office the maker creates, read and
// written against an independent script.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "FidFixture.h"
#include "VolumeTablePrivate.h"
#include "tw/foundation/FileErrors.h"
#include "tw/kernel/PostOfficeMaker.h"
#include "tw/kernel/SysFiles.h"
#include "tw/kernel/VolumeTable.h"

namespace tw::kernel {
namespace {

// Fixture that adds a captured console and an open volume table to the base fixture's store. A
// test first makes the store, through CreatePostOffice or FidMakeStore, then calls OpenStore,
// which fills table and rootFolder for the lookups that follow.
class SysFilesTest : public FidStoreTest {
protected:
    void SetUp() override {
        // The base comes up first here and goes down last in TearDown, so what this class installs
        // lies wholly within the base fixture's lifetime.
        FidStoreTest::SetUp();
        SetConsoleSink([](const char* text, void* ctx) { *static_cast<std::string*>(ctx) += text; }, &console);
        SetErrorLogging(0);
    }
    void TearDown() override {
        ReleaseServerLock();
        // The server's pointer is dropped before the table it points to is freed, so nothing
        // global still refers to freed entries.
        SetServerVolumeTable(nullptr);
        FreeVolumeTable(&table);
        SetSystemVolume(0, 0);
        SetErrorLogging(1);
        SetConsoleSink(nullptr, nullptr);
        FidStoreTest::TearDown();
    }
    // Opens the store and the volume table as start-up does.
    void OpenStore() {
        // Later steps use what earlier ones produce: the root node gives the folder number, the
        // table is read from that folder and installed, and only after the scan is the primary
        // volume's index looked up for SetSystemVolume.
        ASSERT_EQ(FidInit(0), 0) << Printed();
        FidNode* root;
        ASSERT_EQ(FidGetNode(&root, kFidPrimaryVolume, kFidPostOfficeNumber), 0);
        rootFolder = root->number;
        ASSERT_EQ(VolumeTableReadWrite(std::int16_t(kFidPrimaryVolume), rootFolder, true, &table, false), 0);
        SetServerVolumeTable(&table);
        FindVolumes(&table);
        SetSystemVolume(std::int16_t(FindVolumeByRef(std::int16_t(kFidPrimaryVolume))), rootFolder);
    }
    // Volume names come back as a length byte followed by the text, so 32 bytes hold up to 31
    // characters.
    std::string Label(int n) {
        unsigned char p[32];
        GetVolumeName(n, p);
        return std::string(reinterpret_cast<char*>(p + 1), p[0]);
    }
    // Tries the lock from a separate process without waiting. Exit code 7 is reserved for "already
    // held", which tells it apart from other failures of the command. The result is a wait status,
    // so callers unpack it with WEXITSTATUS.
    int Flock(const std::string& path) { return std::system(("flock -n -E 7 '" + path + "' true").c_str()); }

    std::string console;
    VolumeTable table;
    std::uint32_t rootFolder = 0;
};

TEST_F(SysFilesTest, MadePostOfficePassesTheStartUpChecks) {
    ASSERT_EQ(CreatePostOffice(home, {}), 0);
    // A second run on the same home must be refused rather than overwrite the post office just
    // made.
    EXPECT_EQ(CreatePostOffice(home, {}), foundation::kFileErrExists);
    OpenStore();
    EXPECT_EQ(SystemVolume(), 1);
    EXPECT_EQ(GetVolumeRef(1), std::int16_t(kFidPrimaryVolume));
    // One volume in the file plus twenty spare entries.
    EXPECT_EQ(table.count, 21);
    EXPECT_FALSE(IsVolumeWriteProtected(1));
    std::uint32_t folder = 0;
    ASSERT_EQ(FidQueryVolume(1, &folder), 0);
    EXPECT_EQ(folder, rootFolder);
    for (const char* name : kSystemFolders) {
        // GetDirID takes the parent folder in f and leaves the found folder there, so f has to
        // start from the root again for every name.
        std::uint32_t f = rootFolder;
        // Builds the length-prefixed form of the name: the length goes in byte 0, and the text is
        // copied behind it without a terminator.
        unsigned char p[32] = {std::uint8_t(std::strlen(name))};
        std::memcpy(p + 1, name, p[0]);
        EXPECT_EQ(GetDirID(1, &f, p), 0) << name;
    }
    std::string netInfo;
    ASSERT_EQ(ReadSystemVolumeFile(nullptr, "NetInfo", &netInfo), 0);
    EXPECT_EQ(netInfo, kNewNetInfo);
    std::uint32_t missing = rootFolder;
    static const unsigned char kNone[] = {4, 'N', 'o', 'n', 'e'};
    EXPECT_EQ(GetDirID(1, &missing, kNone), kErrNoFolder);

    SysProfile profile;
    ASSERT_EQ(SysProfileReadWrite(kFidPrimaryVolume, rootFolder, nullptr, &profile, true), 0);
    EXPECT_TRUE(CheckSysProfile(profile));
    // Both bits of the mask must be set; a plain test for non-zero would pass with only one of
    // them.
    EXPECT_EQ(profile.bytes[1101] & 0x60, 0x60);
    EXPECT_LE(RecordGet16(profile.bytes, 1096), 4);
    StatsRecord stats;
    std::uint32_t statsFolder = rootFolder;
    static const unsigned char kStatsDir[] = {9, 'S', 't', 'a', 't', 's', '.', 'D', 'i', 'r'};
    ASSERT_EQ(GetDirID(1, &statsFolder, kStatsDir), 0);
    ASSERT_EQ(StatsReadWrite(kFidPrimaryVolume, statsFolder, &stats, true), 0);
    EXPECT_EQ(RecordGet16(stats.bytes, 4), 1);
    EXPECT_EQ(IsNewStore(), 0);

    // The lock is a real one: another program cannot take it while the server holds it.
    ASSERT_EQ(TakeServerLock(kFidPrimaryVolume, rootFolder), 1);
    // The descriptor belongs to this process and the attempt comes from a child, so 7 shows a lock
    // that other programs see. After the release the same command must exit with 0.
    EXPECT_EQ(WEXITSTATUS(Flock(po + "/ServLock")), 7);
    ReleaseServerLock();
    EXPECT_EQ(WEXITSTATUS(Flock(po + "/ServLock")), 0);

    std::string sys = Script("sysdump " + po);
    EXPECT_NE(sys.find("confmap 3.5 1209600 100000 4 96 1 0 0 128"), std::string::npos) << sys;
    Script("dump " + po);
}

TEST_F(SysFilesTest, ReadsScriptWrittenFilesAndWritesThemBackReadable) {
    ASSERT_EQ(FidMakeStore(po), 0);
    Script("syswrite " + po);
    OpenStore();
    EXPECT_EQ(table.count, 23);  // three read, twenty spare
    EXPECT_EQ(Label(1), "Untitled");  // the scan takes the volume's own label
    EXPECT_EQ(Label(2), "Archive");
    EXPECT_EQ(GetVolumeRef(2), kVolumeNotMounted);
    // The five reserved bytes must survive reading. The dump further down shows them again as
    // 0102030405, so writing has to keep them too.
    EXPECT_EQ(std::memcmp(table.entries[0].reserved, "\1\2\3\4\5", 5), 0);

    SysProfile profile;
    ASSERT_EQ(SysProfileReadWrite(kFidPrimaryVolume, rootFolder, nullptr, &profile, true), 0);
    ASSERT_TRUE(CheckSysProfile(profile));
    EXPECT_EQ(RecordGet16(profile.bytes, 350), 1);
    EXPECT_EQ(RecordGet16(profile.bytes, 1050), 10);
    // Two fields are changed in the profile just read and the rest is left alone. The value 123456
    // must turn up in the script's confmap line below, in the place where a newly made post office
    // has 100000.
    RecordPut16(profile.bytes, 350, 0);
    RecordPut32(profile.bytes, 998, 123456);
    // Here the file is addressed by a host path, with volume and folder zero, where the read above
    // used volume and folder numbers.
    ASSERT_EQ(SysProfileReadWrite(0, 0, Host(po).c_str(), &profile, false), 0);

    StatsRecord stats;
    std::uint32_t statsFolder = rootFolder;
    static const unsigned char kStatsDir[] = {9, 'S', 't', 'a', 't', 's', '.', 'D', 'i', 'r'};
    ASSERT_EQ(GetDirID(1, &statsFolder, kStatsDir), 0);
    ASSERT_EQ(StatsReadWrite(kFidPrimaryVolume, statsFolder, &stats, true), 0);
    EXPECT_EQ(RecordGet16(stats.bytes, 234), 41);
    // Only this counter changes, from 41 to 42. The other two numbers in the script's stats line
    // check that the rest of the record is written back as it was read.
    RecordPut16(stats.bytes, 234, 42);
    ASSERT_EQ(StatsReadWrite(kFidPrimaryVolume, statsFolder, &stats, false), 0);

    // "Old" is neither writable nor online: it is freed and the count leaves it out.
    ASSERT_EQ(VolumeTableReadWrite(1, rootFolder, false, &table, false), 0);
    EXPECT_EQ(Label(3), "");
    std::string sys = Script("sysdump " + po);
    EXPECT_NE(sys.find("confmap 3.5 1209600 123456 4 96 0 0 0 0"), std::string::npos) << sys;
    // Three entries were read and "Old" was freed, which leaves two; the spare entries are not
    // counted either.
    EXPECT_NE(sys.find("vtmap 2\n"), std::string::npos) << sys;
    EXPECT_NE(sys.find("vol -32767 228 0102030405 Untitled"), std::string::npos) << sys;
    EXPECT_NE(sys.find("stats 3000000000 7 42"), std::string::npos) << sys;
}

TEST_F(SysFilesTest, ProfileWrittenToAMissingFileIsKeptAndDamageIsSeen) {
    ASSERT_EQ(FidMakeStore(po), 0);
    OpenStore();
    SysProfile profile, back;
    InitSysProfile(&profile);
    // The store was made without a profile, so reading must report that. The write after it has to
    // create the file, and the second read must return the same bytes.
    ASSERT_EQ(SysProfileReadWrite(kFidPrimaryVolume, rootFolder, nullptr, &back, true),
              foundation::kFileErrNotFound);
    ASSERT_EQ(SysProfileReadWrite(kFidPrimaryVolume, rootFolder, nullptr, &profile, false), 0);
    ASSERT_EQ(SysProfileReadWrite(kFidPrimaryVolume, rootFolder, nullptr, &back, true), 0);
    EXPECT_TRUE(CheckSysProfile(back));
    EXPECT_EQ(std::memcmp(back.bytes, profile.bytes, kSysProfileSize), 0);

    // Each row overwrites one byte of a good profile. The row at 500 must be caught by the
    // checksum, the others by checks on the values themselves.
    struct Damage {
        std::size_t offset;
        std::uint8_t value;
    } const damages[] = {{500, 0x55}, {1068, 1}, {3, 0x3F} /* version 0.75 */, {3, 0x43} /* 224.0 */};
    for (const Damage& d : damages) {
        SysProfile bad = profile;
        bad.bytes[d.offset] = d.value;
        // The checksum is made right again for every row but the one at 500. Without this the
        // checksum alone would reject them all, and the value checks would go untested.
        if (d.offset != 500) RecordPut16(bad.bytes, kSysProfileChecksumOffset, SysProfileChecksum(bad));
        EXPECT_FALSE(CheckSysProfile(bad)) << d.offset;
    }
}

// At namespace scope so that the probe, a lambda without captures, can read it while the test
// changes it between scans.
std::uint32_t gFreeKB = 0;

TEST_F(SysFilesTest, LowSpaceWriteProtectsOnceAndClearsOnRecovery) {
    ASSERT_EQ(CreatePostOffice(home, {}), 0);
    OpenStore();
    SetFreeSpaceProbe([](std::uint16_t) { return gFreeKB; });
    // The minimum is kept in bytes and the probe answers in kilobytes: 500 * 1024 = 512,000 bytes,
    // so a probe value of 500 meets it exactly and 499 falls short.
    RecordPut32(ServerSysProfile().bytes, 998, 500 * 1024);
    gFreeKB = 500;  // exactly the minimum: still writable
    FindVolumes(&table);
    EXPECT_FALSE(IsVolumeMarked(1));
    gFreeKB = 499;
    // Two scans in a row find the same shortage. The volume must be counted once and the message
    // printed once, so a repeated scan may not report it again.
    FindVolumes(&table);
    FindVolumes(&table);
    EXPECT_TRUE(IsVolumeMarked(1));
    EXPECT_EQ(LowSpaceCount(), 1);
    std::size_t first = console.find("Disk space low on 'Untitled'. Volume write-protected.");
    // This has to stop the test on failure: the next search starts at first + 1, and npos + 1
    // wraps round to 0.
    ASSERT_NE(first, std::string::npos) << console;
    EXPECT_EQ(console.find("Disk space low", first + 1), std::string::npos);
    gFreeKB = 501;
    FindVolumes(&table);
    EXPECT_FALSE(IsVolumeMarked(1));
    EXPECT_EQ(LowSpaceCount(), 0);
    EXPECT_NE(console.find("Volume 'Untitled' writeable."), std::string::npos);
    // The probe and the server's profile outlive this test and TearDown does not reset them, so
    // both are put back here.
    SetFreeSpaceProbe(nullptr);
    RecordPut32(ServerSysProfile().bytes, 998, 0);
}

// A volume made writable gets the folder "U" and the container "C" in its post-office folder,
// once: the next time finds them.
TEST_F(SysFilesTest, AVolumeMadeWritableGetsItsContainerOnce) {
    ASSERT_EQ(FidMakeStore(po), 0);
    Script("syswrite " + po);
    OpenStore();
    ObjSpec spec{};
    // Before the volume is made writable there is no container to point to, so the call must fail.
    // After SetVolumeState it succeeds and spec names the container.
    ASSERT_NE(MakeFolderSpec(1, &spec), 0);
    ASSERT_EQ(SetVolumeState(1, true, true), 0);
    // The dump is taken after the first call and compared after the second: equal text means the
    // second call added no folder or file.
    const std::string dump = Script("dump " + po);
    ASSERT_EQ(SetVolumeState(1, true, true), 0);
    EXPECT_EQ(Script("dump " + po), dump);
    ASSERT_EQ(MakeFolderSpec(1, &spec), 0);
    // Looks for a dump line ending in parent, 0 and name. The blank in front keeps parent 2 from
    // matching 12, and the line end keeps "C" from matching a longer name.
    auto named = [&](std::uint32_t parent, const char* name) {
        return dump.find(" " + std::to_string(parent) + " 0 " + name + "\n") != std::string::npos;
    };
    EXPECT_TRUE(named(rootFolder, "U")) << dump;
    EXPECT_TRUE(named(rootFolder, "C")) << dump;
    EXPECT_TRUE(named(spec.fileNumber, "ENInfo")) << dump;
    EXPECT_EQ(std::filesystem::file_size(po + "/C/ENInfo"), 966u);
}

TEST_F(SysFilesTest, LookupsOfTheTable) {
    ASSERT_EQ(FidMakeStore(po), 0);
    Script("syswrite " + po);
    OpenStore();
    // Volume numbers start at 1, so 0 and 99 both lie outside the table. They give harmless
    // answers: not mounted, write-protected, an empty name.
    EXPECT_EQ(GetVolumeRef(0), kVolumeNotMounted);
    EXPECT_EQ(GetVolumeRef(99), kVolumeNotMounted);
    EXPECT_TRUE(IsVolumeWriteProtected(99));
    EXPECT_EQ(FindVolumeByRef(0), 0);
    EXPECT_EQ(Label(99), "");
    EXPECT_EQ(SetVolumeState(1, false, true), 1030);
    // Volume 3 is refused as the default with -1, while volume 2 is accepted although it is not
    // mounted.
    EXPECT_EQ(SetDefaultVolume(3, false), -1);
    EXPECT_EQ(SetDefaultVolume(2, false), 0);
    unsigned char name[32];
    EXPECT_EQ(GetDefaultVolume(name), 2);
    std::uint8_t list[64];
    ListVolumes(list, 60);
    std::uint16_t length;
    // The list starts with a two-byte length and the text has no terminator, so the length is
    // copied out first and bounds the string.
    std::memcpy(&length, list, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(list + 2), length), "Untitled=1;Archive=2");
    // The full text takes 20 characters and does not fit in 15. The list is cut at a whole entry,
    // leaving the 10 characters of "Untitled=1".
    ListVolumes(list, 15);
    std::memcpy(&length, list, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(list + 2), length), "Untitled=1");
    WarnUnmountedVolumes();
    EXPECT_NE(console.find("Warning: Volume 'Archive' is not mounted."), std::string::npos);
    EXPECT_EQ(console.find("Warning: Volume 'Old'"), std::string::npos);  // not yet confirmed
    VolumeInfo info;
    VolumeInfoLine(2, &info);
    EXPECT_STREQ(info.text, "\t<Offline>");
    VolumeInfoLine(1, &info);
    EXPECT_NE(std::string(info.text).find("K free "), std::string::npos);
}

TEST_F(SysFilesTest, SystemFilesAreReadWholeUpToTheLimit) {
    ASSERT_EQ(CreatePostOffice(home, {}), 0);
    OpenStore();
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // it is read back.
    std::ofstream(po + "/Server/Ports.txt") << "COM1\r\nCOM2\r\n";
    std::ofstream(po + "/Big") << std::string(12000, 'x');
    std::string text;
    ASSERT_EQ(ReadSystemVolumeFile("Server", "Ports.txt", &text), 0);
    EXPECT_EQ(text, "COM1\r\nCOM2\r\n");
    ASSERT_EQ(ReadSystemVolumeFile(nullptr, "Big", &text), 0);
    // A file of 12,000 bytes is cut to 9,999 and the read still returns 0; the caller gets no
    // error for the lost tail.
    EXPECT_EQ(text.size(), 9999u);
    EXPECT_EQ(ReadSystemVolumeFile(nullptr, "Missing", &text), foundation::kFileErrNotFound);
    // Every file read has a FID.
    std::uint16_t volume;
    std::uint32_t number;
    // The file was written past the store, through a plain stream. The steps below go from path to
    // number, to spec, to leaf name and back to the path, and all must agree.
    ASSERT_EQ(FidFromPath((Host(po) + "\\Big").c_str(), &volume, &number), 0);
    ObjSpec spec;
    ASSERT_EQ(SpecFromPath((Host(po) + "\\Big").c_str(), &spec), 0);
    EXPECT_EQ(int(spec.volume), 1);
    EXPECT_EQ(std::uint32_t(spec.fileNumber), number);
    EXPECT_EQ(int(spec.kind), 6);
    unsigned char leaf[32];
    ASSERT_EQ(FidGetFileName(spec, leaf), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(leaf + 1), leaf[0]), "Big");
    char path[260];
    ASSERT_EQ(FidGetPath(1, number, nullptr, path, sizeof path), 0);
    EXPECT_EQ(std::string(path), Host(po) + "\\Big");
}

TEST(SysUtilities, SmallServices) {
    struct {
        int n, width;
        std::int16_t left, top;
    } const positions[] = {{7, 200, 112, 165}, {0, 0, 30, 15}, {6, -1, 112, 65}, {3, 50, 30, 165}};
    for (const auto& p : positions) {
        std::int16_t left, top;
        StaggerPosition(p.n, &left, &top, p.width);
        EXPECT_EQ(left, p.left) << p.n;
        EXPECT_EQ(top, p.top) << p.n;
    }
    char letters[32];
    // Bit n selects letter n of the full string tested next: 0x0C03 has bits 0, 1, 10 and 11,
    // which give A, M, S and F.
    FormatFlagLetters(0x0C03, letters);
    EXPECT_STREQ(letters, "AMSF");
    // All seventeen bits are set, so this fixes the whole alphabet and its order.
    FormatFlagLetters(0x1FFFF, letters);
    EXPECT_STREQ(letters, "AMDCEWI@dRSFOcvHa");
    EXPECT_STREQ(InitProductName(), "Tarnwick");
    std::string out;
    SetConsoleSink([](const char* text, void* ctx) { *static_cast<std::string*>(ctx) += text; }, &out);
    SetErrorLogging(0);
    // The call reports and returns; the lines after it still have to run.
    ServerAssert("x > 0");
    SetErrorLogging(1);
    // The sink holds the address of the local string, so it is removed before the string goes
    // away.
    SetConsoleSink(nullptr, nullptr);
    EXPECT_NE(out.find("ASSERT FAILURE: x > 0"), std::string::npos);
}

}  // namespace
}  // namespace tw::kernel
