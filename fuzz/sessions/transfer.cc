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

// Drives file requests through a client and a server joined in memory. The first input byte sets
// the length of the plain file and the second the number of header damage pairs; the pairs and
// then the requests are taken from one running offset. A single session serves the whole input, so
// the state one request leaves behind meets the next. The loop ends when the input runs short or
// the session falls below the logged-in state, and the closing steps run either way.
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
        // The callback stores nothing and reports success; as Env is static, this start happens
        // once per process, not once per input.
        kernel::UniqueIdsStart(ids, [](void*) -> Result { return 0; }, nullptr);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Env env;
    if (size < 2) return 0;
    std::unique_ptr<comm::CTWP> server, client;
    if (!fuzzing::JoinLink(server, client)) return 0;
    server->SetPackedFlag(true);

    std::vector<std::uint8_t> folder = testing::ContainerBytes(
        {testing::NamedItem(kernel::kObjFile, "F", 1, 201), testing::NamedItem(kernel::kObjFile35, "F", 1, 202)});
    // The undamaged header declares 1000 + 600 bytes, fewer than the 3000 that follow it, so only
    // damage can make the lengths overrun the file.
    std::vector<std::uint8_t> twin(kernel::kFile35HeaderSize + 3000, 'r');
    kernel::FileObjHeader fh{};
    fh.version = 1;
    fh.magic = kernel::kFile35Magic;
    fh.info.dataLength = 1000;
    fh.info.rsrcLength = 600;
    std::memcpy(twin.data(), &fh, sizeof fh);
    // Pairs start after the two control bytes. Since 5 and 148 share no factor, one byte can reach
    // every offset from 0 to 147: 30 gives 150 % 148 = 2.
    std::size_t at = 2;
    // Damage to the type-35 header: (offset, byte) pairs.
    for (int k = 0; k < data[1] % 16 && at + 2 <= size; ++k, at += 2) twin[(data[at] * 5u) % 148] = data[at + 1];
    // The store is kept between inputs, so the last run's files must go first.
    env.store.files.clear();
    env.store.files[{1, 100, "F"}] = folder;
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

    if (kernel::OCB* folder = fuzzing::OpenQueuedFolder()) folder->rights[0] = kernel::kRightCreate;
    // Requests: code selector, then a 16-byte head (the ObjID 10 names the folder) and,
    // for data blocks, up to 64 bytes more.
    while (at + 17 <= size) {
        int code = kCodes[data[at] % (sizeof kCodes / sizeof kCodes[0])];
        std::uint8_t body[comm::kMaxMessage] = {};
        std::memcpy(body, data + at + 1, 16);
        at += 17;
        if (code == 10) {
            // Takes what is left, up to 64 bytes, and writes it from body byte 8, over the second
            // half of the head just copied; with nothing left the head stays whole. The copy ends
            // at byte 72 at most, which kMaxMessage must cover.
            std::size_t n = size - at < 64 ? size - at : 64;
            std::memcpy(body + 8, data + at, n);
            at += n;
        }
        client->Send(code, body, false);
        fuzzing::Rounds(*client, s.link, [] { sessions::SessDispatch(); });
        if (s.state < kernel::kSessLoggedIn) break;
    }
    // Must precede the end of this function, where s and then the link are destroyed.
    fuzzing::CloseAll(s);
    kernel::currentSession = nullptr;
    return 0;
}
