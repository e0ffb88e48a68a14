// One gateway run of a post office of its own against a partner server over TCP,
// as the server's gateway task runs it: the table forces the run, the run logs in
// to the partner, takes what waits for it and ends; the outcome and the table's
// retry state are printed for the test that drives it.
//
// HOME is made unless it exists.
//
//   gw_run HOME RESOURCES SITEID PORT USER PASSWORD [silent | receive USERID]
//
// silent: the partner is expected not to answer; each idle round then moves the
// injected clock on a second, so the reply time-out comes without waiting for it.
// receive USERID: the user is made here before the run (kept when the home has it) and
// the subjects in its mailbox after delivery are printed, one "MAIL subject" line each.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../MailPostOffice.h"
#include "tw/comm/Transports.h"
#include "tw/foundation/CWinResFile.h"
#include "tw/foundation/Messages.h"
#include "tw/mta/GatewayRun.h"
#include "tw/mta/GatewayStore.h"
#include "tw/platform/Clock.h"

using namespace tw;
using namespace tw::mta;

namespace {

int Fail(const char* what, Result r) {
    std::printf("FAIL %s %d\n", what, int(r));
    return 2;
}

// Starts the run on a TCP line to the partner.
class TcpRuns : public GatewayServices {
public:
    TcpRuns(GatewayTable& table, GWServerSite& site, const NameID& gate, std::string keys, std::string user,
            std::string password)
        : table_(table), site_(site), gate_(gate), keys_(std::move(keys)), user_(std::move(user)),
          password_(std::move(password)) {}
    int FindSession(const GatewayRecord&) override { return 0; }
    Result StartSession(int, int index) override {
        comm::LinkSettings settings;
        settings.keys1 = keys_.c_str();
        std::unique_ptr<comm::CTWP> twp;
        if (Result r = comm::CreateTWPConnection(twp, 8, settings, {}, 0)) return r;
        run = std::make_unique<GatewayRun>(table_, index, std::move(twp), site_, gate_, user_, password_);
        return 0;
    }
    void LogError(const std::string& text, Result code) override {
        std::printf("LOG %s %d\n", text.c_str(), int(code));
    }
    void Debug(const std::string&) override {}
    void NotifyAdmin(int, int, Result) override {}
    std::unique_ptr<GatewayRun> run;

private:
    GatewayTable& table_;
    GWServerSite& site_;
    NameID gate_;
    std::string keys_, user_, password_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 7) {
        std::fprintf(stderr, "usage: gw_run HOME RESOURCES SITEID PORT USER PASSWORD [silent | receive USER [update]]\n");
        return 2;
    }
    bool silent = argc > 7 && std::string(argv[7]) == "silent";
    const char* receiver = argc > 8 && std::string(argv[7]) == "receive" ? argv[8] : nullptr;
    // "update" after the receiver: every message taken is confirmed by marking it read on the
    // partner, as a personal server's gateway does, not by taking it out.
    const bool byUpdate = receiver && argc > 9 && std::string(argv[9]) == "update";
    std::ifstream in(argv[2], std::ios::binary);
    static const std::string resources((std::istreambuf_iterator<char>(in)), {});
    foundation::SetProgramResources(resources.data(), resources.size());
    if (!foundation::InstallAppResources()) return Fail("resources", 0);
    platform::ManualClock clock(std::time(nullptr));
    platform::ScopedClock scoped(clock);
    // A home left by an earlier run is opened again as it stands.
    MailPostOffice po(argv[1], access(argv[1], F_OK) != 0);
    if (!po.ok()) return Fail("post office", 0);
    if (Result r = po.OpenDirectory()) return Fail("directory", r);
    if (Result r = po.OpenQueue(100)) return Fail("queue", r);
    // A user of this post office: the one already there, else made now.
    auto user = [](MailPostOffice& office, const char* id, NameID* entry) -> Result {
        directory::ODEntry key{}, found{};
        directory::ODSetText(key.userId, directory::kODUserIdMax, id);
        if (directory::FindUserEntry(key.userId, &found) == 0) {
            directory::FillDirEntryInfo(found, entry);
            return 0;
        }
        return office.DirectoryUser(id, id, entry);
    };
    NameID gate{};
    if (Result r = user(po, "PartnerGate", &gate)) return Fail("gateway account", r);
    NameID mate{};
    if (receiver) {
        if (Result r = user(po, receiver, &mate)) return Fail("receiver", r);
    }
    comm::InstallTransports();
    // TW_GW_TRACE set: the gateway client's trace goes to the output, to see why a run went wrong.
    if (std::getenv("TW_GW_TRACE")) {
        kernel::SetDebugLevel(10);
        kernel::SetErrorLogging(0);
        kernel::SetConsoleSink([](const char* text, void*) { std::fputs(text, stdout); }, nullptr);
    }

    GWServerSite site(std::uint32_t(std::strtoul(argv[3], nullptr, 10)), "HomeSite", nullptr);
    GatewayTable table;
    TcpRuns runs(table, site, gate, std::string("SERVER 127.0.0.1 MODEM 0 TCPREMPORT ") + argv[4], argv[5], argv[6]);
    if (Result r = table.Init(2, &runs)) return Fail("table", r);
    GatewayRecord def;
    def.name = "PartnerGate";
    def.accountName = "PartnerGate";
    def.passMode = 1;
    if (byUpdate) def.options1 = 0x80;
    def.retryLimit = 3;
    def.retryDelay = 600;
    int index = table.Add(&def);
    const std::uint32_t now = platform::NowServerTime();
    if (Result r = table.ForceRun(index, now)) return Fail("force", r);
    if (!runs.run) return Fail("start", 0);
    while (runs.run->Step(now)) {
        if (silent) clock.AdvanceTicks(60);
        usleep(1000);
    }
    const GatewayRecord* g = table.At(index);
    std::printf("RESULT %d STORED %d FAILED %d RETRY %d NEXT %d IDLE %d\n", int(runs.run->Outcome()),
                runs.run->Client().MessagesStored(), runs.run->Client().MessagesFailed(), int(g->retryCount),
                int(g->nextRun - now), g->slotState == kGwSlotIdle ? 1 : 0);
    while (MTADeliver()) {
    }
    if (receiver) {
        std::vector<std::string> subjects;
        if (Result r = po.Subjects(mate, &subjects)) return Fail("mailbox", r);
        for (const std::string& s : subjects) std::printf("MAIL %s\n", s.c_str());
    }
    return kernel::FidSaveAll() == 0 ? 0 : 2;
}
