// The parts of a stored message as a client of each version receives them:
// envelope, subject tail, name lists, attachment records, fields, body, second
// stream and history, and a damaged message that ends its parts early.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "ObjectFixture.h"
#include "tw/comm/MessageSwap.h"
#include "tw/comm/ObjectWire.h"
#include "tw/kernel/ItemRec.h"
#include "tw/sessions/ObjectContents.h"
#include "tw/kernel/ServerHooks.h"
#include "tw/sessions/ReadHistory.h"
#include "tw/sessions/SendQueue.h"

namespace tw::sessions::test {
namespace {

// Builds one field record as the store keeps it: the id and the data length as 16-bit words, high
// byte first, then the data. Field(1001, 240 bytes) starts 03 E9 00 F0. The length word holds at
// most 65535, so longer data would be stored with a wrong length.
std::vector<std::uint8_t> Field(int id, const std::string& data) {
    std::vector<std::uint8_t> f(4 + data.size());
    f[0] = std::uint8_t(id >> 8);
    f[1] = std::uint8_t(id);
    f[2] = std::uint8_t(data.size() >> 8);
    f[3] = std::uint8_t(data.size());
    std::memcpy(f.data() + 4, data.data(), data.size());
    return f;
}

// The first byte of a Pascal string is its length, so the text starts one byte further on and
// needs no terminator.
std::string Text(const std::uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// Fixture for whole messages. Message() builds the stored form from the members below, and
// ReadAs() stores it in a folder, opens it and collects the replies in the order they were sent. A
// test that wants resource data or a blind recipient has to set the member before it calls either.
class ContentsTest : public ObjOpenTest {
protected:
    // Message() appends 20 KB here at each call and stores the whole string, so after any call it
    // equals the body of the latest message.
    std::string body;
    std::string second = "the second stream";
    // 49 characters: the first 29 are the part a container's item holds, and the remaining 20,
    // "enty-nine characters", travel as the tail in data type 9.
    std::string subject = "A subject line longer than twenty-nine characters";
    // 46 characters, so with a comma and a four-letter name it makes 51, well past the 23 that
    // older clients take.
    std::string longName = "Anne Extended Longname Of The Sales Department";
    std::string resource;  // the resource data, when not empty
    std::uint32_t blindId = 0;  // a blind recipient (list 14), when not 0

    // A message with everything: twelve recipients, one with an extended name, an attachment,
    // three fields (one of 240 bytes), a body of 20 KB and one history record.
    std::vector<std::uint8_t> Message() {
        DocImage d;
        // Steps of 7 run through all 26 letters before repeating (a, h, o, v, c and so on), so a
        // lost byte or chunks joined in the wrong order change the text.
        for (int i = 0; i < 20 * 1024; ++i) body.push_back(char('a' + i * 7 % 26));
        SetPString(d.h.subject, subject);
        directory::NameID author{};
        SetPString(author.name, "anne");
        // Number 1 refers to the single type 28 record appended below. Bob is given the same
        // number, which is why both display names begin with longName.
        author.extendedName = 1;
        std::memcpy(d.h.author, &author, sizeof author);
        d.h.ownerId = 1001;
        d.h.modDate = 0x12345678;
        d.h.secondDate = 0x0A0B0C0D;
        d.h.optionWord = 0x0102;
        d.h.kindByte = 7;
        d.h.kindCount = 1;
        std::uint8_t ext[kernel::kExtndNameSize] = {};
        SetPString(ext, longName);
        d.Append(28, ext, sizeof ext);
        d.Name(4, "bob", 1, 1);
        // Eleven more names after bob bring list 4 to the twelve that the envelope and the name
        // replies are checked against.
        for (int i = 0; i < 11; ++i) d.Name(4, "user" + std::to_string(i), 1);
        d.Name(5, "carol", 2);
        if (blindId) d.Name(14, "blind", 1, 0, blindId);
        kernel::AttachmentRec att{};
        att.objType = kernel::kObjFile;
        att.modDate = 0x01020304;
        att.flags = kernel::kAttPartial;
        att.sizeKB = 3;
        att.index = 9;
        att.sourceId1 = 77;
        att.sourceId2 = 88;
        // Exactly 31 characters: newer clients are sent all of them, older ones only the first 23.
        SetPString(att.fileName, "a-file-name-of-thirty-one-chars");
        d.Append(7, &att, sizeof att);
        for (const auto& f : {Field(1000, "first"), Field(1001, std::string(240, 'x')), Field(1002, "third")})
            d.Append(20, f.data(), f.size());
        d.Append(6, body.data(), body.size());
        d.Append(32, second.data(), second.size());
        if (!resource.empty()) d.Append(35, resource.data(), resource.size());
        // Layout of a history record as the tests read it: kind in byte 0, the private mark in
        // byte 1, the time from byte 2, the name as a Pascal string from byte 6 and the user id
        // from byte 30. In a reply the same record follows an 8-byte head, so the name is found at
        // 14.
        std::uint8_t hist[kernel::kHistoryRecSize] = {};
        hist[0] = 2;
        std::uint32_t when = 0x55667788;
        std::memcpy(hist + 2, &when, 4);
        SetPString(hist + 6, "reader");
        d.Append(21, hist, sizeof hist);
        return d.Bytes();
    }

    // Opens the message as a client of version and returns what reached the client.
    std::vector<Reply> ReadAs(std::uint32_t version, int* id) {
        kernel::OCB* folder = OpenFolderOf({{"msg", Message(), kernel::kObjMessage}}, 500);
        EXPECT_NE(folder, nullptr);
        // The folder's own listing is drained before the version changes, so only the message's
        // replies are written for the version under test.
        Drain();
        s.clientVersion = version;
        std::vector<Reply> replies = Open(folder->objID, 0);
        EXPECT_FALSE(replies.empty());
        EXPECT_EQ(replies[0].Word(0), 0);
        *id = replies[0].Word(4);
        kernel::OCB* ocb = FindOCBByNumber(*id, nullptr);
        EXPECT_NE(ocb, nullptr);
        // This bit asks for the history. It has to be set between the open and the drain, while
        // the 20 KB body still keeps the message in the sending state; otherwise type 21 would not
        // be among the replies.
        if (ocb) ocb->readState |= 0x80;
        std::vector<Reply> more = Drain();
        // What the open itself sent stays in front of what was drained afterwards, since the tests
        // on the order of parts rely on it.
        replies.insert(replies.end(), more.begin(), more.end());
        return replies;
    }
    // Picks the data replies of one object and one type. The result points into the vector passed
    // in, so that vector must outlive it and must not grow meanwhile. End-of-data replies have
    // another code and are not found here.
    static std::vector<const Reply*> OfType(const std::vector<Reply>& replies, int id, int type) {
        std::vector<const Reply*> out;
        for (const Reply& r : replies)
            if (r.code == kReplyData && r.Word(0) == id && r.Word(2) == type) out.push_back(&r);
        return out;
    }
};

// Version 2200 lies between two steps of the protocol: it gets extended names, the second stream
// and the end of data, but still one reply per field and attachment names of 23 characters.
TEST_F(ContentsTest, EveryPartOfAMessageReachesACurrentClient) {
    int id = 0;
    std::vector<Reply> replies = ReadAs(2200, &id);
    auto env = OfType(replies, id, 3);
    ASSERT_EQ(env.size(), 1u);
    EXPECT_EQ(env[0]->Long(8), 0x12345678u);
    EXPECT_EQ(env[0]->Word(12), 12);
    EXPECT_EQ(env[0]->Word(14), 1);
    EXPECT_EQ(env[0]->body[16], 7);
    // The 0x80 flag goes with a name in the "extended,short" form; where only one form is sent,
    // the byte is 0.
    EXPECT_EQ(env[0]->body[17], 0x80);
    std::string author = longName + ",anne";
    EXPECT_EQ(Text(env[0]->body + 18), author);
    // The author's text has no fixed length, so what follows it has to be located: 18 + 1 + 51 =
    // 70 here, with the second date in bytes 70 to 73 and the option word at 74.
    int at = 18 + 1 + int(author.size());
    EXPECT_EQ(env[0]->body[at], 0x0A);  // most significant byte first
    EXPECT_EQ(env[0]->body[at + 3], 0x0D);
    EXPECT_EQ(env[0]->Word(at + 4), 0x0102);

    auto tail = OfType(replies, id, 9);
    ASSERT_EQ(tail.size(), 1u);
    EXPECT_EQ(Text(tail[0]->body + 8), subject.substr(29));

    auto names = OfType(replies, id, 4);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names[0]->Word(8), 12);  // all twelve fit one reply
    EXPECT_EQ(names[0]->body[10], 1);
    EXPECT_EQ(names[0]->body[11], 0x80);
    // Entries start at byte 10, after the count word, and each is a kind byte, a flags byte and a
    // Pascal string, so bob's text is at 12.
    EXPECT_EQ(Text(names[0]->body + 12), longName + ",bob");
    ASSERT_EQ(OfType(replies, id, 5).size(), 1u);

    auto att = OfType(replies, id, 7);
    ASSERT_EQ(att.size(), 1u);
    EXPECT_EQ(att[0]->Word(8), kernel::kObjFile);
    EXPECT_EQ(att[0]->Long(10), 0x01020304u);
    EXPECT_EQ(att[0]->body[15], kernel::kAttPartial);
    EXPECT_EQ(att[0]->Word(20), 9);
    EXPECT_EQ(att[0]->Word(22), 3);
    // The cut leaves "a-file-name-of-thirty-o". The source ids go out only beside the full-length
    // name, so the long at 64 is 0 although the stored record holds 77.
    EXPECT_EQ(Text(att[0]->body + 24), std::string("a-file-name-of-thirty-one-chars").substr(0, 23));
    EXPECT_EQ(att[0]->Long(64), 0u);

    // Field mode: one reply per field, the 240-byte one skipped.
    auto f1 = OfType(replies, id, 1000), f2 = OfType(replies, id, 1001), f3 = OfType(replies, id, 1002);
    ASSERT_EQ(f1.size(), 1u);
    EXPECT_TRUE(f2.empty());
    ASSERT_EQ(f3.size(), 1u);
    // The top bit of the length word is not part of the length and has to be masked off before the
    // word is used as a count.
    EXPECT_EQ(f3[0]->Word(8) & 0x7FFF, 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f3[0]->body + 10), 5), "third");

    // The body is larger than one reply, so the pieces are joined in the order they arrived. Each
    // piece has its own length word at 8 and its data right after the head.
    std::string got, got2;
    for (const Reply* r : OfType(replies, id, 6))
        got.append(reinterpret_cast<const char*>(r->body + kDataHeadSize), std::size_t(r->Word(8) & 0x7FFF));
    for (const Reply* r : OfType(replies, id, 32))
        got2.append(reinterpret_cast<const char*>(r->body + kDataHeadSize), std::size_t(r->Word(8) & 0x7FFF));
    EXPECT_EQ(got, body);
    EXPECT_EQ(got2, second);

    auto hist = OfType(replies, id, 21);
    ASSERT_EQ(hist.size(), 4u);  // made, changed, the stored record and this reading
    // Only the third and fourth records are stored in the message. The first two are made up from
    // the header while sending, which is why this one carries modDate as its time.
    EXPECT_EQ(hist[1]->body[8], 1);
    EXPECT_EQ(hist[1]->Long(10), 0x12345678u);
    EXPECT_EQ(hist[2]->body[8], 2);
    EXPECT_EQ(hist[2]->Long(10), 0x55667788u);
    EXPECT_EQ(Text(hist[2]->body + 14), "reader");
    EXPECT_EQ(hist[3]->body[8], kHistoryRead);
    EXPECT_EQ(Text(hist[3]->body + 14), Text(s.userName));

    // The parts come in their order, and the end of data last.
    std::vector<int> order;
    // Successive replies of one type count once, and 24 stands for the end of data. A part that
    // was broken off and resumed after another would therefore show up twice and fail the
    // comparison.
    for (const Reply& r : replies)
        if (r.Word(0) == id && (r.code == kReplyData || r.code == kReplyEndOfData))
            if (order.empty() || order.back() != (r.code == kReplyEndOfData ? 24 : r.Word(2)))
                order.push_back(r.code == kReplyEndOfData ? 24 : r.Word(2));
    // Field 1001 is missing because its 240 bytes are skipped in field mode. The second stream
    // (32) precedes the body (6), and the history is last before the end.
    EXPECT_EQ(order, (std::vector<int>{3, 9, 4, 5, 7, 1000, 1002, 32, 6, 21, 24}));
}

// A calling server takes a message's fields first, then its envelope, names and data (the
// resource data before the rest when it asks for the history too), and the attachments last;
// a client reads the attachments and fields before the data.
TEST_F(ContentsTest, ACallingServerTakesThePartsInItsOwnOrder) {
    // Set before ReadAs(), because Message() adds the type 35 part only when this is not empty.
    resource = "the resource data";
    s.clientGateway = 1;
    int id = 0;
    std::vector<Reply> replies = ReadAs(2200, &id);
    s.clientGateway = 0;
    std::vector<int> order;
    for (const Reply& r : replies)
        if (r.Word(0) == id && (r.code == kReplyData || r.code == kReplyEndOfData))
            if (order.empty() || order.back() != (r.code == kReplyEndOfData ? 24 : r.Word(2)))
                order.push_back(r.code == kReplyEndOfData ? 24 : r.Word(2));
    // Compared with a client's order, the fields move up to the front behind type 27, the
    // attachment moves from before the fields to after the body, and the resource data leads the
    // three streams. History and end of data keep their places.
    EXPECT_EQ(order, (std::vector<int>{27, 1000, 1002, 3, 9, 4, 5, 35, 32, 6, 7, 21, 24}));
    std::string got;
    for (const Reply* r : OfType(replies, id, 35))
        got.append(reinterpret_cast<const char*>(r->body + kDataHeadSize), std::size_t(r->Word(8) & 0x7FFF));
    EXPECT_EQ(got, resource);
}

// A calling server's gateway whose first option byte is kind.
class GatewayKind : public kernel::TransferHooks {
public:
    explicit GatewayKind(int kind) : kind_(kind) {}
    // The user id is ignored, so whichever account the session has, the answer is the kind of the
    // case being run.
    int GatewayGetKind(std::uint32_t userId) override { return kind_; }

private:
    int kind_;
};

// Bit 0x20 of the option byte decides: 0xA0 gives the same result as 0x20, and 0x80 the same as 0.
// The answer -1 has that bit set too when taken as a number, yet must count as no gateway and keep
// the full names.
TEST_F(ContentsTest, AGatewayAskingForShortNamesGetsTheLongFormsAlone) {
    struct Case {
        int kind;             // the gateway's first option byte (-1: no gateway of the account)
        bool shortNames;
    } cases[] = {{-1, false}, {0x00, false}, {0x80, false}, {0x20, true}, {0xA0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        GatewayKind hooks(c.kind);
        // The hooks object is local to this round, so the pointer is taken back right after the
        // read and before any assertion can leave the loop body.
        kernel::SetTransferHooks(&hooks);
        s.clientGateway = 1;
        int id = 0;
        std::vector<Reply> replies = ReadAs(3500, &id);
        s.clientGateway = 0;
        kernel::SetTransferHooks(nullptr);
        auto env = OfType(replies, id, 3);
        ASSERT_EQ(env.size(), 1u);
        // The flags byte beside the kind byte, then the author's display name.
        EXPECT_EQ(env[0]->body[17], c.shortNames ? 0 : 0x80);
        EXPECT_EQ(Text(env[0]->body + 18), c.shortNames ? longName : longName + ",anne");
        auto names = OfType(replies, id, 4);
        ASSERT_FALSE(names.empty());
        // bob's entry: kind, flags, text.
        const std::uint8_t* bob = names[0]->body + 10;
        EXPECT_EQ(bob[0], 1);
        EXPECT_EQ(bool(bob[1] & 0x80), !c.shortNames);
        EXPECT_EQ(Text(bob + 2), c.shortNames ? longName : longName + ",bob");
        auto att = OfType(replies, id, 7);
        ASSERT_EQ(att.size(), 1u);
        // The option shortens file names as well: a client of version 3500 otherwise gets all 31
        // characters.
        EXPECT_EQ(att[0]->body[24], c.shortNames ? 23 : 31);
        // Closes what the round left open in both lists, so the next one starts with an empty
        // session. The head is read again after every close, so the loop ends only because
        // CloseObj takes the object off its list.
        for (void** head : {&s.openList, &s.sendQueue})
            while (auto* o = static_cast<kernel::OCB*>(*head)) kernel::CloseObj(o, o->list, 0, 0);
    }
}

// Calls FirstHistoryKind directly on a made-up header, with no message stored. Below version 2402
// the answer is 0 whatever the header says. From 2402 on a forward prefix gives 13, even when a
// send time is set, and a send time alone gives 14. "Fwd:the plan" lacks the prefix's space, so it
// counts as sent and not as a forward.
TEST_F(ContentsTest, TheFirstHistoryRecordSaysAForwardOrASendToNewerClients) {
    struct Case {
        std::uint32_t version;
        std::string subject;
        std::uint32_t sent;
        int kind;
    } cases[] = {
        {2401, "Fwd: the plan", 0, 0},          {2401, "the plan", 0x1000, 0},
        {2402, "the plan", 0, 0},               {2402, "the plan", 0x1000, 14},
        {2402, "Fwd: the plan", 0, 13},         {2402, "Fwd: the plan", 0x1000, 13},
        {3400, "Fwd:the plan", 0x1000, 14},
    };
    // The forward prefix, as the server's strings give it.
    kernel::SetMessageLookup([](int list, int index, char* out, std::size_t size) {
        std::snprintf(out, size, "%s", list == 1090 && index == 9 ? "Fwd: " : "?");
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        SCOPED_TRACE(c.subject);
        kernel::DocHeader h{};
        SetPString(h.subject, c.subject);
        h.sentTime = c.sent;
        kernel::OCB ocb{};
        ocb.objType = kernel::kObjMessage;
        s.clientVersion = c.version;
        EXPECT_EQ(FirstHistoryKind(ocb, h), c.kind);
        // Objects of type 9 always begin as written.
        ocb.objType = kHistoryPlainType;
        EXPECT_EQ(FirstHistoryKind(ocb, h), 0);
    }
}

TEST_F(ContentsTest, ABlindRecipientsRecordsAreSeenOnlyByTheOwnerAndThemselves) {
    // Message() reads this, so it has to be set first; it puts user 2002 into list 14 of the
    // stored message.
    blindId = 2002;
    int id = 0;
    ReadAs(2200, &id);
    kernel::OCB* ocb = FindOCBByNumber(id, nullptr);
    ASSERT_NE(ocb, nullptr);
    EXPECT_TRUE(UserInList14(*ocb, 2002));
    EXPECT_FALSE(UserInList14(*ocb, s.userId));
    // The reader (not blind) left an open record; the blind recipient's reply is private.
    directory::NameID blind{};
    SetPString(blind.name, "blind");
    blind.id = 2002;
    ASSERT_EQ(AddHistoryRecord(*ocb, kHistoryRead, blind, 0x01020304), 0);
    const kernel::DocHeader& h = kernel::DocHeaderOf(ocb->ofr);
    // Three stored records: "reader" from the message, the one left by the reading in ReadAs(),
    // and the blind recipient's just added. They lie 74 bytes apart, so offset 74 is the second
    // and 148 the third.
    ASSERT_EQ(h.count21, 3);
    std::uint8_t rec[kernel::kHistoryRecSize];
    ASSERT_EQ(kernel::ObjReadData(ocb->ofr, ocb->objType, kPartHistory, 74, sizeof rec, rec), 0);
    EXPECT_EQ(rec[1], 0);
    ASSERT_EQ(kernel::ObjReadData(ocb->ofr, ocb->objType, kPartHistory, 148, sizeof rec, rec), 0);
    EXPECT_EQ(rec[1], 1);
    // Who sees it: the owner, the blind recipient; not another reader.
    struct Case {
        std::uint32_t reader;
        bool sees;
    } cases[] = {{1001, true}, {2002, true}, {3003, false}};
    const std::uint32_t saved = s.userId;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reader);
        s.userId = c.reader;
        // The caller keeps the position between calls, as SendHistoryRec sends the history in
        // steps. Pumping after each step collects what it queued, and the guard stops a history
        // that never reports its end after 16 steps.
        std::int32_t position = 0;
        bool done = false;
        std::vector<Reply> sent;
        for (int guard = 0; !done && guard < 16; ++guard) {
            ASSERT_EQ(SendHistoryRec(*ocb, &position, &done, false), 0);
            std::vector<Reply> one = Pump(1);
            sent.insert(sent.end(), one.begin(), one.end());
        }
        ASSERT_TRUE(done);
        bool seen = false;
        for (const Reply* r : OfType(sent, id, 21)) seen |= Text(r->body + 14) == "blind";
        // The other records reach every reader.
        EXPECT_EQ(OfType(sent, id, 21).size(), c.sees ? 5u : 4u);
        EXPECT_EQ(seen, c.sees);
    }
    s.userId = saved;
}

TEST_F(ContentsTest, AReaderLeavesOneRecordForEachReading) {
    int id = 0;
    ReadAs(2200, &id);
    kernel::OCB* ocb = FindOCBByNumber(id, nullptr);
    ASSERT_NE(ocb, nullptr);
    // Sent again within the same opening: no second record.
    std::uint8_t move[comm::kMaxMessage] = {};
    std::int16_t words[2] = {std::int16_t(id), 1};
    std::memcpy(move, words, sizeof words);
    Request(66, move);
    std::vector<Reply> again = Drain();
    // Made, changed, "reader" and this reader's record. Had the second sending left another
    // record, there would be five replies and a stored count of 3.
    EXPECT_EQ(OfType(again, id, 21).size(), 4u);
    const kernel::DocHeader& h = kernel::DocHeaderOf(ocb->ofr);
    ASSERT_EQ(h.count21, 2);
    std::uint8_t rec[kernel::kHistoryRecSize];
    ASSERT_EQ(kernel::ObjReadData(ocb->ofr, ocb->objType, kPartHistory, 74, sizeof rec, rec), 0);
    std::uint32_t user;
    // The id is at byte 30, which is not a multiple of four, so it is copied out and not read
    // through a cast pointer.
    std::memcpy(&user, rec + 30, 4);
    EXPECT_EQ(rec[0], kHistoryRead);
    EXPECT_EQ(user, s.userId);
    EXPECT_EQ(Text(rec + 6), Text(s.userName));

    // Once the reader has marked it read, reading it again leaves a mark of its own, unless the
    // system profile's options keep the marks to the first reading.
    kernel::OCB* folder = nullptr;
    // The folder is still open from ReadAs(), which does not return it. It is needed for the mark
    // and to open the message again in each case below.
    for (auto* o = static_cast<kernel::OCB*>(s.openList); o; o = o->next)
        if (o->objType == kernel::kObjFolder) folder = o;
    ASSERT_NE(folder, nullptr);
    std::uint8_t mark[comm::kMaxMessage] = {};
    std::int16_t markWords[3] = {std::int16_t(folder->objID), 15, 0};
    std::memcpy(mark, markWords, sizeof markWords);
    Request(9, mark);
    std::uint8_t close[comm::kMaxMessage] = {};
    std::int16_t cid = std::int16_t(id);
    std::memcpy(close, &cid, 2);
    // The message has to be closed before the cases start, since a new mark belongs to a new
    // opening and not to a repeated sending.
    Request(12, close);
    // A reference into the live profile: writing it changes the server's options at once, and the
    // old value has to be put back at the end.
    std::uint8_t& options = kernel::ServerSysProfile().bytes[1099];
    const std::uint8_t saved = options;
    // The message asks for a receipt on reading: the receipts sent are counted.
    struct Receipts : kernel::TransferHooks {
        Result SendReceipt(kernel::OCB&, int kind, const void*) override {
            // Only receipts of kind 1 are counted, so other kinds do not disturb the numbers;
            // returning 0 reports success to the server.
            sent += kind == 1;
            return 0;
        }
        int sent = 0;
    } receipts;
    kernel::TransferHooks* savedHooks = kernel::SetTransferHooks(&receipts);
    // The cases share one stored message, so the record counts build on each other and the order
    // matters. From 2 records, 0x10 adds none, 0 adds one (3), 0x04 adds one (4) and 0x14 adds
    // none. So 0x10 holds back the record and 0x04 the receipt, each without touching the other.
    struct Case {
        std::uint8_t options;
        int records;  // the history's records after the reading
        int receipts;
    } cases[] = {{0x10, 2, 1}, {0, 3, 1}, {0x04, 4, 0}, {0x14, 4, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.options));
        options = c.options;
        receipts.sent = 0;
        std::vector<Reply> reopened = Open(folder->objID, 0);
        ASSERT_FALSE(reopened.empty());
        const int second = reopened[0].Word(4);
        kernel::OCB* again2 = FindOCBByNumber(second, nullptr);
        ASSERT_NE(again2, nullptr);
        // The history request and the wish for a receipt are both set on the newly opened object
        // before the drain, because the record and the receipt are produced while the parts go
        // out.
        again2->readState |= 0x80;
        kernel::DocHeaderOf(again2->ofr).docFlags |= kernel::kMsgReceiptWanted;
        Drain();
        EXPECT_EQ(kernel::DocHeaderOf(again2->ofr).count21, c.records);
        EXPECT_EQ(receipts.sent, c.receipts);
        cid = std::int16_t(second);
        std::memcpy(close, &cid, 2);
        Request(12, close);
    }
    options = saved;
    kernel::SetTransferHooks(savedHooks);
}

TEST_F(ContentsTest, OlderAndNewerClientsGetTheirForms) {
    const int kFull = int(longName.size()) + 5;  // the extended text, ",", "anne"
    // The versions are chosen around the steps where a form changes: one reply for the names from
    // 1656, extended names from 1670, the second stream from 1672, fields in one type 20 part from
    // 2441, and full attachment names with source ids from 2463.
    struct Case {
        std::uint32_t version;
        std::size_t nameReplies;   // replies of list 4
        int authorLength;          // in the envelope
        bool chunkedFields;
        bool secondStream;
        bool longAttachmentName;
        bool endOfData;
    } cases[] = {
        {1655, 2, 23, false, false, false, false}, {1656, 1, 23, false, false, false, false},
        {1670, 1, kFull, false, false, false, false}, {1672, 1, kFull, false, true, false, false},
        {1674, 1, kFull, false, true, false, false},  {1675, 1, kFull, false, true, false, true},
        {2441, 1, kFull, true, true, false, true},    {2463, 1, kFull, true, true, true, true},
        {3400, 1, kFull, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        int id = 0;
        std::vector<Reply> replies = ReadAs(c.version, &id);
        auto names = OfType(replies, id, 4);
        EXPECT_EQ(names.size(), c.nameReplies);
        if (c.version < 1656 && !names.empty()) {
            // A client this old gets at most ten names here, so twelve recipients take two replies
            // of ten and two.
            EXPECT_EQ(names[0]->Word(8), 10);
            EXPECT_EQ(Text(names[0]->body + 10), "bob");  // no kind bytes, no extended text
        }
        auto env = OfType(replies, id, 3);
        ASSERT_EQ(env.size(), 1u);
        // Before 1670 the envelope has no kind and flags bytes ahead of the author, so the text
        // starts two bytes earlier, at 16. Its length there is the cut of 23 instead of 51.
        EXPECT_EQ(env[0]->body[c.version >= 1670 ? 18 : 16], c.authorLength);
        // With their four-byte heads the three fields take 9 + 244 + 9 = 262 bytes, which fit one
        // reply. Older clients get replies typed by the field's id instead, so type 20 is absent.
        EXPECT_EQ(OfType(replies, id, 20).size(), c.chunkedFields ? 1u : 0u);
        EXPECT_EQ(OfType(replies, id, 32).empty(), !c.secondStream);
        auto att = OfType(replies, id, 7);
        ASSERT_EQ(att.size(), 1u);
        EXPECT_EQ(att[0]->body[24], c.longAttachmentName ? 31 : 23);
        EXPECT_EQ(att[0]->Long(64), c.longAttachmentName ? 77u : 0u);
        // Every data reply has the length its data type's layout gives.
        for (const Reply& r : replies) {
            // The length is worked out again from the reply's own bytes and the client's version,
            // so a part written in another version's layout is caught even where no field above is
            // checked.
            if (r.code == kReplyData && r.Word(0) == id) {
                EXPECT_EQ(r.length, comm::Type8DataLength(r.body, int(c.version))) << "data type " << r.Word(2);
            }
        }
        bool ended = false;
        for (const Reply& r : replies) ended |= r.code == kReplyEndOfData && r.Word(0) == id;
        // History forces the end of data for every version.
        EXPECT_TRUE(ended);
        (void)c.endOfData;
        std::uint8_t close[comm::kMaxMessage] = {};
        std::int16_t cid = std::int16_t(id);
        std::memcpy(close, &cid, 2);
        Request(12, close);
        for (void** head : {&s.openList, &s.sendQueue})
            while (auto* o = static_cast<kernel::OCB*>(*head)) kernel::CloseObj(o, o->list, 0, 0);
    }
}

TEST_F(ContentsTest, DamagedCountsEndThePartsWithoutReadingPastTheObject) {
    std::vector<std::uint8_t> bytes = Message();
    kernel::DocHeader h;
    std::memcpy(&h, bytes.data(), sizeof h);
    // The header now claims 60000 names in list 5 and 900 attachments where one of each is stored,
    // and a subject of 250 characters. The sender has to stop at the data that is there and still
    // finish.
    h.count5 = 60000;
    h.count7 = 900;
    h.subject[0] = 250;
    std::memcpy(bytes.data(), &h, sizeof h);
    kernel::OCB* folder = OpenFolderOf({{"msg", bytes, kernel::kObjMessage}});
    Drain();
    std::vector<Reply> replies = Open(folder->objID, 0);
    ASSERT_FALSE(replies.empty());
    int id = replies[0].Word(4);
    std::vector<Reply> more = Drain();
    bool ended = false;
    for (const Reply& r : more) {
        ended |= r.code == kReplyEndOfData && r.Word(0) == id;
        if (r.code == kReplyData && r.Word(2) == 9) {
            // The tail is bounded by the subject's room and not by its length byte: at most 52
            // characters, where 250 - 29 would have asked for 221.
            EXPECT_LE(r.body[8], 81 - 29);
        }
    }
    EXPECT_TRUE(ended) << "the damaged message was finished";
}

TEST_F(ContentsTest, AnItemRecordThatCannotBeReadEndsTheMessageWithItsCode) {
    // A gateway reads the message's item record first. One that cannot be read ends the data
    // at once, the read's code in the end's fourth word: nothing of the message goes without it.
    const struct {
        const char* what;
        std::int32_t index;  // the message's item in its folder (-1: as opened)
        bool readable;
    } cases[] = {{"the record as opened", -1, true}, {"a record past the folder's end", 30000, false}};
    for (const auto& c : cases) {
        kernel::OCB* folder = OpenFolderOf({{"msg", Message(), kernel::kObjMessage}});
        ASSERT_NE(folder, nullptr);
        Drain();
        s.clientVersion = 3500;
        std::vector<Reply> replies = Open(folder->objID, 0);
        ASSERT_FALSE(replies.empty()) << c.what;
        const int id = replies[0].Word(4);
        kernel::OCB* ocb = FindOCBByNumber(id, nullptr);
        ASSERT_NE(ocb, nullptr) << c.what;
        // The item record belongs to the container, so it is read through the parent's open file
        // and itemIndex; without a parent the cases below would test nothing.
        ASSERT_NE(ocb->parentOfr, nullptr) << c.what;
        ocb->sendState = kSendCurrentItem;  // as a gateway session's open leaves it
        if (c.index >= 0) ocb->itemIndex = c.index;
        std::vector<Reply> more = Drain();
        std::vector<int> types;
        // The code starts at -1 so that a message which never ended cannot pass for one that ended
        // with code 0; the count of ends also catches a second end.
        int ends = 0, code = -1;
        for (const Reply& r : more) {
            if (r.Word(0) != id) continue;
            if (r.code == kReplyData) types.push_back(r.Word(2));
            if (r.code == kReplyEndOfData) {
                ++ends;
                code = r.Word(6);
            }
        }
        EXPECT_EQ(ends, 1) << c.what;
        if (c.readable) {
            ASSERT_FALSE(types.empty()) << c.what;
            EXPECT_EQ(types.front(), int(kSendCurrentItem)) << c.what;
            EXPECT_EQ(code, 0) << c.what;
        } else {
            EXPECT_TRUE(types.empty()) << "parts sent without the item record: " << c.what;
            EXPECT_NE(code, 0) << c.what;
        }
        for (void** head : {&s.openList, &s.sendQueue})
            while (auto* o = static_cast<kernel::OCB*>(*head)) ASSERT_EQ(kernel::CloseObj(o, o->list, 0, 0), 0);
    }
}

// Below 1670 the whole result is held to 23 characters: 21 letters leave room for the comma and
// one more. A name that already has 23 ends up with 22 and no comma. From 1670 the limit is what a
// length byte can say: 200 + 1 + 54 = 255.
TEST_F(ContentsTest, CommaNamesAreCutForOlderClientsAndNeverPastAPascalString) {
    struct Case {
        std::uint32_t version;
        std::string name, extra, want;
    } cases[] = {
        {1669, "Anne", "Sales", "Anne,Sales"},
        {1669, "Anne Ashdown-Ridgeway", "Sales", "Anne Ashdown-Ridgeway,S"},
        {1669, std::string(23, 'n'), "Sales", std::string(22, 'n')},
        {1670, std::string(23, 'n'), "Sales", std::string(23, 'n') + ",Sales"},
        {1670, std::string(200, 'n'), std::string(200, 'e'), std::string(200, 'n') + "," + std::string(54, 'e')},
    };
    for (const Case& c : cases) {
        s.clientVersion = c.version;
        PString name = {0}, extra = {0};
        SetPString(name, c.name);
        SetPString(extra, c.extra);
        // The text to add comes first and the name second; the name is extended in place, so its
        // buffer must have room for a full Pascal string.
        AppendCommaName(extra, name, true);
        EXPECT_EQ(Text(name), c.want) << c.version << " " << c.name;
    }
}

// Names the server keeps as host text (the author's, the readers', the recipients') reach the
// client in the wire character set: Windows-1252 letters become their Mac Roman codes.
TEST_F(ContentsTest, AuthorAndReaderNamesGoOutAsWireText) {
    struct Case {
        const char* host;  // Windows-1252
        const char* wire;  // Mac Roman
    };
    // Each accented letter is one byte in both sets, so lengths stay the same. A hex escape
    // swallows every hex digit after it, so a letter from a to f or a digit must not directly
    // follow one in these strings.
    const Case author{"Jos\xE9 M\xFCller", "Jos\x8E M\x9Fller"};
    const Case reader{"Zo\xEB \xC5ngstr\xF6m", "Zo\x91 \x81ngstr\x9Am"};
    DocImage d;
    directory::NameID who{};
    SetPString(who.name, author.host);
    std::memcpy(d.h.author, &who, sizeof who);
    d.h.modDate = 0x12345678;
    std::uint8_t hist[kernel::kHistoryRecSize] = {};
    hist[0] = 2;
    SetPString(hist + 6, reader.host);
    d.Append(21, hist, sizeof hist);
    const Case named{"Fran\xE7oise", "Fran\x8Doise"};
    // With no extended name, the entry's text is the short name alone, without a comma.
    d.Name(4, named.host, 1, 0, 77);
    const std::string text(20 * 1024, 'x');  // long enough that the history is asked for in time
    d.Append(6, text.data(), text.size());
    kernel::OCB* folder = OpenFolderOf({{"msg", d.Bytes(), kernel::kObjMessage}}, 500);
    ASSERT_NE(folder, nullptr);
    Drain();
    s.clientVersion = 2200;
    std::vector<Reply> replies = Open(folder->objID, 0);
    ASSERT_FALSE(replies.empty());
    ASSERT_EQ(replies[0].Word(0), 0);
    const int id = replies[0].Word(4);
    kernel::OCB* ocb = FindOCBByNumber(id, nullptr);
    ASSERT_NE(ocb, nullptr);
    ocb->readState |= 0x80;
    std::vector<Reply> more = Drain();
    replies.insert(replies.end(), more.begin(), more.end());

    auto env = OfType(replies, id, 3);
    ASSERT_EQ(env.size(), 1u);
    EXPECT_EQ(Text(env[0]->body + 18), author.wire);
    auto history = OfType(replies, id, 21);
    // The reading itself may leave a fourth record, which is not checked here, so this asks for at
    // least three.
    ASSERT_GE(history.size(), 3u);
    EXPECT_EQ(Text(history[0]->body + 14), author.wire) << "made by the author";
    EXPECT_EQ(Text(history[1]->body + 14), author.wire) << "changed by the author";
    EXPECT_EQ(Text(history[2]->body + 14), reader.wire) << "the stored reader";
    auto names = OfType(replies, id, 4);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0]->Word(8), 1);
    EXPECT_EQ(Text(names[0]->body + 12), named.wire);
}

// What else the server keeps as host text reaches the client as wire text too: an item's name
// and comment in the container's listing, the subject past the item's 29 characters, and an
// attachment's file name.
TEST_F(ContentsTest, StoredTextGoesOutAsWireText) {
    struct Case {
        const char* what;
        std::string host;  // Windows-1252
        std::string wire;  // Mac Roman
    };
    const Case item{"item name", "Fran\xE7oise", "Fran\x8Doise"};
    // The 29 plain letters fill the item's share of the subject, so every accented letter falls
    // into the tail and its conversion is tested there.
    const Case subject{"subject", std::string(29, 's') + "R\xE9sum\xE9 \xFC", std::string(29, 's') + "R\x8Esum\x8E \x9F"};
    const Case attachment{"attachment", "caf\xE9 \xC5.txt", "caf\x8E \x81.txt"};
    DocImage d;
    SetPString(d.h.subject, subject.host);
    kernel::AttachmentRec att{};
    att.objType = kernel::kObjFile;
    SetPString(att.fileName, attachment.host);
    d.Append(7, &att, sizeof att);
    kernel::OCB* folder = OpenFolderOf({{item.host, d.Bytes(), kernel::kObjMessage}}, 500);
    ASSERT_NE(folder, nullptr);
    // Set before the drain, unlike in ReadAs(), because here the folder's listing is itself under
    // test and must be written for this version.
    s.clientVersion = 2200;
    std::vector<Reply> listed = Drain();
    std::vector<Reply> replies = Open(folder->objID, 0);
    ASSERT_FALSE(replies.empty());
    ASSERT_EQ(replies[0].Word(0), 0);
    const int id = replies[0].Word(4);
    std::vector<Reply> more = Drain();
    replies.insert(replies.end(), more.begin(), more.end());

    auto items = OfType(listed, folder->objID, 1);
    ASSERT_EQ(items.size(), 1u);
    auto tail = OfType(replies, id, 9);
    ASSERT_EQ(tail.size(), 1u);
    auto att7 = OfType(replies, id, 7);
    ASSERT_EQ(att7.size(), 1u);
    // The tail reply holds only what follows the first 29 characters, so these are put back in
    // front to compare the whole subject with its wire form.
    const std::pair<const Case*, std::string> got[] = {
        {&item, Text(items[0]->body + 8 + offsetof(kernel::WireItemRec, name))},
        {&subject, std::string(29, 's') + Text(tail[0]->body + 8)},
        {&attachment, Text(att7[0]->body + comm::wire::kAttachmentName)},
    };
    for (const auto& [c, text] : got) EXPECT_EQ(text, c->wire) << c->what;
}

}  // namespace
}  // namespace tw::sessions::test
