// Changing objects over a session: a message created in a folder, written in
// blocks, read back part by part after closing; items marked read and deleted
// with the unread marks in the listing; slots running out; bad requests.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "ObjectFixture.h"
#include "tw/kernel/ItemRec.h"
#include "tw/kernel/ServerServices.h"
#include "tw/kernel/SessionMemory.h"
#include "tw/sessions/ItemOps.h"
#include "tw/sessions/ItemRequests.h"
#include "tw/sessions/ObjectContents.h"
#include "tw/sessions/ObjectRequests.h"
#include "tw/sessions/SysIDTable.h"
#include "tw/sessions/UnreadTable.h"

namespace tw::sessions::test {
namespace {

class RequestsTest : public ObjOpenTest {
protected:
    SessionObjectServices services;
    kernel::ObjectServices* savedServices = nullptr;
    kernel::OCB* folder = nullptr;

    void SetUp() override {
        ObjOpenTest::SetUp();
        savedServices = kernel::SetObjectServices(&services);
        InstallUnreadServices();
        // SysIDs count from 500.
        static std::uint8_t ids[2048];
        std::uint32_t first = 500;
        std::memcpy(ids + 346, &first, 4);
        kernel::UniqueIdsStart(ids, [](void*) -> Result { return 0; }, nullptr);
        s.privileges |= kernel::kPrivCreate | kernel::kPrivCreateAuto;
        s.userNumber = 1;
        folder = OpenFolder({});
        ASSERT_NE(folder, nullptr);
        folder->rights[0] |= kernel::kRightCreate;
        Drain();
    }
    void TearDown() override {
        DropSessionUnread(s);
        kernel::SetTransferServices(nullptr);
        kernel::SetObjectServices(savedServices);
        ObjOpenTest::TearDown();
    }
    // Request 13 in the folder: the reply (and the item record after it).
    std::vector<Reply> Create(const std::string& name, int type = kernel::kObjMessage) {
        std::uint8_t body[comm::kMaxMessage] = {};
        body[0] = std::uint8_t(type);
        SetPString(body + 1, name);
        Put(body, kCreateContainerAt, folder->objID);
        Put(body, kCreateTagAt, 77);
        return Request(13, body);
    }
    static void Put(std::uint8_t* body, int at, int v) {
        std::int16_t w = std::int16_t(v);
        std::memcpy(body + at, &w, 2);
    }
    static void Put32(std::uint8_t* body, int at, std::uint32_t v) { std::memcpy(body + at, &v, 4); }
    Reply One(int code, const std::uint8_t* body) {
        std::vector<Reply> replies = Request(code, body);
        EXPECT_EQ(replies.size(), 1u) << "replies to " << code;
        return replies.empty() ? Reply{} : replies[0];
    }
    int Update(int id, int kind, int index, std::int32_t offset, const std::string& data) {
        std::uint8_t body[comm::kMaxMessage] = {};
        Put(body, 0, id);
        Put(body, 2, kind);
        Put(body, 4, index);
        if (kind >= 1000) {
            Put(body, 8, int(data.size()));
            std::memcpy(body + 10, data.data(), data.size());
        } else if (kind == 9) {
            SetPString(body + 6, data);
        } else {
            Put32(body, 6, std::uint32_t(offset));
            Put(body, 10, int(data.size()));
            std::memcpy(body + 12, data.data(), data.size());
        }
        return One(9, body).Word(0);
    }
    int Insert(int id, int type, std::int32_t offset, const std::string& data) {
        std::uint8_t body[comm::kMaxMessage] = {};
        Put(body, 0, id);
        Put(body, 2, type);
        Put32(body, 6, std::uint32_t(offset));
        Put(body, 10, int(data.size()));
        std::memcpy(body + 12, data.data(), data.size());
        // as the client sends it: its data's own length, which may pass the laid-out one
        EXPECT_EQ(client->SendWithLength(10, body, 12 + int(data.size()), false), 0);
        std::vector<Reply> replies = Pump(6);
        // the answer, and for a subject taken the renamed item to the writer's open folder
        const auto answer = std::find_if(replies.begin(), replies.end(), [](const Reply& r) { return r.code == 10; });
        EXPECT_NE(answer, replies.end()) << "replies to 10";
        if (answer == replies.end()) return -1;
        // and for a message's first name its item, which shows it, when that changed
        const bool name = type == 4 || type == 5 || type == 14 || type == 34;
        if (name && answer->Word(0) == 0)
            EXPECT_LE(replies.size(), 2u) << "replies to 10";
        else
            EXPECT_EQ(replies.size(), type == 7 && answer->Word(0) == 0 ? 2u : 1u) << "replies to 10";
        return answer->Word(0);
    }
    int Delete(int id, int kind, int index, std::int32_t offset = 0, int length = 0) {
        std::uint8_t body[comm::kMaxMessage] = {};
        Put(body, 0, id);
        Put(body, 2, kind);
        Put(body, 4, kind == 6 || kind == 32 ? length : index);
        Put32(body, 6, std::uint32_t(offset));
        return One(11, body).Word(0);
    }
    int Close(int id) {
        std::uint8_t body[comm::kMaxMessage] = {};
        Put(body, 0, id);
        return One(12, body).Word(0);
    }
    // The folder's item records as listed anew: name and unread bit by index.
    std::vector<std::pair<std::string, bool>> List() {
        std::uint8_t body[comm::kMaxMessage] = {};
        Put(body, 0, folder->objID);
        Put(body, 2, 1);
        std::vector<Reply> replies = Request(66, body);
        std::vector<Reply> more = Drain();
        replies.insert(replies.end(), more.begin(), more.end());
        std::vector<std::pair<std::string, bool>> items;
        for (const Reply& r : replies) {
            if (r.code == 66) {
                EXPECT_EQ(r.Word(0), 0);
            }
            if (r.code != kReplyData || r.Word(0) != folder->objID || r.Word(2) != 1) continue;
            kernel::ItemRecMessage m;
            std::memcpy(&m, r.body, sizeof m);
            items.emplace_back(std::string(reinterpret_cast<const char*>(m.wire.name + 1), m.wire.name[0]),
                               (m.wire.flags & kernel::kWireUnread) != 0);
        }
        return items;
    }
};

TEST_F(RequestsTest, AMessageWrittenInBlocksReadsBackAfterClosing) {
    std::vector<Reply> created = Create("hello");
    ASSERT_EQ(created.size(), 2u);
    EXPECT_EQ(created[0].code, 13);
    ASSERT_EQ(created[0].Word(0), 0);
    EXPECT_EQ(created[0].Word(2), 77);
    int id = created[0].Word(4);
    EXPECT_EQ(created[1].code, kReplyData);  // the new item's record
    EXPECT_EQ(created[1].Word(0), folder->objID);

    std::string body;
    for (int i = 0; i < 20 * 1024; ++i) body.push_back(char(' ' + i * 13 % 90));
    for (std::size_t at = 0; at < body.size(); at += 500)
        ASSERT_EQ(Update(id, 6, 0, std::int32_t(at), body.substr(at, 500)), 0) << at;
    ASSERT_EQ(Insert(id, 6, 0, "HEAD"), 0);
    ASSERT_EQ(Insert(id, 6, std::int32_t(body.size()) + 4, "TAIL"), 0);
    ASSERT_EQ(Delete(id, 6, 0, 0, 4), 0);
    EXPECT_EQ(Delete(id, 6, 0, std::int32_t(body.size()), 5), 1020);  // past the end: unchanged
    body += "TAIL";
    std::string subject = "A subject that runs past the item's twenty-nine";
    ASSERT_EQ(Update(id, 9, 0, 0, subject), 0);
    // (The link swaps words up to byte 21 of an update: fields shorter than 12 bytes lose bytes
    // on the way, so these are longer.)
    ASSERT_EQ(Update(id, 1000, 0, 0, "the first field"), 0);
    ASSERT_EQ(Update(id, 1001, 0, 0, "the second field"), 0);
    ASSERT_EQ(Update(id, 1000, 0, 0, "field one, again"), 0);
    EXPECT_EQ(Update(id, 77, 0, 0, ""), 1017);
    // Fields a client never writes, and the group's rights field of a privilege-group form,
    // which only an administrator writes: nothing changes.
    EXPECT_EQ(Update(id, 117, 0, 0, ""), 1014);
    EXPECT_EQ(Update(id, 8009, 0, 0, ""), 1014);
    EXPECT_EQ(Insert(id, 117, 0, "x"), 1014);
    kernel::OCB* doc = FindOCBByNumber(std::int16_t(id), nullptr);
    ASSERT_NE(doc, nullptr);
    std::uint16_t form = kernel::DocHeaderOf(doc->ofr).formId;
    EXPECT_EQ(Update(id, 1202, 0, 0, "all rights"), 0) << "another form's field 1202";
    kernel::DocHeaderOf(doc->ofr).formId = kGroupForm;
    EXPECT_EQ(Update(id, 1202, 0, 0, "all rights"), 1029);
    EXPECT_EQ(Insert(id, 1202, 0, "all rights"), 1029);
    s.privileges |= 0x80;
    EXPECT_EQ(Update(id, 1202, 0, 0, "the administrator's"), 0);
    s.privileges &= 0x7F;
    kernel::DocHeaderOf(doc->ofr).formId = form;
    ASSERT_EQ(Close(id), 0);

    std::vector<Reply> replies = Open(folder->objID, 0);
    ASSERT_FALSE(replies.empty());
    ASSERT_EQ(replies[0].Word(0), 0);
    int again = replies[0].Word(4);
    EXPECT_GE(replies[0].Long(12), body.size());
    std::vector<Reply> more = Drain();
    more.insert(more.begin(), replies.begin() + 1, replies.end());
    std::string got, tail;
    std::vector<std::string> fields;
    std::string author;
    for (const Reply& r : more) {
        if (r.code != kReplyData || r.Word(0) != again) continue;
        int type = r.Word(2);
        if (type == 6) got.append(reinterpret_cast<const char*>(r.body + 10), std::size_t(r.Word(8) & 0x7FFF));
        if (type == 9) tail.assign(reinterpret_cast<const char*>(r.body + 9), r.body[8]);
        if (type >= 1000) fields.emplace_back(reinterpret_cast<const char*>(r.body + 10), std::size_t(r.Word(8) & 0x7FFF));
        if (type == 3) author.assign(reinterpret_cast<const char*>(r.body + 19), r.body[18]);
    }
    EXPECT_EQ(got.size(), body.size());
    EXPECT_TRUE(got == body) << "the body read back differs";
    EXPECT_EQ(tail, subject.substr(29));
    EXPECT_EQ(fields, (std::vector<std::string>{"field one, again", "the second field", "the administrator's"}));
    EXPECT_EQ(author, "anne");
}

// A writer replaces the body and its style runs by deleting what is stored (kinds 6 and 32 of
// request 11) and inserting the new: the message reads back with the new text and runs once.
TEST_F(RequestsTest, TheBodyAndItsStyleRunsAreReplacedNotAddedTo) {
    std::vector<Reply> created = Create("draft");
    ASSERT_FALSE(created.empty());
    ASSERT_EQ(created[0].Word(0), 0);
    const int id = created[0].Word(4);
    const std::string styles(40, '\x11'), newStyles(24, '\x22');
    ASSERT_EQ(Insert(id, 6, 0, "the first draft"), 0);
    ASSERT_EQ(Insert(id, 32, 0, styles), 0);
    // past the end of either part: refused, nothing changes
    EXPECT_EQ(Delete(id, 32, 0, 0, int(styles.size()) + 1), 1020);
    EXPECT_EQ(Delete(id, 32, 0, 1, int(styles.size())), 1020);
    EXPECT_EQ(Delete(id, 6, 0, 0, 16), 1020);
    ASSERT_EQ(Delete(id, 6, 0, 0, 15), 0);
    ASSERT_EQ(Delete(id, 32, 0, 0, int(styles.size())), 0);
    ASSERT_EQ(Insert(id, 6, 0, "written again"), 0);
    ASSERT_EQ(Insert(id, 32, 0, newStyles), 0);
    ASSERT_EQ(Close(id), 0);

    std::vector<Reply> replies = Open(folder->objID, 0);
    ASSERT_FALSE(replies.empty());
    ASSERT_EQ(replies[0].Word(0), 0);
    const int again = replies[0].Word(4);
    std::vector<Reply> more = Drain();
    more.insert(more.begin(), replies.begin() + 1, replies.end());
    std::string text, runs;
    for (const Reply& r : more) {
        if (r.code != kReplyData || r.Word(0) != again || (r.Word(2) != 6 && r.Word(2) != 32)) continue;
        const std::string piece(reinterpret_cast<const char*>(r.body + 10), std::size_t(r.Word(8) & 0x7FFF));
        (r.Word(2) == 6 ? text : runs) += piece;
    }
    EXPECT_EQ(text, "written again");
    EXPECT_EQ(runs, newStyles);
}

// A message being written shows whom it goes to in its item as soon as it has a name, as a sent
// one does: the writer's open folder is told; taking the name off leaves no name.
TEST_F(RequestsTest, AnUnsentMessagesItemShowsItsFirstRecipient) {
    std::vector<Reply> created = Create("draft");
    ASSERT_FALSE(created.empty());
    ASSERT_EQ(created[0].Word(0), 0);
    const int id = created[0].Word(4);
    kernel::OCB* doc = FindOCBByNumber(std::int16_t(id), nullptr);
    ASSERT_NE(doc, nullptr);
    ASSERT_GE(doc->itemIndex, 0);
    auto item = [&] {
        kernel::ItemRec rec{};
        std::uint32_t at = 0;
        EXPECT_EQ(kernel::ReadItemRec(*folder->ofr, doc->itemIndex, &at, rec), 0);
        return rec;
    };
    auto text = [](const std::uint8_t* t) { return std::string(reinterpret_cast<const char*>(t + 1), t[0]); };
    // the writer's item of a message is an outgoing one
    kernel::ItemRec rec = item();
    rec.flags = std::uint16_t(rec.flags | 0x0008);
    std::uint32_t at = 0;
    kernel::ItemRec read{};
    ASSERT_EQ(kernel::ReadItemRec(*folder->ofr, doc->itemIndex, &at, read), 0);
    ASSERT_EQ(kernel::WriteItemRec(*folder->ofr, at, rec), 0);
    // a request's replies: its answer first (the result), then what the session is told
    auto request = [&](int code, std::uint8_t* body, int length, std::vector<Reply>* out) {
        EXPECT_EQ(client->SendWithLength(code, body, length, false), 0);
        std::vector<Reply> replies = Pump(6);
        std::vector<Reply> more = Drain();
        replies.insert(replies.end(), more.begin(), more.end());
        const auto answer = std::find_if(replies.begin(), replies.end(), [&](const Reply& r) { return r.code == code; });
        if (out) *out = replies;
        return answer == replies.end() ? -1 : int(answer->Word(0));
    };
    std::uint8_t take[comm::kMaxMessage] = {};
    EXPECT_EQ(text(item().text), "");

    // the name goes in: answer 0, and the folder hears of the item with the name
    directory::NameID anne{};
    const std::string name = "Anne A. Ashdown";
    anne.name[0] = std::uint8_t(name.size());
    std::memcpy(anne.name + 1, name.data(), name.size());
    anne.id = 42;
    anne.kind = 1;
    // (the link turns a request's words in place: each is laid out anew)
    std::uint8_t body[comm::kMaxMessage] = {};
    auto insert = [&](std::vector<Reply>* out) {
        std::memset(body, 0, sizeof body);
        Put(body, 0, id);
        Put(body, 2, 4);
        Put32(body, 6, 0);
        Put(body, 10, int(sizeof anne));
        std::memcpy(body + 12, &anne, sizeof anne);
        return request(10, body, 12 + int(sizeof anne), out);
    };
    auto takeOff = [&] {
        std::memset(take, 0, sizeof take);
        Put(take, 0, id);
        Put(take, 2, 4);
        Put(take, 4, 0);
        return request(11, take, 6, nullptr);
    };
    std::vector<Reply> replies;
    ASSERT_EQ(insert(&replies), 0);
    EXPECT_EQ(text(item().text), name);
    const bool told = std::any_of(replies.begin(), replies.end(), [&](const Reply& r) {
        if (r.code != kReplyData || r.Word(0) != folder->objID || r.Word(2) != 1) return false;
        kernel::ItemRecMessage m;
        std::memcpy(&m, r.body, sizeof m);
        return text(m.wire.text) == name;
    });
    EXPECT_TRUE(told) << "the folder was not told of the recipient";

    // taken off again: no name; a sent item keeps the one it went to
    ASSERT_EQ(takeOff(), 0);
    EXPECT_EQ(text(item().text), "");
    ASSERT_EQ(insert(nullptr), 0);
    EXPECT_EQ(text(item().text), name);
    rec = item();
    rec.flags = std::uint16_t(rec.flags | kernel::kItemSent);
    ASSERT_EQ(kernel::WriteItemRec(*folder->ofr, at, rec), 0);
    ASSERT_EQ(takeOff(), 0);
    EXPECT_EQ(text(item().text), name);
}

// The envelope's subject field (update 7: length word at 8, type 0 at 10, a length byte and the
// text) sets the subject; a subject longer than a message keeps is refused and the subject stays,
// also when it comes as a long text (the length byte alone, the text as data of field 7).
TEST_F(RequestsTest, TheSubjectFieldSetsTheSubjectAndRefusesOneTooLong) {
    std::vector<Reply> created = Create("New Message");
    ASSERT_EQ(created.size(), 2u);
    int id = created[0].Word(4);
    auto field = [&](const std::string& text, bool whole) {
        std::uint8_t body[comm::kMaxMessage] = {};
        Put(body, 0, id);
        Put(body, 2, 7);
        Put(body, 8, whole ? int(text.size()) + 3 : 3);
        body[12] = std::uint8_t(text.size());
        if (whole) std::memcpy(body + 13, text.data(), text.size());
        std::vector<Reply> replies = Request(9, body);
        const auto answer = std::find_if(replies.begin(), replies.end(), [](const Reply& r) { return r.code == 9; });
        EXPECT_NE(answer, replies.end());
        if (answer == replies.end()) return -1;
        const int result = answer->Word(0);
        // a subject taken renames the item: the writer's own open folder hears of it at once
        const bool renamed = result == 0 && !text.empty() && whole;
        EXPECT_EQ(replies.size(), renamed ? 2u : 1u) << text.size();
        const auto item = std::find_if(replies.begin(), replies.end(), [](const Reply& r) { return r.code == kReplyData; });
        if (renamed) {
            EXPECT_TRUE(item != replies.end() && item->Word(0) == folder->objID);
        }
        return result;
    };
    // closes and opens the message again: its item's name is the subject's head (as listed
    // anew), the tail (9) carries the rest from the 30th character
    auto reopen = [&] {
        EXPECT_EQ(Close(id), 0);
        Drain();
        const auto items = List();
        std::vector<Reply> replies = Open(folder->objID, 0);
        if (replies.empty() || items.empty()) return std::string("(not opened)");
        std::vector<Reply> more = Drain();
        more.insert(more.begin(), replies.begin() + 1, replies.end());
        id = replies[0].Word(4);
        std::string tail;
        for (const Reply& r : more)
            if (r.code == kReplyData && r.Word(0) == id && r.Word(2) == 9)
                tail.assign(reinterpret_cast<const char*>(r.body + 9), r.body[8]);
        return items[0].first.substr(0, tail.empty() ? std::string::npos : 29) + tail;
    };
    const std::string kept(81, 'k');
    EXPECT_EQ(field("Lunch at one", true), 0);
    EXPECT_EQ(reopen(), "Lunch at one");
    EXPECT_EQ(field(kept, true), 0);
    EXPECT_EQ(reopen(), kept);
    struct Case {
        std::string text;
        bool whole;
        int result;
    } refused[] = {
        {kept + "x", true, 1020},   // longer than a message keeps
        {"two", false, 1020},       // a short text announced as long: the length does not hold it
    };
    for (const Case& c : refused) EXPECT_EQ(field(c.text, c.whole), c.result) << c.text.size();
    EXPECT_EQ(reopen(), kept);
    // a text of 230 characters (a long one, as data; 12 bytes of insert head and the text fill
    // the insert): the update takes its length byte, its data is refused
    const std::string longText(230, 'a');
    EXPECT_EQ(field(longText, false), 0);
    EXPECT_EQ(Insert(id, 7, 0, longText), 1020);
    EXPECT_EQ(reopen(), kept);
    EXPECT_EQ(Insert(id, 7, 0, "Dinner"), 0);
    EXPECT_EQ(reopen(), "Dinner");
    // an empty subject leaves the item its name
    EXPECT_EQ(field("", true), 0);
    EXPECT_EQ(reopen(), "Dinner");
}

// A message opened from the folder is told it may be written (0x20) and deleted (0x04); the
// window's placement it is given (update kind 17: the rectangle at 6, the split at 14) comes
// back in the next open answer at 18; deleting its own item (its ObjID, index -1) removes the
// item from the folder it was opened from.
TEST_F(RequestsTest, AnOpenedMessageKeepsItsPlacementAndDeletesItsOwnItem) {
    std::vector<Reply> created = Create("note");
    ASSERT_FALSE(created.empty());
    ASSERT_EQ(created[0].Word(0), 0);
    ASSERT_EQ(Close(created[0].Word(4)), 0);
    auto open = [&] {
        std::vector<Reply> replies = Open(folder->objID, 0);
        EXPECT_FALSE(replies.empty());
        Drain();
        return replies.empty() ? Reply{} : replies[0];
    };
    Reply first = open();
    ASSERT_EQ(first.Word(0), 0);
    int id = first.Word(4);
    EXPECT_EQ(first.Long(30) & 0x24u, 0x24u);
    for (int at = 18; at <= 24; at += 2) EXPECT_EQ(first.Word(at), 0) << at;
    auto place = [&](std::initializer_list<int> rect) {
        std::uint8_t body[comm::kMaxMessage] = {};
        Put(body, 0, id);
        Put(body, 2, 17);
        int at = 6;
        for (int v : rect) {
            Put(body, at, v);
            at += 2;
        }
        Put(body, 14, 60);
        return One(9, body).Word(0);
    };
    EXPECT_EQ(place({40, 30, 340, 530}), 0);
    EXPECT_EQ(place({340, 30, 40, 530}), 1020);  // not a rectangle: the first stays
    ASSERT_EQ(Close(id), 0);
    Reply again = open();
    ASSERT_EQ(again.Word(0), 0);
    const int want[] = {40, 30, 340, 530};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(again.Word(18 + 2 * i), want[i]) << i;
    EXPECT_EQ(Delete(again.Word(4), 1, -1), 0);
    EXPECT_TRUE(List().empty());
    // a document that names no item of an open container has none to delete
    EXPECT_EQ(Delete(again.Word(4), 1, -1), 0) << "deleting a deleted item changes nothing";
    ASSERT_EQ(Close(again.Word(4)), 0);
    EXPECT_EQ(Delete(again.Word(4), 1, -1), 1005);
}

// A create request may carry the new document's placement (the words at 34 to 40): the document
// opens with it. Words that make no placement (all 0 as older clients send them, or no
// rectangle) are not taken: the create goes on without one.
TEST_F(RequestsTest, ACreatedDocumentTakesThePlacementItsRequestCarries) {
    auto create = [&](const std::string& name, const std::vector<int>& rect) {
        std::uint8_t body[comm::kMaxMessage] = {};
        body[0] = std::uint8_t(kernel::kObjMessage);
        SetPString(body + 1, name);
        Put(body, kCreateContainerAt, folder->objID);
        Put(body, kCreateTagAt, 77);
        int at = kCreateAttributesAt;
        for (int v : rect) {
            Put(body, at, v);
            at += 2;
        }
        return Request(13, body);
    };
    struct Case {
        const char* name;
        std::vector<int> sent, kept;
    } cases[] = {
        {"placed", {20, 10, 300, 400}, {20, 10, 300, 400}},
        {"unplaced", {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"no rectangle", {300, 10, 20, 400}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Reply> made = create(c.name, c.sent);
        ASSERT_FALSE(made.empty());
        ASSERT_EQ(made[0].Word(0), 0);
        ASSERT_EQ(Close(made[0].Word(4)), 0);
        const int index = int(List().size()) - 1;
        std::vector<Reply> opened = Open(folder->objID, index);
        ASSERT_FALSE(opened.empty());
        ASSERT_EQ(opened[0].Word(0), 0);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(opened[0].Word(18 + 2 * i), c.kept[std::size_t(i)]) << i;
        Drain();
        ASSERT_EQ(Close(opened[0].Word(4)), 0);
    }
}

TEST_F(RequestsTest, ListsCarryUnreadMarksThatReadingAndDeletingClear) {
    // Three delivered messages (the ones a user writes are not unread to them).
    for (const char* name : {"one", "two", "three"}) {
        kernel::ItemRec rec{};
        rec.kind = kernel::kObjMessage;
        SetPString(rec.name, name);
        std::int32_t index = -1;
        ASSERT_EQ(services.AddItemRec(*folder, rec, &index), 0);
    }
    using Items = std::vector<std::pair<std::string, bool>>;
    EXPECT_EQ(List(), (Items{{"one", true}, {"two", true}, {"three", true}}));

    std::uint8_t read[comm::kMaxMessage] = {};
    Put(read, 0, folder->objID);
    Put(read, 2, 15);
    Put(read, 4, 1);
    EXPECT_EQ(One(9, read).Word(0), 0);
    EXPECT_EQ(List(), (Items{{"one", true}, {"two", false}, {"three", true}}));

    EXPECT_EQ(Delete(folder->objID, 1, 0), 0);
    EXPECT_EQ(List(), (Items{{"two", false}, {"three", true}}));
    const kernel::DirHeader& h = kernel::DirHeaderOf(folder->ofr);
    EXPECT_EQ(h.deletedCount, 1);
    std::uint32_t first;
    std::memcpy(&first, &h.slots, 4);
    EXPECT_EQ(first, 0b110u) << "slot 0 given back";
    // A deleted item cannot be opened; an index past the last is refused.
    EXPECT_EQ(Open(folder->objID, 0)[0].Word(0), 1005);
    EXPECT_EQ(Delete(folder->objID, 1, 9), 1020);

    // The marks were saved beside the user: a fresh session reads them back.
    DropSessionUnread(s);
    EXPECT_EQ(List(), (Items{{"two", false}, {"three", true}}));
    EXPECT_EQ(store.files.count({1, 1001, "UnreadTab"}), 1u);
}

TEST_F(RequestsTest, ReadingTheNewestItemFirstLeavesTheOlderOnesUnread) {
    for (const char* name : {"old", "older", "newest"}) {
        kernel::ItemRec rec = tw::testing::NamedItem(kernel::kObjMessage, name, 1, 300);
        std::int32_t index = -1;
        ASSERT_EQ(services.AddItemRec(*folder, rec, &index), 0);
    }
    int was = 0;
    ASSERT_EQ(UpdateItemSysID(*folder, 2, true, &was), 0);
    EXPECT_EQ(was, 1);
    using Items = std::vector<std::pair<std::string, bool>>;
    EXPECT_EQ(List(), (Items{{"old", true}, {"older", true}, {"newest", false}}));
}

// The newest SysID the server keeps for a conference moves back when its newest item is
// deleted, to the newest left; an older item's deletion leaves it; with none left it is 0.
TEST_F(RequestsTest, DeletingTheNewestItemMovesTheConferencesNewestBack) {
    for (const char* name : {"first", "second", "third"}) {
        kernel::ItemRec rec = tw::testing::NamedItem(kernel::kObjMessage, name, 1, 300);
        std::int32_t index = -1;
        ASSERT_EQ(services.AddItemRec(*folder, rec, &index), 0);
    }
    const kernel::ObjSpec spec = folder->ofr->spec;
    SysIDTable& table = SysIDTable::Server();
    ASSERT_EQ(table.Update(spec.volume, spec.fileNumber, 502, true), 0);
    const struct {
        int index;
        std::uint32_t newest;
    } steps[] = {{2, 501}, {0, 501}, {1, 0}};
    for (const auto& step : steps) {
        ASSERT_EQ(UpdateItemSysID(*folder, step.index, false, nullptr), 0);
        EXPECT_EQ(table.Lookup2(spec.volume, spec.fileNumber), std::int64_t(step.newest)) << step.index;
    }
    table.Update(spec.volume, spec.fileNumber, 0xFFFFFFFFu, false);
}

TEST_F(RequestsTest, AnItemWithADamagedIdLeavesTheMarkOfLaterItems) {
    for (const char* name : {"first", "damaged"}) {
        kernel::ItemRec rec = tw::testing::NamedItem(kernel::kObjMessage, name, 1, 300);
        std::int32_t index = -1;
        ASSERT_EQ(services.AddItemRec(*folder, rec, &index), 0);
    }
    // The second item's SysID lies far past every id handed out.
    kernel::ItemRec damaged;
    std::uint32_t at = 0;
    ASSERT_EQ(kernel::ReadItemRec(*folder->ofr, 1, &at, damaged), 0);
    damaged.id = 0x7FFFFFF0u;
    ASSERT_EQ(kernel::WriteItemRec(*folder->ofr, at, damaged), 0);
    int was = 0;
    ASSERT_EQ(UpdateItemSysID(*folder, 1, true, &was), 0);
    EXPECT_EQ(was, 1);
    // The user's mark was not raised to it: an item that arrives afterwards is new to him.
    kernel::ItemRec later = tw::testing::NamedItem(kernel::kObjMessage, "later", 1, 300);
    std::int32_t index = -1;
    ASSERT_EQ(services.AddItemRec(*folder, later, &index), 0);
    using Items = std::vector<std::pair<std::string, bool>>;
    EXPECT_EQ(List(), (Items{{"first", true}, {"damaged", true}, {"later", true}}));
}

TEST_F(RequestsTest, RenamingAnItemKeepsNamesUniqueInItsFolder) {
    for (const char* name : {"one", "two"}) {
        std::vector<Reply> r = Create(name);
        ASSERT_FALSE(r.empty());
        ASSERT_EQ(Close(r[0].Word(4)), 0);
    }
    auto rename = [&](int index, const std::string& name, std::uint32_t position) {
        std::uint8_t body[comm::kMaxMessage] = {};
        Put(body, 0, folder->objID);
        Put(body, 2, 1);
        Put(body, 4, index);
        Put32(body, 8, position);
        SetPString(body + 22, name);
        return One(9, body).Word(0);
    };
    EXPECT_EQ(rename(0, "uno", 0x00280014), 0);
    EXPECT_EQ(rename(1, "uno", 0), 1080);
    EXPECT_EQ(rename(1, "two", 0), 0);  // its own name: nothing changes
    EXPECT_EQ(rename(5, "x", 0), 1020);
    kernel::ItemRec rec;
    std::uint32_t at;
    ASSERT_EQ(kernel::ReadItemRec(*folder->ofr, 0, &at, rec), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.name + 1), rec.name[0]), "uno");
    EXPECT_EQ(rec.value16, 0x00280014u);
}

TEST_F(RequestsTest, TheOptionWordKeepsOnlyTheBitsTheSessionMaySet) {
    std::vector<Reply> created = Create("opts");
    ASSERT_FALSE(created.empty());
    kernel::OCB* ocb = FindOCBByNumber(created[0].Word(4), nullptr);
    ASSERT_NE(ocb, nullptr);
    struct Case {
        std::uint8_t rights;
        std::uint16_t sent, stored;
    } cases[] = {
        {0x90, 0x80E3, 0x80E3},  // both rights: as sent
        {0x10, 0x80E3, 0x8003},  // the top three bits of the first byte need bit 7
        {0x10, 0x80C3, 0x80C3},  // ... only when all three are set
        {0x80, 0x80E3, 0x00E0},  // bits 0, 1 and 15 need bit 4
        {0x00, 0xFFFF, 0x7F1C},
    };
    for (const Case& c : cases) {
        s.rights[1] = c.rights;
        std::uint8_t data[2] = {std::uint8_t(c.sent), std::uint8_t(c.sent >> 8)};
        EXPECT_EQ(PutObjectData(*ocb, kPartEnvelope, 0, data, 2), 0);
        EXPECT_EQ(kernel::DocHeaderOf(ocb->ofr).optionWord, c.stored) << std::hex << c.sent << " with " << int(c.rights);
    }
}

TEST_F(RequestsTest, AFullSlotMapRefusesANewMessageAndLeavesNothing) {
    kernel::DirHeader& h = kernel::DirHeaderOf(folder->ofr);
    std::memset(&h.slots, 0xFF, sizeof h.slots);
    std::size_t files = store.files.size();
    std::vector<Reply> r = Create("late");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].Word(0), 1037);
    EXPECT_EQ(h.count1 + h.count2, 0);
    EXPECT_LE(store.files.size(), files + 1);
    // A folder takes no slot.
    std::vector<Reply> sub = Create("sub", kernel::kObjFolder);
    ASSERT_FALSE(sub.empty());
    EXPECT_NE(sub[0].Word(0), 1037);
}

// Names go into a message's lists one 58-byte record at a time, at their positions (clamped to
// the list), each list with its own count; the body after them is unharmed.
TEST_F(RequestsTest, NamesGoIntoEachListAtTheirPositions) {
    std::vector<Reply> created = Create("names");
    ASSERT_FALSE(created.empty());
    int id = created[0].Word(4);
    kernel::OCB* ocb = FindOCBByNumber(id, nullptr);
    ASSERT_NE(ocb, nullptr);
    ASSERT_EQ(Insert(id, kPartBody, 0, "the body"), 0);
    auto record = [](char c) { return std::string(58, c); };
    struct Step {
        int list;
        std::int32_t position;
        char fill;
    } steps[] = {{4, 0, 'b'}, {4, 0, 'a'}, {4, 99, 'd'}, {4, 2, 'c'}, {5, -3, 'x'}, {14, 0, 'z'}, {4, -1, '0'}};
    for (const Step& st : steps) ASSERT_EQ(Insert(id, st.list, st.position, record(st.fill)), 0) << st.fill;
    EXPECT_EQ(Insert(id, 4, 0, std::string(57, 'q')), 1020);
    const kernel::DocHeader& h = kernel::DocHeaderOf(ocb->ofr);
    EXPECT_EQ(h.count4, 5);
    EXPECT_EQ(h.count5, 1);
    EXPECT_EQ(h.count14, 1);
    auto part = [&](int type) {
        std::string out(std::size_t(kernel::DataPartLength(h, type)), '\0');
        EXPECT_EQ(kernel::ObjReadData(ocb->ofr, kernel::kObjMessage, type, 0, std::int32_t(out.size()), out.data()), 0);
        return out;
    };
    EXPECT_EQ(part(4), record('0') + record('a') + record('b') + record('c') + record('d'));
    EXPECT_EQ(part(5), record('x'));
    EXPECT_EQ(part(14), record('z'));
    EXPECT_EQ(part(kPartBody), "the body");
    // a name taken off a list by its position (request 11 with the list as its kind); a position
    // past the last is refused and nothing moves
    EXPECT_EQ(Delete(id, 4, 2), 0);
    EXPECT_EQ(Delete(id, 4, 4), 1020);
    EXPECT_EQ(Delete(id, 14, 0), 0);
    EXPECT_EQ(Delete(id, 5, -1), 1020);
    EXPECT_EQ(h.count4, 4);
    EXPECT_EQ(h.count14, 0);
    EXPECT_EQ(part(4), record('0') + record('a') + record('c') + record('d'));
    EXPECT_EQ(part(5), record('x'));
    EXPECT_EQ(part(kPartBody), "the body");
}

// A name record comes in wire text (Mac Roman) and is kept as host text (Windows-1252); the
// rest of the record stays as it came.
TEST_F(RequestsTest, NamesInWireTextAreKeptAsHostText) {
    std::vector<Reply> created = Create("accents");
    ASSERT_FALSE(created.empty());
    int id = created[0].Word(4);
    kernel::OCB* ocb = FindOCBByNumber(id, nullptr);
    ASSERT_NE(ocb, nullptr);
    struct Case {
        const char* wire;
        const char* host;
    } cases[] = {{"Fran\x8Doise", "Fran\xE7oise"}, {"Ren\x8E\x8E \x81ngstr\x9Am", "Ren\xE9\xE9 \xC5ngstr\xF6m"}};
    for (const Case& c : cases) {
        directory::NameID n{};
        SetPString(n.name, c.wire);
        n.id = 77;
        n.kind = 1;
        n.flags = 0xA5;
        const std::string sent(reinterpret_cast<const char*>(&n), sizeof n);
        ASSERT_EQ(Insert(id, 4, 99, sent), 0) << c.host;
    }
    const kernel::DocHeader& h = kernel::DocHeaderOf(ocb->ofr);
    ASSERT_EQ(h.count4, 2);
    for (int i = 0; i < 2; ++i) {
        directory::NameID kept{};
        ASSERT_EQ(kernel::ObjReadData(ocb->ofr, kernel::kObjMessage, 4, i * std::int32_t(sizeof kept), sizeof kept, &kept), 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept.name + 1), kept.name[0]), cases[i].host);
        EXPECT_EQ(+kept.id, 77u);
        EXPECT_EQ(kept.flags, 0xA5);
    }
}

TEST_F(RequestsTest, RequestsOnMissingObjectsAndBadBodiesAreRefused) {
    std::vector<Reply> created = Create("x");
    ASSERT_FALSE(created.empty());
    int id = created[0].Word(4);
    struct Case {
        int code;
        int objId, kind, index;
        std::int32_t offset;
        int length;
        int result;
    } cases[] = {
        {9, 999, 6, 0, 0, 1, 1005},   {10, 999, 6, 0, 0, 1, 1005},   {11, 999, 1, 0, 0, 0, 1005},
        {9, id, 6, 0, 5, 1, 1020},    {10, id, 6, 0, 9, 1, 1020},
        {10, id, 4, 0, 0, 1, 1020},   {10, id, 3, 0, 0, 1, 1017},    {11, id, 6, 0, 0, 1, 1020},
        {9, folder->objID, 3, 0, 0, 0, 1017},    {10, folder->objID, 6, 0, 0, 1, 1008},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + "/" + std::to_string(c.kind));
        std::uint8_t body[comm::kMaxMessage] = {};
        Put(body, 0, c.objId);
        Put(body, 2, c.kind);
        Put(body, 4, c.code == 11 && c.kind == 6 ? c.length : c.index);
        Put32(body, 6, std::uint32_t(c.offset));
        Put(body, 10, c.length);
        EXPECT_EQ(One(c.code, body).Word(0), c.result);
    }
}

// Requests whose body holds less than their fields claim are refused at the dispatcher with 1017
// in the reply that answers them, before any handler reads them: nothing is stored, and the
// bytes the peer did not send are never read (the body past what arrived is zero).
TEST_F(RequestsTest, RequestsClaimingMoreThanArrivedAreRefusedAndStoreNothing) {
    std::vector<Reply> created = Create("kept");
    ASSERT_FALSE(created.empty());
    const int id = created[0].Word(4);
    ASSERT_EQ(Update(id, 6, 0, 0, "hello"), 0);
    const std::size_t objects = kernel::SessionOCBCount(&s);
    // Sends the first `sent` bytes of body (packed: the explicit length is what goes).
    auto cut = [&](int code, const std::uint8_t* body, int sent) {
        std::uint8_t rec[comm::kMaxMessage] = {};
        std::memcpy(rec, body, sizeof rec);
        EXPECT_EQ(client->SendWithLength(code, rec, sent, true), 0);
        return Pump(6);
    };
    struct Case {
        const char* what;
        int code;
        int sent;
        std::vector<std::pair<int, int>> words;  // offset, value
        int reply;
    } cases[] = {
        {"open cut short", 7, 3, {{0, folder->objID}}, 7},
        {"update 6 claiming 400", 9, 14, {{0, id}, {2, 6}, {10, 400}}, 9},
        {"update 1000 claiming 300", 9, 12, {{0, id}, {2, 1000}, {8, 300}}, 9},
        {"update 9, its subject claiming 80", 9, 10, {{0, id}, {2, 9}, {6, 80}}, 9},
        {"rename claiming 20", 9, 26, {{0, folder->objID}, {2, 1}, {22, 20}}, 9},
        {"insert 6 claiming 300", 10, 20, {{0, id}, {2, 6}, {10, 300}}, 10},
        {"a name record cut short", 10, 40, {{0, id}, {2, 4}, {10, 58}}, 10},
        {"delete cut short", 11, 5, {{0, folder->objID}, {2, 1}}, 11},
        {"close cut short", 12, 3, {{0, id}}, 12},
        {"create cut short", 13, 31, {{26, folder->objID}}, 13},
        {"copy cut short", 15, 7, {{0, folder->objID}}, 15},
        {"control cut short", 53, 1, {}, 53},
        {"open by reply 63 cut short", 63, 2, {{0, folder->objID}}, 63},
        {"user operation cut short", 64, 11, {{0, 21}}, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint8_t body[comm::kMaxMessage] = {};
        // What would follow past the cut: never read.
        std::memset(body, 'Z', sizeof body);
        for (auto [at, v] : c.words) Put(body, at, v);
        std::vector<Reply> r = cut(c.code, body, c.sent);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].code, c.reply);
        EXPECT_EQ(r[0].Word(0), 1017);
    }
    EXPECT_EQ(kernel::SessionOCBCount(&s), objects);
    kernel::OCB* msg = FindOCBByNumber(id, nullptr);
    ASSERT_NE(msg, nullptr);
    const kernel::DocHeader& h = kernel::DocHeaderOf(msg->ofr);
    EXPECT_EQ(std::uint32_t{h.length6}, 5u);
    EXPECT_EQ(std::uint32_t{h.length20}, 0u);
    EXPECT_EQ(std::uint32_t{h.count4}, 0u);
    EXPECT_EQ(List(), (std::vector<std::pair<std::string, bool>>{{"kept", false}}));
    EXPECT_EQ(Close(id), 0);
}

// Update kind 16 marks an item (flag bit 1) where it stands: its place and name stay.
TEST_F(RequestsTest, KindSixteenMarksAnItemAndKeepsItsPlace) {
    std::vector<Reply> created = Create("marked");
    ASSERT_FALSE(created.empty());
    ASSERT_EQ(Close(created[0].Word(4)), 0);
    std::uint8_t body[comm::kMaxMessage] = {};
    Put(body, 0, folder->objID);
    Put(body, 2, 1);
    Put32(body, 8, 0x00280014);
    SetPString(body + 22, "marked");
    ASSERT_EQ(One(9, body).Word(0), 0);
    std::uint8_t mark[comm::kMaxMessage] = {};
    Put(mark, 0, folder->objID);
    Put(mark, 2, 16);
    ASSERT_EQ(One(9, mark).Word(0), 0);
    kernel::ItemRec rec;
    std::uint32_t at;
    ASSERT_EQ(kernel::ReadItemRec(*folder->ofr, 0, &at, rec), 0);
    EXPECT_EQ(std::uint32_t{rec.value16}, 0x00280014u);
    EXPECT_EQ(rec.flags & 0x0002, 0x0002);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.name + 1), rec.name[0]), "marked");
}

// A plain text (its words in a file without a header) that takes a second stream becomes a
// document for good: its words stay its body behind a document header with the document's stamp,
// its item says so, and it opens as a document again. The stamp lies in the object's header, not
// in the item's expiry word, which the nightly audit reads: nothing about the item's life changes.
TEST_F(RequestsTest, ATextTakingASecondStreamBecomesADocumentForGood) {
    ASSERT_EQ(Close(folder->objID), 0);
    folder = OpenFolder({{"note", "plain words"}, {"other", "left alone"}});
    ASSERT_NE(folder, nullptr);
    Drain();
    std::vector<Reply> opened = Open(folder->objID, 0);
    ASSERT_FALSE(opened.empty());
    ASSERT_EQ(opened[0].Word(0), 0);
    const int id = opened[0].Word(4);
    Drain();
    kernel::OCB* text = FindOCBByNumber(std::int16_t(id), nullptr);
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(text->objType, kernel::kObjText);
    text->rightsWord |= kernel::kRightWriteData;
    // A text has no second stream yet: it can start only at 0. Nothing changes.
    EXPECT_EQ(Insert(id, 32, 3, "misplaced"), 1020);
    EXPECT_EQ(text->objType, kernel::kObjText);
    ASSERT_EQ(Insert(id, 32, 0, "the second stream"), 0);
    EXPECT_EQ(text->objType, kernel::kObjDocument);
    ASSERT_EQ(Insert(id, 6, 11, ", and more"), 0);
    ASSERT_EQ(Close(id), 0);

    const std::vector<std::uint8_t>& bytes = store.files[{1, 200, "note"}];
    ASSERT_EQ(bytes.size(), kernel::kDocHeaderSize + 17 + 21);
    kernel::DocHeader h;
    std::memcpy(&h, bytes.data(), sizeof h);
    EXPECT_EQ(std::uint32_t{h.siteOrMagic}, kernel::kDocumentMagic);
    EXPECT_EQ(std::uint32_t{h.length6}, 21u);
    EXPECT_EQ(std::uint32_t{h.length32}, 17u);
    EXPECT_EQ(std::string(bytes.begin() + kernel::kDocHeaderSize, bytes.end()),
              "the second streamplain words, and more");
    const std::vector<std::uint8_t>& other = store.files[{1, 201, "other"}];
    EXPECT_EQ(std::string(other.begin(), other.end()), "left alone");
    kernel::ItemRec rec;
    std::uint32_t at = 0;
    ASSERT_EQ(kernel::ReadItemRec(*folder->ofr, 0, &at, rec), 0);
    EXPECT_EQ(rec.Type(), kernel::kObjDocument);
    std::uint32_t expiry = 1;
    std::memcpy(&expiry, reinterpret_cast<const std::uint8_t*>(&rec) + 10, 4);
    EXPECT_EQ(expiry, 0u) << "the item's expiry word";
    ASSERT_EQ(kernel::ReadItemRec(*folder->ofr, 1, &at, rec), 0);
    EXPECT_EQ(rec.Type(), kernel::kObjText);

    opened = Open(folder->objID, 0);
    ASSERT_FALSE(opened.empty());
    ASSERT_EQ(opened[0].Word(0), 0);
    kernel::OCB* again = FindOCBByNumber(std::int16_t(opened[0].Word(4)), nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->objType, kernel::kObjDocument);
    EXPECT_EQ(std::uint32_t{kernel::DocHeaderOf(again->ofr).length32}, 17u);
    Drain();
}

// Where an item is, asked of its container or of the item opened, and the item operation
// changing its name and position; bad references.
TEST_F(RequestsTest, ItemsAreLocatedAndChangedByReference) {
    for (const char* name : {"one", "two"}) {
        std::vector<Reply> r = Create(name);
        ASSERT_FALSE(r.empty());
        ASSERT_EQ(Close(r[0].Word(4)), 0);
    }
    folder->name[0] = 5;
    std::memcpy(folder->name + 1, "Inbox", 5);
    auto locate = [&](int id, int index) {
        std::uint8_t body[comm::kMaxMessage] = {};
        Put(body, 0, id);
        Put(body, 2, index);
        return One(19, body);
    };
    auto path = [](const Reply& r) {
        return std::string(reinterpret_cast<const char*>(r.body + kLocatePathAt + 1), r.body[kLocatePathAt]);
    };
    Reply r = locate(folder->objID, 1);
    ASSERT_EQ(r.Word(0), 0);
    EXPECT_EQ(r.Word(2), folder->objID);
    EXPECT_EQ(r.Word(4), 1);
    EXPECT_EQ(path(r), "Inbox:two");
    // The opened item answers for itself, whatever index comes with it.
    std::vector<Reply> opened = Open(folder->objID, 1);
    ASSERT_FALSE(opened.empty());
    ASSERT_EQ(opened[0].Word(0), 0);
    Drain();
    Reply self = locate(opened[0].Word(4), 7);
    ASSERT_EQ(self.Word(0), 0);
    EXPECT_EQ(self.Word(2), folder->objID);
    EXPECT_EQ(self.Word(4), 1);
    EXPECT_EQ(path(self), "Inbox:two");
    EXPECT_EQ(std::vector<std::uint8_t>(r.body + 6, r.body + 18), std::vector<std::uint8_t>(self.body + 6, self.body + 18))
        << "the same object and position";
    ASSERT_EQ(Close(opened[0].Word(4)), 0);

    auto operate = [&](int id, int index, std::int32_t what, std::uint32_t position, const std::string& name) {
        std::uint8_t body[comm::kMaxMessage] = {};
        Put(body, 0, id);
        Put(body, 2, index);
        Put32(body, 4, std::uint32_t(what));
        Put32(body, 8, position);
        SetPString(body + 16, name);
        return One(20, body).Word(0);
    };
    EXPECT_EQ(operate(folder->objID, 0, 1, 0x00100020, "first"), 0);
    r = locate(folder->objID, 0);
    EXPECT_EQ(path(r), "Inbox:first");
    std::uint32_t position;
    std::memcpy(&position, r.body + 14, 4);
    EXPECT_EQ(position, 0x00100020u);

    struct Case {
        const char* what;
        int code, id, index, operation, result;
    } cases[] = {
        {"locate in no object", 19, 999, 0, 0, 1005},
        {"locate past the last item", 19, folder->objID, 5, 0, 1020},
        {"operate in no object", 20, 999, 0, 1, 1005},
        {"operate with an unknown what", 20, folder->objID, 0, 99, 1017},
        {"a name another item has", 20, folder->objID, 0, 1, 1080},
    };
    for (const Case& c : cases) {
        int got = c.code == 19 ? locate(c.id, c.index).Word(0) : operate(c.id, c.index, c.operation, 0, "two");
        EXPECT_EQ(got, c.result) << c.what;
    }
}

// Thousands of messages made one after another in one open folder, each written (its body
// grows the message's map past its first 4 KB), closed and deleted again (giving its slot
// back), cost the session nothing that stays: every step succeeds on the smallest allowance a
// session gets, and the session's charge is back where it began after each message.
TEST_F(RequestsTest, ThousandsOfItemsInOneOpenFolderKeepTheSessionsMemory) {
    constexpr int kItems = 3000;
    s.memoryQuota = 70000;  // what each session gets on a machine short of memory
    const std::int32_t before = s.memoryInUse;
    const std::size_t filesOpen = kernel::OpenFileCount();
    const std::string block(500, 'b');
    for (int i = 0; i < kItems; ++i) {
        const std::string name = "message" + std::to_string(i);
        std::vector<Reply> r = Create(name);
        ASSERT_FALSE(r.empty()) << name;
        ASSERT_EQ(r[0].code, 13) << name;
        ASSERT_EQ(r[0].Word(0), 0) << name << ": in use " << s.memoryInUse << " of " << s.memoryQuota;
        const int id = r[0].Word(4);
        for (int at = 0; at < 6000; at += int(block.size()))
            ASSERT_EQ(Insert(id, kPartBody, at, block), 0) << name << " at " << at << ": in use " << s.memoryInUse;
        ASSERT_EQ(Close(id), 0) << name;
        ASSERT_EQ(s.memoryInUse, before) << name;
        ASSERT_EQ(Delete(folder->objID, 1, i), 0) << name;
    }
    Drain();
    const kernel::DirHeader& h = kernel::DirHeaderOf(folder->ofr);
    EXPECT_EQ(int(h.count1) + h.count2, kItems);
    EXPECT_EQ(s.memoryInUse, before);
    EXPECT_EQ(kernel::OpenFileCount(), filesOpen) << "every message's file closed again";
}

}  // namespace
}  // namespace tw::sessions::test
