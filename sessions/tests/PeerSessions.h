// More sessions for the tests that need several: each is a session of the
// server's table, logged in on an in-process line of its own, whose requests,
// control messages and background sending the test runs in turn.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "SessionFixture.h"
#include "tw/kernel/ServerMain.h"
#include "tw/kernel/SessionNotices.h"
#include "tw/kernel/Task.h"
#include "tw/sessions/SendQueue.h"

namespace tw::sessions::test {

struct Peer {
    kernel::SessionRecord* rec = nullptr;
    std::unique_ptr<comm::CTWP> client;
};

class PeerSessions {
public:
    std::deque<Peer> peers;

    ~PeerSessions() { Reset(); }
    // Ends every peer and frees the session table.
    void Reset() {
        for (Peer& p : peers) {
            kernel::DropSessNotices(p.rec);
            delete static_cast<comm::CTWP*>(p.rec->link);
            p.rec->link = nullptr;
        }
        peers.clear();
        kernel::ResetServerState();
        kernel::TaskKernelReset();
    }
    // A new session in the table in state, as user userId named name.
    Peer& AddPeer(std::uint32_t userId, const std::string& name = "", std::int16_t state = kernel::kSessLoggedIn) {
        kernel::SessionRecord* saved = kernel::currentSession;
        std::uint8_t info[kernel::kSessionInfoSize] = {1};
        EXPECT_EQ(kernel::SessCreate(info, nullptr, 2, nullptr), 0);
        Peer p;
        p.rec = kernel::SessionAt(kernel::sessionCount - 1).record;
        std::unique_ptr<comm::CTWP> server;
        comm::LinkSettings none;
        EXPECT_EQ(comm::CreateTWPConnection(server, 0, none, {}, 0), 0);
        EXPECT_EQ(comm::CreateTWPConnection(p.client, 0, none, {}, 0), 0);
        EXPECT_EQ(comm::JoinInProcess(*server, *p.client, 2500), 0);
        std::int32_t flags = 0;
        server->Poll(flags, nullptr);
        p.client->Poll(flags, nullptr);
        server->SetPackedFlag(true);
        p.rec->link = server.release();
        p.rec->state = state;
        p.rec->userId = userId;
        SetPString(p.rec->userName, name);
        p.rec->usedTime = 0xFFFFFFFFu;
        p.rec->clientVersion = 2200;
        p.rec->memoryQuota = 1 << 20;
        kernel::currentSession = saved;
        peers.push_back(std::move(p));
        return peers.back();
    }
    // Runs f as the peer's session.
    template <class F>
    static void As(Peer& p, F f) {
        kernel::SessionRecord* saved = kernel::currentSession;
        kernel::currentSession = p.rec;
        f();
        kernel::currentSession = saved;
    }
    // What the peer's client has received so far.
    static std::vector<Reply> Received(Peer& p) {
        std::vector<Reply> out;
        for (int k = 0; k < 4; ++k) {
            p.client->Idle();
            if (p.rec->link) LinkOf(*p.rec)->Idle();
            for (;;) {
                Reply r{};
                bool packed = false;
                if (p.client->Receive(r.code, r.body, packed) != 0 || r.code == 0) break;
                out.push_back(r);
            }
        }
        return out;
    }
    // Runs the peer's control messages and its background sender until both are done.
    static std::vector<Reply> RunPeer(Peer& p) {
        As(p, [&] {
            for (int i = 0; i < 200 && (kernel::SessNoticeCount(*p.rec) || p.rec->sendQueue); ++i) {
                SessRunControlMessages();
                SessBackgroundSend();
            }
            EXPECT_EQ(kernel::SessNoticeCount(*p.rec), 0u) << "control messages left";
            EXPECT_EQ(p.rec->sendQueue, nullptr) << "the send queue never emptied";
        });
        return Received(p);
    }
    // Sends a request from the peer's client and runs the peer's dispatcher on it.
    static std::vector<Reply> PeerRequest(Peer& p, int code, const std::uint8_t* body) {
        std::uint8_t rec[comm::kMaxMessage] = {};
        if (body) std::memcpy(rec, body, sizeof rec);
        EXPECT_EQ(p.client->Send(code, rec, false), 0);
        std::vector<Reply> out;
        for (int i = 0; i < 6; ++i) {
            p.client->Idle();
            As(p, [] { SessDispatch(); });
            std::vector<Reply> got = Received(p);
            out.insert(out.end(), got.begin(), got.end());
        }
        return out;
    }
};

}  // namespace tw::sessions::test
