// A partner server as the gateway tests script it: it answers each request of the
// gateway client from a tree of views, conferences and messages, and its replies reach
// the client one at a time.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tw/mta/GWClient.h"

namespace tw::mta::testing {

inline void Put16(std::vector<std::uint8_t>& v, int at, int value) {
    std::int16_t w = std::int16_t(value);
    std::memcpy(v.data() + at, &w, 2);
}
inline void Put32(std::vector<std::uint8_t>& v, int at, std::uint32_t value) { std::memcpy(v.data() + at, &value, 4); }
inline int Get16(const std::uint8_t* p, int at) {
    std::int16_t w;
    std::memcpy(&w, p + at, 2);
    return w;
}
inline void PutPascal(std::vector<std::uint8_t>& v, int at, const std::string& s) {
    v[std::size_t(at)] = std::uint8_t(s.size());
    std::memcpy(v.data() + at + 1, s.data(), s.size());
}

struct Attachment {
    std::string name;
    std::string data;
    bool fails = false;
    std::string resource;  // sent after the data when not empty
};

// One object of the partner's tree.
struct Node {
    int kind = 24;  // 24 a view of waiting mail, 2 a conference, 3 a message
    std::vector<Node> children;
    std::string subject, author, body;
    std::uint32_t date = 0;
    std::vector<std::string> names;
    std::vector<Attachment> attachments;
    // Form fields sent one by one as data of their ids, as to a client older than the block.
    std::vector<std::pair<int, std::string>> fields;
    bool badBlock = false;  // the body's block claims more bytes than it brings
    int sendError = 0;      // the partner cannot send it: its data ends at once with this code
};

inline Node Message(const std::string& subject, const std::string& body = "text") {
    Node n;
    n.kind = 3;
    n.subject = subject;
    n.author = "alice";
    n.body = body;
    n.date = 3000000000u;
    n.names = {"bob"};
    return n;
}
inline Node Container(int kind, std::vector<Node> children) {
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
        if (sendsBeforeFailure >= 0 && int(requests.size()) > sendsBeforeFailure) return kLineFailed;
        switch (code) {
            case 4: {
                loginVersion = length >= 34 ? Get16(body, 32) : -1;
                if (silent) break;
                std::vector<std::uint8_t> r(70, 0);
                Put16(r, 0, loginResult);
                Put16(r, 22, 3500);
                Put16(r, 26, zone);
                Put32(r, 42, siteId);
                PutPascal(r, 46, siteName);
                // A server sends the login record only as far as its site name goes.
                if (trimLogin) r.resize(47 + siteName.size());
                if (loginLength >= 0) r.resize(std::size_t(loginLength));
                Reply(4, r);
                break;
            }
            case 5:
                Reply(5, {});
                break;
            case 71: {
                std::vector<std::uint8_t> r(2, 0);
                Put16(r, 0, turnaroundResult);
                Reply(71, r);
                break;
            }
            case 63:
            case 7:
                Open(code, Get16(body, 0), Get16(body, 2));
                break;
            case 12:
                closed.push_back(Get16(body, 0));
                break;
            case 11:
                if (removalsBeforeFailure >= 0 && int(removed.size()) >= removalsBeforeFailure) {
                    // The line fails with this removal: it never reaches the partner.
                    sendsBeforeFailure = int(requests.size()) - 1;
                    return kLineFailed;
                }
                removed.push_back(Get16(body, 4));
                Remove(Get16(body, 0), Get16(body, 4));
                // As a server: the result, the view and the index.
                AnswerConfirmation(11, {0, Get16(body, 0), Get16(body, 4)});
                break;
            case 9:
                updated.push_back(Get16(body, 4));
                AnswerConfirmation(9, {0});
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
    std::string siteName = "PartnerSite";
    bool trimLogin = false;
    int loginLength = -1;  // the login reply cut to this length (-1: as built)
    int loginResult = 0;
    static constexpr Result kLineFailed = 1027;
    int sendsBeforeFailure = -1;  // the line fails at the request after this many (-1: never)
    int removalsBeforeFailure = -1;  // the line fails at the removal after this many (-1: never)
    bool answerConfirmations = true;  // removals and updates answered (with confirmResult)
    int confirmResult = 0;
    int zone = 0;
    std::uint32_t siteId = 7;
    // The answer to the offer of the line (71): an older server answers 1011, a code it does
    // not know.
    int turnaroundResult = 1011;
    int loginVersion = -1;  // the client version the login named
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
        if (node->sendError) {
            // As a server whose read of the item record fails: the data ends with the code.
            std::vector<std::uint8_t> end = Head(id, 24, 8);
            Put16(end, 6, node->sendError);
            Reply(24, end);
            return;
        }
        // The item record (its name is the subject's first 29 characters), the envelope, then
        // the rest of a longer subject.
        const std::size_t head = std::min<std::size_t>(node->subject.size(), 29);
        std::vector<std::uint8_t> item = Head(id, 27, 98);
        PutPascal(item, 23, node->subject.substr(0, head));
        Reply(8, item);
        std::vector<std::uint8_t> env = Head(id, 3, 18 + 1 + node->author.size());
        Put32(env, 8, node->date);
        PutPascal(env, 18, node->author);
        Reply(8, env);
        if (node->subject.size() > head) {
            std::vector<std::uint8_t> subj = Head(id, 9, 9 + node->subject.size() - head);
            PutPascal(subj, 8, node->subject.substr(head));
            Reply(8, subj);
        }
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
        for (const auto& [field, data] : node->fields) {
            std::vector<std::uint8_t> r = Head(id, field, 10 + data.size());
            Put16(r, 8, int(data.size()) | 0x8000);
            std::memcpy(r.data() + 10, data.data(), data.size());
            Reply(8, r);
        }
        for (const Attachment& a : node->attachments) {
            std::vector<std::uint8_t> rec = Head(id, 7, 242);
            PutPascal(rec, 24, a.name);
            Reply(8, rec);
        }
        Reply(8, Head(id, 24, 8));
    }
    void AnswerConfirmation(int code, std::vector<int> words) {
        if (!answerConfirmations) return;
        words[0] = confirmResult;
        std::vector<std::uint8_t> r(words.size() * 2, 0);
        for (std::size_t i = 0; i < words.size(); ++i) Put16(r, int(2 * i), words[i]);
        Reply(code, r);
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
        const Attachment& a = msg->attachments[std::size_t(index)];
        Block(id, 12, a.data, false);
        if (!a.resource.empty()) Block(id, 13, a.resource, false);
        Reply(24, Head(id, 24, 8));
    }

    std::map<int, Node*> objects;
    int nextId = 10;
};

}  // namespace tw::mta::testing
