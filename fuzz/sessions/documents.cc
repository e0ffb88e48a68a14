// Stored messages that the input damages, opened and changed by a logged-in
// session: requests 0, 7, 9, 10, 11, 12 and 13, and uploads into (21) and downloads
// of attachments from (22) the open message, with hostile bodies, each
// followed by background polls that send the message's parts, for clients of
// several versions; as a calling server, whose gateway may ask for short names
// and whose distribution lists (a damaged copy of the message) go as their members.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzLink.h"
#include "tw/comm/CTWP.h"
#include "tw/directory/NameID.h"
#include "tw/kernel/Attachment.h"
#include "tw/kernel/ItemSend.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/ServerHooks.h"
#include "tw/kernel/SessionMemory.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StoredObject.h"
#include "tw/platform/Clock.h"
#include "tw/sessions/Dispatcher.h"
#include "tw/sessions/ItemOps.h"
#include "tw/sessions/ObjectRequests.h"
#include "tw/sessions/SendQueue.h"
#include "tw/testsupport/MemObjStore.h"

namespace {

using namespace tw;

constexpr int kCodes[] = {0, 7, 9, 10, 11, 12, 13, 0, 21, 22};
constexpr std::uint32_t kVersions[] = {1655, 1670, 1674, 1675, 2441, 2463, 3400, 2200};

// The calling server's gateway and the one list object every list entry names.
struct Gateways : kernel::TransferHooks {
    int kind = -1;
    int GatewayGetKind(std::uint32_t) override { return kind; }
    Result MailListObject(const void*, kernel::ObjSpec* spec) override {
        *spec = kernel::ObjSpec{};
        spec->volume = 1;
        spec->fileNumber = 300;
        spec->name[0] = 1;
        spec->name[1] = 'L';
        spec->kind = kernel::kObjFormDoc;
        return 0;
    }
};

struct Env {
    platform::ManualClock clock{1773144000};
    platform::ScopedClock scope{clock};
    testing::MemObjStore store;
    sessions::SessionObjectServices services;
    std::uint8_t ids[2048] = {};
    Gateways gateways;
    Env() {
        kernel::SetTransferHooks(&gateways);
        kernel::SetConsoleSink([](const char*, void*) {}, nullptr);
        kernel::SetErrorLogging(0);
        kernel::SetObjStore(&store);
        kernel::SetObjectServices(&services);
        kernel::SetSessionReplies(&sessions::SessionLinkReplies());
        sessions::InstallUnreadServices();
        kernel::UniqueIdsStart(ids, [](void*) -> Result { return 0; }, nullptr);
    }
};

template <typename T>
void Append(std::vector<std::uint8_t>& out, const T& v) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
    out.insert(out.end(), p, p + sizeof v);
}

// A message with two names (one with an extended name), an attachment, a field, a body and
// a history record.
std::vector<std::uint8_t> Message() {
    kernel::DocHeader h{};
    h.version = 1;
    h.formatVersion = kernel::kFormatVersion35;
    h.count4 = 3;
    h.count28 = 1;
    h.count7 = 1;
    h.length20 = 9;
    h.length6 = 600;
    h.count21 = 1;
    h.subject[0] = 40;
    std::memset(h.subject + 1, 's', 40);
    std::vector<std::uint8_t> out;
    Append(out, h);
    for (int i = 0; i < 2; ++i) {
        directory::NameID n{};
        n.name[0] = 3;
        std::memcpy(n.name + 1, "bob", 3);
        n.extendedName = std::uint16_t(i);
        Append(out, n);
    }
    // A distribution list.
    directory::NameID list{};
    list.name[0] = 4;
    std::memcpy(list.name + 1, "crew", 4);
    list.kind = 12;
    Append(out, list);
    std::uint8_t ext[kernel::kExtndNameSize] = {10, 'e', 'x', 't', 'e', 'n', 'd', 'e', 'd', '!', '!'};
    out.insert(out.end(), ext, ext + sizeof ext);
    out.insert(out.end(), 600, 'b');
    kernel::AttachmentRec att{};
    att.fileName[0] = 4;
    std::memcpy(att.fileName + 1, "a.gi", 4);
    att.objType = kernel::kObjFile35;
    att.volume = 1;
    att.fileNumber = 100;
    att.name[0] = 1;
    att.name[1] = 'A';
    Append(out, att);
    const std::uint8_t field[] = {0x03, 0xE8, 0x00, 0x05, 'h', 'e', 'l', 'l', 'o'};
    out.insert(out.end(), field, field + sizeof field);
    out.insert(out.end(), kernel::kHistoryRecSize, 1);
    return out;
}

std::vector<std::uint8_t> Folder() {
    kernel::ItemRec rec = testing::NamedItem(kernel::kObjMessage, "M", 1, 200);
    rec.id = 7;
    return testing::ContainerBytes({rec});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Env env;
    if (size < 3) return 0;
    std::unique_ptr<comm::CTWP> server, client;
    if (!fuzzing::JoinLink(server, client)) return 0;
    server->SetPackedFlag(true);

    std::vector<std::uint8_t> message = Message();
    std::size_t at = 3;
    // Damage: (offset 16-bit, byte) triples, most of them in the header.
    for (int k = 0; k < data[1] % 48 && at + 3 <= size; ++k, at += 3) {
        std::size_t off = std::size_t(data[at] | (data[at + 1] << 8)) % message.size();
        message[off] = data[at + 2];
    }
    if (data[2] & 0x80) message.resize(message.size() / 2);
    // The list: the message once more, its names counted from the input's last byte.
    std::vector<std::uint8_t> list = Message();
    list[offsetof(kernel::DocHeader, count4)] = data[size - 1];
    env.store.files.clear();
    env.store.files[{1, 100, "F"}] = Folder();
    env.store.files[{1, 200, "M"}] = message;
    env.store.files[{1, 300, "L"}] = list;
    // the attached file: its header, then 300 bytes
    kernel::FileObjHeader fh{};
    fh.version = 1;
    fh.magic = kernel::kFile35Magic;
    fh.fileState = kernel::kFileComplete;
    fh.info.dataLength = 300;
    std::vector<std::uint8_t> attached;
    Append(attached, fh);
    attached.insert(attached.end(), 300, 'a');
    env.store.files[{1, 100, "A"}] = attached;

    kernel::SessionRecord s;
    s.number = 1;
    s.state = kernel::kSessLoggedIn;
    s.lineKind = kernel::kLineNetwork;
    s.link = server.get();
    s.clientVersion = kVersions[data[0] % 8];
    s.timeNow = platform::NowServerTime();
    s.usedTime = 0xFFFFFFFFu;
    s.memoryQuota = 1 << 20;
    s.privileges = kernel::kPrivCreate;
    s.userId = 1001;
    s.clientGateway = (data[2] & 0x40) ? 1 : 0;
    env.gateways.kind = (data[2] & 0x20) ? 0x20 : -1;
    kernel::currentSession = &s;

    if (kernel::OCB* ocb = fuzzing::OpenQueuedFolder()) ocb->rights[0] |= kernel::kRightCreate;
    std::uint8_t readState = data[2] & 1 ? 0x80 : 0;

    // Requests: code selector, then 15 bytes of body (ObjIDs small enough to hit).
    while (at + 16 <= size) {
        int code = kCodes[data[at] % (sizeof kCodes / sizeof kCodes[0])];
        std::uint8_t body[comm::kMaxMessage] = {};
        std::memcpy(body, data + at + 1, 15);
        if (code != 13) body[0] = std::uint8_t(10 + body[0] % 4), body[1] = 0;
        else body[sessions::kCreateContainerAt] = 10;
        at += 16;
        client->Send(code, body, false);
        fuzzing::Rounds(*client, s.link, [] { sessions::SessDispatch(); });
        for (auto* o = static_cast<kernel::OCB*>(s.sendQueue); o; o = o->next) o->readState |= readState;
        if (s.state < kernel::kSessLoggedIn) break;
    }
    for (int i = 0; i < 64 && s.sendQueue; ++i) fuzzing::Rounds(*client, s.link, [] { sessions::SessDispatch(); });
    fuzzing::CloseAll(s);
    sessions::DropSessionUnread(s);
    kernel::currentSession = nullptr;
    return 0;
}
