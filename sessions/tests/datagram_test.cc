// The datagram connection service over the emulated AppleTalk and IPX: which
// listeners NetInfo opens, and a client turned away when no session is free.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "../../comm/tests/transport_support.h"
#include "tw/comm/CTWP.h"
#include "tw/comm/DatagramNet.h"
#include "tw/comm/TransportErrors.h"
#include "tw/comm/Transports.h"
#include "tw/kernel/Log.h"
#include "tw/platform/Clock.h"
#include "tw/kernel/SysFiles.h"
#include "tw/sessions/DatagramModule.h"
#include "tw/sessions/SessionService.h"
#include "tw/sessions/TcpModule.h"
#include "tw/kernel/ServerMain.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/Task.h"

namespace tw::sessions {
namespace {

// Surroundings for a test of the real listeners: a clock that moves only when told, a temporary
// directory for the registered names, a port range of its own and the console text kept in a
// string. The module and the settings are global, so the destructor has to undo each of them.
struct DatagramEnv {
    platform::ManualClock clock{978307200};
    // Declared after the clock it refers to, so it is set up later and taken down first.
    platform::ScopedClock scope{clock};
    std::string dir;
    std::string console;
    DatagramEnv() {
        comm::InstallTransports();
        char tmpl[] = "/tmp/tw-dgsvc-XXXXXX";
        dir = mkdtemp(tmpl);
        comm::SetNameDirectory(dir);
        // Clearing the low byte puts the base on a multiple of 256, leaving 255 port numbers above
        // it: a free port 49321 (0xC0A9) gives 49152 (0xC000).
        comm::SetDdpPortBase(std::uint16_t(comm::test::FreePort() & 0xFF00));
        kernel::SetConsoleSink([](const char* text, void* ctx) { *static_cast<std::string*>(ctx) += text; }, &console);
        kernel::SetErrorLogging(0);
    }
    // The order matters: rmdir only removes an empty directory, so the listeners are shut down and
    // the remaining names deregistered first. The console sink is detached before the string it
    // writes to is destroyed.
    ~DatagramEnv() {
        DatagramModule::Server().Shutdown();
        for (const auto& k : comm::ListNames("")) comm::DeregisterName(k);
        rmdir(dir.c_str());
        comm::SetNameDirectory("");
        kernel::SetConsoleSink(nullptr, nullptr);
        kernel::SetErrorLogging(1);
    }
};

// The name is trimmed of blanks, an empty result gives the default, and 23 characters is the most
// that is used: the 26 letters end at w.
TEST(DatagramService, TheAdvertisedNameIsTheSiteNameOrTarnwick) {
    kernel::SysProfile saved = kernel::ServerSysProfile();
    struct Case {
        std::string site;
        const char* name;
    } cases[] = {{"", "Tarnwick"},
                 {"   ", "Tarnwick"},
                 {"  North Office ", "North Office"},
                 {"Abcdefghijklmnopqrstuvwxyz", "Abcdefghijklmnopqrstuvw"}};
    for (const Case& c : cases) {
        std::uint8_t* site = kernel::ServerSysProfile().bytes + 1164;
        std::memset(site, 0, 24);
        // The length byte is written uncut, 26 for the alphabet, while only 23 characters are
        // stored, so the reader has to apply the limit itself.
        site[0] = std::uint8_t(c.site.size());
        std::memcpy(site + 1, c.site.data(), std::min<std::size_t>(c.site.size(), 23));
        EXPECT_EQ(ConfiguredServerName(), c.name) << '"' << c.site << '"';
    }
    kernel::ServerSysProfile() = saved;
}

TEST(DatagramService, NetInfoSwitchesTheListeners) {
    DatagramEnv env;
    struct Case {
        const char* netInfo;
        bool appleTalk, ipx;
    } cases[] = {{"APPLETALK 0\r\nIPX 0\r\n", false, false},
                 {"APPLETALK 1 IPX 0", true, false},
                 {"APPLETALK 0 IPX 1", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.netInfo);
        // The entries may stand on lines of their own or share one. Each round shuts the module
        // down again, so a listener of one case cannot answer for the next.
        DatagramModule::Server().Open(ParseNetInfo(c.netInfo), "Switch Test");
        EXPECT_EQ(DatagramModule::Server().Listening(false), c.appleTalk);
        EXPECT_EQ(DatagramModule::Server().Listening(true), c.ipx);
        DatagramModule::Server().Shutdown();
    }
}

// No session is created, so there is none to give the caller and the listener has to refuse it.
TEST(DatagramService, ClientWithNoFreeSessionIsTurnedAway) {
    DatagramEnv env;
    DatagramModule& module = DatagramModule::Server();
    module.Open(ParseNetInfo("APPLETALK 1 IPX 0"), "Busy Office");
    ASSERT_TRUE(module.Listening(false));
    comm::LinkSettings s;
    s.keys1 = "SERVER \"Busy Office\"";
    std::unique_ptr<comm::CTWP> caller;
    ASSERT_EQ(comm::CreateTWPConnection(caller, 6, s, {}, 0), 0);
    ASSERT_TRUE(caller);
    // The module is shared by the whole process, so its count may already be above 0; only the
    // change is looked at.
    std::uint32_t before = module.Refused();
    // The cap runs on real time, since the test's own clock advances only inside the loop and
    // would not notice a hang.
    auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The client hears the refusal from the service packet the listener sends back.
    Result told = 0;
    // Caller and listener are stepped in turn until both sides agree: the service has counted the
    // refusal and the caller has been told. The first nonzero result may come before or after the
    // count, so either alone is not enough.
    while (module.Refused() == before || told == 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), cap) << "waited for the service to turn the client away";
        if (Result r = caller->Idle()) told = r;
        module.Accept();
        env.clock.AdvanceTicks(1);
    }
    EXPECT_EQ(told, comm::kNoConnection);
    EXPECT_NE(env.console.find("No network sessions available."), std::string::npos);
    EXPECT_TRUE(module.Listening(false));
}

// A caller finds a free network session, waits a round while one is on its way back to waiting
// (a caller is only turned away when every session is held).
TEST(NetSessions, ACallerWaitsWhileASessionLetsItsLastLineGo) {
    int line = 0;  // stands for a connection's link, never used through
    // Free means idle, awaiting a line and holding none. About to wait means idle but not yet
    // awaiting, whether or not the old line is still held. A session being removed is neither.
    const struct {
        const char* what;
        std::int16_t state;
        bool link, awaiting, removal;
        bool free, aboutToWait;
    } cases[] = {
        {"waiting for a line", kernel::kSessIdle, false, true, false, true, false},
        {"starting up, or closing its last connection's objects", kernel::kSessIdle, false, false, false, false, true},
        {"letting its last connection's line go", kernel::kSessIdle, true, false, false, false, true},
        {"handed a line, its task not yet woken", kernel::kSessIdle, true, true, false, false, false},
        {"serving a peer", kernel::kSessLoggedIn, true, false, false, false, false},
        {"connected, not logged in", kernel::kSessConnected, true, false, false, false, false},
        {"reserved for a gateway call", kernel::kSessGateHold, false, false, false, false, false},
        {"being removed", kernel::kSessIdle, false, false, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint8_t info[kernel::kSessionInfoSize] = {2};
        ASSERT_EQ(kernel::SessCreate(info, nullptr, 2, nullptr), 0);
        // The session just created is the last in the table, and as the reset below empties it
        // each round, it is also the only candidate.
        kernel::SessionRecord& s = *kernel::SessionAt(kernel::sessionCount - 1).record;
        s.state = c.state;
        s.link = c.link ? &line : nullptr;
        s.awaitingLink = c.awaiting;
        s.removal = c.removal;
        EXPECT_EQ(FindFreeNetSession(), c.free ? &s : nullptr);
        EXPECT_EQ(NetSessionAboutToWait(), c.aboutToWait);
        // The link points at a local int, so it is cleared before the reset can treat it as a real
        // connection.
        s.link = nullptr;
        kernel::ResetServerState();
        kernel::TaskKernelReset();
    }
}

}  // namespace
}  // namespace tw::sessions
