// File transfer over a session: uploads into a new item and restarted ones,
// downloads with resume of either fork, emptying a file for an upload over it,
// and the refusals of each request.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <map>
#include <tuple>
#include <string>
#include <vector>

#include "SessionFixture.h"
#include "tw/comm/TransferRecords.h"
#include "tw/kernel/ItemSend.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/SessionMemory.h"
#include "tw/kernel/StoredObject.h"
#include "tw/comm/ObjectWire.h"
#include "tw/kernel/Attachment.h"
#include "tw/sessions/ItemOps.h"
#include "tw/sessions/ObjectRequests.h"
#include "tw/sessions/SendQueue.h"
#include "tw/sessions/Transfer.h"
#include "tw/sessions/SessionLog.h"
#include "tw/testsupport/TempFolder.h"
#include "tw/testsupport/MemObjStore.h"

namespace tw::sessions::test {
namespace {

using tw::testing::MemObjStore;

// The memory store with resource forks, deletion, a write-protected switch and a limit on
// the bytes one file may take (a full volume or a user over quota).
class TransferStore : public MemObjStore {
public:
    // Resource forks share the keys of the data files but live in their own map, so a test that
    // counts files does not count them.
    std::map<Key, std::vector<std::uint8_t>> forks;
    bool writeProtected = false;
    // The largest value means no limit. Tests lower it to make writes fail.
    std::uint32_t limit = 0xFFFFFFFFu;

    class LimitedFile : public File {
    public:
        LimitedFile(std::vector<std::uint8_t>& bytes, const std::uint32_t& limit) : File(bytes), limit_(limit) {}
        // The sum is formed in 64 bits, since offset + size could wrap in 32 and slip under the
        // limit. The test comes before the write, so a refused block leaves no bytes behind: with
        // a limit of 2000, 600 bytes at 1500 would end at 2100 and give 4121.
        Result WriteAt(std::uint32_t offset, const void* buffer, std::uint32_t size) override {
            if (std::uint64_t(offset) + size > limit_) return 4121;
            return File::WriteAt(offset, buffer, size);
        }

    private:
        // This refers to the store's own limit, so a change there also reaches files that are
        // already open.
        const std::uint32_t& limit_;
    };

    // Fork 0 looks among the data files and any other number among the resource forks. A missing
    // entry gives 4105 and is not created. The new file object is handed over to the caller
    // through the pointer.
    Result Open(const kernel::ObjSpec& spec, int, int fork, kernel::OFRFile** file) override {
        auto& table = fork == 0 ? files : forks;
        auto it = table.find(KeyOf(spec));
        if (it == table.end()) return 4105;
        *file = new LimitedFile(it->second, limit);
        return 0;
    }
    Result DeleteFile(const kernel::ObjSpec& spec) override {
        // The fork goes along with the file, but only the data file decides the result: without
        // one the answer is 4105, even if a fork was there.
        forks.erase(KeyOf(spec));
        return files.erase(KeyOf(spec)) ? 0 : 4105;
    }
    bool WriteProtected(std::int16_t) override { return writeProtected; }
    std::map<Key, foundation::CFileInfo> infos;
    // The file itself must exist. If no information was ever set for it, the map makes an empty
    // record and that is returned with success.
    Result GetFileInfo(const kernel::ObjSpec& spec, foundation::CFileInfo* info) override {
        if (!files.count(KeyOf(spec))) return 4105;
        *info = infos[KeyOf(spec)];
        return 0;
    }
    Result SetFileInfo(const kernel::ObjSpec& spec, const foundation::CFileInfo* info) override {
        if (!files.count(KeyOf(spec))) return 4105;
        infos[KeyOf(spec)] = *info;
        return 0;
    }
};

// The bytes depend only on the length and the seed, so a failing test fails the same way each
// time, and different seeds keep the files of one test apart. The generator wraps at 32 bits by
// design of unsigned arithmetic. The byte comes from bits 16 to 23 because the low bits of such a
// generator repeat after short cycles.
std::vector<std::uint8_t> Pattern(std::size_t n, unsigned seed) {
    std::vector<std::uint8_t> out(n);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x = x * 1103515245u + 12345u;
        b = std::uint8_t(x >> 16);
    }
    return out;
}

// The fixture logs a client in over the in-memory store and leaves one open folder behind. Get and
// Put play the client's side of a download and an upload, Send supplies the blocks that follow a
// Put, and Stored shows what reached the store. Tests count on the folder being the session's only
// open object between transfers.
class TransferTest : public SessionTest {
protected:
    TransferStore store;
    kernel::ObjStore* savedStore = nullptr;
    kernel::SessionReplies* savedReplies = nullptr;
    kernel::OCB* folder = nullptr;
    std::uint8_t ids[512] = {};

    void SetUp() override {
        SessionTest::SetUp();
        // Both setters return what was installed before, which TearDown puts back.
        savedStore = kernel::SetObjStore(&store);
        savedReplies = kernel::SetSessionReplies(&SessionLinkReplies());
        // The download privilege goes into the account before the login, so that the session
        // starts with it. Later changes in the tests are made on the session itself.
        dir.users["anne"].rights[0] |= kPrivDownload;
        // A client that sends 15-bit insert lengths with the last-block bit 15.
        Login("anne", "secret", 13, 2400);
        ASSERT_EQ(s.state, kernel::kSessLoggedIn);
        s.memoryQuota = 1 << 20;
        s.privileges |= kernel::kPrivCreate;
        // The callback does nothing and reports success. The buffer is a member, so it stays valid
        // for as long as the test runs.
        kernel::UniqueIdsStart(ids, [](void*) -> Result { return 0; }, nullptr);
        folder = OpenFolder();
        ASSERT_NE(folder, nullptr);
    }
    void TearDown() override {
        // Objects may sit in the open list or still in the send queue, and both must be emptied.
        // CloseObj takes the object off its list, which is what moves the loop on to the next
        // head.
        for (void** head : {&s.openList, &s.sendQueue})
            while (auto* o = static_cast<kernel::OCB*>(*head)) EXPECT_EQ(kernel::CloseObj(o, o->list, 0, 0), 0);
        // A file still open here was leaked by the test. The objects are closed while the test's
        // store is installed, since their files belong to it.
        EXPECT_EQ(kernel::OpenFileCount(), 0u);
        kernel::SetSessionReplies(savedReplies);
        kernel::SetObjStore(savedStore);
        SessionTest::TearDown();
    }

    // A folder (1, 100) with a type-6 file "plain", a type-35 file "twin" with a resource
    // part, and a folder item "sub"; the folder is sent and in the open list.
    kernel::OCB* OpenFolder() {
        plain = Pattern(1500, 1);
        twinData = Pattern(1300, 2);
        twinRsrc = Pattern(700, 3);
        // The order fixes the indexes the tests use: 0 is "plain", 1 is "twin" and 2 is the folder
        // "sub".
        store.files[{1, 100, "ENInfo"}] = tw::testing::ContainerBytes(
            {tw::testing::NamedItem(kernel::kObjFile, "plain", 1, 201), tw::testing::NamedItem(kernel::kObjFile35, "twin", 1, 202),
             tw::testing::NamedItem(kernel::kObjFolder, "sub", 1, 203)});
        store.files[{1, 201, "plain"}] = plain;
        kernel::FileObjHeader fh{};
        fh.version = 1;
        fh.magic = kernel::kFile35Magic;
        fh.fileState = kernel::kFileComplete;
        SetPString(fh.info.name, "twin.dat");
        fh.info.dataLength = std::uint32_t(twinData.size());
        fh.info.rsrcLength = std::uint32_t(twinRsrc.size());
        // The stored form is the header, the data fork, and then the resource fork at a fixed
        // distance. The 1300 data bytes are filled up with zeros so that the resource bytes begin
        // 2048 after the header; the true lengths stand only in the header.
        std::vector<std::uint8_t> twin(reinterpret_cast<std::uint8_t*>(&fh), reinterpret_cast<std::uint8_t*>(&fh) + sizeof fh);
        twin.insert(twin.end(), twinData.begin(), twinData.end());
        twin.resize(kernel::kFile35HeaderSize + 2048);
        twin.insert(twin.end(), twinRsrc.begin(), twinRsrc.end());
        store.files[{1, 202, "twin"}] = twin;
        kernel::OCB* f = nullptr;
        kernel::ObjSpec spec{};
        spec.volume = 1;
        spec.fileNumber = 100;
        SetPString(spec.name, "ENInfo");
        spec.kind = kernel::kObjFolder;
        EXPECT_EQ(kernel::ObjOpen(spec, &f, 3, 0, 0), 0);
        if (!f) return nullptr;
        f->rights[0] = kernel::kRightCreate;
        EXPECT_EQ(QueueNewOCB(*f), 0);
        // The folder's own contents are sent now, so that the replies a test gathers later belong
        // to its transfer.
        Drain();
        return f;
    }
    std::vector<Reply> Drain() {
        std::vector<Reply> all;
        // The bound turns a queue that never empties into a failed check instead of a test that
        // hangs. Each pass pumps once and adds the replies in the order they came.
        for (int i = 0; i < 5000 && s.sendQueue; ++i) {
            std::vector<Reply> one = Pump(1);
            all.insert(all.end(), one.begin(), one.end());
        }
        EXPECT_EQ(s.sendQueue, nullptr) << "the send queue never emptied";
        return all;
    }
    int ItemCount() const { return kernel::DirHeaderOf(folder->ofr).count1; }
    kernel::ItemRec Item(int index) {
        kernel::ItemRec rec{};
        std::uint32_t offset = 0;
        EXPECT_EQ(kernel::ReadItemRec(*folder->ofr, index, &offset, rec), 0);
        return rec;
    }

    struct Download {
        Reply reply{};
        std::vector<std::uint8_t> data, rsrc;
        bool ended = false;
        // Counts the blocks marked as last, so that a test can tell one mark from none or several.
        int lastBits = 0;
    };
    // Sends one download request and gathers everything that comes of it. An objId of 0 stands for
    // the folder. The first reply is the answer to the request; data blocks and the end of data
    // are matched to it by the ID of the downloading object. The same body serves requests 22, 42
    // and 43.
    Download Get(int code, int index, std::int16_t fork = 0, std::int32_t offset = 0, int objId = 0) {
        comm::DownloadRequest req{};
        req.objId = std::int16_t(objId ? objId : folder->objID);
        req.index = std::int16_t(index);
        req.resumeFork = fork;
        req.resumeOffset = offset;
        std::uint8_t body[comm::kMaxMessage] = {};
        std::memcpy(body, &req, sizeof req);
        std::vector<Reply> replies = Request(code, body);
        // The request only queues the object. The data comes while the send queue is drained.
        std::vector<Reply> more = Drain();
        replies.insert(replies.end(), more.begin(), more.end());
        Download d;
        EXPECT_FALSE(replies.empty());
        if (replies.empty()) return d;
        d.reply = replies[0];
        EXPECT_EQ(d.reply.code, code);
        // Word 0 of the answer is the result and word 2 the ID of the object opened for the
        // transfer.
        int id = d.reply.Word(2);
        for (std::size_t i = 1; i < replies.size(); ++i) {
            const Reply& r = replies[i];
            if (r.code == kReplyData && r.Word(0) == id) {
                // The head is copied out because the reply's body is a plain byte array with no
                // promise of alignment.
                comm::DownloadDataHead head;
                std::memcpy(&head, r.body, sizeof head);
                auto& into = head.fork == comm::kForkData ? d.data : d.rsrc;
                // Bit 15 of the length is the last-block mark and must be masked off: 0x8190 is a
                // last block of 0x190, or 400, bytes.
                into.insert(into.end(), r.body + sizeof head, r.body + sizeof head + (head.length & 0x7FFF));
                if (head.length & comm::kLastBlock) ++d.lastBits;
            }
            d.ended |= r.code == kReplyEndOfData && r.Word(0) == id;
        }
        return d;
    }
    // Opens an upload. Index -1 asks for a new item, and announced is the length the client
    // promises. In the answer word 0 is the result, word 2 the ID to send blocks to, word 4 the
    // index and the long at 6 the number of bytes already stored.
    Reply Put(int code, int objId, int index, const std::string& name, std::uint32_t announced,
              std::int16_t type = 0) {
        comm::UploadRequest req{};
        req.objId = std::int16_t(objId);
        req.index = std::int16_t(index);
        req.objType = type;
        SetPString(req.info.name, name);
        req.info.fileType = 0x42494E41;
        req.info.dataLength = announced;
        std::uint8_t body[comm::kMaxMessage] = {};
        std::memcpy(body, &req, sizeof req);
        std::vector<Reply> replies = Request(code, body);
        EXPECT_EQ(replies.size(), 1u);
        return replies.empty() ? Reply{} : replies[0];
    }
    // Sends bytes [from, to) of data as request-10 blocks; the last block is marked when
    // markLast. The replies that came back (none before the last block).
    std::vector<Reply> Send(int objId, int index, const std::vector<std::uint8_t>& data, std::size_t from,
                            std::size_t to, bool markLast) {
        std::vector<Reply> out;
        // The second half of the condition is for an empty range with markLast: one block without
        // data is sent just to carry the mark. Otherwise the loop ends when at reaches to.
        for (std::size_t at = from; at < to || (at == to && from == to && out.empty() && markLast);) {
            std::size_t n = std::min<std::size_t>(to - at, comm::kMaxUploadData);
            std::uint8_t body[comm::kMaxMessage] = {};
            comm::UploadDataHead head{};
            head.objId = std::int16_t(objId);
            head.fork = comm::kForkData;
            head.index = std::int16_t(index);
            // Only the block that reaches the end of the range is marked. With markLast false the
            // upload stays open.
            bool last = markLast && at + n == to;
            // The length and the mark share one word, which works as long as a block stays below
            // 0x8000 bytes.
            head.length = std::uint16_t(n | (last ? comm::kLastBlock : 0));
            std::memcpy(body, &head, sizeof head);
            if (n) std::memcpy(body + sizeof head, data.data() + at, n);
            std::vector<Reply> r = Request(10, body);
            // The loop goes on after a refusal, so the caller can also see whether the blocks sent
            // after it are answered.
            out.insert(out.end(), r.begin(), r.end());
            at += n;
            if (n == 0) break;
        }
        return out;
    }
    std::vector<std::uint8_t> Stored(const kernel::ItemRec& rec) {
        std::int16_t volume = rec.objVolume;
        std::uint32_t file = rec.objFile;
        // A stored file is found by volume, number and name together; the name is a Pascal string
        // with its length in byte 0. A missing file comes back as an empty vector, the same as a
        // file without bytes.
        auto it = store.files.find({volume, file, std::string(reinterpret_cast<const char*>(rec.objName + 1), rec.objName[0])});
        return it == store.files.end() ? std::vector<std::uint8_t>{} : it->second;
    }

    std::vector<std::uint8_t> plain, twinData, twinRsrc;
};

TEST_F(TransferTest, AnUploadedFileComesBackByteForByte) {
    std::vector<std::uint8_t> data = Pattern(5000, 9);
    int before = ItemCount();
    Reply open = Put(21, folder->objID, -1, "notes.bin", std::uint32_t(data.size()));
    ASSERT_EQ(open.code, 21);
    ASSERT_EQ(open.Word(0), 0);
    int id = open.Word(2), index = open.Word(4);
    // A new item is appended, so its index equals the count before the upload.
    EXPECT_EQ(index, before);
    // Nothing is stored yet, so the client starts at byte 0.
    EXPECT_EQ(open.Long(6), 0u);
    std::vector<Reply> done = Send(id, index, data, 0, data.size(), true);
    ASSERT_EQ(done.size(), 1u) << "one reply, after the last block only";
    EXPECT_EQ(done[0].code, 10);
    EXPECT_EQ(done[0].Word(0), 0);
    EXPECT_EQ(done[0].Word(2), id);
    EXPECT_EQ(ItemCount(), before + 1);
    kernel::ItemRec rec = Item(index);
    EXPECT_EQ(rec.kind, kernel::kObjFile);
    // Bit 0x0400 marks an item whose upload has not finished.
    EXPECT_EQ(rec.flags & 0x0400, 0) << "a complete file is not partial";
    EXPECT_EQ(Stored(rec), data);

    Download d = Get(22, index);
    EXPECT_EQ(d.reply.Word(0), 0);
    // The fifth byte of the answer tells the kind of object, which here matches the kind in the
    // item record.
    EXPECT_EQ(d.reply.body[4], kernel::kObjFile);
    comm::DownloadReply head;
    std::memcpy(&head, d.reply.body, sizeof head);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(head.info.name + 1), head.info.name[0]), "notes.bin");
    EXPECT_EQ(std::uint32_t(head.info.fileType), 0x42494E41u);
    EXPECT_EQ(std::uint32_t(head.info.dataLength), data.size());
    EXPECT_EQ(d.data, data);
    EXPECT_TRUE(d.rsrc.empty());
    EXPECT_TRUE(d.ended);
    // The data may take several blocks, but exactly one of them carries the mark.
    EXPECT_EQ(d.lastBits, 1);
    // The downloading object closed itself after the end of data.
    EXPECT_EQ(kernel::SessionOCBCount(&s), 1u);
}

// A first upload stops after 1048 of 3000 bytes and its object is closed. Request 27 then finds
// the partial item, reports 1048 as the place to go on from, and the remaining 1952 bytes complete
// it. The stored bytes must equal the data as a whole, so a gap or an overlap at the seam would
// show.
TEST_F(TransferTest, AnInterruptedUploadStaysPartialAndRestartsAtItsStoredLength) {
    // The server's object services write what an upload took before its object closes.
    struct Services {
        // The services are declared before the pointer because its initializer installs them, and
        // members are built in this order. The destructor puts the old ones back even when an
        // ASSERT leaves the test early.
        SessionObjectServices services;
        kernel::ObjectServices* saved = kernel::SetObjectServices(&services);
        ~Services() { kernel::SetObjectServices(saved); }
    } installed;
    std::vector<std::uint8_t> data = Pattern(3000, 4);
    Reply open = Put(21, folder->objID, -1, "big", std::uint32_t(data.size()));
    ASSERT_EQ(open.Word(0), 0);
    int id = open.Word(2), index = open.Word(4);
    // No reply comes, because no block was marked as last.
    EXPECT_TRUE(Send(id, index, data, 0, 1048, false).empty());
    // The client goes away: closing the object leaves the item partial.
    std::uint8_t close[comm::kMaxMessage] = {};
    // Object IDs travel as 16 bits. On a little-endian machine the first two bytes of the int are
    // its low half.
    std::memcpy(close, &id, 2);
    Request(12, close);
    EXPECT_NE(Item(index).flags & 0x0400, 0);

    Reply again = Put(27, folder->objID, index, "big", std::uint32_t(data.size()));
    ASSERT_EQ(again.code, 27);
    ASSERT_EQ(again.Word(0), 0);
    EXPECT_EQ(again.Long(6), 1048u);
    int id2 = again.Word(2);
    std::vector<Reply> done = Send(id2, index, data, 1048, data.size(), true);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].Word(0), 0);
    // The last block clears the partial mark on the same item; no second item is made.
    EXPECT_EQ(Item(index).flags & 0x0400, 0);
    EXPECT_EQ(Stored(Item(index)), data);
}

// A resume in the data fork sends the rest of the data and then the whole resource fork. A resume
// in the resource fork sends no data at all. An offset equal to the fork's length is allowed: 1300
// of 1300 gives no data bytes but still the 700 of the resource fork.
TEST_F(TransferTest, DownloadsResumeEachForkAtItsOffset) {
    struct Case {
        std::int16_t fork;
        std::int32_t offset;
        // Where the expected bytes begin in each fork.
        std::size_t dataFrom;   // npos: no data fork
        std::size_t rsrcFrom;
    } cases[] = {
        {0, 0, 0, 0},
        {comm::kForkData, 1000, 1000, 0},
        {comm::kForkData, 1300, 1300, 0},
        {comm::kForkResource, 0, std::string::npos, 0},
        {comm::kForkResource, 650, std::string::npos, 650},
    };
    for (const Case& c : cases) {
        // Request 42 carries the fork and offset to resume at; request 22 asks for the file from
        // its start.
        Download d = Get(c.fork ? 42 : 22, 1, c.fork, c.offset);
        ASSERT_EQ(d.reply.Word(0), 0) << c.fork << "@" << c.offset;
        std::vector<std::uint8_t> wantData, wantRsrc(twinRsrc.begin() + std::ptrdiff_t(c.rsrcFrom), twinRsrc.end());
        if (c.dataFrom != std::string::npos) wantData.assign(twinData.begin() + std::ptrdiff_t(c.dataFrom), twinData.end());
        EXPECT_EQ(d.data, wantData) << c.fork << "@" << c.offset;
        EXPECT_EQ(d.rsrc, wantRsrc) << c.fork << "@" << c.offset;
        EXPECT_TRUE(d.ended);
    }
    // The information tells both forks' full lengths.
    Download d = Get(22, 1);
    comm::DownloadReply head;
    std::memcpy(&head, d.reply.body, sizeof head);
    EXPECT_EQ(std::uint32_t(head.info.dataLength), twinData.size());
    EXPECT_EQ(std::uint32_t(head.info.rsrcLength), twinRsrc.size());
    EXPECT_EQ(d.reply.body[4], kernel::kObjFile35);
}

// The offsets lie one past the end, 1501 for 1500 bytes and 701 for 700, since the end itself is a
// valid place to resume.
TEST_F(TransferTest, RefusedDownloadsQueueNothing) {
    struct Case {
        const char* what;
        int objId;  // 0: the folder
        int index;
        std::int16_t fork;
        std::int32_t offset;
        int result;
    } cases[] = {
        {"offset past the data fork", 0, 0, comm::kForkData, 1501, 1020},
        {"offset past the resource fork", 0, 1, comm::kForkResource, 701, 1020},
        {"negative offset", 0, 0, comm::kForkData, -1, 1020},
        {"unknown fork", 0, 0, 14, 0, 1017},
        {"a folder item", 0, 2, 0, 0, 1014},
        {"no such item", 0, 9, 0, 0, 1020},
        {"no such object", 77, 0, 0, 0, 1005},
    };
    for (const Case& c : cases) {
        comm::DownloadRequest req{};
        req.objId = std::int16_t(c.objId ? c.objId : folder->objID);
        req.index = std::int16_t(c.index);
        req.resumeFork = c.fork;
        req.resumeOffset = c.offset;
        std::uint8_t body[comm::kMaxMessage] = {};
        std::memcpy(body, &req, sizeof req);
        std::vector<Reply> r = Request(42, body);
        ASSERT_EQ(r.size(), 1u) << c.what;
        EXPECT_EQ(r[0].Word(0), c.result) << c.what;
        // A refusal must leave no trace: nothing is queued and the folder is still the only open
        // object.
        EXPECT_EQ(s.sendQueue, nullptr) << c.what;
        EXPECT_EQ(kernel::SessionOCBCount(&s), 1u) << c.what;
    }
}

TEST_F(TransferTest, RightsAndTimeLimitGateEveryTransfer) {
    // Without the download privilege.
    s.rights[0] &= std::uint8_t(~kPrivDownload);
    EXPECT_EQ(Get(22, 0).reply.Word(0), 1030);
    s.rights[0] |= kPrivDownload;
    // An item marked not downloadable.
    kernel::ItemRec rec = Item(0);
    rec.flags |= kItemNoDownload;
    std::uint32_t offset = 0;
    // This read supplies the offset that WriteItemRec needs. It also fills the record anew, so the
    // flag is set after it.
    kernel::ReadItemRec(*folder->ofr, 0, &offset, rec);
    rec.flags |= kItemNoDownload;
    ASSERT_EQ(kernel::WriteItemRec(*folder->ofr, offset, rec), 0);
    EXPECT_EQ(Get(22, 0).reply.Word(0), 1066);
    // A container whose rights word lacks the download right.
    std::uint32_t rights = folder->rightsWord;
    // Item 1 is asked for here, because item 0 is still marked as not downloadable and would be
    // refused for that.
    folder->rightsWord &= ~kRightDownload;
    EXPECT_EQ(Get(22, 1).reply.Word(0), 1030);
    folder->rightsWord = rights;
    // The time limit near: every transfer is refused with 1049.
    s.usedTime = platform::NowServerTime() + 10;
    EXPECT_EQ(Get(22, 1).reply.Word(0), 1049);
    EXPECT_EQ(Put(21, folder->objID, -1, "x", 10).Word(0), 1049);
    // A restart is held back like a new upload, with the same result.
    EXPECT_EQ(Put(27, folder->objID, 0, "x", 10).Word(0), 1049);
    s.usedTime = 0xFFFFFFFFu;
    EXPECT_EQ(Get(22, 1).reply.Word(0), 0);
}

TEST_F(TransferTest, ReplacingAFileNeedsTheWriteRightAndAWritableVolume) {
    std::vector<std::uint8_t> before = store.files[{1, 201, "plain"}];
    // Request 43 empties the file and answers with an object to upload into. It goes through Get
    // because its body has the form of a download request.
    auto replace = [&] { return Get(43, 0).reply; };
    std::uint32_t rights = folder->rightsWord;
    folder->rightsWord = rights & ~kWriteRights;
    EXPECT_EQ(replace().Word(0), 1030);
    // The refusal must come before the file is emptied; the result alone would not show a file
    // that was already cut to nothing.
    EXPECT_EQ((store.files[{1, 201, "plain"}]), before) << "a reader leaves the file whole";
    folder->rightsWord = rights;
    store.writeProtected = true;
    EXPECT_EQ(replace().Word(0), 1042);
    EXPECT_EQ((store.files[{1, 201, "plain"}]), before);
    store.writeProtected = false;
    Reply ok = replace();
    ASSERT_EQ(ok.code, 43);
    ASSERT_EQ(ok.Word(0), 0);
    // The old contents are gone as soon as the request succeeds, before the first new block.
    EXPECT_TRUE((store.files[{1, 201, "plain"}].empty()));
    std::vector<std::uint8_t> fresh = Pattern(800, 7);
    // The 800 new bytes go to the ID from the answer, with the index of the item being replaced.
    std::vector<Reply> done = Send(ok.Word(2), 0, fresh, 0, fresh.size(), true);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].Word(0), 0);
    EXPECT_EQ((store.files[{1, 201, "plain"}]), fresh);
}

TEST_F(TransferTest, AnUploadOverTheQuotaLeavesNothingBehind) {
    // Both counts are taken before the upload, so a leftover item and a leftover file are each
    // noticed.
    std::size_t filesBefore = store.files.size();
    int itemsBefore = ItemCount();
    // The announced 4000 bytes do not fit in 2000, but the open still succeeds. The failure comes
    // from a write, whose 4121 from the store reaches the client as 1039.
    store.limit = 2000;
    std::vector<std::uint8_t> data = Pattern(4000, 5);
    Reply open = Put(21, folder->objID, -1, "huge", std::uint32_t(data.size()));
    ASSERT_EQ(open.Word(0), 0);
    std::vector<Reply> r = Send(open.Word(2), open.Word(4), data, 0, data.size(), true);
    // Just one reply also means that blocks sent after the refused one are not answered again.
    ASSERT_EQ(r.size(), 1u) << "the failure is answered at once";
    EXPECT_EQ(r[0].code, 10);
    EXPECT_EQ(r[0].Word(0), 1039);
    EXPECT_EQ(ItemCount(), itemsBefore);
    EXPECT_EQ(store.files.size(), filesBefore);
    // The uploading object is closed as well, which leaves only the folder.
    EXPECT_EQ(kernel::SessionOCBCount(&s), 1u);
    // More than announced is refused the same way.
    store.limit = 0xFFFFFFFFu;
    Reply small = Put(21, folder->objID, -1, "small", 10);
    // 600 bytes arrive where 10 were promised.
    r = Send(small.Word(2), small.Word(4), data, 0, 600, true);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].Word(0), 1017);
    EXPECT_EQ(ItemCount(), itemsBefore);
    EXPECT_EQ(store.files.size(), filesBefore);
}

// Adds a newly created message to the folder. It is the target of the uploads, which makes each of
// them an attachment and not a folder item.
class AttachmentTest : public TransferTest {
protected:
    kernel::OCB* message = nullptr;
    void SetUp() override {
        TransferTest::SetUp();
        // A new message in the folder, open for writing.
        std::uint8_t body[comm::kMaxMessage] = {};
        body[0] = kernel::kObjMessage;
        SetPString(body + 1, "With a picture");
        std::int16_t container = std::int16_t(folder->objID);
        // The new message names its container by the folder's object ID, at a fixed place behind
        // the title.
        std::memcpy(body + kCreateContainerAt, &container, 2);
        std::vector<Reply> made = Request(13, body);
        ASSERT_FALSE(made.empty());
        ASSERT_EQ(made[0].Word(0), 0);
        // The message is sent to the client first, so that replies counted later come from the
        // attachments alone.
        Drain();
        // The answer holds the new object's ID in word 4; the tests need the object itself to look
        // into its header.
        message = FindOCBByNumber(made[0].Word(4), nullptr);
        ASSERT_NE(message, nullptr);
    }
    const kernel::DocHeader& Header() const { return kernel::DocHeaderOf(message->ofr); }
    // Uploads data into the message: the upload's replies after its last block.
    std::vector<Reply> Attach(const std::string& name, const std::vector<std::uint8_t>& data, Reply* open) {
        *open = Put(21, message->objID, -1, name, std::uint32_t(data.size()));
        // When the open is refused no block is sent. The caller finds the reason in open and gets
        // an empty list.
        if (open->Word(0) != 0) return {};
        return Send(open->Word(2), open->Word(4), data, 0, data.size(), true);
    }
};

TEST_F(AttachmentTest, AnUploadIntoAMessageIsAnAttachmentThatDownloadsWhole) {
    std::vector<std::uint8_t> gif = Pattern(5000, 11), bmp = Pattern(700, 12);
    std::size_t filesBefore = store.files.size();
    Reply open;
    std::vector<Reply> done = Attach("picture.gif", gif, &open);
    ASSERT_EQ(open.code, 21);
    EXPECT_EQ(open.Word(4), 0) << "the first attachment";
    ASSERT_EQ(done.size(), 2u) << "the upload's answer, then the new attachment record";
    EXPECT_EQ(done[0].code, 10);
    EXPECT_EQ(done[0].Word(0), 0);
    // The writer's message shows the record at once: its row, name, size, available.
    const Reply& rec = done[1];
    EXPECT_EQ(rec.code, kReplyData);
    EXPECT_EQ(rec.Word(0), message->objID);
    // Word 2 of such a data reply is the kind of record, 7 for an attachment, and word 4 is its
    // row.
    EXPECT_EQ(rec.Word(2), 7);
    EXPECT_EQ(rec.Word(4), 0);
    EXPECT_EQ(rec.Word(comm::wire::kAttachmentType), kernel::kObjFile35);
    // the file's own kilobytes, rounded up: 5000 bytes are 5K (the store's header counts not)
    EXPECT_EQ(rec.Word(comm::wire::kAttachmentSizeKB), 5);
    EXPECT_EQ(rec.body[comm::wire::kAttachmentFlags] & comm::wire::kAttachmentUnavailable, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.body + comm::wire::kAttachmentName + 1),
                          rec.body[comm::wire::kAttachmentName]),
              "picture.gif");
    std::vector<Reply> second = Attach("second picture of the two.bmp", bmp, &open);
    // Two replies again mean success: the answer to the last block and the record. The second
    // upload takes row 1.
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[1].Word(comm::wire::kAttachmentSizeKB), 1) << "700 bytes are 1K";
    EXPECT_EQ(open.Word(4), 1);
    EXPECT_EQ(Header().count7, 2);
    EXPECT_EQ(store.files.size(), filesBefore + 2) << "one stored file per attachment";

    // Each comes back byte for byte under its own name; the stored file counts one reference.
    // The session log has the download and the attachment saved, each by name and index.
    testing::TempFolder logFolder;
    SessionLogSettings logSettings;
    logSettings.fileName = "SESSION.LOG";
    logSettings.mode = 2;
    logSettings.folder = logFolder.path();
    // Event 1007 is logged for the download and 1008 for the saved attachment.
    logSettings.events[1007] = logSettings.events[1008] = true;
    SessionLog::Server().Reload(logSettings);
    ASSERT_TRUE(SessionLog::Server().IsOpen());
    // The path is taken while the log is open, because the settings that lead to it are replaced
    // before the file is read.
    const std::string logPath = SessionLog::Server().Path();
    // Each one saved leaves the user's history record of kind 7 in the message.
    for (const auto& [index, data, name] : {std::tuple{0, gif, "picture.gif"}, std::tuple{1, bmp, "second picture of the two.bmp"}}) {
        // The count is read anew for each attachment, because every download adds one history
        // record.
        const std::uint16_t histories = Header().count21;
        Download d = Get(22, index, 0, 0, message->objID);
        ASSERT_EQ(d.reply.Word(0), 0) << name;
        EXPECT_EQ(Header().count21, histories + 1) << name;
        EXPECT_EQ(d.reply.body[4], kernel::kObjFile35);
        comm::DownloadReply head;
        std::memcpy(&head, d.reply.body, sizeof head);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(head.info.name + 1), head.info.name[0]), name);
        EXPECT_EQ(d.data, data) << name;
        EXPECT_TRUE(d.ended);
        kernel::AttachmentRec stored{};
        std::int32_t at = index;
        // The row goes in through at, and the record comes back with the volume, number and name
        // under which the file is stored.
        ASSERT_EQ(kernel::ObjSetData(message, &at, &stored, kernel::kAttRead), 0);
        const std::int16_t volume = stored.volume;
        const std::uint32_t fileNumber = stored.fileNumber;
        auto file = store.files.find({volume, fileNumber,
                                      std::string(reinterpret_cast<const char*>(stored.name + 1), stored.name[0])});
        ASSERT_NE(file, store.files.end()) << name;
        std::int16_t refs = 0;
        // The stored file begins with its reference count, a 16-bit number.
        std::memcpy(&refs, file->second.data(), 2);
        EXPECT_EQ(refs, 1) << name;
    }
    // The message lists them when it is read: two records, in order (names of 23 characters for
    // this client, older than 2463).
    int id = message->objID;
    std::uint8_t close[comm::kMaxMessage] = {};
    std::memcpy(close, &id, 2);
    Request(12, close);
    std::uint8_t open2[comm::kMaxMessage] = {};
    // The message was added last, so its index is the item count less one.
    std::int16_t w[2] = {std::int16_t(folder->objID), std::int16_t(ItemCount() - 1)};
    std::memcpy(open2, w, 4);
    std::vector<Reply> read = Request(7, open2);
    std::vector<Reply> more = Drain();
    // The records may come with the answer or only while the queue drains, so both lists are
    // searched.
    read.insert(read.end(), more.begin(), more.end());
    std::vector<std::string> names;
    for (const Reply& r : read)
        if (r.code == kReplyData && r.Word(2) == 7)
            names.emplace_back(reinterpret_cast<const char*>(r.body + comm::wire::kAttachmentName + 1),
                               r.body[comm::wire::kAttachmentName]);
    // The second name is 29 characters long and is cut to its first 23, which end at "the t". The
    // stored name keeps its full length, as the downloads above show.
    EXPECT_EQ(names, (std::vector<std::string>{"picture.gif", "second picture of the t"}));
    // Empty settings close the shared log before its file is read, and keep it off for later
    // tests.
    SessionLog::Server().Reload(SessionLogSettings{});
    std::ifstream logFile(logPath);
    std::stringstream logText;
    logText << logFile.rdbuf();
    // (Events above 1000 are named from list 1150 by their number past 1000.)
    for (const char* line : {"1150/7 picture.gif ", "1150/8 picture.gif 0 ", "1150/8 second picture of the two.bmp 1 "})
        EXPECT_NE(logText.str().find(line), std::string::npos) << line << "\n" << logText.str();
}

TEST_F(AttachmentTest, BadAttachmentsAreRefusedAndLeaveTheMessageAsItWas) {
    std::size_t filesBefore = store.files.size();
    std::vector<std::uint8_t> data = Pattern(3000, 13);
    // More bytes than announced: refused, the record and the file go again.
    Reply open = Put(21, message->objID, -1, "short.bin", 100);
    ASSERT_EQ(open.Word(0), 0);
    EXPECT_EQ(Header().count7, 1) << "the record is there while the upload runs";
    // A reader cannot have it before it is whole.
    EXPECT_EQ(Get(22, 0, 0, 0, message->objID).reply.Word(0), 1066);
    std::vector<Reply> r = Send(open.Word(2), open.Word(4), data, 0, 600, true);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].Word(0), 1017);
    EXPECT_EQ(Header().count7, 0);
    // The message also keeps a total of its attachments' kilobytes, which must go back to 0 along
    // with the count.
    EXPECT_EQ(Header().attachmentKB, 0);
    EXPECT_EQ(store.files.size(), filesBefore);
    // Fewer bytes than announced: an attachment cannot be continued later, so it goes too.
    open = Put(21, message->objID, -1, "cut.bin", 3000);
    ASSERT_EQ(open.Word(0), 0);
    // 1200 of the 3000 bytes arrive and the last block is marked. In a folder an unfinished upload
    // could stay as a partial item; here the answer is 1017 and the record is removed.
    r = Send(open.Word(2), open.Word(4), data, 0, 1200, true);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].Word(0), 1017);
    EXPECT_EQ(Header().count7, 0);
    EXPECT_EQ(store.files.size(), filesBefore);

    struct Case {
        const char* what;
        std::uint32_t announced;
        // Each case sets up one obstacle in before and takes it away in after, so the next case
        // meets only its own. The size case needs none: 40u << 20 bytes are 40,960K, more than the
        // 32,767 a signed 16-bit field holds.
        std::function<void()> before, after;
        int result;
    } cases[] = {
        {"larger than the record's kilobytes hold", 40u << 20, [] {}, [] {}, 1017},
        {"a message open for reading only", 10, [&] { message->rightsWord &= ~kernel::kRightWriteData; },
         [&] { message->rightsWord |= kernel::kRightWriteData; }, 1030},
        {"a message already sent", 10, [&] { kernel::DocHeaderOf(message->ofr).sentTime = 1; },
         [&] { kernel::DocHeaderOf(message->ofr).sentTime = 0; }, 1026},
        {"a write-protected volume", 10, [&] { store.writeProtected = true; }, [&] { store.writeProtected = false; },
         1042},
    };
    for (const Case& c : cases) {
        c.before();
        EXPECT_EQ(Put(21, message->objID, -1, "x.bin", c.announced).Word(0), c.result) << c.what;
        c.after();
        // These uploads are refused when they are opened, so neither a record nor a file may
        // appear even for a moment that outlasts the request.
        EXPECT_EQ(Header().count7, 0) << c.what;
        EXPECT_EQ(store.files.size(), filesBefore) << c.what;
    }
    // Downloads of what is not there, and an upload over an attachment.
    EXPECT_EQ(Get(22, 0, 0, 0, message->objID).reply.Word(0), 1020);
    // -1 asks for a new entry in an upload, but as a row to download it is simply not there.
    EXPECT_EQ(Get(22, -1, 0, 0, message->objID).reply.Word(0), 1020);
    Reply ok;
    ASSERT_EQ(Attach("kept.bin", data, &ok).size(), 2u);
    // Replacing is refused for attachments with 1014, and the download that follows proves that
    // the file was not emptied on the way.
    EXPECT_EQ(Get(43, 0, 0, 0, message->objID).reply.Word(0), 1014);
    EXPECT_EQ(Get(22, 0, 0, 0, message->objID).data, data) << "the attachment stays whole";
}

}  // namespace
}  // namespace tw::sessions::test
