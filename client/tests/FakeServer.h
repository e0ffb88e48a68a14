// A fake server for the client's tests: an in-process link joined back to
// back with the client's, replying with the records a test gives it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Fields.h"
#include "tw/client/CFileList.h"
#include "tw/client/CTWApp.h"
#include "tw/client/TWPReceive.h"
#include "tw/comm/CTWP.h"
#include "tw/foundation/DialogProvider.h"
#include "tw/platform/Clock.h"
#include "tw/testsupport/TempFolder.h"

namespace tw::client::testing {

using detail::Put16;
using detail::Put32;
inline std::int16_t Get16(const std::uint8_t* b, int off) { return detail::Word(b, off); }

// The server's item message: head (ObjID, 1, index, 0), then its 89-byte record.
inline std::vector<std::uint8_t> ItemMessage(std::int16_t obj, std::int16_t index, const std::string& name,
                                      const std::string& text, std::uint32_t date, bool unread) {
    std::vector<std::uint8_t> m(8 + kServerItemSize + 1, 0);
    std::uint8_t* b = m.data();
    Put16(b, 0, obj);
    Put16(b, 2, kDataItemRecord);
    Put16(b, 4, index);
    std::uint8_t* r = b + 8;
    r[0] = 1;
    std::memcpy(r + 1, &date, 4);
    std::uint16_t flags = unread ? 0x8000 : 0;
    std::memcpy(r + 5, &flags, 2);
    std::int16_t size = 3;
    std::memcpy(r + 13, &size, 2);
    r[15] = std::uint8_t(name.size());
    std::memcpy(r + 16, name.data(), name.size());
    r[47] = std::uint8_t(text.size());
    std::memcpy(r + 48, text.data(), text.size());
    return m;
}

// An envelope reply (data type 3) of object obj in the server's form: the new form (kind and
// flag bytes at 16) or the old; the date, the author, a second date and the two option bytes.
inline std::vector<std::uint8_t> EnvelopeReply(std::int16_t obj, bool newForm, const std::string& author,
                                               std::uint8_t first, std::uint8_t second = 0, std::uint32_t date = 0) {
    std::vector<std::uint8_t> b(16, 0);
    Put16(b.data(), 0, obj);
    Put16(b.data(), 2, 3);
    std::memcpy(b.data() + 8, &date, 4);
    if (newForm) b.insert(b.end(), {0, 0});
    b.push_back(std::uint8_t(author.size()));
    b.insert(b.end(), author.begin(), author.end());
    b.insert(b.end(), {0, 0, 0, 0, first, second});
    return b;
}

struct Received {
    int code = 0;
    std::vector<std::uint8_t> body;
};

// The application on a manual clock with scripted dialogs, and the server end of its link.
class ClientEnv {
public:
    ClientEnv() : scoped_(clock) {
        foundation::SetDialogProvider(&dialogs);
        app = std::make_unique<CTWApp>();
        app->Hooks().connect = [this](std::unique_ptr<comm::CTWP>& out, int kind, const comm::LinkSettings&) {
            ++connects;
            kinds.push_back(kind);
            if (connectResult) return connectResult;
            // A window wider than the nine messages a test queues at once.
            comm::LinkSettings wide;
            wide.keys1 = "TWPWINSZ 16";
            if (Result r = comm::CreateTWPConnection(out, 0, wide, {}, 0)) return r;
            server.reset();
            if (Result r = comm::CreateTWPConnection(server, 0, wide, {}, 0)) return r;
            server->SetPackedFlag(true);
            return comm::JoinInProcess(*out, *server, 3500);
        };
        app->Hooks().startProgram = [this](const std::string&) {
            ++starts;
            return startResult;
        };
        app->Hooks().pump = [this] {
            clock.AdvanceTicks(1);
            if (server) server->Idle();
            if (onPump) onPump();
        };
        StartOptions o;
        o.programFolder = folder.path();
        EXPECT_EQ(app->Initialise(o), 0);
    }
    ~ClientEnv() {
        app.reset();
        foundation::SetDialogProvider(nullptr);
    }

    // Messages the server has received so far (the link runs first).
    std::vector<Received> ServerReceive() {
        std::vector<Received> out;
        if (!server) return out;
        for (;;) {
            std::uint8_t body[comm::kMaxMessage];
            int code = 0;
            bool packed = false;
            if (server->Receive(code, body, packed) != 0 || code == 0) break;
            out.push_back({code, std::vector<std::uint8_t>(body, body + server->LastLength())});
        }
        return out;
    }
    // Sends a reply of length bytes (the record in host order).
    void Reply(int code, std::vector<std::uint8_t> body, int length = -1) {
        body.resize(comm::kMaxMessage);
        ASSERT_EQ(server->SendWithLength(code, body.data(), length, true), 0);
    }
    // Idles the client (and the server's link) until pred holds; fails naming what it waited for.
    void IdleUntil(const std::function<bool()>& pred, const char* what, int cap = 5000) {
        for (int i = 0; i < cap; ++i) {
            if (pred()) return;
            app->Idle();
            if (server) server->Idle();
            clock.AdvanceTicks(1);
        }
        FAIL() << "gave up waiting for " << what;
    }
    // Messages the server receives, idling until at least n came (the test fails on the cap).
    std::vector<Received> ServerReceiveAtLeast(std::size_t n) {
        std::vector<Received> got;
        IdleUntil([&] {
            for (auto& m : ServerReceive()) got.push_back(m);
            return got.size() >= n;
        }, "the client's requests");
        return got;
    }
    // Connects with the current document and answers the login with reply.
    void LogIn() { LogInWith(SuccessReply(5, 3500)); }
    void LogInWith(std::vector<std::uint8_t> reply) {
        ASSERT_EQ(app->StartLogin(), 0);
        std::vector<Received> got = ServerReceiveAtLeast(1);
        ASSERT_FALSE(got.empty());
        ASSERT_EQ(got[0].code, 4);
        Reply(4, reply, 47);
        IdleUntil([&] { return app->State() != kStateLoginSent; }, "the login reply");
    }
    static std::vector<std::uint8_t> SuccessReply(std::int16_t desktop, std::int16_t version) {
        std::vector<std::uint8_t> r(70, 0);
        Put16(r.data(), 2, desktop);
        Put16(r.data(), 22, version);
        r[24] = 0x40;
        r[25] = 3 << 3;
        return r;
    }

    platform::ManualClock clock;
    foundation::ScriptedDialogs dialogs;
    tw::testing::TempFolder folder;
    std::unique_ptr<CTWApp> app;
    std::unique_ptr<comm::CTWP> server;
    std::function<void()> onPump;
    int connects = 0, starts = 0;
    std::vector<int> kinds;
    Result connectResult = 0;
    int startResult = 0;

private:
    platform::ScopedClock scoped_;
};

}  // namespace tw::client::testing
