// Open objects of a logged-in session over the in-process link: a folder whose
// stored bytes the input damages, then requests 0, 7, 12, 18 and 66 with hostile
// bodies, each followed by background polls that send the queued contents.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "FuzzLink.h"
#include "tw/comm/CTWP.h"
#include "tw/kernel/ItemSend.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StoredObject.h"
#include "tw/platform/Clock.h"
#include "tw/sessions/Dispatcher.h"
#include "tw/sessions/SendQueue.h"
#include "tw/testsupport/MemObjStore.h"

namespace {

using namespace tw;

// Plays a client against the server's dispatcher within one process. The input is read front to
// back: three control bytes set the item count, the number of damage triples and the client
// version, then come the triples, and the rest is cut into requests. The files are stored and the
// global current session is set before the folder is opened, since neither OpenQueuedFolder nor
// SessDispatch is handed the session. Env outlives an input, while the link and the session record
// last for one.
constexpr int kCodes[] = {0, 7, 12, 18, 66, 63};

struct Env {
    platform::ManualClock clock{1773144000};
    // Declared after clock because members are built in declaration order and this one takes a
    // reference to it.
    platform::ScopedClock scope{clock};
    testing::MemObjStore store;
    Env() {
        kernel::SetConsoleSink([](const char*, void*) {}, nullptr);
        kernel::SetErrorLogging(0);
        kernel::SetObjStore(&store);
        kernel::SetSessionReplies(&sessions::SessionLinkReplies());
    }
};

// A folder (1, 100, "F") with count items naming text objects (1, 200 + i, "T").
std::vector<std::uint8_t> Folder(int count) {
    std::vector<kernel::ItemRec> items;
    for (int i = 0; i < count; ++i) items.push_back(testing::NamedItem(kernel::kObjText, "T", 1, std::uint32_t(200 + i)));
    return testing::ContainerBytes(items);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Env env;
    if (size < 3) return 0;
    std::unique_ptr<comm::CTWP> server, client;
    if (!fuzzing::JoinLink(server, client)) return 0;
    server->SetPackedFlag(true);

    int count = data[0] % 6;
    std::vector<std::uint8_t> folder = Folder(count);
    std::size_t at = 3;
    // Damage: (offset 16-bit, byte) triples.
    for (int k = 0; k < data[1] % 32 && at + 3 <= size; ++k, at += 3) {
        // Low byte first: 0x10, 0x01 give 0x0110, or 272, and the remainder keeps the offset
        // inside the folder.
        std::size_t off = std::size_t(data[at] | (data[at + 1] << 8)) % folder.size();
        folder[off] = data[at + 2];
    }
    env.store.files.clear();
    env.store.files[{1, 100, "F"}] = folder;
    // Item i's text has i * 300 bytes, so the first is empty and a fifth has 1200.
    for (int i = 0; i < count; ++i)
        env.store.files[{1, std::uint32_t(200 + i), "T"}] = std::vector<std::uint8_t>(std::size_t(i) * 300, 'x');

    kernel::SessionRecord s;
    s.number = 1;
    s.state = kernel::kSessLoggedIn;
    s.lineKind = kernel::kLineNetwork;
    s.link = server.get();
    s.clientVersion = data[2] & 1 ? 1674 : 2600;
    s.timeNow = platform::NowServerTime();
    s.usedTime = 0xFFFFFFFFu;
    s.memoryQuota = 1 << 20;
    kernel::currentSession = &s;

    fuzzing::OpenQueuedFolder();

    // One byte picks the code and four start a zeroed body; a tail under five bytes is dropped.
    while (at + 5 <= size) {
        int code = kCodes[data[at] % (sizeof kCodes / sizeof kCodes[0])];
        std::uint8_t body[comm::kMaxMessage] = {};
        std::memcpy(body, data + at + 1, 4);
        at += 5;
        client->Send(code, body, false);
        fuzzing::Rounds(*client, s.link, [] { sessions::SessDispatch(); });
        if (s.state < kernel::kSessLoggedIn) break;
    }
    // Runs while s is still current and its link alive; the global is cleared next because s is a
    // local.
    fuzzing::CloseAll(s);
    kernel::currentSession = nullptr;
    return 0;
}
