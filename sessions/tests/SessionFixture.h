// Shared fixture of the session tests: a manual clock, a captured console, a
// system profile of the test's own, a directory of test users, and one session
// whose line is an in-process link to a client link the test drives.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tw/comm/CTWP.h"
#include "tw/comm/LoginRecord.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/SessionNotices.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/SysFiles.h"
#include "tw/platform/Clock.h"
#include "tw/sessions/Dispatcher.h"
#include "tw/sessions/Login.h"
#include "tw/sessions/LoginDirectory.h"

namespace tw::sessions::test {

inline void SetPString(std::uint8_t* out, const std::string& s) {
    out[0] = std::uint8_t(s.size());
    std::memcpy(out + 1, s.data(), s.size());
}

class FakeDirectory : public LoginDirectory {
public:
    Result FindUser(ConstStringPtr name, LoginAccount* out) override {
        auto it = users.find(std::string(reinterpret_cast<const char*>(name + 1), name[0]));
        if (it == users.end()) return 1003;
        *out = it->second;
        return 0;
    }
    Result SaveAccount(const LoginAccount& a) override {
        saved.push_back(a);
        users[std::string(reinterpret_cast<const char*>(a.name + 1), a.name[0])] = a;
        return 0;
    }
    // A user who may log in on every line, with no daily limit.
    LoginAccount& Add(const std::string& name, const std::string& password, std::uint32_t id) {
        LoginAccount& a = users[name];
        a.kind = 1;
        a.userId = id;
        SetPString(a.name, name);
        SetPString(a.password, password);
        a.rights[0] = 0x03;
        a.dailyAllowance = kNoLimitForTests;
        return a;
    }
    static constexpr std::uint32_t kNoLimitForTests = 0xFFFFFFFFu;
    std::map<std::string, LoginAccount> users;
    std::vector<LoginAccount> saved;
};

struct Reply {
    int code;
    std::uint8_t body[comm::kMaxMessage];
    int length = 0;  // the data length it arrived with
    std::int16_t Word(int off) const {
        std::int16_t v;
        std::memcpy(&v, body + off, 2);
        return v;
    }
    std::uint32_t Long(int off) const {
        std::uint32_t v;
        std::memcpy(&v, body + off, 4);
        return v;
    }
};

class SessionTest : public ::testing::Test {
protected:
    // 2026-03-10 12:00:00 UTC.
    platform::ManualClock clock{1773144000};
    platform::ScopedClock scope{clock};
    std::string console;
    kernel::SessionRecord s;
    std::unique_ptr<comm::CTWP> client;
    FakeDirectory dir;
    kernel::SysProfile savedProfile;

    void SetUp() override {
        kernel::SetConsoleSink([](const char* text, void* ctx) { *static_cast<std::string*>(ctx) += text; },
                               &console);
        kernel::SetErrorLogging(0);
        kernel::SetMessageLookup([](int list, int index, char* out, std::size_t size) {
            std::snprintf(out, size, "L%d/%d", list, index);
        });
        savedProfile = kernel::ServerSysProfile();
        std::memset(Profile(), 0, sizeof(kernel::SysProfile));
        kernel::RecordPut16(Profile(), 996, 30);    // warning lead
        kernel::RecordPut16(Profile(), 1050, 45);   // response time-out
        Profile()[1108] = 0x20;                     // Windows clients admitted, as in a new post office
        Connect();
        SetLoginDirectory(&dir);
        dir.Add("anne", "secret", 1001);
    }
    void TearDown() override {
        Disconnect();
        SetLoginDirectory(nullptr);
        kernel::ServerSysProfile() = savedProfile;
        kernel::SetConsoleSink(nullptr, nullptr);
        kernel::SetMessageLookup(nullptr);
        kernel::SetErrorLogging(1);
        kernel::SetDebugLevel(2);
    }
    static std::uint8_t* Profile() { return kernel::ServerSysProfile().bytes; }

    // A fresh line on the session, connected on a network line.
    void Connect(std::int32_t lineKind = kernel::kLineNetwork) {
        Disconnect();
        std::unique_ptr<comm::CTWP> server;
        comm::LinkSettings none;
        ASSERT_EQ(comm::CreateTWPConnection(server, 0, none, {}, 0), 0);
        ASSERT_EQ(comm::CreateTWPConnection(client, 0, none, {}, 0), 0);
        ASSERT_EQ(comm::JoinInProcess(*server, *client, 2500), 0);
        std::int32_t flags = 0;
        server->Poll(flags, nullptr);
        client->Poll(flags, nullptr);
        server->SetPackedFlag(true);
        s = kernel::SessionRecord{};
        s.number = 3;
        s.link = server.release();
        s.state = kernel::kSessConnected;
        s.lineKind = lineKind;
        s.timeNow = platform::NowServerTime();
        s.timeNext = s.timeNow + 15;
        s.usedTime = 0xFFFFFFFFu;
        kernel::currentSession = &s;
    }
    void Disconnect() {
        kernel::DropSessNotices(&s);
        delete static_cast<comm::CTWP*>(s.link);
        s.link = nullptr;
        client.reset();
        kernel::currentSession = nullptr;
    }

    // Sends a request (laid out, as a client does) and runs the dispatcher until the
    // request has been taken; returns the replies that came back.
    std::vector<Reply> Request(int code, const std::uint8_t* body = nullptr) {
        std::uint8_t rec[comm::kMaxMessage] = {};
        if (body) std::memcpy(rec, body, sizeof rec);
        EXPECT_EQ(client->Send(code, rec, false), 0);
        return Pump(6);
    }
    // Runs the dispatcher rounds times (an idle round is a background poll).
    std::vector<Reply> Pump(int rounds) {
        std::vector<Reply> out;
        for (int i = 0; i < rounds; ++i) {
            client->Idle();
            if (s.link) SessDispatch();
            Collect(out);
        }
        return out;
    }
    void Collect(std::vector<Reply>& out) {
        for (int k = 0; k < 20 && client; ++k) {
            Reply r{};
            bool packed = false;
            if (client->Receive(r.code, r.body, packed) != 0 || r.code == 0) break;
            r.length = client->LastLength();
            out.push_back(r);
        }
    }
    std::vector<Reply> Login(const std::string& user, const std::string& password, int ui = 13,
                             int version = 2200, std::uint8_t flags = comm::kLoginWindows,
                             std::uint8_t fieldMode = 0) {
        std::uint8_t body[comm::kMaxMessage] = {};
        auto* rec = reinterpret_cast<comm::LoginRecord*>(body);
        SetPString(rec->userId, user);
        SetPString(rec->password, password);
        rec->uiVersion = std::int16_t(ui);
        rec->clientVersion = std::int16_t(version);
        rec->flags = flags;
        rec->fieldMode = fieldMode;
        // The login handler reads the body as the link delivers it; its UI version is the
        // one the peer wrote (a link of ours always writes 13).
        s.beforeLogin = 1;
        std::vector<Reply> out;
        SessLogin(body);
        Collect(out);
        for (int i = 0; i < 4 && out.empty() && client; ++i) {
            client->Idle();
            if (s.link) LinkOf(s)->Idle();
            Collect(out);
        }
        return out;
    }
    bool Logged(const std::string& text) const { return console.find(text) != std::string::npos; }
};

}  // namespace tw::sessions::test
