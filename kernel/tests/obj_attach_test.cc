// Data parts in memory, attachment records and file copies, through a store in
// memory with failures on demand.
#include <gtest/gtest.h>

#include <cstring>

#include "obj_doubles.h"
#include "tw/kernel/Attachment.h"
#include "tw/kernel/ObjCopy.h"

namespace tw::kernel {
namespace {

// A copy of a packed field, so that no reference binds to it.
template <class T>
T Val(T v) {
    return v;
}

// Builds message objects straight in the memory store and opens them through the object layer, so
// a test can compare the loaded map, the header counts and the stored bytes.
class AttachmentTest : public ObjTest {
protected:
    // A message with count attachment records (sizes 1, 2, ...), and extra bytes after them.
    ObjSpec PutMessage(const char* name, int count, std::size_t extra) {
        // The layout is the header, 58 bytes, the attachment records, then the extra bytes. The
        // filler 0x5A keeps the unset parts from looking like zeroed fields. The header's total is
        // the sum of the record sizes, so three records give 1 + 2 + 3 = 6.
        ObjSpec spec = MakeSpec(1, 252, name, kObjMessage);
        DocHeader h{};
        h.version = 1;
        h.count4 = 1;
        h.count7 = std::uint16_t(count);
        std::vector<std::uint8_t> bytes(sizeof h + 58 + count * sizeof(AttachmentRec) + extra, 0x5A);
        for (int i = 0; i < count; ++i) {
            AttachmentRec a{};
            a.objType = kObjFile;
            a.sizeKB = std::int16_t(i + 1);
            a.fileNumber = std::uint32_t(100 + i);
            h.attachmentKB = std::uint16_t(h.attachmentKB + i + 1);
            std::memcpy(bytes.data() + sizeof h + 58 + i * sizeof a, &a, sizeof a);
        }
        std::memcpy(bytes.data(), &h, sizeof h);
        store.Bytes(spec) = bytes;
        return spec;
    }
    // A failed open is reported but does not end the test, so the pointer starts as null.
    OCB* Open(const ObjSpec& spec) {
        OCB* o = nullptr;
        EXPECT_EQ(ObjOpen(spec, &o, 3, 0, 0), 0);
        return o;
    }
};

// Bytes after the attachment records count as history only when they divide into whole records.
// 148 bytes give two and stay in the map, while 100 give none and are left out, so the length
// falls back to 58 + 474 = 532.
TEST_F(AttachmentTest, LoadTakesWholeHistoryRecordsOnly) {
    struct Case {
        std::size_t extra;
        int history;
        std::uint32_t length;
    } cases[] = {{148, 2, 58 + 474 + 148}, {100, 0, 58 + 474}, {0, 0, 58 + 474}};
    for (const Case& c : cases) {
        ObjSpec spec = PutMessage("H.M01", 1, c.extra);
        OCB* o = Open(spec);
        ASSERT_EQ(smLoad(o), 0);
        EXPECT_EQ(Val(DocHeaderOf(o->ofr).count21), c.history) << c.extra;
        EXPECT_EQ(Val(o->ofr->sm.length), c.length) << c.extra;
        // The map has 4096 spare bytes beyond its contents, which leaves room to insert records.
        EXPECT_EQ(Val(o->ofr->sm.capacity), c.length + 4096) << c.extra;
        int reads = store.reads;
        ASSERT_EQ(smLoad(o), 0);
        // A second load finds the map in place and reads nothing.
        EXPECT_EQ(store.reads, reads);
        ASSERT_EQ(CloseObjDefault(o, kUnlinkNone), 0);
    }
}

TEST_F(AttachmentTest, LoadNeedsTheRightAndLeavesNoMapWhenTheReadFails) {
    ObjSpec spec = PutMessage("R.M01", 2, 0);
    OCB* o = Open(spec);
    o->rightsWord &= ~kRightWriteData;
    EXPECT_EQ(smLoad(o), 1008);
    o->rightsWord |= kRightWriteData;
    // The file holds two records, so a map sized for nine cannot be filled from it.
    DocHeaderOf(o->ofr).count7 = 9;  // claims more than the file holds
    SessionRecord s;
    s.memoryQuota = 1 << 20;
    currentSession = &s;
    EXPECT_EQ(smLoad(o), 4107);
    EXPECT_FALSE(smLoaded(o->ofr->sm));
    // The memory charged to the session for the map must be given back when the read fails.
    EXPECT_EQ(s.memoryInUse, 0);
    currentSession = nullptr;
    ASSERT_EQ(CloseObj(o, kUnlinkNone, 0, 0), 0);
}

TEST_F(AttachmentTest, RecordsKeepCountAndTotalInStep) {
    ObjSpec spec = PutMessage("A.M01", 3, 0);
    OCB* o = Open(spec);
    DocHeader& h = DocHeaderOf(o->ofr);
    AttachmentRec rec{};
    rec.objType = kObjFile35;
    rec.sizeKB = 5;
    rec.fileNumber = 555;
    // An index past the end means append, and the call returns the place used, here 3. The index
    // is both input and output, so it is set again before later calls.
    std::int32_t index = 32000;
    ASSERT_EQ(ObjSetData(o, &index, &rec, kAttInsert), 0);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(Val(h.count7), 4);
    EXPECT_EQ(Val(h.attachmentKB), 1 + 2 + 3 + 5);
    AttachmentRec got{};
    index = 3;
    ASSERT_EQ(ObjSetData(o, &index, &got, kAttRead), 0);
    EXPECT_EQ(Val(got.fileNumber), 555u);
    // With four records the last index is 3. Replace does not append, so 4 is refused.
    index = 4;
    EXPECT_EQ(ObjSetData(o, &index, &rec, kAttReplace), 1020);
    index = 1;
    rec.sizeKB = 7;
    // The total changes by the difference: 11 - 2 + 7 = 16.
    ASSERT_EQ(ObjSetData(o, &index, &rec, kAttReplace), 0);  // 2 -> 7
    EXPECT_EQ(Val(h.attachmentKB), 1 + 7 + 3 + 5);
    index = 3;
    // Removes the appended record of 5 KB. The next call removes record 0 of 1 KB, so the total
    // goes from 16 to 11 and then to 10.
    ASSERT_EQ(ObjSetData(o, &index, nullptr, kAttDelete), 0);
    index = -4;  // taken as 0
    ASSERT_EQ(ObjSetData(o, &index, nullptr, kAttDelete), 0);
    EXPECT_EQ(Val(h.count7), 2);
    EXPECT_EQ(Val(h.attachmentKB), 7 + 3);
    ASSERT_EQ(CloseObjDefault(o, kUnlinkNone), 0);
    // The file holds the header and the records as they now stand.
    o = Open(spec);
    EXPECT_EQ(Val(DocHeaderOf(o->ofr).count7), 2);
    // The file ends with the second record; the map's spare capacity is not written.
    EXPECT_EQ(store.Bytes(spec).size(), kDocHeaderSize + 58 + 2 * 474);
    std::uint32_t files[2];
    for (int i = 0; i < 2; ++i) {
        index = i;
        ASSERT_EQ(ObjSetData(o, &index, &got, kAttRead), 0);
        files[i] = got.fileNumber;
    }
    EXPECT_EQ(files[0], 555u);  // the replaced record 1
    EXPECT_EQ(files[1], 102u);
    ASSERT_EQ(CloseObjDefault(o, kUnlinkNone), 0);
    ObjSpec text = MakeSpec(1, 252, "T.T01", kObjText);
    store.Bytes(text).assign(10, 0);
    o = Open(text);
    index = 0;
    // Only the object's type is wrong here: a text object takes no attachment records.
    EXPECT_EQ(ObjSetData(o, &index, &rec, kAttInsert), 1014);
    ASSERT_EQ(CloseObjDefault(o, kUnlinkNone), 0);
}

// 31 is odd, so the bytes repeat only after 256. A chunk of 700 is not a multiple of that, so
// chunks swapped or written at a wrong offset show up, and different seeds tell the forks apart.
std::vector<std::uint8_t> Pattern(std::size_t n, int seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = std::uint8_t(i * 31 + seed);
    return v;
}

class CopyTest : public AttachmentTest {
protected:
    // Builds the one-file layout: a header block of 1024 bytes, the data fork, then the resource
    // fork on the next 1024-byte boundary. For 1500 data bytes the fork begins at 2048 + 1024 =
    // 3072, and the gap before it stays zero.
    ObjSpec PutType35(const char* name, std::size_t data, std::size_t rsrc) {
        ObjSpec spec = MakeSpec(1, 252, name, kObjFile35);
        FileObjHeader h{};
        h.version = 1;
        h.magic = kFile35Magic;
        h.fileState = kFileComplete;
        h.info.dataLength = std::uint32_t(data);
        h.info.rsrcLength = std::uint32_t(rsrc);
        std::size_t rsrcAt = (data + 1023) / 1024 * 1024 + 1024;
        auto& b = store.Bytes(spec);
        b.assign(rsrcAt + rsrc, 0);
        std::memcpy(b.data(), &h, sizeof h);
        auto d = Pattern(data, 1), r = Pattern(rsrc, 2);
        std::copy(d.begin(), d.end(), b.begin() + 1024);
        std::copy(r.begin(), r.end(), b.begin() + std::ptrdiff_t(rsrcAt));
        return spec;
    }
    // Smaller than the forks copied, so that a copy takes several rounds: 2000 bytes go as 700,
    // 700 and 600.
    char buffer[700];
};

TEST_F(CopyTest, PlainFileWithoutResourceFork) {
    ObjSpec src = MakeSpec(1, 252, "S.U01", kObjFile);
    store.Bytes(src) = Pattern(2000, 3);
    ObjSpec dst = MakeSpec(1, 252, "D.U02", kObjFile);
    ASSERT_EQ(ObjCopy(src, dst, buffer, sizeof buffer), 0);
    EXPECT_EQ(store.Bytes(dst), Pattern(2000, 3));
    // An empty resource fork must not leave a second file behind.
    EXPECT_EQ(store.files.count(MemoryStore::KeyOf(dst, 1)), 0u);
}

TEST_F(CopyTest, BothLayoutsBothWays) {
    ObjSpec src35 = PutType35("S.D01", 1500, 900);
    ObjSpec to6 = MakeSpec(1, 252, "D.U01", kObjFile);
    int readsBefore = store.reads;
    ASSERT_EQ(ObjCopy(src35, to6, buffer, sizeof buffer), 0);
    EXPECT_GT(store.reads, readsBefore);
    EXPECT_EQ(store.Bytes(to6), Pattern(1500, 1));
    EXPECT_EQ(store.Bytes(to6, 1), Pattern(900, 2));  // read from 1024 + 2048 = 3072
    // And back into the one-file layout.
    ObjSpec to35 = MakeSpec(1, 252, "E.D01", kObjFile35);
    ASSERT_EQ(ObjCopy(to6, to35, buffer, sizeof buffer), 0);
    // Compares the whole file, so the rebuilt header and the zero padding must match the source as
    // well as the forks.
    EXPECT_EQ(store.Bytes(to35), store.Bytes(src35));
}

// Lets one more write succeed in each round until the copy goes through. Forks of 3000 and 2000
// bytes need at least five and three chunks of 700, which with the header makes nine writes.
TEST_F(CopyTest, AFailureHalfWayLeavesNoCopy) {
    ObjSpec src = PutType35("S.D01", 3000, 2000);
    ObjSpec dst = MakeSpec(1, 252, "D.D02", kObjFile35);
    // The copy writes its header, then chunks; fail each write in turn.
    for (int ok = 0; ok < 12; ++ok) {
        // The count starts again each round, so ok is the number of writes this copy may make
        // before one fails.
        store.writes = 0;
        store.failWritesAfter = ok;
        Result rc = ObjCopy(src, dst, buffer, sizeof buffer);
        store.failWritesAfter = -1;
        if (rc == 0) {
            EXPECT_GE(ok, 9) << "the copy needs its header and nine chunks";
            auto& a = store.Bytes(dst);
            auto& b = store.Bytes(src);
            ASSERT_EQ(a.size(), b.size());
            for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << "offset " << i;
            break;
        }
        EXPECT_EQ(rc, 4102) << ok;
        // After a failure the half-written target must be gone and neither file left open, or the
        // next round would not start from the same state.
        EXPECT_FALSE(store.Exists(dst)) << ok;
        EXPECT_EQ(OpenFileCount(), 0u) << ok;
    }
    // Fails if all twelve rounds ended in an error, since a failed copy leaves no target.
    EXPECT_TRUE(store.Exists(dst));
}

}  // namespace
}  // namespace tw::kernel

namespace tw::kernel {
namespace {

class UploadTest : public AttachmentTest {};

TEST_F(UploadTest, UploadsFillBothForksAndTheAttachmentRecordFollows) {
    ObjSpec msgSpec = PutMessage("U.M01", 1, 0);
    OCB* msg = Open(msgSpec);
    ASSERT_EQ(smLoad(msg), 0);
    // The attached file, opened as the attachment of record 0.
    ObjSpec fileSpec = MakeSpec(1, 252, "F.U01", kObjFile);
    OCB* file = nullptr;
    ASSERT_EQ(ObjCreateNew(fileSpec, nullptr, &file, nullptr, false, 0), 0);
    file->parentOfr = msg->ofr;
    // The file's OCB now points at the message's OFR, so that OFR has one more user to count.
    ++msg->ofr->refs;
    // Ties the file to record 0, the one whose size and flags the uploads must bring up to date.
    file->itemIndex = 0;
    SessionRecord s;
    s.memoryQuota = 1 << 20;
    currentSession = &s;
    auto a = Pattern(1500, 4), b = Pattern(700, 5), r = Pattern(300, 6);
    // The first flag chooses the fork: false appends to the data fork, true to the resource fork.
    // Each call adds at the end, so the data fork becomes a followed by b.
    ASSERT_EQ(ObjAppendUpload(a.data(), 1500, false, 0, file, kUnlinkNone), 0);
    ASSERT_EQ(ObjAppendUpload(b.data(), 700, false, 0, file, kUnlinkNone), 0);
    ASSERT_EQ(ObjMarkPartial(file, 1), 0);
    ASSERT_EQ(ObjAppendUpload(r.data(), 300, true, 12, file, kUnlinkNone), 0);  // stays open, partial
    EXPECT_EQ(s.uploaded, 2500u);
    ASSERT_EQ(CloseObjDefault(file, kUnlinkNone), 0);
    currentSession = nullptr;
    a.insert(a.end(), b.begin(), b.end());
    EXPECT_EQ(store.Bytes(fileSpec), a);
    EXPECT_EQ(store.Bytes(fileSpec, 1), r);
    AttachmentRec rec{};
    std::int32_t index = 0;
    ASSERT_EQ(ObjSetData(msg, &index, &rec, kAttRead), 0);
    // 1500 + 700 + 300 = 2500 bytes over both forks, rounded up to whole KB. The record began at 1
    // KB, so the message's total follows it from 1 to 3.
    EXPECT_EQ(Val(rec.sizeKB), 3);  // 2500 bytes
    EXPECT_TRUE(rec.flags & kAttPartial);
    EXPECT_TRUE(ObjHasFlaggedData(msg));
    EXPECT_EQ(Val(DocHeaderOf(msg->ofr).attachmentKB), 3);
    ASSERT_EQ(CloseObjDefault(msg, kUnlinkNone), 0);
}

TEST_F(UploadTest, DeletingAnAttachmentDeletesItsFileUnlessOpen) {
    ObjSpec msgSpec = PutMessage("D.M01", 2, 0);
    ObjSpec fileSpec = MakeSpec(1, 252, "", kObjFile);
    OCB* msg = Open(msgSpec);
    // Record 1 names file 101 of folder 0: point it at a real file.
    AttachmentRec rec{};
    std::int32_t index = 1;
    // Read first, so that the replacement changes just the fields that name the file and keeps the
    // rest of the record.
    ASSERT_EQ(ObjSetData(msg, &index, &rec, kAttRead), 0);
    rec.volume = 1;
    rec.fileNumber = 252;
    // The name is a Pascal string, with its length of 5 in the first byte.
    rec.name[0] = 5;
    std::memcpy(rec.name + 1, "Z.U01", 5);
    ASSERT_EQ(ObjSetData(msg, &index, &rec, kAttReplace), 0);
    fileSpec = MakeSpec(1, 252, "Z.U01", kObjFile);
    store.Bytes(fileSpec).assign(10, 1);
    OCB* open = Open(fileSpec);
    // While the file is open the delete is refused, and the record stays so that it can be tried
    // again after the close.
    EXPECT_EQ(DeleteAttachments(msg, 1), 1021);
    ASSERT_EQ(CloseObjDefault(open, kUnlinkNone), 0);
    ASSERT_EQ(DeleteAttachments(msg, 1), 0);
    EXPECT_FALSE(store.Exists(fileSpec));
    EXPECT_EQ(Val(DocHeaderOf(msg->ofr).count7), 1);
    // PutMessage zeroes the flags of its records, so the one that is left has none set.
    EXPECT_FALSE(ObjHasFlaggedData(msg));
    ASSERT_EQ(CloseObjDefault(msg, kUnlinkNone), 0);
}

}  // namespace
}  // namespace tw::kernel
