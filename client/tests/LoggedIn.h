// A client logged in to the fake server, for tests of the objects that follow the login.
#pragma once

#include <vector>

#include "FakeServer.h"
#include "tw/client/CMessage.h"

namespace tw::client::testing {

// Logs in as "dave" over a TCP connection document; fails the test when the login does not end
// logged in.
inline void LogInAsDave(ClientEnv& env) {
    SettingsDoc doc;
    doc.userId = "dave";
    doc.password = "pw";
    doc.connType = 8;
    env.app->SetConnectionDoc(doc);
    env.LogIn();
    ASSERT_EQ(env.app->State(), kStateLoggedIn);
}

// The server announces a message (object type 4) with ObjID id: its live object, once the
// client made it (the wait fails the test when it does not come).
inline CMessage* AnnounceMessage(ClientEnv& env, std::int16_t id) {
    std::vector<std::uint8_t> notice(34, 0);
    notice[2] = 4;
    Put16(notice.data(), 4, id);
    env.Reply(60, notice, 34);
    env.IdleUntil([&] { return env.app->Objects().Find(id) != nullptr; }, "the message object");
    return dynamic_cast<CMessage*>(env.app->Objects().Find(id));
}

}  // namespace tw::client::testing
