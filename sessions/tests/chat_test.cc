// Chat among several sessions: joining, texts echoed to their sender, messages,
// leaving, a member whose session was reused, and invitations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PeerSessions.h"
#include "SessionFixture.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/StoredObject.h"
#include "tw/sessions/Chat.h"

namespace tw::sessions::test {
namespace {

struct Seen {
    // Only a chat event carries an operation and a sender; for other data types both stay -1.
    int type, index, op, sender;
    std::string text;
};

// The chat's data replies (code 8) among the replies, by data type.
std::vector<Seen> ChatData(const std::vector<Reply>& replies) {
    std::vector<Seen> out;
    for (const Reply& r : replies) {
        if (r.code != kReplyData) continue;
        Seen s{r.Word(2), r.Word(4), -1, -1, ""};
        // The three layouts differ. A name has its length byte at 8 and its text at 9. An event
        // has the operation at 8, the sender at 10, the length byte at 12 and the text at 13.
        // Other data has a 16-bit length at 8 and its bytes at 10.
        if (s.type == kDataChatName) {
            s.text.assign(reinterpret_cast<const char*>(r.body + 9), r.body[8]);
        } else if (s.type == kDataChatEvent) {
            s.op = r.Word(8);
            s.sender = r.Word(10);
            s.text.assign(reinterpret_cast<const char*>(r.body + 13), r.body[12]);
        } else {
            // Only the low 15 bits are taken as the length. Without the mask a word with its top
            // bit set could come out negative and turn into a huge size.
            s.text.assign(reinterpret_cast<const char*>(r.body + 10), std::size_t(r.Word(8) & 0x7FFF));
        }
        out.push_back(s);
    }
    return out;
}

class ChatTest : public SessionTest, public PeerSessions {
protected:
    void TearDown() override {
        // Each peer's objects are closed as that peer, from its open list and its send queue. The
        // inner loop reads the head of the list anew each time and ends only because CloseObj
        // takes the object off its list.
        for (Peer& p : peers)
            As(p, [&] {
                ChatSessionEnds(*p.rec);
                for (void** head : {&p.rec->openList, &p.rec->sendQueue})
                    while (auto* o = static_cast<kernel::OCB*>(*head)) {
                        CloseChatObject(*o);
                        kernel::CloseObj(o, o->list, 0, 0);
                    }
            });
        kernel::currentSession = &s;
        Reset();
        SessionTest::TearDown();
    }
    kernel::OCB* OpenChat(Peer& p, std::uint32_t id = 77) {
        kernel::OCB* ocb = nullptr;
        As(p, [&] {
            kernel::ObjSpec spec{};
            spec.volume = kernel::kNoFileVolume;
            // The file number tells chats apart: peers that open the same number, 77 by default,
            // meet in one chat.
            spec.fileNumber = id;
            SetPString(spec.name, "PrivateChat");
            spec.kind = kernel::kObjChat;
            EXPECT_EQ(kernel::ObjOpen(spec, &ocb, 3, 0, 0), 0);
            // The opened chat is queued for sending, so the caller has to run the peer before its
            // member list and join can be seen.
            if (ocb) { EXPECT_EQ(QueueNewOCB(*ocb), 0); }
        });
        return ocb;
    }
    std::vector<Reply> Say(Peer& p, kernel::OCB* chat, const std::string& text, std::int16_t kind = 0) {
        std::uint8_t body[comm::kMaxMessage] = {};
        // Without a chat the request names ObjID 999, which none of the peers' objects has, to
        // reach the refusal for an unknown object.
        std::int16_t id = std::int16_t(chat ? chat->objID : 999);
        std::memcpy(body, &id, 2);
        std::memcpy(body + 2, &kind, 2);
        SetPString(body + 4, text);
        return PeerRequest(p, 58, body);
    }
};

TEST_F(ChatTest, ThreeMembersJoinTalkAndLeave) {
    Peer& ann = AddPeer(3001, "ann");
    Peer& bob = AddPeer(3002, "bob");
    Peer& cat = AddPeer(3003, "cat");
    kernel::OCB* a = OpenChat(ann);
    // Ann is run alone first, so she sees her name twice, once in the list and once for her own
    // join, followed by one event.
    std::vector<Seen> got = ChatData(RunPeer(ann));
    // The member list of one, and its own join: the name and the event.
    ASSERT_EQ(got.size(), 3u);
    for (int i : {0, 1}) {
        EXPECT_EQ(got[i].type, kDataChatName);
        EXPECT_EQ(got[i].text, "ann");
    }
    EXPECT_EQ(got[2].op, kChatJoined);
    // The sender is the member's number in order of joining: ann is 0, bob 1 and cat 2. The later
    // events name members by it.
    EXPECT_EQ(got[2].sender, 0);
    kernel::OCB* b = OpenChat(bob);
    kernel::OCB* c = OpenChat(cat);
    // Ann is run last, so both joins are waiting for her and come out as four data replies, in the
    // order of joining.
    RunPeer(bob);
    RunPeer(cat);
    got = ChatData(RunPeer(ann));
    ASSERT_EQ(got.size(), 4u) << "two joins, each a name and an event";
    EXPECT_EQ(got[0].text, "bob");
    EXPECT_EQ(got[1].op, kChatJoined);
    EXPECT_EQ(got[1].sender, 1);
    EXPECT_EQ(got[2].text, "cat");
    EXPECT_EQ(got[3].sender, 2);
    As(ann, [&] { EXPECT_EQ(ChatMemberCount(*a), 3); });
    // Bob and cat are emptied of what the joins left them, so that the text below is the single
    // thing each member receives.
    RunPeer(bob);
    RunPeer(cat);

    // A text goes to every member, its sender included, and is not answered; the
    // sender's own copy goes out right after its request.
    std::vector<Reply> said = Say(bob, b, "hello there");
    for (const Reply& r : said) EXPECT_NE(r.code, 58);
    for (Peer* p : {&ann, &bob, &cat}) {
        // Bob's copy is among the replies to his own request and would be missing from a later
        // run, so it is taken from there.
        got = ChatData(p == &bob ? said : RunPeer(*p));
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].type, kDataChatEvent);
        EXPECT_EQ(got[0].op, kChatText);
        EXPECT_EQ(got[0].sender, 1);
        EXPECT_EQ(got[0].text, "hello there");
    }

    // Bob leaves: the others see operation 2 with an empty text.
    std::uint8_t close[comm::kMaxMessage] = {};
    std::int16_t id = std::int16_t(b->objID);
    std::memcpy(close, &id, 2);
    PeerRequest(bob, 12, close);
    for (Peer* p : {&ann, &cat}) {
        got = ChatData(RunPeer(*p));
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].op, kChatLeft);
        EXPECT_EQ(got[0].sender, 1);
        EXPECT_EQ(got[0].text, "");
    }
    EXPECT_TRUE(ChatData(RunPeer(bob)).empty());
    // The count falls from 3 to 2 as seen by cat, a member who did nothing herself.
    As(cat, [&] { EXPECT_EQ(ChatMemberCount(*c), 2); });
}

// An update of kind 6 on a chat says its bytes as a line, answered only when it fails; other
// kinds are refused with 1017 in reply 9.
TEST_F(ChatTest, AnUpdateOfKindSixSaysALine) {
    Peer& ann = AddPeer(3001, "ann");
    Peer& bob = AddPeer(3002, "bob");
    OpenChat(ann);
    kernel::OCB* b = OpenChat(bob);
    RunPeer(ann);
    RunPeer(bob);
    // Ann is run a second time to take away what bob's joining sent her, or it would be counted
    // with the line below.
    RunPeer(ann);
    auto update = [&](std::int16_t kind, const std::string& text) {
        std::uint8_t body[comm::kMaxMessage] = {};
        // The ObjID, the kind and a zero fill bytes 0 to 5. The text has a 16-bit length at 10 and
        // starts at 12, unlike request 58, where a counted string starts at 4.
        const std::int16_t head[3] = {std::int16_t(b->objID), kind, 0};
        std::memcpy(body, head, sizeof head);
        const std::uint16_t n = std::uint16_t(text.size());
        std::memcpy(body + 10, &n, 2);
        std::memcpy(body + 12, text.data(), text.size());
        return PeerRequest(bob, 9, body);
    };
    std::vector<Reply> said = update(6, "said by update");
    for (const Reply& r : said) EXPECT_NE(r.code, 9);
    for (Peer* p : {&ann, &bob}) {
        std::vector<Seen> got = ChatData(p == &bob ? said : RunPeer(*p));
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].op, kChatText);
        EXPECT_EQ(got[0].sender, 1);
        EXPECT_EQ(got[0].text, "said by update");
    }
    // The refused line must reach no one: bob gets the one reply 9, and ann's run afterwards shows
    // no chat data.
    std::vector<Reply> refused = update(7, "no");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].code, 9);
    EXPECT_EQ(refused[0].Word(0), 1017);
    EXPECT_TRUE(ChatData(RunPeer(ann)).empty());
}

TEST_F(ChatTest, MessagesAreBoundedAndAReusedSessionIsSkipped) {
    Peer& ann = AddPeer(3001, "ann");
    Peer& cat = AddPeer(3003, "cat");
    kernel::OCB* a = OpenChat(ann);
    OpenChat(cat);
    RunPeer(ann);
    RunPeer(cat);
    RunPeer(ann);
    std::string big(kChatMessageMax, 'm');
    As(ann, [&] {
        // The limit itself is accepted and one byte more is refused. The extra byte is the
        // string's terminating zero, so the longer size still covers readable memory. One message
        // per member below shows that the refused one was not sent.
        EXPECT_EQ(ChatMessage(*a, 40, 3, big.data(), big.size() + 1), 1017);
        EXPECT_EQ(ChatMessage(*a, 40, 3, big.data(), big.size()), 0);
    });
    for (Peer* p : {&ann, &cat}) {
        std::vector<Seen> got = ChatData(RunPeer(*p));
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].type, 40);
        EXPECT_EQ(got[0].index, 3);
        EXPECT_EQ(got[0].text, big);
    }
    // Cat's session now serves another user: the member is skipped and logged.
    cat.rec->userId = 9999;
    console.clear();
    // The text is a counted string, a length byte of 2 and then "hi", which makes 3 bytes in all.
    As(ann, [&] { EXPECT_EQ(ChatOp(*a, kChatText, "\2hi", 3), 0); });
    EXPECT_TRUE(Logged("ChatOp: User/CID mismatch"));
    EXPECT_EQ(ChatData(RunPeer(ann)).size(), 1u);
    EXPECT_EQ(kernel::SessNoticeCount(*cat.rec), 0u);
}

TEST_F(ChatTest, ChatRequestsRefuseWhatIsNoChat) {
    Peer& ann = AddPeer(3001, "ann");
    kernel::OCB* a = OpenChat(ann);
    RunPeer(ann);
    struct Case {
        const char* what;
        bool useChat;
        std::int16_t kind;
        int result;
    } cases[] = {{"unknown ObjID", false, 0, 1005}, {"unknown kind", true, 1, 1017}};
    for (const Case& c : cases) {
        std::vector<Reply> r = Say(ann, c.useChat ? a : nullptr, "x", c.kind);
        ASSERT_EQ(r.size(), 1u) << c.what;
        EXPECT_EQ(r[0].code, 58) << c.what;
        EXPECT_EQ(r[0].Word(0), c.result) << c.what;
    }
    // A chat operation on an object that is no chat.
    kernel::OCB* text = nullptr;
    As(ann, [&] {
        // The object is built by hand and linked into ann's open list, where the request finds it
        // by its ObjID. That gets past 1005 to the check of the type, 1014, and lets TearDown
        // close it.
        text = kernel::NewOCB();
        text->objType = kernel::kObjText;
        text->objID = NextObjID(*ann.rec);
        kernel::LinkSessionOCB(text, kernel::kUnlinkOpenList);
    });
    std::vector<Reply> r = Say(ann, text, "x");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].Word(0), 1014);
    As(ann, [&] { EXPECT_EQ(ChatJoin(*text), 1014); });
}

TEST_F(ChatTest, InvitationsReachOnlyLoggedInCurrentClients) {
    Peer& ann = AddPeer(3001, "ann");
    Peer& old = AddPeer(3005, "old");
    // 1549 is the last version below the limit of 1550, so this client is just too old.
    old.rec->clientVersion = 1549;
    Peer& dan = AddPeer(3006, "dan");
    kernel::OCB* a = OpenChat(ann);
    RunPeer(ann);
    ann.rec->rights[0] = kPrivChat;
    struct Case {
        const char* what;
        std::uint32_t user;
        bool right;
        int result;
    } cases[] = {
        {"not logged in", 4040, true, 1051},
        {"a client below 1550", 3005, true, 1052},
        {"without the chat right", 3006, false, 1030},
        {"a user in mail only mode", 3006, true, 1059},
    };
    for (const Case& c : cases) {
        ann.rec->rights[0] = c.right ? kPrivChat : 0;
        // Dan is in mail only mode in the last case alone. In the one before, the missing chat
        // right is therefore the sole reason for the refusal, 1030.
        dan.rec->mailOnly = c.result == 1059;
        As(ann, [&] { EXPECT_EQ(ChatInvite(c.user, *a), c.result) << c.what; });
        for (Peer* p : {&old, &dan}) EXPECT_EQ(kernel::SessNoticeCount(*p->rec), 0u) << c.what << ": nothing queued";
    }
    ann.rec->rights[0] = kPrivChat;
    // An administrator invites a user in mail only mode too.
    dan.rec->mailOnly = 1;
    // Dan is still in mail only mode and ann has the same chat right as in the case that gave
    // 1059, so the privilege byte is what lets this invitation through.
    ann.rec->privileges = 0x80;
    // the chat's kind goes with the invitation
    SetChatKind(*a, 9);
    As(ann, [&] { EXPECT_EQ(ChatInvite(3006, *a), 0); });
    std::vector<Reply> got = RunPeer(dan);
    ASSERT_EQ(got.size(), 3u) << "the open, the details, the end of data";
    EXPECT_EQ(got[0].code, kReplyUnsolicitedOpen);
    EXPECT_EQ(got[0].Word(2), 15);
    // The invitation is an object of dan's own session with its own ObjID, and the details that
    // follow name it in word 0.
    int ci = got[0].Word(4);
    EXPECT_EQ(got[0].Long(30), 9u);
    EXPECT_EQ(got[1].code, kReplyData);
    EXPECT_EQ(got[1].Word(0), ci);
    EXPECT_EQ(got[1].Word(2), kDataInvitation);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got[1].body + 9), got[1].body[8]), "ann");
    EXPECT_EQ(got[2].code, kReplyEndOfData);
    // The lookup runs as dan, since the ObjID belongs to his session. From the invitation
    // InvitationChat gives back the chat that ann opened, number 77 on the volume without files.
    As(dan, [&] {
        kernel::OCB* inv = FindOCBByNumber(ci, nullptr);
        ASSERT_NE(inv, nullptr);
        kernel::ObjSpec spec{};
        ASSERT_TRUE(InvitationChat(*inv, &spec));
        std::uint32_t file = spec.fileNumber;
        std::int16_t volume = spec.volume;
        EXPECT_EQ(file, 77u);
        EXPECT_EQ(volume, kernel::kNoFileVolume);
    });
}

}  // namespace
}  // namespace tw::sessions::test
