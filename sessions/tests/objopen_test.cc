// Opening objects over a session: the told types by client version, resolving
// items of an open folder, and a message body sent back byte for byte.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "ObjectFixture.h"
#include "tw/kernel/ItemSend.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/StoredObject.h"
#include "tw/kernel/StorageMap.h"
#include "tw/sessions/ObjectOpen.h"
#include "tw/sessions/OpenByReference.h"
#include "tw/sessions/SendQueue.h"
#include "tw/sessions/Transfer.h"
#include "tw/comm/TransferRecords.h"
#include "tw/sessions/Dispatcher.h"
#include "tw/kernel/Log.h"
#include <cstdio>
#include "tw/testsupport/MemObjStore.h"

namespace tw::sessions::test {
namespace {

TEST(ToldTypes, ByClientVersion) {
    struct Case {
        int type;
        std::uint32_t version;
        bool own;
        int told;
    } cases[] = {
        {1, 1675, true, 24},  {1, 1674, true, 1},   {1, 1675, false, 1},   {10, 2599, false, 2},
        {10, 2600, false, 10}, {17, 1671, false, 12}, {17, 1672, false, 17}, {20, 1671, false, 12},
        {31, 1672, false, 17}, {32, 1671, false, 12}, {22, 1914, false, 5},  {22, 1915, false, 22},
        {33, 3400, false, 4},  {34, 1656, false, 4},  {4, 1656, false, 4},   {2, 1000, false, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToldObjType(c.type, c.version, c.own), c.told) << c.type << " for " << c.version;
}

// Who may open an object by its path: an administrator anything, another user only a document
// whose owner the user is.
TEST(OpenByPath, AdministratorsAndOwners) {
    struct Case {
        std::uint8_t privileges;
        int type;
        std::uint32_t owner;
        bool may;
    } cases[] = {
        {0x80, kernel::kObjFolder, 0, true},     {0x80, kernel::kObjDocument, 77, true},
        {0, kernel::kObjDocument, 1001, true},   {0, kernel::kObjDocument, 77, false},
        {0, kernel::kObjDocument, 0, false},     {0, kernel::kObjFolder, 1001, false},
        {0, kernel::kObjFormDoc, 1001, true},
    };
    for (const Case& c : cases) {
        kernel::SessionRecord s{};
        s.userId = 1001;
        s.privileges = c.privileges;
        EXPECT_EQ(CheckAdminOrName(s, c.type, c.owner), c.may) << int(c.privileges) << " " << c.type << " " << c.owner;
    }
}

TEST_F(ObjOpenTest, AnItemOfAnOpenFolderOpensAndItsBodyComesBackByteForByte) {
    std::string body;
    for (int i = 0; i < 20 * 1024; ++i) body.push_back(char('a' + i % 26));
    kernel::OCB* folder = OpenFolder({{"short", "hello"}, {"long", body}});
    Drain();
    std::vector<Reply> replies = Open(folder->objID, 1);
    ASSERT_FALSE(replies.empty());
    const Reply& open = replies[0];
    ASSERT_EQ(open.code, 7);
    EXPECT_EQ(open.Word(0), 0);
    EXPECT_EQ(open.body[2], kernel::kObjText);
    int id = open.Word(4);
    EXPECT_EQ(open.Word(6), 1);
    EXPECT_EQ(open.Long(12), body.size());
    std::vector<Reply> more = Drain();
    replies.insert(replies.end(), more.begin() + 0, more.end());
    std::string got;
    std::vector<int> parts;
    bool ended = false;
    for (const Reply& r : replies) {
        if (r.code == kReplyData && r.Word(0) == id) {
            if (parts.empty() || parts.back() != r.Word(2)) parts.push_back(r.Word(2));
            if (r.Word(2) == 6)
                got.append(reinterpret_cast<const char*>(r.body + kDataHeadSize), std::size_t(r.Word(8) & 0x7FFF));
        }
        ended |= r.code == kReplyEndOfData && r.Word(0) == id;
    }
    EXPECT_EQ(got, body);
    // A text starts at its envelope, then its data.
    EXPECT_EQ(parts, (std::vector<int>{3, 6}));
    EXPECT_TRUE(ended);
    // Closing answers with the ObjID and drops the parent's reference.
    std::uint8_t close[comm::kMaxMessage] = {};
    std::memcpy(close, &id, 2);
    std::vector<Reply> closed = Request(12, close);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].Word(0), 0);
    EXPECT_EQ(closed[0].Word(2), id);
    EXPECT_EQ(folder->ofr->refs, 1);
}

// The pseudo-object -3 opened for data type 20 is the user's identity: one data reply of packed
// fields (the user's name first), then the open reply. A line session's client before 3400 does
// not know the reply and another part of -3 is none: 1005 alone.
TEST_F(ObjOpenTest, TheIdentityOfTheUserByConnectionAndVersion) {
    const std::int16_t serial = 4, network = 0;
    const struct Case {
        std::int16_t connType;
        std::uint32_t version;
        int index;
        bool sent;
    } cases[] = {{network, 1500, 20, true}, {serial, 3399, 20, false}, {serial, 3400, 20, true},
                 {network, 3500, 21, false}};
    const std::int16_t connType = s.connType;
    const std::uint32_t version = s.clientVersion;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.connType) + "/" + std::to_string(c.version) + "/" + std::to_string(c.index));
        s.connType = c.connType;
        s.clientVersion = c.version;
        std::vector<Reply> replies = Open(-3, c.index);
        ASSERT_EQ(replies.size(), c.sent ? 2u : 1u);
        const Reply& open = replies.back();
        EXPECT_EQ(open.code, 7);
        EXPECT_EQ(open.Word(0), c.sent ? 0 : 1005);
        EXPECT_EQ(open.Word(4), -3);
        EXPECT_EQ(open.Word(6), c.index);
        if (!c.sent) continue;
        const Reply& data = replies[0];
        EXPECT_EQ(data.code, 8);
        EXPECT_EQ(data.Word(0), -3);
        EXPECT_EQ(data.Word(2), 20);
        const int length = std::uint16_t(data.Word(8)) & 0x7FFF;
        EXPECT_NE(data.Word(8) & 0x8000, 0);
        ASSERT_LE(length, 232);
        ASSERT_EQ(data.length, 10 + length);
        // the first field: id 1004, its length, wire type 0 and the name as a Pascal string
        const std::uint8_t* f = data.body + 10;
        ASSERT_GE(length, 4 + 2 + 1 + 4);
        EXPECT_EQ((f[0] << 8) | f[1], 1004);
        EXPECT_EQ((f[2] << 8) | f[3], 2 + 1 + 4);
        EXPECT_EQ((f[4] << 8) | f[5], 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(f + 7), f[6]), "anne");
    }
    s.connType = connType;
    s.clientVersion = version;
}

TEST_F(ObjOpenTest, BadReferencesAreRefused) {
    kernel::OCB* folder = OpenFolder({{"one", "1"}});
    ASSERT_NE(folder, nullptr);
    Drain();
    struct Case {
        int objId;
        int index;
        int result;
    } cases[] = {{999, 0, 1005}, {0, 0, 1005}, {folder->objID, -1, 1005}, {folder->objID, 5, 1020}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.objId) + "/" + std::to_string(c.index));
        std::vector<Reply> replies = Open(c.objId, c.index);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].code, 7);
        EXPECT_EQ(replies[0].Word(0), c.result);
    }
    // A missing file: the store's code, no object left open.
    store.files.erase({1, 200, "one"});
    std::vector<Reply> replies = Open(folder->objID, 0);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].Word(0), 1048);
    EXPECT_EQ(kernel::SessionOCBCount(&s), 1u);
}

// An object that is itself an item stands for that item with index -1; any other index reaches
// the item through the object's parent, at the object's own index there. Callers that act on
// an index of a container take neither. An open through the document opens its item again,
// also once its folder is closed.
TEST_F(ObjOpenTest, ReferencesThroughAnOpenItem) {
    kernel::OCB* folder = OpenFolder({{"one", "first body"}, {"two", "second body"}});
    ASSERT_NE(folder, nullptr);
    Drain();
    std::vector<Reply> opened = Open(folder->objID, 1);
    ASSERT_FALSE(opened.empty());
    ASSERT_EQ(opened[0].Word(0), 0);
    const std::int16_t doc = opened[0].Word(4);
    Drain();
    for (int index : {-1, 7}) {
        SCOPED_TRACE(index);
        std::int32_t at = index;
        kernel::ObjSpec spec{};
        kernel::ItemRec item{};
        kernel::OCB* parent = nullptr;
        EXPECT_EQ(ResolveItemRef(doc, &at, &spec, &parent, &item), 0);
        EXPECT_EQ(at, 1);
        EXPECT_EQ(parent, folder);
        EXPECT_EQ(std::uint32_t{spec.fileNumber}, 201u);
        EXPECT_EQ(ResolveItemRef(doc, index, &spec, &parent, &item), 1005);
        EXPECT_EQ(parent, nullptr);
    }
    auto bodyOf = [](const std::vector<Reply>& replies, std::int16_t id) {
        std::string got;
        for (const Reply& r : replies)
            if (r.code == kReplyData && r.Word(0) == id && r.Word(2) == 6)
                got.append(reinterpret_cast<const char*>(r.body + kDataHeadSize), std::size_t(r.Word(8) & 0x7FFF));
        return got;
    };
    std::uint8_t close[comm::kMaxMessage] = {};
    for (bool folderOpen : {true, false}) {
        SCOPED_TRACE(folderOpen ? "folder open" : "folder closed");
        if (!folderOpen) {
            std::memcpy(close, &folder->objID, 2);
            ASSERT_EQ(Request(12, close)[0].Word(0), 0);
            ASSERT_NE(FindOCBByNumber(doc, nullptr), nullptr) << "the document stays open";
        }
        std::vector<Reply> again = Open(doc, -1);
        ASSERT_FALSE(again.empty());
        ASSERT_EQ(again[0].Word(0), 0);
        const std::int16_t second = again[0].Word(4);
        EXPECT_NE(second, doc);
        std::vector<Reply> more = Drain();
        again.insert(again.end(), more.begin(), more.end());
        EXPECT_EQ(bodyOf(again, second), "second body");
        std::memcpy(close, &second, 2);
        EXPECT_EQ(Request(12, close)[0].Word(0), 0);
    }
}

// A search result's items are its hits: index 0 without a hit is 1030, an index the result
// never filled or past its end is no hit (1068); a hit names its object, with no container.
TEST_F(ObjOpenTest, TheHitsOfASearchResult) {
    kernel::OCB result{};
    result.objType = kernel::kObjSearchResult;
    result.objID = 600;
    ASSERT_EQ(kernel::smNew(0, 4096, &result.privateSM), 0);
    kernel::ItemRec hit = tw::testing::NamedItem(kernel::kObjText, "found", 1, 321);
    ASSERT_EQ(kernel::smWrite(&result.privateSM, 0, 3 * kernel::kItemRecSize, 0, nullptr), 0);
    ASSERT_EQ(kernel::smWrite(&result.privateSM, 2 * kernel::kItemRecSize, kernel::kItemRecSize, kernel::kItemRecSize, &hit), 0);
    result.next = static_cast<kernel::OCB*>(s.openList);
    s.openList = &result;
    struct Case {
        int index;
        Result r;
    } cases[] = {{0, 1030}, {1, 1068}, {2, 0}, {5, 1068}, {-3, 1068}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        std::int32_t at = c.index;
        kernel::ObjSpec spec{};
        kernel::ItemRec item{};
        kernel::OCB* parent = &result;
        EXPECT_EQ(ResolveItemRef(600, &at, &spec, &parent, &item), c.r);
        EXPECT_EQ(parent, nullptr);
        if (c.r == 0) {
            EXPECT_EQ(std::uint32_t{spec.fileNumber}, 321u);
            EXPECT_EQ(int{spec.kind}, int{kernel::kObjText});
        }
    }
    // The built-in search numbers its hits from 0: a hit there is the first.
    ASSERT_EQ(kernel::smWrite(&result.privateSM, 0, kernel::kItemRecSize, kernel::kItemRecSize, &hit), 0);
    std::int32_t first = 0;
    kernel::ObjSpec spec{};
    kernel::ItemRec item{};
    kernel::OCB* parent = nullptr;
    EXPECT_EQ(ResolveItemRef(600, &first, &spec, &parent, &item), 0);
    EXPECT_EQ(std::uint32_t{spec.fileNumber}, 321u);
    s.openList = result.next;
    kernel::smDispose(&result.privateSM, 0);
}

// A file found by a search has no open of its own: opening it answers as the download request
// does (reply 22) and its bytes follow as the data fork; a found text still opens (reply 7).
TEST_F(ObjOpenTest, AFileHitOpensAsADownload) {
    const std::string bytes = "the found file's bytes";
    store.files[{1, 321, "found"}] = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    store.files[{1, 322, "text"}] = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    kernel::OCB result{};
    result.objType = kernel::kObjSearchResult;
    result.objID = 600;
    result.rightsWord = kRightDownload;
    ASSERT_EQ(kernel::smNew(0, 4096, &result.privateSM), 0);
    const kernel::ItemRec hits[] = {kernel::ItemRec{}, tw::testing::NamedItem(kernel::kObjFile, "found", 1, 321),
                                    tw::testing::NamedItem(kernel::kObjText, "text", 1, 322)};
    ASSERT_EQ(kernel::smWrite(&result.privateSM, 0, sizeof hits, 0, hits), 0);
    result.next = static_cast<kernel::OCB*>(s.openList);
    s.openList = &result;
    s.rights[0] |= kPrivDownload;

    std::vector<Reply> replies = Open(600, 1);
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(replies[0].code, comm::kDownload);
    EXPECT_EQ(replies[0].Word(0), 0);
    const std::int16_t id = replies[0].Word(2);
    std::vector<Reply> more = Drain();
    replies.insert(replies.end(), more.begin(), more.end());
    std::string got;
    for (const Reply& r : replies)
        if (r.code == kReplyData && r.Word(0) == id && r.Word(2) == comm::kForkData)
            got.append(reinterpret_cast<const char*>(r.body + sizeof(comm::DownloadDataHead)),
                       std::size_t(r.Word(8) & 0x7FFF));
    EXPECT_EQ(got, bytes);

    replies = Open(600, 2);
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(replies[0].code, 7);
    EXPECT_EQ(replies[0].Word(0), 0);
    Drain();
    for (kernel::OCB** at = reinterpret_cast<kernel::OCB**>(&s.openList); *at; at = &(*at)->next)
        if (*at == &result) {
            *at = result.next;
            break;
        }
    kernel::smDispose(&result.privateSM, 0);
}

TEST_F(ObjOpenTest, FixedObjectsOpenByTheirReservedObjIDs) {
    struct Case {
        int objId;
        int result;
        int told;
    } cases[] = {{6, 0, 17}, {3, 0, 17}, {1, 1014, 0}, {8, 1030, 0}, {9, 1081, 0}, {2, 1008, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.objId);
        std::vector<Reply> replies = Open(c.objId, 0);
        ASSERT_FALSE(replies.empty());
        EXPECT_EQ(replies[0].code, 7);
        EXPECT_EQ(replies[0].Word(0), c.result);
        if (c.result == 0) {
            EXPECT_EQ(replies[0].body[2], c.told);
        }
        Drain();
    }
    // The user's preferences and search objects were made at the user's address.
    EXPECT_EQ(store.files.count({0, s.userId, "UserPref"}), 1u);
    EXPECT_EQ(store.files.count({0, s.userId, "Search"}), 1u);
    // A registration session has no preferences.
    s.autoRegister = 1;
    kernel::OCB* ocb = nullptr;
    EXPECT_EQ(OpenFixedObject(6, &ocb), 1030);
    EXPECT_EQ(ocb, nullptr);
    s.autoRegister = 0;
}

TEST_F(ObjOpenTest, OpeningPastTheOpenFileTableOrTheQuotaIsRefusedAndLeavesNothing) {
    kernel::OCB* folder = OpenFolder({{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}});
    ASSERT_NE(folder, nullptr);
    Drain();
    // Room for two more files: the third open is refused with 1018 (the table is full).
    kernel::SetOpenFileTableSize(kernel::OpenFileCount() + 2);
    std::vector<int> results;
    for (int i = 0; i < 3; ++i) results.push_back(Open(folder->objID, i)[0].Word(0));
    kernel::SetOpenFileTableSize(0);
    EXPECT_EQ(results, (std::vector<int>{0, 0, 1018}));
    EXPECT_EQ(kernel::SessionOCBCount(&s), 3u);
    EXPECT_EQ(kernel::OpenFileCount(), 3u);
    // A session at its memory quota gets 1002 too, and its use stays within it.
    s.memoryQuota = s.memoryInUse;
    EXPECT_EQ(Open(folder->objID, 3)[0].Word(0), 1002);
    EXPECT_LE(s.memoryInUse, s.memoryQuota);
    EXPECT_EQ(kernel::SessionOCBCount(&s), 3u);
    s.memoryQuota = 1 << 20;
}

}  // namespace
}  // namespace tw::sessions::test

namespace tw::sessions::test {
namespace {

// The console's report of a session's open objects names each by its ObjID, type, send state
// and name, under the list that holds it.
TEST_F(ObjOpenTest, TheOpenObjectsReportListsEachObjectUnderItsList) {
    kernel::OCB* folder = OpenFolder({{"note", "text"}});
    ASSERT_NE(folder, nullptr);
    Drain();
    std::vector<Reply> opened = Open(folder->objID, 0);
    ASSERT_FALSE(opened.empty());
    const int text = opened[0].Word(4);
    std::string console;
    kernel::SetConsoleSink([](const char* t, void* ctx) { *static_cast<std::string*>(ctx) += t; }, &console);
    ASSERT_EQ(QueueControl(s, 3), 0);
    SessRunControlMessages();
    kernel::SetConsoleSink(nullptr, nullptr);
    const std::string open = "Open OCBs [" + std::to_string(s.number) + "]:\n";
    const std::string queue = "Open OCB [" + std::to_string(s.number) + "] Queue:\n";
    const std::size_t openAt = console.find(open), queueAt = console.find(queue);
    ASSERT_NE(openAt, std::string::npos) << console;
    ASSERT_NE(queueAt, std::string::npos) << console;
    std::string openPart = console.substr(openAt, queueAt - openAt), queuePart = console.substr(queueAt);
    char line[64];
    std::snprintf(line, sizeof line, "  %5d %3d", folder->objID, int(kernel::kObjFolder));
    EXPECT_NE(openPart.find(std::string(line) + "   0 ENInfo\n"), std::string::npos) << console;
    std::snprintf(line, sizeof line, "  %5d %3d", text, int(kernel::kObjText));
    EXPECT_NE(openPart.find(line), std::string::npos) << console;
    EXPECT_NE(openPart.find(" note\n"), std::string::npos) << console;
    // Both have gone to the client: the queue is empty.
    EXPECT_EQ(queuePart, queue) << console;
}

}  // namespace
}  // namespace tw::sessions::test
