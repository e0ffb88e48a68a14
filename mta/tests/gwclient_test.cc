// The gateway client against a scripted partner: the partner answers each request from
// a tree of views, conferences and messages as a server would, and the test checks what
// the client hands on, what it confirms and how its run ends.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tw/mta/GWClient.h"
#include "tw/mta/GatewayTable.h"
#include "tw/platform/Clock.h"
#include "tw/platform/LocalTime.h"
#include "tw/testsupport/TzScope.h"

namespace tw::mta {
namespace {

void Put16(std::vector<std::uint8_t>& v, int at, int value) {
    std::int16_t w = std::int16_t(value);
    std::memcpy(v.data() + at, &w, 2);
}
void Put32(std::vector<std::uint8_t>& v, int at, std::uint32_t value) { std::memcpy(v.data() + at, &value, 4); }
int Get16(const std::uint8_t* p, int at) {
    std::int16_t w;
    std::memcpy(&w, p + at, 2);
    return w;
}
void PutPascal(std::vector<std::uint8_t>& v, int at, const std::string& s) {
    v[std::size_t(at)] = std::uint8_t(s.size());
    std::memcpy(v.data() + at + 1, s.data(), s.size());
}

struct Attachment {
    std::string name;
    std::string data;
    bool fails = false;
};

// One object of the partner's tree.
struct Node {
    int kind = 24;  // 24 a view of waiting mail, 2 a conference, 3 a message
    std::vector<Node> children;
    std::string subject, author, body;
    std::uint32_t date = 0;
    std::vector<std::string> names;
    std::vector<Attachment> attachments;
    bool badBlock = false;  // the body's block claims more bytes than it brings
};

Node Message(const std::string& subject, const std::string& body = "text") {
    Node n;
    n.kind = 3;
    n.subject = subject;
    n.author = "alice";
    n.body = body;
    n.date = 3000000000u;
    n.names = {"bob"};
    return n;
}
Node Container(int kind, std::vector<Node> children) {
    Node n;
    n.kind = kind;
    n.children = std::move(children);
    return n;
}

// The scripted partner: replies queue up and reach the client one at a time.
class Partner : public GWLink {
public:
    Result Send(int code, const std::uint8_t* body, int length) override {
        requests.push_back(code);
        switch (code) {
            case 4: {
                if (silent) break;
                std::vector<std::uint8_t> r(70, 0);
                Put16(r, 0, loginResult);
                Put16(r, 22, 3500);
                Put16(r, 26, zone);
                Put32(r, 42, siteId);
                PutPascal(r, 46, "PartnerSite");
                Reply(4, r);
                break;
            }
            case 5:
                Reply(5, {});
                break;
            case 63:
            case 7:
                Open(code, Get16(body, 0), Get16(body, 2));
                break;
            case 12:
                closed.push_back(Get16(body, 0));
                break;
            case 11:
                removed.push_back(Get16(body, 4));
                Remove(Get16(body, 0), Get16(body, 4));
                break;
            case 9:
                updated.push_back(Get16(body, 4));
                break;
            case 22:
                Download(Get16(body, 0), Get16(body, 2));
                break;
        }
        return 0;
    }

    // Delivers queued replies until the client is finished or nothing is left.
    void Run(GWClient& client) {
        for (int guard = 0; guard < 100000 && !replies.empty(); ++guard) {
            auto [code, bytes] = replies.front();
            replies.pop_front();
            client.Dispatch(code, bytes.data(), int(bytes.size()));
        }
    }

    Node root = Container(1, {});
    bool silent = false;
    int loginResult = 0;
    int zone = 0;
    std::uint32_t siteId = 7;
    std::vector<int> requests, closed, removed, updated;
    std::deque<std::pair<int, std::vector<std::uint8_t>>> replies;

private:
    void Reply(int code, std::vector<std::uint8_t> bytes) { replies.emplace_back(code, std::move(bytes)); }
    std::vector<std::uint8_t> Head(int objId, int type, std::size_t size) {
        std::vector<std::uint8_t> r(size < 8 ? 8 : size, 0);
        Put16(r, 0, objId);
        Put16(r, 2, type);
        return r;
    }
    void Block(int objId, int type, const std::string& data, bool bad) {
        // At most 522 bytes a block, as one reply carries.
        std::size_t at = 0;
        do {
            std::size_t n = std::min<std::size_t>(522, data.size() - at);
            std::vector<std::uint8_t> r = Head(objId, type, 10 + n);
            bool last = at + n == data.size();
            Put16(r, 8, int(n + (bad ? 40 : 0)) | (last ? 0x8000 : 0));
            std::memcpy(r.data() + 10, data.data() + at, n);
            Reply(8, r);
            at += n;
        } while (at < data.size());
    }
    void Open(int code, int objId, int index) {
        Node* parent = objId == 1 ? &root : (objects.count(objId) ? objects[objId] : nullptr);
        std::vector<std::uint8_t> r(34, 0);
        // ObjID 1 opens the view of the pass given as index.
        Node* node = nullptr;
        if (parent && objId == 1) node = index < int(root.children.size()) ? &root.children[std::size_t(index)] : nullptr;
        else if (parent && index < int(parent->children.size())) node = &parent->children[std::size_t(index)];
        if (!node) {
            Put16(r, 0, 1020);
            Reply(code, r);
            return;
        }
        int id = nextId++;
        objects[id] = node;
        r[2] = std::uint8_t(node->kind);
        Put16(r, 4, id);
        Put16(r, 6, index);
        Reply(code, r);
        if (node->kind != 3) return;
        std::vector<std::uint8_t> env = Head(id, 3, 18 + 1 + node->author.size());
        Put32(env, 8, node->date);
        PutPascal(env, 18, node->author);
        Reply(8, env);
        std::vector<std::uint8_t> subj = Head(id, 9, 9 + node->subject.size());
        PutPascal(subj, 8, node->subject);
        Reply(8, subj);
        std::size_t size = 10;
        for (const std::string& n : node->names) size += 3 + n.size();
        std::vector<std::uint8_t> names = Head(id, 4, size);
        Put16(names, 8, int(node->names.size()));
        std::size_t at = 10;
        for (const std::string& n : node->names) {
            names[at] = 1;
            PutPascal(names, int(at + 2), n);
            at += 3 + n.size();
        }
        Reply(8, names);
        Block(id, 6, node->body, node->badBlock);
        for (const Attachment& a : node->attachments) {
            std::vector<std::uint8_t> rec = Head(id, 7, 242);
            PutPascal(rec, 24, a.name);
            Reply(8, rec);
        }
        Reply(8, Head(id, 24, 8));
    }
    void Remove(int objId, int index) {
        Node* parent = objId == 1 ? &root : (objects.count(objId) ? objects[objId] : nullptr);
        if (parent && index < int(parent->children.size()))
            parent->children.erase(parent->children.begin() + index);
    }
    void Download(int objId, int index) {
        Node* msg = objects.count(objId) ? objects[objId] : nullptr;
        std::vector<std::uint8_t> r(66, 0);
        if (!msg || index >= int(msg->attachments.size()) || msg->attachments[std::size_t(index)].fails) {
            Put16(r, 0, 1005);
            Reply(22, r);
            return;
        }
        int id = nextId++;
        Put16(r, 2, id);
        Reply(22, r);
        Block(id, 12, msg->attachments[std::size_t(index)].data, false);
        Reply(24, Head(id, 24, 8));
    }

    std::map<int, Node*> objects;
    int nextId = 10;
};

// The message transfer's side, recorded.
struct Received {
    std::string subject, from, body, file;
    std::vector<std::string> names;
    std::vector<int> bodyPieces;
    int lastBits = 0;
    bool lastOnFinal = false;
    std::uint32_t date = 0;
    Result done = -1;
};

class Recorder : public GWReceiver {
public:
    Result TreeCreate(const GWLoginInfo& info) override {
        login = info;
        return treeResult;
    }
    void BeginMessage(int kind) override { messages.emplace_back(); }
    Result Part(int type, const std::uint8_t* data, int length, bool last) override {
        Received& m = messages.back();
        std::string text(reinterpret_cast<const char*>(data), std::size_t(length));
        switch (type) {
            case 9: m.subject = text.substr(1); break;
            case 8: m.from = text.substr(1); break;
            case 3: std::memcpy(&m.date, data, 4); break;
            case 4: m.names.push_back(text.substr(3)); break;
            case 6:
                m.body += text;
                m.bodyPieces.push_back(length);
                if (last) ++m.lastBits;
                m.lastOnFinal = last;
                break;
            case 12: m.file += text; break;
        }
        return 0;
    }
    Result MessageDone(Result result) override {
        messages.back().done = result;
        return result;
    }
    GWLoginInfo login;
    Result treeResult = 0;
    std::vector<Received> messages;
};

struct GWClientFixture : ::testing::Test {
    // Pass 4 only, text pieces cut, messages in a view of kind 24 confirmed by removal.
    static constexpr std::uint32_t kOptions = 0x20000 | 0x8000;
    Result Run(std::uint32_t options = kOptions) {
        Result r = client.Open(&partner, &recorder, "gw", "secret", options);
        if (r) return r;
        partner.Run(client);
        Result result = -1;
        client.State(&result);
        return result;
    }
    void Pass4(std::vector<Node> children) {
        // The views by pass number: the one of pass 4 holds the mail.
        partner.root.children.assign(5, Container(24, {}));
        partner.root.children[4].children = std::move(children);
    }
    platform::ManualClock clock;
    platform::ScopedClock scoped{clock};
    Partner partner;
    Recorder recorder;
    GWClient client;
};

TEST_F(GWClientFixture, NoLoginAnswerStopsTheRunWithAReplyTimeout) {
    partner.silent = true;
    ASSERT_EQ(Run(), 0);  // the login went out, nothing came back
    EXPECT_EQ(client.State(), kGWLoggingIn);
    clock.AdvanceTicks(kGWTimeoutTicks);
    client.CheckTimeouts();
    EXPECT_EQ(client.State(), kGWLoggingIn);
    clock.AdvanceTicks(1);
    client.CheckTimeouts();
    Result r = 0;
    EXPECT_EQ(client.State(&r), kGWFinished);
    EXPECT_EQ(r, 3002);
}

TEST_F(GWClientFixture, ARefusedLoginEndsTheRunWithItsResult) {
    partner.loginResult = 1035;
    EXPECT_EQ(Run(), 1035);
    EXPECT_FALSE(client.LoggedIn());
    recorder.treeResult = 1063;
    partner.loginResult = 0;
    partner.replies.clear();
    EXPECT_EQ(Run(), 1063);
    // Logged in, then refused: the client logs out.
    EXPECT_EQ(partner.requests.back(), kGWReqLogout);
}

TEST_F(GWClientFixture, SilenceAfterLoginIsAnIdleTimeout) {
    Pass4({Message("one")});
    client.Open(&partner, &recorder, "gw", "secret", kOptions);
    // The replies up to the message's open arrive; the message's parts never do.
    while (!partner.replies.empty() && client.State() != kGWReceiving) {
        auto [code, bytes] = partner.replies.front();
        partner.replies.pop_front();
        client.Dispatch(code, bytes.data(), int(bytes.size()));
    }
    partner.replies.clear();
    ASSERT_EQ(client.State(), kGWReceiving);
    clock.AdvanceTicks(kGWTimeoutTicks + 1);
    client.CheckTimeouts();
    Result r = 0;
    client.State(&r);
    EXPECT_EQ(r, 3003);
}

TEST_F(GWClientFixture, AWholeRunTakesEveryMessageAndConfirmsIt) {
    Pass4({Message("one"), Message("two"), Message("three")});
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(client.State(), kGWFinished);
    ASSERT_EQ(recorder.messages.size(), 3u);
    EXPECT_EQ(recorder.messages[1].subject, "two");
    EXPECT_EQ(recorder.messages[1].from, "alice");
    EXPECT_EQ(recorder.messages[1].names, std::vector<std::string>{"bob"});
    EXPECT_EQ(recorder.messages[1].body, "text");
    // Each removal leaves the next message at the same index.
    EXPECT_EQ(partner.removed, (std::vector<int>{0, 0, 0}));
    EXPECT_TRUE(partner.root.children[4].children.empty());
    EXPECT_EQ(client.MessagesStored(), 3);
    EXPECT_EQ(partner.requests.back(), kGWReqLogout);
    EXPECT_EQ(recorder.login.siteId, 7u);
    EXPECT_EQ(recorder.login.siteName, "PartnerSite");
}

TEST_F(GWClientFixture, ConfirmByUpdateLeavesTheItems) {
    Pass4({Message("one"), Message("two")});
    EXPECT_EQ(Run(kOptions | kGwOptConfirmByUpdate), 0);
    EXPECT_EQ(partner.updated, (std::vector<int>{0, 1}));
    EXPECT_TRUE(partner.removed.empty());
}

TEST_F(GWClientFixture, ConferencesNestedFiveDeepAreSkippedAndTheWalkGoesOn) {
    // view > c1 > c2 > c3 > c4: what lies below c3 is a fifth level under the desktop.
    Node c4 = Container(2, {Message("in 4")});
    Node c3 = Container(2, {Message("in 3"), c4});
    Node c2 = Container(2, {Message("in 2"), c3});
    Node c1 = Container(2, {Message("in 1"), c2});
    Pass4({c1, Message("after")});
    EXPECT_EQ(Run(), 0);
    std::vector<std::string> subjects;
    for (const Received& m : recorder.messages) subjects.push_back(m.subject);
    EXPECT_EQ(subjects, (std::vector<std::string>{"in 1", "in 2", "after"}));
    EXPECT_EQ(client.MessagesFailed(), 0);
    // Messages inside conferences are confirmed by an update; the one in the view by removal.
    EXPECT_EQ(partner.updated.size(), 2u);
    EXPECT_EQ(partner.removed, std::vector<int>{1});
}

TEST_F(GWClientFixture, AFailedAttachmentIsSkippedAndTheMessageKept) {
    Node m = Message("with files");
    m.attachments = {{"bad.txt", "x", true}, {"good.txt", std::string(700, 'g'), false}};
    Pass4({m});
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].done, 0);
    EXPECT_EQ(recorder.messages[0].file, std::string(700, 'g'));
    EXPECT_EQ(partner.removed, std::vector<int>{0});
}

TEST_F(GWClientFixture, TextIsCutInto232BytePiecesWithTheLastBitOnTheFinalOne) {
    std::string body;
    for (int i = 0; i < 1000; ++i) body += char('a' + i % 26);
    Pass4({Message("long", body)});
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].bodyPieces, (std::vector<int>{232, 232, 232, 232, 72}));
    EXPECT_EQ(recorder.messages[0].lastBits, 1);
    EXPECT_TRUE(recorder.messages[0].lastOnFinal);
    EXPECT_EQ(recorder.messages[0].body, body);
}

TEST_F(GWClientFixture, ABadPartFailsItsMessageWhichStaysOnThePartner) {
    Node bad = Message("bad");
    bad.badBlock = true;
    Pass4({bad, Message("good")});
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(recorder.messages.size(), 2u);
    EXPECT_NE(recorder.messages[0].done, 0);
    EXPECT_EQ(recorder.messages[1].done, 0);
    EXPECT_EQ(client.MessagesFailed(), 1);
    // The bad one is not confirmed: it is still there for the next run.
    ASSERT_EQ(partner.root.children[4].children.size(), 1u);
    EXPECT_EQ(partner.root.children[4].children[0].subject, "bad");
}

TEST_F(GWClientFixture, PartnerTimesMoveByTheDifferenceOfTheZones) {
    TzScope tz("XST-2");  // two hours east of UTC
    partner.zone = -4 * 5;             // five hours west
    Pass4({Message("zoned")});
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(recorder.login.timeDiff, 7 * 3600);
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].date, 3000000000u + 7 * 3600);
}

}  // namespace
}  // namespace tw::mta
