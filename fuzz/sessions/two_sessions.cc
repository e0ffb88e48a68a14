// Two users' sessions over in-process links, driven in one random sequence of requests: alice
// and bob log in, each to a desktop and mailbox of their own, both desktops linking the
// conference "C", which holds a post of each. The input is a run of requests (which session,
// the code, the form, the length, the body); the form puts an ObjID of the session's own
// objects, its desktop's or its mailbox's into the body, so that closes of the desktop and the
// mailbox and the requests after them come often. Besides the sanitizers' checks: a session's
// desktop and mailbox, while it names them, are objects of its own lists; a session's objects
// are its own; and no request of one user changes the other's post (its item's name, place and
// deleted flag, its document's subject and body length).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzLink.h"
#include "FuzzServer.h"
#include "tw/comm/CTWP.h"
#include "tw/kernel/ItemSend.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/SessionMemory.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/SysFiles.h"
#include "tw/platform/Clock.h"
#include "tw/sessions/Dispatcher.h"
#include "tw/sessions/ItemOps.h"
#include "tw/sessions/LoginDirectory.h"
#include "tw/sessions/ObjectOpen.h"
#include "tw/sessions/SendQueue.h"
#include "tw/testsupport/MemObjStore.h"

namespace {

using namespace tw;
using kernel::OCB;

constexpr std::int16_t kVolume = 1;
constexpr std::uint32_t kConference = 30;
// Per user: its id, name, desktop and mailbox folders, and its post in the conference.
struct User {
    std::uint32_t id;
    char name;
    std::uint32_t desktop, mailbox, post;
};
constexpr User kUsers[2] = {{7, 'a', 10, 11, 31}, {8, 'b', 20, 21, 32}};

// The requests the sequence is made of; 12 (close) comes twice as often.
constexpr int kCodes[] = {0, 7, 9, 10, 11, 12, 12, 13, 15, 18, 20, 26, 29, 52, 55, 57, 63, 66, 4};

kernel::ObjSpec Spec(std::uint32_t file, const char* name, int kind) {
    kernel::ObjSpec spec{};
    spec.volume = kVolume;
    spec.fileNumber = file;
    spec.name[0] = std::uint8_t(std::strlen(name));
    std::memcpy(spec.name + 1, name, spec.name[0]);
    spec.kind = std::int16_t(kind);
    return spec;
}

class TwoUsers : public sessions::LoginDirectory {
public:
    Result FindUser(ConstStringPtr name, sessions::LoginAccount* out) override {
        for (const User& u : kUsers) {
            if (name[0] != 1 || name[1] != std::uint8_t(u.name)) continue;
            out->kind = 1;
            out->userId = u.id;
            out->homeVolume = kVolume;
            out->name[0] = 1;
            out->name[1] = std::uint8_t(u.name);
            out->rights[0] = 0x1F;
            out->dailyAllowance = 0xFFFFFFFFu;
            return 0;
        }
        return 1003;
    }
    Result SaveAccount(const sessions::LoginAccount&) override { return 0; }
    Result OpenDesktop(const sessions::LoginAccount& account, OCB** desktop, OCB** mailbox) override {
        const User& u = account.userId == kUsers[0].id ? kUsers[0] : kUsers[1];
        *desktop = *mailbox = nullptr;
        if (Result r = kernel::ObjOpen(Spec(u.desktop, "D", kernel::kObjDeskTop), desktop, 3, 0, 0)) return r;
        if (Result r = kernel::ObjOpen(Spec(u.mailbox, "M", kernel::kObjConference), mailbox, 3, 0, 0)) {
            kernel::CloseObj(*desktop, (*desktop)->list, 0, 0);
            *desktop = nullptr;
            return r;
        }
        return 0;
    }
};

using Env = fuzzing::FuzzServer<TwoUsers>;

// A document with a body of n bytes and the subject "S".
std::vector<std::uint8_t> Document(int n) {
    kernel::DocHeader h{};
    h.version = 1;
    h.formatVersion = kernel::kFormatVersion35;
    h.length6 = std::uint32_t(n);
    h.subject[0] = 1;
    h.subject[1] = 'S';
    std::vector<std::uint8_t> out(sizeof h);
    std::memcpy(out.data(), &h, sizeof h);
    out.insert(out.end(), std::size_t(n), 'p');
    return out;
}

void Populate(testing::MemObjStore& store) {
    store.files.clear();
    std::vector<kernel::ItemRec> posts;
    for (const User& u : kUsers) {
        kernel::ItemRec post = testing::NamedItem(kernel::kObjDocument, std::string("P") + u.name, kVolume, u.post);
        post.author = u.id;
        posts.push_back(post);
        store.files[{kVolume, u.post, std::string("P") + u.name}] = Document(40);
        kernel::ItemRec box = testing::NamedItem(kernel::kObjConference, "M", kVolume, u.mailbox);
        kernel::ItemRec conference = testing::NamedItem(kernel::kObjConference, "C", kVolume, kConference);
        store.files[{kVolume, u.desktop, "D"}] = testing::ContainerBytes({box, conference}, kernel::kObjDeskTop);
        kernel::ItemRec note = testing::NamedItem(kernel::kObjDocument, std::string("N") + u.name, kVolume, u.post + 10);
        note.author = u.id;
        store.files[{kVolume, u.mailbox, "M"}] = testing::ContainerBytes({note}, kernel::kObjConference);
        store.files[{kVolume, u.post + 10, std::string("N") + u.name}] = Document(20);
    }
    store.files[{kVolume, kConference, "C"}] = testing::ContainerBytes(posts, kernel::kObjConference);
}

// What no request of the other user may change of a user's post: its item's name, place and
// deleted flag in the conference, its document's subject and body length.
std::vector<std::uint8_t> PostState(const testing::MemObjStore& store, int user) {
    std::vector<std::uint8_t> out;
    const User& u = kUsers[user];
    auto conference = store.files.find({kVolume, kConference, "C"});
    if (conference != store.files.end() && conference->second.size() >= kernel::kDirHeaderSize) {
        kernel::DirHeader h;
        std::memcpy(&h, conference->second.data(), sizeof h);
        const std::size_t at = std::size_t(h.firstItem) + std::size_t(user) * kernel::kItemRecSize;
        if (at + kernel::kItemRecSize <= conference->second.size()) {
            kernel::ItemRec rec;
            std::memcpy(&rec, conference->second.data() + at, sizeof rec);
            out.insert(out.end(), rec.name, rec.name + sizeof rec.name);
            const std::uint32_t place = rec.value16;
            const std::uint16_t deleted = rec.flags & sessions::kItemDeleted;
            out.insert(out.end(), reinterpret_cast<const std::uint8_t*>(&place),
                       reinterpret_cast<const std::uint8_t*>(&place) + 4);
            out.push_back(std::uint8_t(deleted >> 8));
        }
    }
    auto doc = store.files.find({kVolume, u.post, std::string("P") + u.name});
    if (doc != store.files.end() && doc->second.size() >= sizeof(kernel::DocHeader)) {
        kernel::DocHeader h;
        std::memcpy(&h, doc->second.data(), sizeof h);
        out.insert(out.end(), h.subject, h.subject + sizeof h.subject);
        const std::uint32_t length = h.length6;
        out.insert(out.end(), reinterpret_cast<const std::uint8_t*>(&length),
                   reinterpret_cast<const std::uint8_t*>(&length) + 4);
    }
    return out;
}

struct Side {
    std::unique_ptr<comm::CTWP> server, client;
    kernel::SessionRecord s;
};

void Run(Side& side) {
    kernel::currentSession = &side.s;
    fuzzing::Rounds(*side.client, side.s.link, [] { sessions::SessDispatch(); });
    kernel::currentSession = nullptr;
}

bool InLists(const kernel::SessionRecord& s, const void* ocb) {
    for (void* head : {s.openList, s.sendQueue})
        for (auto* o = static_cast<const OCB*>(head); o; o = o->next)
            if (o == ocb) return true;
    return false;
}

// The session's desktop and mailbox, while named, are objects of its own; every object of its
// lists is its own.
void CheckSession(const kernel::SessionRecord& s) {
    if (s.desktopOCB && !InLists(s, s.desktopOCB)) __builtin_trap();
    if (s.mailboxOCB && !InLists(s, s.mailboxOCB)) __builtin_trap();
    for (void* head : {s.openList, s.sendQueue})
        for (auto* o = static_cast<const OCB*>(head); o; o = o->next)
            if (o->session != &s) __builtin_trap();
}

// The ObjID the form names for the session: 0 (the desktop's items), its desktop's, its
// mailbox's, or one of its open objects.
std::int16_t NamedObjID(const kernel::SessionRecord& s, int pick, std::int16_t desktopId, std::int16_t mailboxId) {
    switch (pick % 4) {
        case 0: return 0;
        case 1: return desktopId;
        case 2: return mailboxId;
        default: break;
    }
    std::vector<std::int16_t> ids;
    for (void* head : {s.openList, s.sendQueue})
        for (auto* o = static_cast<const OCB*>(head); o; o = o->next) ids.push_back(std::int16_t(o->objID));
    return ids.empty() ? desktopId : ids[std::size_t(pick / 4) % ids.size()];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Env env;
    Populate(env.store);
    Side sides[2];
    std::int16_t desktopIds[2] = {}, mailboxIds[2] = {};
    for (int i = 0; i < 2; ++i) {
        Side& side = sides[i];
        if (!fuzzing::JoinLink(side.server, side.client)) return 0;
        side.server->SetPackedFlag(true);
        kernel::SessionRecord& s = side.s;
        s.number = std::int16_t(i + 1);
        s.state = kernel::kSessLoggedIn;
        s.lineKind = kernel::kLineNetwork;
        s.link = side.server.get();
        s.clientVersion = 2600;
        s.timeNow = platform::NowServerTime();
        s.usedTime = 0xFFFFFFFFu;
        s.memoryQuota = 1 << 20;
        s.userId = kUsers[i].id;
        s.userKind = 1;
        s.rights[0] = 0x1F;
        s.privileges = kernel::kPrivCreate;
        s.userName[0] = 1;
        s.userName[1] = std::uint8_t(kUsers[i].name);
        s.nextObjId = 10;
        // What a login leaves: the desktop queued as the first object, the mailbox open.
        kernel::currentSession = &s;
        sessions::LoginAccount account;
        env.users.FindUser(s.userName, &account);
        OCB* desktop = nullptr;
        OCB* mailbox = nullptr;
        if (env.users.OpenDesktop(account, &desktop, &mailbox) != 0) return 0;
        s.desktopOCB = desktop;
        s.mailboxOCB = mailbox;
        desktop->objID = mailbox->objID = 0;
        sessions::GrantContainerRights(s, *desktop, nullptr);
        sessions::QueueNewOCB(*desktop);
        sessions::GrantContainerRights(s, *mailbox, nullptr);
        mailbox->objID = sessions::NextObjID(s);
        s.mailboxVolume = mailbox->ofr->spec.volume;
        s.mailboxFolder = mailbox->ofr->spec.fileNumber;
        kernel::currentSession = nullptr;
        Run(side);
        if (s.desktopOCB) desktopIds[i] = std::int16_t(static_cast<OCB*>(s.desktopOCB)->objID);
        if (s.mailboxOCB) mailboxIds[i] = std::int16_t(static_cast<OCB*>(s.mailboxOCB)->objID);
    }

    std::size_t at = 0;
    while (at + 4 <= size) {
        const int who = data[at] & 1;
        const int code = kCodes[(data[at] >> 1) % (sizeof kCodes / sizeof kCodes[0])];
        const int form = data[at + 1];
        const int pick = data[at + 2];
        const std::size_t length = data[at + 3];
        at += 4;
        Side& side = sides[who];
        if (!side.s.link || side.s.state < kernel::kSessLoggedIn) continue;
        std::uint8_t body[comm::kMaxMessage] = {};
        const std::size_t n = std::min({size - at, length, sizeof body});
        std::memcpy(body, data + at, n);
        at += n;
        // Form bit 0 names an object at 0, bit 1 a second one where the request takes it (the
        // target of a move, the entry's object of a resume).
        if (form & 1) {
            std::int16_t id = NamedObjID(side.s, pick, desktopIds[who], mailboxIds[who]);
            std::memcpy(body, &id, 2);
        }
        if (form & 2) {
            std::int16_t id = NamedObjID(side.s, pick >> 2, desktopIds[who], mailboxIds[who]);
            std::memcpy(body + (code == 52 ? 42 : 4), &id, 2);
        }
        const std::vector<std::uint8_t> other = PostState(env.store, 1 - who);
        if (form & 4)
            side.client->SendWithLength(code, body, int(n), true);
        else
            side.client->Send(code, body, false);
        Run(side);
        env.clock.AdvanceMs(2000);
        for (const Side& each : sides) CheckSession(each.s);
        if (PostState(env.store, 1 - who) != other) __builtin_trap();
    }
    for (int i = 0; i < 2; ++i) {
        kernel::currentSession = &sides[i].s;
        fuzzing::CloseAll(sides[i].s);
        sessions::DropSessionUnread(sides[i].s);
        kernel::currentSession = nullptr;
    }
    return 0;
}
