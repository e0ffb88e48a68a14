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

namespace tw::sessions {
namespace {

struct DatagramEnv {
    platform::ManualClock clock{978307200};
    platform::ScopedClock scope{clock};
    std::string dir;
    std::string console;
    DatagramEnv() {
        comm::InstallTransports();
        char tmpl[] = "/tmp/tw-dgsvc-XXXXXX";
        dir = mkdtemp(tmpl);
        comm::SetNameDirectory(dir);
        comm::SetDdpPortBase(std::uint16_t(comm::test::FreePort() & 0xFF00));
        kernel::SetConsoleSink([](const char* text, void* ctx) { *static_cast<std::string*>(ctx) += text; }, &console);
        kernel::SetErrorLogging(0);
    }
    ~DatagramEnv() {
        DatagramModule::Server().Shutdown();
        for (const auto& k : comm::ListNames("")) comm::DeregisterName(k);
        rmdir(dir.c_str());
        comm::SetNameDirectory("");
        kernel::SetConsoleSink(nullptr, nullptr);
        kernel::SetErrorLogging(1);
    }
};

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
        DatagramModule::Server().Open(ParseNetInfo(c.netInfo), "Switch Test");
        EXPECT_EQ(DatagramModule::Server().Listening(false), c.appleTalk);
        EXPECT_EQ(DatagramModule::Server().Listening(true), c.ipx);
        DatagramModule::Server().Shutdown();
    }
}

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
    std::uint32_t before = module.Refused();
    auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The client hears the refusal from the service packet the listener sends back.
    Result told = 0;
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

}  // namespace
}  // namespace tw::sessions
