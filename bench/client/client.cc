// The client's login round trip and download throughput over an in-process link, each
// beside its anchor measured in the same run: a bare message round trip, and the same
// blocks taken off the link and written to a file without the client.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "tw/client/CFileTransfer.h"
#include "tw/client/CTWApp.h"
#include "tw/comm/CTWP.h"
#include "tw/foundation/DialogProvider.h"

namespace {

using namespace tw;
using namespace tw::client;

constexpr int kFileSize = 1 << 20;
// A download of 1,048,576 bytes makes 2,098 blocks of this size: 2,097 full ones, which end at
// 1,048,500, and a last one of 76 bytes.
constexpr int kBlock = 500;

// Stores the low 16 bits of v in the host's byte order; memcpy spares off from having to be
// aligned. Values with bit 15 set, such as 0x804C, keep their bits although the int16 is then
// negative.
void Put16(std::uint8_t* b, int off, int v) {
    std::int16_t x = std::int16_t(v);
    std::memcpy(b + off, &x, 2);
}

// Makes both ends and joins them in this process; true only when all three calls return 0. The
// packed flag is set on b before the join, so which argument is the client end and which the
// server end matters.
bool Join(std::unique_ptr<comm::CTWP>& a, std::unique_ptr<comm::CTWP>& b) {
    comm::LinkSettings wide;
    wide.keys1 = "TWPWINSZ 16";
    if (comm::CreateTWPConnection(a, 0, wide, {}, 0) || comm::CreateTWPConnection(b, 0, wide, {}, 0)) return false;
    b->SetPackedFlag(true);
    return comm::JoinInProcess(*a, *b, 3500) == 0;
}

// Returns the type of the message taken, -1 when Receive fails, and 0 when Receive leaves the code
// untouched, which the callers read as nothing there yet. body has to hold kMaxMessage bytes.
int Take(comm::CTWP& link, std::uint8_t* body) {
    int code = 0;
    bool packed = false;
    if (link.Receive(code, body, packed)) return -1;
    return code;
}

// One client and the server end that the benchmark plays by hand. server is declared first so that
// app is destroyed first: the app's hooks use server through this. For the same reason a Session
// must stay where it is once LogIn has run.
struct Session {
    std::unique_ptr<comm::CTWP> server;
    std::unique_ptr<CTWApp> app;

    // Builds the app, installs the hooks before Initialise and StartLogin, then plays the server
    // until the app is logged in and has nothing pending. True only when both hold at the end.
    bool LogIn() {
        app = std::make_unique<CTWApp>();
        // Gives one end of a fresh link to the client and keeps the other in server. Until this
        // hook has run server is null, which is why the pump and the loop below test it.
        app->Hooks().connect = [this](std::unique_ptr<comm::CTWP>& out, int, const comm::LinkSettings&) {
            return Join(out, server) ? 0 : 1017;
        };
        // The log-off at the end is answered at once.
        app->Hooks().pump = [this] {
            if (!server) return;
            server->Idle();
            std::uint8_t body[comm::kMaxMessage] = {};
            if (Take(*server, body) == 5) {
                // The request is wiped so that the 14-byte answer carries zeros and not an echo of
                // what came in.
                std::memset(body, 0, sizeof body);
                server->SendWithLength(5, body, 14, true);
            }
        };
        StartOptions o;
        o.programFolder = "/nonexistent";
        app->Initialise(o);
        app->StartLogin();
        // The login and then the desktop's open request are answered.
        std::uint8_t body[comm::kMaxMessage];
        // Being logged in is not enough to stop, since a request sent after the login may still
        // wait for its answer. The bound of 100,000 passes turns a login that never completes into
        // a false return instead of a hang.
        for (int i = 0; i < 100000 && (app->State() != kStateLoggedIn || app->Pending().Count() > 0); ++i) {
            app->Idle();
            if (!server) continue;
            server->Idle();
            int code = Take(*server, body);
            // Only the type of the request is needed; the same buffer then becomes the answer, and
            // bytes not set below must be 0.
            std::memset(body, 0, sizeof body);
            if (code == 4) {
                Put16(body, 2, 5);
                Put16(body, 22, 3500);
                body[24] = 0x40;    // admitted
                body[25] = 3 << 3;  // as the Windows client this client is
                server->SendWithLength(4, body, 47, true);
            } else if (code == 7) {
                Put16(body, 4, 5);
                server->SendWithLength(7, body, 34, true);
            }
        }
        return app->State() == kStateLoggedIn && app->Pending().Count() == 0;
    }
};

void BM_LoginRoundTrip(benchmark::State& state) {
    foundation::ScriptedDialogs dialogs;
    foundation::SetDialogProvider(&dialogs);
    for (auto _ : state) {
        // Each iteration logs in with a new app over a new link, so no state carries over from the
        // login before. The app's teardown runs with the clock paused.
        Session s;
        if (!s.LogIn()) {
            state.SkipWithError("login failed");
            break;
        }
        state.PauseTiming();
        s.app.reset();
        state.ResumeTiming();
    }
    // The provider was given the address of a local object, so it is taken back before dialogs
    // goes out of scope.
    foundation::SetDialogProvider(nullptr);
}
BENCHMARK(BM_LoginRoundTrip)->Unit(benchmark::kMicrosecond);

// Anchor: one message out and its answer back over the same kind of link.
void BM_BareRoundTrip(benchmark::State& state) {
    std::unique_ptr<comm::CTWP> a, b;
    Join(a, b);
    std::uint8_t body[comm::kMaxMessage] = {};
    // Only the message type is checked, so one buffer can serve for sending and receiving. Each
    // wait idles the sending end between tries until the other end has the message.
    for (auto _ : state) {
        a->SendWithLength(48, body, 2, false);
        while (Take(*b, body) != 48) a->Idle();
        b->SendWithLength(48, body, 2, true);
        while (Take(*a, body) != 48) b->Idle();
    }
}
BENCHMARK(BM_BareRoundTrip)->Unit(benchmark::kMicrosecond);

// Sends the file's blocks of the download with ObjID 40 from the server.
template <typename Drain>
void ServeBlocks(comm::CTWP& server, Drain drain) {
    std::uint8_t b[comm::kMaxMessage] = {};
    for (int at = 0, block = 0; at < kFileSize; at += kBlock, ++block) {
        // The last block takes what is left: at 1,048,500 that is 76 bytes. Its length word
        // becomes 76 | 0x8000 = 0x804C, while a full block carries plain 500.
        int n = std::min(kBlock, kFileSize - at);
        std::memset(b, 0, 10);
        // The first 10 bytes are the header: the id at 0, the running block number at 4, the
        // length with its end mark at 8. The data follows from byte 10, hence the send length of
        // 10 + n. When the link has no room, drain must make the receiving side progress or the
        // wait never ends.
        Put16(b, 0, 40);
        Put16(b, 2, 12);
        Put16(b, 4, block);
        Put16(b, 8, n | (at + n == kFileSize ? 0x8000 : 0));
        while (server.Link()->TxFree() == 0) drain();
        server.SendWithLength(8, b, 10 + n, true);
    }
}

void BM_Download(benchmark::State& state) {
    foundation::ScriptedDialogs dialogs;
    foundation::SetDialogProvider(&dialogs);
    char dir[] = "/tmp/twbench-XXXXXX";
    mkdtemp(dir);
    std::string path = std::string(dir) + "/file.bin";
    Session s;
    // An error set before the loop makes the loop run no iterations, so the clean-up below is
    // still reached.
    if (!s.LogIn()) state.SkipWithError("login failed");
    std::uint8_t body[comm::kMaxMessage];
    for (auto _ : state) {
        if (s.app->Transfer().Download(*s.app, 5, 0, path) != 0) {
            state.SkipWithError("the download was not started");
            break;
        }
        while (Take(*s.server, body) != 22) {
            s.app->Idle();
            s.server->Idle();
        }
        std::memset(body, 0, sizeof body);
        // The id 40 given here is the one ServeBlocks and the closing message 24 carry; the three
        // have to agree. The file size goes in at byte 50.
        Put16(body, 2, 40);
        std::uint32_t size = kFileSize;
        std::memcpy(body + 8 + 42, &size, 4);
        s.server->SendWithLength(22, body, 66, true);
        ServeBlocks(*s.server, [&] { s.app->Idle(); });
        std::memset(body, 0, sizeof body);
        Put16(body, 0, 40);
        s.server->SendWithLength(24, body, 8, true);
        while (s.app->Transfer().DownloadStatus() == TransferStatus::kRunning) {
            s.app->Idle();
            s.server->Idle();
        }
        if (s.app->Transfer().DownloadStatus() != TransferStatus::kDone) state.SkipWithError("download failed");
        // The file goes after each round, so the next download starts without it and rmdir finds
        // the folder empty at the end.
        unlink(path.c_str());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kFileSize);
    s.app->SetQuitting(true);
    // The app is destroyed here and not with s, while the dialog provider is still set.
    s.app.reset();
    rmdir(dir);
    foundation::SetDialogProvider(nullptr);
}
BENCHMARK(BM_Download)->Unit(benchmark::kMillisecond);

// Anchor: the same blocks taken off the same kind of link and written to a file.
void BM_RawBlocksToFile(benchmark::State& state) {
    std::unique_ptr<comm::CTWP> client, server;
    Join(client, server);
    char path[] = "/tmp/twbench-raw-XXXXXX";
    int fd = mkstemp(path);
    std::uint8_t body[comm::kMaxMessage];
    for (auto _ : state) {
        ftruncate(fd, 0);
        // Truncating does not move the file position; without the seek the second round would
        // write behind a hole of 1 MB.
        lseek(fd, 0, SEEK_SET);
        int got = 0;
        // Takes blocks until the link has none ready. The mask drops the end mark from the length,
        // so 0x804C gives 76 bytes to write.
        auto drain = [&] {
            int code;
            while ((code = Take(*client, body)) == 8) {
                int n = (std::uint16_t(body[8] | body[9] << 8)) & 0x7FFF;
                got += int(write(fd, body + 10, std::size_t(n)));
            }
        };
        ServeBlocks(*server, drain);
        // ServeBlocks returns once the last block is queued, not when it has arrived, so the rest
        // is fetched here until the whole size is written.
        while (got < kFileSize) {
            server->Idle();
            drain();
        }
        // The sync lies inside the timed loop, so its cost is part of the anchor's figure.
        fsync(fd);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kFileSize);
    close(fd);
    unlink(path);
}
BENCHMARK(BM_RawBlocksToFile)->Unit(benchmark::kMillisecond);

}  // namespace
