#include "tw/mta/GatewayServer.h"

#include "tw/kernel/Log.h"
#include "tw/kernel/ServerHooks.h"
#include "tw/kernel/ServerState.h"
#include "tw/platform/Clock.h"
#include "tw/sessions/ServerTime.h"

namespace tw::mta {

Result GatewayRunner::Start(int capacity, GatewayServices* services) {
    pending_ = false;
    lastRun_ = -1;
    return table_.Init(capacity, services);
}

bool GatewayRunner::ShutdownAll(std::uint32_t now) {
    int doc = table_.FindDocType();
    GatewayRecord* g = table_.At(doc);
    if (!g || !g->runBeforeShutdown) return true;
    pending_ = true;
    lastRun_ = doc;
    deadline_ = now + kGwShutdownWait;
    table_.ForceRun(doc, now);
    sawRunning_ = g->slotState == kGwSlotRunning;
    return false;
}

bool GatewayRunner::ShutdownDue(std::uint32_t now) {
    if (!pending_) return false;
    const GatewayRecord* g = table_.At(lastRun_);
    bool running = g && g->slotState == kGwSlotRunning;
    if (running) sawRunning_ = true;
    if (sawRunning_ && !running) return true;
    return !sessions::ServerTimeBefore(now, deadline_);
}

std::string GatewayRunner::ListText() const {
    std::string text;
    for (const std::string& line : table_.List()) text += line;
    return text;
}

namespace {

// What the running server offers the table. Gateway runs are not started on the server's
// sessions yet: a due gateway is reported and stays due.
class ServerGatewayServices : public GatewayServices {
public:
    int FindSession(const GatewayRecord& record) override { return -1; }
    Result StartSession(int session, int index) override { return 1090; }
    void LogError(const std::string& text, Result code) override { kernel::ErrorLog(text.c_str(), code); }
    void Debug(const std::string& text) override {
        if (kernel::DebugLevel() >= 5) kernel::DBPrint("%s", text.c_str());
    }
    void NotifyAdmin(int list, int form, Result code) override {
        kernel::ErrorLog("Gateway notice to the administrator", code);
    }
};

ServerGatewayServices gServices;

void StopServer() {
    kernel::SessionSetup().QueueNoticeAll(5, nullptr);
    kernel::serverRunning = 0;
}

}  // namespace

GatewayRunner& ServerGateways() {
    static GatewayRunner runner;
    return runner;
}

void GatewayTableStart(int capacity) {
    if (ServerGateways().Start(capacity, &gServices)) kernel::ErrorLog("Gateways", 1002);
}

void GatewaySchedulerPass() {
    std::uint32_t now = platform::NowServerTime();
    ServerGateways().Table().Scheduler(now);
    if (ServerGateways().ShutdownDue(now)) StopServer();
}

void GatewayListConsole() { kernel::ConsolePrintf("%s", ServerGateways().ListText().c_str()); }

Result GatewayStopOrReplicate(const char* name, bool now) {
    // No name: every gateway runs now (replicate); a name: that gateway stops, or runs now.
    std::string n = name ? name : "";
    return ServerGateways().Table().SetStopFlag(n, !n.empty() && !now, platform::NowServerTime());
}

void GatewayShutdownRequest() {
    if (ServerGateways().ShutdownAll(platform::NowServerTime())) StopServer();
}

}  // namespace tw::mta
