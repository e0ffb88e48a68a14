// Stored objects on a post office made by the tool, through the FID volumes:
// everything written reads back the same after the store is closed and opened
// again as at a restart.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "FidFixture.h"
#include "tw/kernel/Attachment.h"
#include "tw/kernel/ObjCopy.h"
#include "tw/kernel/ObjInfo.h"
#include "tw/kernel/PostOfficeMaker.h"
#include "tw/kernel/SessionMemory.h"
#include "tw/kernel/StoredObject.h"
#include "tw/kernel/SyncBatch.h"
#include "tw/kernel/SysFiles.h"
#include "tw/kernel/VolumeTable.h"

namespace tw::kernel {
namespace {

// A copy of a packed field, so that no reference binds to it.
template <class T>
T Val(T v) {
    return v;
}

// Byte i is i * 13 + seed, cut to 8 bits: seed 1 gives 1, 14, 27. Different seeds differ at every
// position, so data that landed in the wrong place or fork shows up in a comparison.
std::vector<std::uint8_t> Pattern(std::size_t n, int seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = std::uint8_t(i * 13 + seed);
    return v;
}

// Each test must end with its objects closed and the store open, because TearDown counts open
// files and then runs CloseStore itself.
class ObjFidTest : public FidStoreTest {
protected:
    void SetUp() override {
        FidStoreTest::SetUp();
        SetConsoleSink([](const char* text, void* ctx) { *static_cast<std::string*>(ctx) += text; }, &console);
        // Takes out any store set before, so that objects go through the FID volumes and not a
        // double.
        SetObjStore(nullptr);
        UniqueIdsStart(ids, [](void*) -> Result { return 0; }, nullptr);
    }
    void TearDown() override {
        EXPECT_EQ(OpenFileCount(), 0u);
        CloseStore();
        // Done after CloseStore, so text printed while closing still reaches the string, and
        // before the string is destroyed with the fixture.
        SetConsoleSink(nullptr, nullptr);
        FidStoreTest::TearDown();
    }
    // The order matters: the volume table is read from the post office's root node, then installed
    // and searched, and only then can the primary volume's index in it be made the system volume.
    // A failed ASSERT leaves this helper only, not the test that called it.
    void OpenStore() {
        ASSERT_EQ(FidInit(0), 0) << Printed();
        FidNode* root;
        ASSERT_EQ(FidGetNode(&root, kFidPrimaryVolume, kFidPostOfficeNumber), 0);
        ASSERT_EQ(VolumeTableReadWrite(std::int16_t(kFidPrimaryVolume), root->number, true, &table, false), 0);
        SetServerVolumeTable(&table);
        FindVolumes(&table);
        SetSystemVolume(std::int16_t(FindVolumeByRef(std::int16_t(kFidPrimaryVolume))), root->number);
    }
    // As shut-down and a new start: flush, forget everything in memory.
    void CloseStore() {
        // Flushing and saving come first, since FidForget drops the nodes in memory and the next
        // OpenStore sees only what reached the disk.
        EXPECT_EQ(FlushVolumes(), 0);
        EXPECT_EQ(FidSaveAll(), 0);
        // The server's pointer is withdrawn before the table it points to is freed.
        SetServerVolumeTable(nullptr);
        FreeVolumeTable(&table);
        SetSystemVolume(0, 0);
        FidForget();
    }
    // A failed open is recorded but does not stop the test. The default mode 3 is for changing an
    // object; the tests pass 1 where they only read.
    OCB* Open(const ObjSpec& spec, int mode = 3) {
        OCB* o = nullptr;
        EXPECT_EQ(ObjOpen(spec, &o, mode, 0, 0), 0);
        return o;
    }
    // Reads from the fork the object is currently turned to, so the same offset gives other bytes
    // after ObjMarkPartial.
    std::vector<std::uint8_t> ReadAll(OCB* o, std::int32_t from, std::int32_t n) {
        std::vector<std::uint8_t> v(static_cast<std::size_t>(n), 0);
        EXPECT_EQ(ObjReadAt(o->ofr, from, n, v.data()), 0);
        return v;
    }

    // Keeps the volume, folder number and kind of the given spec and swaps only the name, which
    // gives a neighbour in the same folder.
    static ObjSpec MakeName(const ObjSpec& in, const char* name) {
        ObjSpec s = in;
        s.name[0] = std::uint8_t(std::strlen(name));
        std::memcpy(s.name + 1, name, s.name[0]);
        return s;
    }

    std::string console;
    VolumeTable table;
    std::uint8_t ids[1194] = {};
};

TEST_F(ObjFidTest, ContainerMessageAttachmentAndCopySurviveARestart) {
    ASSERT_EQ(CreatePostOffice(home, {}), 0);
    OpenStore();
    ObjSpec top{};
    ASSERT_EQ(MakeVolumeContainer(1, &top), 0);
    ObjSpec again{};
    // Asking a second time must find the container made by the first call; a second container
    // would give a different spec.
    ASSERT_EQ(MakeVolumeContainer(1, &again), 0);
    EXPECT_EQ(std::memcmp(&top, &again, sizeof top), 0);

    // A folder inside the volume's container, a message and an uploaded file in the folder.
    OCB* c = Open(top);
    OCB* folder = nullptr;
    // ObjCreate takes the address of the container pointer, so it gets this copy and c stays
    // usable for the close at the end.
    OCB* container = c;
    ASSERT_EQ(ObjCreate(kObjFolder, nullptr, 0, &container, nullptr, &folder, false, 0, nullptr, 0, nullptr, false), 0);
    // Copied out while the object is open: the spec is what finds it again after the restart.
    ObjSpec folderSpec = folder->ofr->spec;
    OCB* file = nullptr;
    container = folder;
    // The literal is split because the hex escape would otherwise swallow the "d" and "a" of
    // "data" as further digits.
    const unsigned char fileName[] = "\x08" "data.bin";
    ASSERT_EQ(ObjCreate(kObjFile, fileName, 0, &container, nullptr, &file, false, 0, nullptr, 0, nullptr, false), 0);
    ObjSpec fileSpec = file->ofr->spec;
    auto data = Pattern(5000, 1), rsrc = Pattern(1200, 2);
    ASSERT_EQ(ObjWriteAt(file->ofr, 0, 5000, data.data()), 0);
    // The fork length is set by hand after each write; these two lengths are what the reopened
    // file and its item record are checked against.
    file->ofr->dataForkLength = 5000;
    // Turns the open file to its resource fork, so the next write at offset 0 does not overwrite
    // the data fork.
    ASSERT_EQ(ObjMarkPartial(file, 1), 0);
    ASSERT_EQ(ObjWriteAt(file->ofr, 0, 1200, rsrc.data()), 0);
    file->ofr->rsrcForkLength = 1200;
    ASSERT_EQ(CloseObjDefault(file, kUnlinkNone), 0);

    OCB* msg = nullptr;
    container = folder;
    ASSERT_EQ(ObjCreate(kObjMessage, nullptr, 0, &container, nullptr, &msg, false, 0, nullptr, 0, nullptr, false), 0);
    ObjSpec msgSpec = msg->ofr->spec;
    ASSERT_EQ(smLoad(msg), 0);
    auto to = Pattern(2 * kNameIDSize, 3);
    // The bytes hold two entries of kNameIDSize; the header's count is a separate field and has to
    // be set to match.
    ASSERT_EQ(smWrite(&msg->ofr->sm, 0, std::int32_t(to.size()), 0, to.data()), 0);
    DocHeaderOf(msg->ofr).count4 = 2;
    // The record refers to the file by volume, folder number and name. After the restart the test
    // finds the file from these fields alone.
    AttachmentRec att{};
    att.objType = kObjFile;
    att.sizeKB = 5;
    att.volume = fileSpec.volume;
    att.fileNumber = fileSpec.fileNumber;
    std::memcpy(att.name, fileSpec.name, sizeof att.name);
    // An index far beyond the list, which is still empty; the record is expected back at index 0.
    std::int32_t index = 32000;
    ASSERT_EQ(ObjSetData(msg, &index, &att, kAttInsert), 0);
    ASSERT_EQ(CloseObjDefault(msg, kUnlinkNone), 0);

    // Forwarding copies the attachment into a one-file copy.
    ObjSpec copySpec = fileSpec;
    copySpec.kind = kObjFile35;
    // The length byte ends the name after "C.D01"; the "bin" left over from "data.bin" behind it
    // does not count.
    copySpec.name[0] = 5;
    std::memcpy(copySpec.name + 1, "C.D01", 5);
    char buffer[10240];
    ASSERT_EQ(ObjCopy(fileSpec, copySpec, buffer, sizeof buffer), 0);
    ASSERT_EQ(CloseObjDefault(folder, kUnlinkNone), 0);
    ASSERT_EQ(CloseObjDefault(c, kUnlinkNone), 0);
    CloseStore();

    OpenStore();
    c = Open(top);
    EXPECT_EQ(Val(DirHeaderOf(c->ofr).count1), 1);
    ItemRec rec;
    std::uint32_t offset;
    ASSERT_EQ(ReadItemRec(*c->ofr, 0, &offset, rec), 0);
    EXPECT_EQ(Val(rec.objFile), Val(folderSpec.fileNumber));
    folder = Open(folderSpec);
    // The file and the message. The copy lies in the same folder on disk, but ObjCopy adds no item
    // for it.
    EXPECT_EQ(Val(DirHeaderOf(folder->ofr).count1), 2);
    ASSERT_EQ(ReadItemRec(*folder->ofr, 0, &offset, rec), 0);
    EXPECT_EQ(rec.Type(), kObjFile);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(rec.name) + 1, rec.name[0]), "data.bin");
    // 5000 + 1200 bytes are a little over 6 * 1024, and a started kilobyte counts as a whole one.
    EXPECT_EQ(Val(rec.size), 7);  // 6200 bytes
    ASSERT_EQ(ReadItemRec(*folder->ofr, 1, &offset, rec), 0);
    EXPECT_EQ(rec.Type(), kObjMessage);
    EXPECT_EQ(std::memcmp(rec.objName, msgSpec.name, 32), 0);

    msg = Open(msgSpec);
    EXPECT_EQ(Val(DocHeaderOf(msg->ofr).count4), 2);
    EXPECT_EQ(Val(DocHeaderOf(msg->ofr).count7), 1);
    EXPECT_EQ(Val(DocHeaderOf(msg->ofr).attachmentKB), 5);
    std::vector<std::uint8_t> toBack(to.size());
    ASSERT_EQ(ObjReadData(msg->ofr, kObjMessage, 4, 0, std::int32_t(to.size()), toBack.data()), 0);
    EXPECT_EQ(toBack, to);
    AttachmentRec attBack{};
    index = 0;
    ASSERT_EQ(ObjSetData(msg, &index, &attBack, kAttRead), 0);
    EXPECT_EQ(std::memcmp(&attBack, &att, sizeof att), 0);

    ObjSpec attSpec{};
    attSpec.volume = attBack.volume;
    attSpec.fileNumber = attBack.fileNumber;
    std::memcpy(attSpec.name, attBack.name, sizeof attSpec.name);
    attSpec.kind = kObjFile;
    OCB* f = Open(attSpec, 1);
    EXPECT_EQ(Val(f->ofr->dataForkLength), 5000u);
    EXPECT_EQ(ReadAll(f, 0, 5000), data);
    // From here reads come from the resource fork, so offset 0 now gives the second pattern.
    ASSERT_EQ(ObjMarkPartial(f, 0), 0);
    EXPECT_EQ(Val(f->ofr->rsrcForkLength), 1200u);
    EXPECT_EQ(ReadAll(f, 0, 1200), rsrc);
    OCB* copy = Open(copySpec, 1);
    EXPECT_EQ(Val(FileHeaderOf(copy->ofr).magic), kFile35Magic);
    EXPECT_EQ(Val(copy->ofr->dataForkLength), 5000u);
    EXPECT_EQ(Val(copy->ofr->rsrcForkLength), 1200u);
    // In the one-file copy the data fork begins after 1024 bytes of header.
    EXPECT_EQ(ReadAll(copy, 1024, 5000), data);
    // The data fork is padded to a multiple of 1024: 5000 bytes take up 5120, so the resource fork
    // starts at 1024 + 5120 = 6144.
    EXPECT_EQ(ReadAll(copy, 1024 + 5120, 1200), rsrc);
    for (OCB* o : {copy, f, msg, folder, c}) ASSERT_EQ(CloseObjDefault(o, kUnlinkNone), 0);
}

// The disk as a power loss leaves it, for the volume's file table: what its last sync
// pushed. Every sync of the table keeps a copy of its bytes.
class PowerLossOps : public FidFileOps {
public:
    // Only a descriptor is passed in, so its path is read from /proc/self/fd. Syncs of other files
    // leave the kept copy alone, and the real sync still runs for all of them.
    int Sync(int fd) override {
        char link[64], path[4096];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t n = ::readlink(link, path, sizeof path - 1);
        // readlink does not terminate the path, so its length comes from n.
        if (n > 0 && std::string(path, std::size_t(n)).ends_with("/VOLUME.FID")) {
            // Opens the file a second time by path, which leaves the position of the descriptor
            // being synced where it was.
            std::ifstream in(std::string(path, std::size_t(n)), std::ios::binary);
            synced.assign(std::istreambuf_iterator<char>(in), {});
        }
        return FidFileOps::Sync(fd);
    }
    std::string synced;
};

// Whether a table image holds a live record of the number.
bool Holds(const std::string& image, std::uint32_t number) {
    // Records of 64 bytes follow a 32-byte header, so they start at 32, 96, 160 and so on; a
    // cut-off record at the end is ignored. One counts as live when it has the "VDir" mark and bit
    // 0 of its flags is clear.
    for (std::size_t at = 32; at + 64 <= image.size(); at += 64) {
        std::uint32_t n, flags;
        std::memcpy(&n, image.data() + at + 4, 4);
        std::memcpy(&flags, image.data() + at + 48, 4);
        if (image.compare(at, 4, "VDir") == 0 && n == number && !(flags & 1)) return true;
    }
    return false;
}

// Compares two views of the table: the file as it reads now, and the bytes it had at its last
// sync. The second is then put in place of the first to play the power loss.
TEST_F(ObjFidTest, ANewFilesTableRecordWaitsForALaterSyncAndAPowerLossBeforeItCostsNothing) {
    ASSERT_EQ(CreatePostOffice(home, {}), 0);
    OpenStore();
    ObjSpec top{};
    ASSERT_EQ(MakeVolumeContainer(1, &top), 0);
    PowerLossOps ops;
    // Installed after the container is made, so synced starts empty and holds only what this test
    // causes.
    SetFidFileOps(&ops);
    const std::string table = po + "/VOLUME.FID";
    // Reads what has been written, synced or not, while ops.synced holds only what a sync has
    // pushed.
    auto onDisk = [&] {
        std::ifstream in(table, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // A message's spec carries its folder's number, so the file's own number is looked up by name
    // under that folder. Answers 0 if the name is not there.
    auto numberOf = [](const ObjSpec& spec) {
        FidNode* parent = nullptr;
        EXPECT_EQ(FidGetNode(&parent, kFidPrimaryVolume, spec.fileNumber), 0);
        FidNode* n = parent ? FidFindChild(parent, std::string(reinterpret_cast<const char*>(spec.name + 1), spec.name[0]).c_str()) : nullptr;
        return n ? n->number : 0u;
    };
    auto makeFolder = [&](OCB* in, OCB** made) {
        ASSERT_EQ(ObjCreate(kObjFolder, nullptr, 0, &in, nullptr, made, false, 0, nullptr, 0, nullptr, false), 0);
        // A new folder's record is synced at once: a folder's number is kept elsewhere.
        EXPECT_TRUE(Holds(ops.synced, (*made)->ofr->spec.fileNumber));
    };
    // A message: its file's record is written, its sync left for later; the message itself
    // is synced by its own flush.
    auto makeMessage = [&](OCB* in, int seed, ObjSpec* spec) {
        OCB* msg = nullptr;
        ASSERT_EQ(ObjCreate(kObjMessage, nullptr, 0, &in, nullptr, &msg, false, 0, nullptr, 0, nullptr, false), 0);
        *spec = msg->ofr->spec;
        auto to = Pattern(kNameIDSize, seed);
        ASSERT_EQ(smLoad(msg), 0);
        ASSERT_EQ(smWrite(&msg->ofr->sm, 0, std::int32_t(to.size()), 0, to.data()), 0);
        DocHeaderOf(msg->ofr).count4 = 1;
        ASSERT_EQ(CloseObjDefault(msg, kUnlinkNone), 0);
        // These three checks together pin the state wanted: the record is written, not yet synced,
        // and a later sync is pending.
        EXPECT_TRUE(Holds(onDisk(), numberOf(*spec)));
        EXPECT_FALSE(Holds(ops.synced, numberOf(*spec)));
        EXPECT_GE(SyncLaterPending(), 1u);
    };
    auto readsBack = [&](const ObjSpec& spec, int seed) {
        OCB* msg = Open(spec, 1);
        ASSERT_NE(msg, nullptr);
        EXPECT_EQ(Val(DocHeaderOf(msg->ofr).count4), 1);
        std::vector<std::uint8_t> back(kNameIDSize);
        ASSERT_EQ(ObjReadData(msg->ofr, kObjMessage, 4, 0, std::int32_t(back.size()), back.data()), 0);
        EXPECT_EQ(back, Pattern(kNameIDSize, seed));
        ASSERT_EQ(CloseObjDefault(msg, kUnlinkNone), 0);
    };
    OCB* c = Open(top);
    OCB* folder = nullptr;
    makeFolder(c, &folder);
    const ObjSpec folderSpec = folder->ofr->spec;
    ObjSpec first{};
    makeMessage(folder, 1, &first);
    // Any other change of the table syncs now, and the waiting record with it.
    OCB* sub = nullptr;
    makeFolder(folder, &sub);
    EXPECT_TRUE(Holds(ops.synced, numberOf(first)));
    ASSERT_EQ(CloseObjDefault(sub, kUnlinkNone), 0);

    // A power loss before the later sync: the table as last synced, without the second
    // message's record. The store loads, the message is found by its folder and name and
    // reads back whole, and the files made after it load again with the rest.
    ObjSpec second{};
    makeMessage(folder, 2, &second);
    // Copied now, because a later sync of the table would replace ops.synced with an image that
    // has the second message's record.
    const std::string lost = ops.synced;
    for (OCB* o : {folder, c}) ASSERT_EQ(CloseObjDefault(o, kUnlinkNone), 0);
    SetFidFileOps(nullptr);
    // Carries out the pending sync, so that nothing is still waiting when the store is closed and
    // its table replaced.
    EXPECT_EQ(SyncLaterCommit(0), 0);
    CloseStore();
    {
        // Cuts the table back to the lost image. The block closes the stream, so the bytes are in
        // the file before OpenStore reads it.
        std::ofstream out(table, std::ios::binary | std::ios::trunc);
        out.write(lost.data(), std::streamsize(lost.size()));
    }
    OpenStore();
    readsBack(first, 1);
    readsBack(second, 2);
    folder = Open(folderSpec);
    EXPECT_EQ(Val(DirHeaderOf(folder->ofr).count1), 3);  // the two messages and the folder
    SetFidFileOps(&ops);
    ObjSpec third{};
    // A new message in the recovered store shows that the table still takes new records next to
    // the one it got back.
    makeMessage(folder, 3, &third);
    ASSERT_EQ(CloseObjDefault(folder, kUnlinkNone), 0);
    SetFidFileOps(nullptr);
    EXPECT_EQ(SyncLaterCommit(0), 0);
    CloseStore();
    OpenStore();
    // After a second, ordinary restart all three must read back, the recovered one included.
    for (auto [spec, seed] : {std::pair{first, 1}, std::pair{second, 2}, std::pair{third, 3}}) readsBack(spec, seed);
}

TEST_F(ObjFidTest, ExternalFoldersListAVolumesFolderOrTheVolumes) {
    ASSERT_EQ(CreatePostOffice(home, {}), 0);
    OpenStore();
    ObjSpec top{};
    ASSERT_EQ(MakeVolumeContainer(1, &top), 0);
    ObjSpec dir = top;
    // With an empty name this makes an unnamed folder. Its number then goes into dir.fileNumber,
    // so everything made from dir lands inside it.
    dir.name[0] = 0;
    std::uint32_t folder = 0;
    ASSERT_EQ(ObjectStore().CreateFolder(dir, &folder), 0);
    dir.fileNumber = folder;
    for (const char* name : {"one", "two"}) {
        ObjSpec sub = MakeName(dir, name);
        std::uint32_t n;
        ASSERT_EQ(ObjectStore().CreateFolder(sub, &n), 0);
    }
    for (const char* name : {"a", "b", "c", "d", "e"}) ASSERT_EQ(ObjectStore().CreateFile(MakeName(dir, name)), 0);
    ObjSpec ext = dir;
    ext.kind = kObjExternalFolder;
    OCB* o = nullptr;
    ASSERT_EQ(ObjOpen(ext, &o, 1, 0, 0), 0);
    EXPECT_EQ(Val(DirHeaderOf(o->ofr).count1), 2);
    EXPECT_EQ(Val(DirHeaderOf(o->ofr).count2), 5);
    EXPECT_EQ(Val(DirHeaderOf(o->ofr).objType), kObjExternalFolder);
    EXPECT_EQ(o->privateSM.length, 420u);
    // A multiset, so the order of the listing does not matter but a name listed twice would still
    // fail the comparison.
    std::multiset<std::string> names;
    int files = 0;
    for (int i = 0; i < 7; ++i) {
        ItemRec rec;
        ASSERT_EQ(ReadFolderItemRec(*o, i, rec), 0);
        names.insert(std::string(reinterpret_cast<char*>(rec.name) + 1, rec.name[0]));
        files += rec.kind == kObjFile;
    }
    EXPECT_EQ(names, (std::multiset<std::string>{"a", "b", "c", "d", "e", "one", "two"}));
    EXPECT_EQ(files, 5);
    ItemRec past;
    // Two folders and five files take indexes 0 to 6, so 7 is the first one past the end.
    EXPECT_EQ(ReadFolderItemRec(*o, 7, past), 1020);
    ASSERT_EQ(CloseObjDefault(o, kUnlinkNone), 0);

    ObjSpec volumes{};
    volumes.volume = kVolumeListA;
    volumes.kind = kObjExternalFolder;
    ASSERT_EQ(ObjOpen(volumes, &o, 1, 0, 0), 0);
    EXPECT_EQ(Val(DirHeaderOf(o->ofr).count1), table.count);
    EXPECT_EQ(Val(DirHeaderOf(o->ofr).count3), table.count - 1);  // one labelled, mounted volume
    // The list of volumes leaves the private memory unloaded, yet ReadFolderItemRec must still
    // answer for it.
    EXPECT_FALSE(smLoaded(o->privateSM));
    ItemRec vol;
    ASSERT_EQ(ReadFolderItemRec(*o, 0, vol), 0);
    unsigned char label[32];
    GetVolumeName(1, label);
    // Compares the length byte and the text it covers; bytes behind the name may differ.
    EXPECT_EQ(std::memcmp(vol.name, label, std::size_t(label[0]) + 1), 0);
    EXPECT_EQ(Val(vol.flags) & 0x01, 0x01);  // writable
    EXPECT_NE(vol.text[0], 0);
    ASSERT_EQ(CloseObjDefault(o, kUnlinkNone), 0);
}

}  // namespace
}  // namespace tw::kernel
