// The dispatcher of one session, in each state, over the in-process link: the
// input is the state, then messages of a hostile client (code, form, length, body),
// each followed by rounds of the dispatcher. A logged-in session has a folder (a message
// and a file) and the message of the store open, and the message's ObjID is put into requests that ask
// for it (at 42 in request 52, the open of the resume of a list's entry). Before each message the client fills the server's receive buffers with a
// pattern of its own; no reply and no stored byte may ever carry the pattern: a
// request that claims more than it carried must not take the bytes of an earlier one.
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
#include "tw/sessions/ObjectRequests.h"
#include "tw/sessions/SendQueue.h"
#include "tw/testsupport/MemObjStore.h"

namespace {

using namespace tw;

// The pattern, and what a stored string makes of it (Mac Roman to Windows-1252).
constexpr std::uint8_t kPattern = 0xA5, kPatternHost = 0x95;
constexpr int kRun = 8;

class OneUser : public sessions::LoginDirectory {
public:
    Result FindUser(ConstStringPtr name, sessions::LoginAccount* out) override {
        if (name[0] != 1 || name[1] != 'a') return 1003;
        out->kind = 1;
        out->userId = 7;
        out->name[0] = 1;
        out->name[1] = 'a';
        out->rights[0] = 3;
        out->dailyAllowance = 60;
        out->idleTimeout = 30;
        return 0;
    }
    Result SaveAccount(const sessions::LoginAccount&) override { return 0; }
};

using Env = fuzzing::FuzzServer<OneUser>;

bool HasRun(const std::uint8_t* p, std::size_t n) {
    int run = 0;
    for (std::size_t i = 0; i < n; ++i) {
        run = p[i] == kPattern || p[i] == kPatternHost ? run + 1 : 0;
        if (run >= kRun) return true;
    }
    return false;
}

// A message with a body and a field, in a folder of one item.
std::vector<std::uint8_t> Message() {
    kernel::DocHeader h{};
    h.version = 1;
    h.formatVersion = kernel::kFormatVersion35;
    h.length6 = 40;
    h.length20 = 9;
    std::vector<std::uint8_t> out(sizeof h);
    std::memcpy(out.data(), &h, sizeof h);
    out.insert(out.end(), 40, 'b');
    const std::uint8_t field[] = {0x03, 0xE8, 0x00, 0x05, 'h', 'e', 'l', 'l', 'o'};
    out.insert(out.end(), field, field + sizeof field);
    return out;
}

// A stored file (type 35) of 40 bytes with its header.
std::vector<std::uint8_t> StoredFile() {
    kernel::FileObjHeader h{};
    h.version = 1;
    h.magic = kernel::kFile35Magic;
    h.fileState = kernel::kFileComplete;
    h.info.dataLength = 40;
    std::vector<std::uint8_t> out(sizeof h);
    std::memcpy(out.data(), &h, sizeof h);
    out.insert(out.end(), 40, 'f');
    return out;
}

// Lets the session take what the client sent and drains the replies; false when a reply
// carried the pattern.
bool Rounds(comm::CTWP& client, kernel::SessionRecord& s) {
    bool clean = true;
    for (int round = 0; round < 4 && s.link; ++round) {
        client.Idle();
        sessions::SessDispatch();
        std::uint8_t reply[comm::kMaxMessage];
        int type = 0;
        bool packed = false;
        while (client.Receive(type, reply, packed) == 0 && type != 0)
            if (HasRun(reply, std::size_t(client.LastLength()))) clean = false;
    }
    return clean;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Env env;
    if (size < 1) return 0;
    std::unique_ptr<comm::CTWP> server, client;
    if (!fuzzing::JoinLink(server, client)) return 0;
    server->SetPackedFlag(true);
    env.store.files.clear();
    kernel::ItemRec item = testing::NamedItem(kernel::kObjMessage, "M", 1, 200);
    kernel::ItemRec file = testing::NamedItem(kernel::kObjFile35, "T", 1, 201);
    env.store.files[{1, 100, "F"}] = testing::ContainerBytes({item, file});
    env.store.files[{1, 200, "M"}] = Message();
    env.store.files[{1, 201, "T"}] = StoredFile();

    kernel::SessionRecord s;
    s.number = 1;
    s.state = std::int16_t(2 + data[0] % 6);
    s.lineKind = (data[0] & 0x80) ? kernel::kLineSerial : kernel::kLineNetwork;
    s.link = server.get();
    s.clientVersion = 2600;
    s.timeNow = platform::NowServerTime();
    s.usedTime = 0xFFFFFFFFu;
    s.memoryQuota = 1 << 20;
    s.privileges = kernel::kPrivCreate;
    s.userId = 1001;
    kernel::currentSession = &s;
    const bool loggedIn = s.state >= kernel::kSessLoggedIn;
    std::int16_t ids[2] = {10, 11};
    if (loggedIn) {
        if (kernel::OCB* folder = fuzzing::OpenQueuedFolder()) {
            folder->rights[0] |= kernel::kRightCreate;
            ids[0] = std::int16_t(folder->objID);
            std::uint8_t open[comm::kMaxMessage] = {};
            std::memcpy(open, &ids[0], 2);
            client->Send(7, open, false);
            Rounds(*client, s);
            if (kernel::OCB* msg = static_cast<kernel::OCB*>(s.sendQueue)) ids[1] = std::int16_t(msg->objID);
        }
    }

    std::size_t at = 1;
    while (at + 3 <= size) {
        int code = data[at] % 72;
        const int form = data[at + 1];
        int length = data[at + 2] * 3;
        at += 3;
        // The client's fill: a keep-alive whose body is the pattern, all of a message.
        std::uint8_t fill[comm::kMaxMessage];
        std::memset(fill, kPattern, sizeof fill);
        client->SendWithLength(48, fill, comm::kMaxMessage, true);
        if (!Rounds(*client, s)) __builtin_trap();

        std::uint8_t body[comm::kMaxMessage] = {};
        std::size_t n = std::min({size - at, std::size_t(length), sizeof body});
        std::memcpy(body, data + at, n);
        at += n;
        // The input carries no pattern of its own; form bit 1 names an open object.
        std::replace(body, body + n, kPattern, std::uint8_t(0xA4));
        std::replace(body, body + n, kPatternHost, std::uint8_t(0x94));
        // (Request 52 names its entry's object at 42.)
        const std::size_t idAt = code == 52 ? 42 : 0;
        if ((form & 2) && n >= idAt + 2) std::memcpy(body + idAt, &ids[(form >> 2) & 1], 2);
        // Bit 0: packed with its length as given; laid out, the record's own fields set it.
        if (form & 1)
            client->SendWithLength(code, body, int(n), true);
        else
            client->Send(code, body, false);
        if (!Rounds(*client, s)) __builtin_trap();
        env.clock.AdvanceMs(5000);
        if (s.state < kernel::kSessConnected) break;
    }
    for (int i = 0; i < 16 && s.link && s.sendQueue; ++i)
        if (!Rounds(*client, s)) __builtin_trap();
    fuzzing::CloseAll(s);
    sessions::DropSessionUnread(s);
    kernel::currentSession = nullptr;
    for (const auto& [key, bytes] : env.store.files)
        if (HasRun(bytes.data(), bytes.size())) __builtin_trap();
    return 0;
}
