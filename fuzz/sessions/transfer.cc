// File transfer over a logged-in session: a folder with a type-6 and a type-35 file
// (whose header the input damages), then hostile upload, download and data requests
// (21, 27, 22, 42, 43, 10, 12, 0), each followed by background polls.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzLink.h"
#include "tw/comm/CTWP.h"
#include "tw/kernel/ItemSend.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/SessionMemory.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StoredObject.h"
#include "tw/platform/Clock.h"
#include "tw/sessions/Dispatcher.h"
#include "tw/sessions/SendQueue.h"
#include "tw/testsupport/MemObjStore.h"

namespace {

using namespace tw;

constexpr int kCodes[] = {0, 10, 12, 21, 22, 27, 42, 43};

struct Env {
    platform::ManualClock clock{1773144000};
    platform::ScopedClock scope{clock};
    testing::MemObjStore store;
    std::uint8_t ids[512] = {};
    Env() {
        kernel::SetConsoleSink([](const char*, void*) {}, nullptr);
        kernel::SetErrorLogging(0);
        kernel::SetObjStore(&store);
        kernel::SetSessionReplies(&sessions::SessionLinkReplies());
        kernel::UniqueIdsStart(ids, [](void*) -> Result { return 0; }, nullptr);
    }
};

void Item(std::vector<std::uint8_t>& folder, int i, std::int16_t kind, std::uint32_t file) {
    kernel::ItemRec rec{};
    rec.kind = std::uint8_t(kind);
    rec.name[0] = 1;
    rec.name[1] = 'F';
    rec.objVolume = 1;
    rec.objFile = file;
    rec.objName[0] = 1;
    rec.objName[1] = 'F';
    std::memcpy(&folder[kernel::kDirHeaderSize + std::size_t(i) * kernel::kItemRecSize], &rec, sizeof rec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Env env;
    if (size < 2) return 0;
    std::unique_ptr<comm::CTWP> server, client;
    if (!fuzzing::JoinLink(server, client)) return 0;
    server->SetPackedFlag(true);

    std::vector<std::uint8_t> folder(kernel::kDirHeaderSize + 2 * kernel::kItemRecSize);
    kernel::DirHeader h{};
    h.version = 1;
    h.firstItem = kernel::kDirHeaderSize;
    h.count1 = 2;
    std::memcpy(folder.data(), &h, sizeof h);
    Item(folder, 0, kernel::kObjFile, 201);
    Item(folder, 1, kernel::kObjFile35, 202);
    std::vector<std::uint8_t> twin(kernel::kFile35HeaderSize + 3000, 'r');
    kernel::FileObjHeader fh{};
    fh.version = 1;
    fh.magic = kernel::kFile35Magic;
    fh.info.dataLength = 1000;
    fh.info.rsrcLength = 600;
    std::memcpy(twin.data(), &fh, sizeof fh);
    std::size_t at = 2;
    // Damage to the type-35 header: (offset, byte) pairs.
    for (int k = 0; k < data[1] % 16 && at + 2 <= size; ++k, at += 2) twin[(data[at] * 5u) % 148] = data[at + 1];
    env.store.files.clear();
    env.store.files[{1, 100, "D"}] = folder;
    env.store.files[{1, 201, "F"}] = std::vector<std::uint8_t>(std::size_t(data[0]) * 40, 'd');
    env.store.files[{1, 202, "F"}] = twin;

    kernel::SessionRecord s;
    s.number = 1;
    s.state = kernel::kSessLoggedIn;
    s.lineKind = kernel::kLineNetwork;
    s.link = server.get();
    s.clientVersion = 2600;
    s.timeNow = platform::NowServerTime();
    s.usedTime = 0xFFFFFFFFu;
    s.memoryQuota = 1 << 20;
    s.rights[0] = 0xFF;
    s.privileges = 0xFF;
    kernel::currentSession = &s;

    kernel::ObjSpec spec{};
    spec.volume = 1;
    spec.fileNumber = 100;
    spec.name[0] = 1;
    spec.name[1] = 'D';
    spec.kind = kernel::kObjFolder;
    kernel::OCB* ocb = nullptr;
    if (kernel::ObjOpen(spec, &ocb, 3, 0, 0) == 0) {
        ocb->rights[0] = kernel::kRightCreate;
        sessions::QueueNewOCB(*ocb);
    }
    // Requests: code selector, then a 16-byte head (the ObjID 10 names the folder) and,
    // for data blocks, up to 64 bytes more.
    while (at + 17 <= size) {
        int code = kCodes[data[at] % (sizeof kCodes / sizeof kCodes[0])];
        std::uint8_t body[comm::kMaxMessage] = {};
        std::memcpy(body, data + at + 1, 16);
        at += 17;
        if (code == 10) {
            std::size_t n = size - at < 64 ? size - at : 64;
            std::memcpy(body + 8, data + at, n);
            at += n;
        }
        client->Send(code, body, false);
        fuzzing::Rounds(*client, s.link, [] { sessions::SessDispatch(); });
        if (s.state < kernel::kSessLoggedIn) break;
    }
    for (void** head : {&s.openList, &s.sendQueue})
        while (auto* o = static_cast<kernel::OCB*>(*head)) {
            kernel::CloseObj(o, o->list, 0, 0);
            if (*head == o) kernel::UnlinkSessionOCB(o);
        }
    kernel::currentSession = nullptr;
    return 0;
}
