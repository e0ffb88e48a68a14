// A client logged in to the fake server, for tests of the objects that follow the login.
#pragma once

#include "FakeServer.h"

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

}  // namespace tw::client::testing
