#include "tw/mta/GatewayServer.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tw/directory/DirectoryServices.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ServerMain.h"
#include "tw/kernel/SessionNotices.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/ServerHooks.h"
#include "tw/kernel/ServerState.h"
#include "tw/kernel/SysFiles.h"
#include "tw/kernel/Task.h"
#include "tw/mta/AdminMail.h"
#include "tw/mta/GatewayDefinition.h"
#include "tw/mta/GatewayRun.h"
#include "GwFormat.h"
#include "tw/mta/GatewaySaved.h"
#include "tw/mta/GatewaySettings.h"
#include "tw/mta/GatewayStore.h"
#include "tw/mta/MsgCB.h"
#include "tw/mta/MultiSiteSetup.h"
#include "tw/mta/ServerRoutes.h"
#include "tw/mta/SiteSync.h"
#include "tw/mta/SyncUpkeep.h"
#include "tw/mta/PersonalServer.h"
#include "tw/mta/PersonalStatus.h"
#include "tw/platform/Clock.h"
#include "tw/sessions/GatewayStatus.h"
#include "tw/sessions/ServerTime.h"
#include "tw/sessions/SysIDTable.h"
#include "tw/sessions/SystemProfileForm.h"

namespace tw::mta {

Result GatewayRunner::Start(int capacity, GatewayServices* services) {
    pending_ = false;
    lastRun_ = -1;
    return table_.Init(capacity, services);
}

Result GatewayFinishCurrent(GatewayTable& table, std::uint32_t now) {
    int doc = table.FindDocType();
    if (doc < 0) return 1081;
    return table.ForceRun(doc, now);
}

Result PRAStopRun(GatewayTable& table) {
    GatewayRecord* g = table.At(table.FindDocType());
    if (!g) return 1081;
    g->requestBits |= kGwRequestStop;
    if (g->slotState == kGwSlotRunning) g->stopReason = kGwStopRequested;
    return 0;
}

Result PRAFormAction(GatewayTable& table, int action, std::uint32_t now) {
    if (action < 1 || action > 3) return 1017;
    const int doc = table.FindDocType();
    GatewayRecord* g = table.At(doc);
    if (!g) return 1081;
    switch (action) {
        case 1:
            // Asked of an idle gateway the stop would wait for its next run and end that at once.
            if (g->slotState != kGwSlotRunning) return 1020;
            return PRAStopRun(table);
        case 2:
            return GatewayFinishCurrent(table, now);
        default:
            return table.Reset(doc, now);
    }
}

bool GatewayRunner::ShutdownAll(std::uint32_t now) {
    int doc = table_.FindDocType();
    GatewayRecord* g = table_.At(doc);
    if (!g || !g->runBeforeShutdown) return true;
    pending_ = true;
    stopAsked_ = false;
    lastRun_ = doc;
    deadline_ = now + kGwShutdownWait;
    GatewayFinishCurrent(table_, now);
    sawRunning_ = g->slotState == kGwSlotRunning;
    // A run that could not start leaves nothing to wait for.
    if (!sawRunning_) pending_ = false;
    return !sawRunning_;
}

bool GatewayRunner::ShutdownDue(std::uint32_t now) {
    if (!pending_) return false;
    const GatewayRecord* g = table_.At(lastRun_);
    bool running = g && g->slotState == kGwSlotRunning;
    if (running) sawRunning_ = true;
    if (running && !stopAsked_ && !sessions::ServerTimeBefore(now, deadline_ - kGwShutdownGrace)) {
        // The last run has nearly had its time: it is asked to end after the message in hand
        // and to log out, so what it took is stored and confirmed before the server stops.
        stopAsked_ = true;
        PRAStopRun(table_);
    }
    if ((sawRunning_ && !running) || !sessions::ServerTimeBefore(now, deadline_)) {
        pending_ = false;  // said once: the server stops
        return true;
    }
    return false;
}

bool GatewayRunner::CancelShutdown() {
    bool was = pending_;
    pending_ = false;
    return was;
}

std::string GatewayRunner::ListText() const {
    std::string text;
    for (const std::string& line : table_.List()) text += line;
    return text;
}

namespace {

constexpr std::size_t kProfileSiteId = 1078;
constexpr std::size_t kProfileSiteName = 1164;
constexpr std::size_t kSiteNameMax = 23;

// A run with the store it writes to.
struct ActiveRun {
    ActiveRun() : site(ServerSiteId(), ServerSiteName(), &ServerRoutes()) {}
    GWServerSite site;
    std::unique_ptr<GatewayRun> run;
    bool loginSeen = false;
};

void StopServer();

// The remote-access gateway's partner, once logged in, names the host and the gateway.
void PartnerLogin(ActiveRun& active) {
    if (active.loginSeen || !active.run->Client().LoggedIn()) return;
    active.loginSeen = true;
    const GatewayRecord* g = ServerGateways().Table().At(active.run->Index());
    if (!g || g->connType != kGwConnDoc) return;
    const GWLoginInfo& partner = active.run->Client().Login();
    PRARenameGateway(partner.siteId, partner.siteName);
}

// The session of a number, or null.
kernel::SessionRecord* SessionNumbered(int number) {
    for (int i = 0; i < kernel::sessionCount; ++i)
        if (kernel::SessionRecord* s = kernel::SessionAt(i).record; s && s->number == number) return s;
    return nullptr;
}

// The server's sessions as the scheduler weighs them: network sessions and serial lines (a
// line with a modem dials out, a direct line answers); the local pipe carries no gateway.
std::vector<GatewayLine> SessionLines() {
    std::vector<GatewayLine> lines;
    for (int i = 0; i < kernel::sessionCount; ++i) {
        const kernel::SessionSlot& slot = kernel::SessionAt(i);
        const kernel::SessionRecord* s = slot.record;
        if (!s || (slot.connType != 2 && slot.connType != 4)) continue;
        GatewayLine l;
        l.number = s->number;
        l.lineKind = slot.connType == 2 ? kernel::kLineNetwork : s->lineKind;
        l.answering = slot.connType == 4 && s->directLine;
        l.free = s->state == kernel::kSessIdle && !s->link && !s->removal;
        l.waiting = l.free && s->awaitingLink;
        lines.push_back(l);
    }
    return lines;
}

// What the running server offers the table: a run goes on a session line the record's
// connection type suits, over the line its settings document describes, into this server's
// store.
class ServerGatewayServices : public GatewayServices {
public:
    int FindSession(const GatewayRecord& record) override {
        Debug(GwFormat("Looking for a gateway session of type %d\n", int(record.connType)));
        bool illegal = false;
        int number = GatewayPickSession(record, SessionLines(), &illegal);
        if (illegal)
            LogError(GwFormat("Gateway '%s' specifies illegal session number (%d)", record.name.c_str(),
                              int(record.sessionNumber)),
                     0);
        return number;
    }
    // The session is held for the run, which its own task carries out (GatewaySessionRun).
    Result StartSession(int session, int index) override {
        kernel::SessionRecord* s = SessionNumbered(session);
        if (!s || !ServerGateways().Table().At(index)) return 1082;
        s->state = kernel::kSessGateHold;
        s->gateway = 1;
        s->gatewayIndex = index;
        return 0;
    }
    void LogError(const std::string& text, Result code) override { kernel::ErrorLog(text.c_str(), code); }
    void Debug(const std::string& text) override {
        if (kernel::DebugLevel() >= 5) kernel::DBPrint("%s", text.c_str());
    }
    // The account must exist (it is not made here): its mailbox is where mail for the partner
    // waits, and mail delivered there counts towards the demand threshold. 1030 without it.
    Result EnsureAccount(GatewayRecord& record) override {
        GWServerSite site(0, "", nullptr);
        std::vector<NameID> found = site.LookupName(record.accountName, kRcptPerson, 1);
        if (found.size() != 1) return 1030;
        record.mailboxVolume = std::int16_t(found[0].number);
        record.mailboxId = found[0].id;
        record.accountUserId = found[0].id;
        return 0;
    }
    void NotifyAdmin(int list, int form, Result code) override {
        MTANoticeWithCode(list == 1260 ? kNoticeDiskFullList : list, std::uint16_t(form), code);
    }
};

// Sets the store a run of g writes to; answers the gateway account's entry (found in the
// directory, else made from its name).
NameID PrepareRunSite(const GatewayRecord& g, GWServerSite& site) {
    site.SetRemoteAccess(g.connType == kGwConnDoc);
    site.SetDatabase(g.dbExtension);
    std::vector<NameID> found = site.LookupName(g.accountName, kRcptGateway, 1);
    NameID entry{};
    if (!found.empty())
        entry = found[0];
    else
        RecipientEntryInit(g.accountName.c_str(), kRcptGateway, entry);
    return entry;
}

// Opens the run of table record index: its line and login from the settings, the store it
// writes to. Null, with the table told, when the line cannot be opened.
std::unique_ptr<ActiveRun> OpenRun(int index) {
    GatewayTable& table = ServerGateways().Table();
    GatewayRecord* g = table.At(index);
    if (!g || g->slotState != kGwSlotRunning) return nullptr;
    // The sessions that watch the gateways see the run from its start.
    PRAStatusOpen();
    PRAStatusPrintf("Gateway %s start\n", g->name.c_str());
    std::unique_ptr<comm::CTWP> twp;
    std::string user, password;
    if (Result r = GatewayLogin(*g, &twp, &user, &password)) {
        PRAStatusPrintf("Gateway %s failed: %d\n", g->name.c_str(), int(r));
        PRARunEnded(r);
        kernel::ErrorLog("Could not open gateway connection", r);
        table.OpenFailed(index, r, platform::NowServerTime());
        return nullptr;
    }
    PRAProgressState(1);
    auto active = std::make_unique<ActiveRun>();
    const NameID entry = PrepareRunSite(*g, active->site);
    active->run = std::make_unique<GatewayRun>(table, index, std::move(twp), active->site, entry, user, password);
    // The session answers the partner's run on this line once the walk is done.
    active->run->OfferLine();
    table.StartSucceeded(index, platform::NowServerTime());
    return active;
}

// Tells the watching sessions how the run ended; the last run a polite shutdown waits for
// stops the server now, not at the next periodic pass.
void RunEnded(const ActiveRun& active) {
    const GatewayRecord* g = ServerGateways().Table().At(active.run->Index());
    const std::string name = g ? g->name : std::string();
    const Result outcome = active.run->Outcome();
    if (outcome == 0)
        PRAStatusPrintf("Gateway %s completed.\n", name.c_str());
    else
        PRAStatusPrintf("Gateway %s failed: %d\n", name.c_str(), int(outcome));
    PRARunEnded(outcome);
    if (ServerGateways().ShutdownDue(platform::NowServerTime())) StopServer();
}

ServerGatewayServices gServices;

// Where the table file lives, and the definition document of each gateway (by its name,
// without regard to case).
struct TableFolder {
    std::int16_t volume = 0;
    std::uint32_t folder = 0;
    bool placed = false;
    bool loaded = false;
};
TableFolder gFolder;

struct SeenFile {
    GWSeenMessages messages;
    bool loaded = false;
};
SeenFile gSeen;

struct NoCase {
    bool operator()(const std::string& a, const std::string& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};
std::map<std::string, kernel::ObjSpec, NoCase> gDocuments;

void StopServer() {
    kernel::SessionSetup().QueueNoticeAll(5, nullptr);
    kernel::serverRunning = 0;
}

}  // namespace

namespace {

// Steps the run to its end in the session's task (the server stopping ends it too).
void RunToEnd(ActiveRun& active) {
    while (kernel::serverRunning) {
        const bool going = active.run->Step(platform::NowServerTime());
        // A short run may log in and end within one step.
        PartnerLogin(active);
        if (!going) {
            RunEnded(active);
            break;
        }
        // While the partner's packets keep coming the task only gives the others their turn;
        // a quiet line waits for the next tick.
        if (active.run->Busy())
            kernel::TaskYield();
        else
            kernel::TaskYieldIdle(std::uint64_t(platform::NowTicks() + 1));
    }
}

// The run of record index resumed on a line that is up (a partner's call it takes over).
std::unique_ptr<ActiveRun> OpenResumedRun(int index, comm::CTWP& line) {
    GatewayTable& table = ServerGateways().Table();
    GatewayRecord* g = table.At(index);
    if (!g) return nullptr;
    PRAStatusOpen();
    PRAStatusPrintf("Gateway %s start\n", g->name.c_str());
    std::string user, password;
    // Only the login counts here: the settings' line is not opened.
    GatewayLogin(*g, nullptr, &user, &password);
    auto active = std::make_unique<ActiveRun>();
    const NameID entry = PrepareRunSite(*g, active->site);
    active->run = std::make_unique<GatewayRun>(table, index, line, active->site, entry, user, password);
    table.StartSucceeded(index, platform::NowServerTime());
    return active;
}

}  // namespace

void GatewaySessionRun(kernel::SessionRecord& s) {
    // The run works as the server itself: what it opens and stores belongs to no user of the
    // session.
    kernel::SessionRecord* self = kernel::TaskSetValue(nullptr);
    std::unique_ptr<ActiveRun> active = OpenRun(s.gatewayIndex);
    if (active) RunToEnd(*active);
    kernel::TaskSetValue(self);
    s.gateway = 0;
    s.state = kernel::kSessIdle;
    // The partner's run logs in on the line now: the session answers it from here on.
    if (active && active->run->TurnedAround() && kernel::serverRunning) {
        if (std::unique_ptr<comm::CTWP> line = active->run->TakeLine()) {
            if (kernel::DebugLevel() >= 2) kernel::DBPrint("Gateway line turned around on session %d", int(s.number));
            s.link = line.release();
        }
    }
}

bool GatewayTurnaround(kernel::SessionRecord& s, Result (*reply)(Result)) {
    comm::CTWP* line = static_cast<comm::CTWP*>(s.link);
    if (!line) return false;
    std::string name(reinterpret_cast<const char*>(s.userName + 1), s.userName[0]);
    // Only a gateway of this server's own takes the line: a stranger's call gets no run back
    // (a record made up for it would log in there with a login the partner never gave).
    GatewayTable& table = ServerGateways().Table();
    const int index = table.TwoWay(name, s.number, true);
    if (reply(index < 0 ? 1082 : 0) != 0 || index < 0) {
        if (index >= 0) table.Completed(index, 0, kGwStopNone);
        return false;
    }
    // As any start of a run, the counts of mail waiting start again.
    if (GatewayRecord* g = table.At(index)) g->demandCount = g->urgentCount = 0;
    // The session runs the gateway now; what the run stores belongs to no user of the session.
    s.gateway = 1;
    s.gatewayIndex = index;
    kernel::SessionRecord* self = kernel::TaskSetValue(nullptr);
    std::unique_ptr<ActiveRun> active = OpenResumedRun(index, *line);
    if (active) RunToEnd(*active);
    kernel::TaskSetValue(self);
    s.gateway = 0;
    return true;
}

Result GatewayLogin(const GatewayRecord& g, std::unique_ptr<comm::CTWP>* twp, std::string* user,
                    std::string* password) {
    // A retry goes over the alternate settings when there are any.
    const bool alternate = g.retryCount > 0 && !g.alternateSettings.empty();
    Result r = GWOpenConnection(alternate ? g.alternateSettings : g.primarySettings, twp, user, password);
    if (user->empty()) {
        *user = g.loginUser;
        *password = g.loginPassword;
    }
    return r;
}

GatewayRunner& ServerGateways() {
    static GatewayRunner runner;
    return runner;
}

namespace {
int gServerFormWrites = 0;
}

ServerFormWrite::ServerFormWrite() { ++gServerFormWrites; }
ServerFormWrite::~ServerFormWrite() { --gServerFormWrites; }
bool WritingServerForms() { return gServerFormWrites > 0; }

Result ProcessGatewayForm(const kernel::ObjSpec& spec) {
    if (WritingServerForms()) return 0;
    // Only an administrator defines gateways; a user's form of that number is left as it is.
    Result refused = 0;
    if (kernel::CheckAdminRights(&refused) == 0) {
        kernel::ErrorLog("Processing gateway file", refused);
        return refused;
    }
    return DefineGatewayDocument(spec);
}

Result DefineGatewayDocument(const kernel::ObjSpec& spec, std::string* name) {
    std::string defined;
    Result r = GatewayProcessFile(ServerGateways().Table(), spec, platform::NowServerTime(), false, &defined);
    if (r == 0) {
        gDocuments[defined] = spec;
        SaveGatewayTable();
        if (name) *name = defined;
        // The partner takes this site's directory and routes on its next run's sync passes.
        GatewayTable& table = ServerGateways().Table();
        if (const GatewayRecord* g = table.At(table.Lookup(defined))) MSSubscribeGateway(*g);
    }
    return r;
}

Result RenameGateway(const std::string& oldName, const std::string& newName) {
    if (Result r = ServerGateways().Table().Rename(oldName, newName)) return r;
    auto doc = gDocuments.find(oldName);
    if (doc != gDocuments.end()) {
        kernel::ObjSpec spec = doc->second;
        gDocuments.erase(doc);
        gDocuments[newName] = spec;
    }
    SaveGatewayTable();
    return 0;
}

Result RemoveGateway(const std::string& name) {
    GatewayTable& table = ServerGateways().Table();
    const GatewayRecord* g = table.At(table.Lookup(name));
    if (!g || g->temporary) return 0;
    if (g->slotState == kGwSlotRunning) return 1020;
    const std::string defined = g->name;
    if (Result r = table.Delete(defined)) return r;
    gDocuments.erase(defined);
    SaveGatewayTable();
    return 0;
}

bool GatewayDocument(const std::string& name, kernel::ObjSpec* spec) {
    auto doc = gDocuments.find(name);
    if (doc == gDocuments.end()) return false;
    *spec = doc->second;
    return true;
}

int BroadcastSessNotice(std::int16_t value, const std::string& first, const std::string& second) {
    return NoticeGatewayWatchers(sessions::kNoticeGatewayStatus, sessions::GatewayStatusData(value, first, second));
}

std::uint32_t ServerSiteId() { return kernel::RecordGet32(kernel::ServerSysProfile().bytes, kProfileSiteId); }

std::string ServerSiteName() {
    const std::uint8_t* p = kernel::ServerSysProfile().bytes + kProfileSiteName;
    std::size_t n = p[0] < kSiteNameMax ? p[0] : kSiteNameMax;
    std::string name(reinterpret_cast<const char*>(p + 1), n);
    return name.substr(0, name.find('\0'));
}

void SetGatewayTableFolder(std::int16_t volume, std::uint32_t folder) {
    gFolder.volume = volume;
    gFolder.folder = folder;
    gFolder.placed = true;
    gSeen.loaded = false;
}

namespace {

// The memory of taken messages, read from its file once the folder is known.
GWSeenMessages& SeenMessages() {
    if (!gFolder.placed || gSeen.loaded) return gSeen.messages;
    gSeen.loaded = true;
    gSeen.messages.Clear();
    std::unique_ptr<kernel::OFRFile> file;
    if (sessions::OpenFidSystemFile(gFolder.volume, gFolder.folder, kGatewaySeenFile, false, &file)) return gSeen.messages;
    std::uint32_t length = 0;
    Result r = file->GetLength(&length);
    // Of a file larger than the bound only its newest lines are read (the first, cut, is skipped).
    const std::uint32_t from = length > kGWSeenFileMax ? length - std::uint32_t(kGWSeenFileMax) : 0;
    std::string text(length - from, '\0');
    if (r == 0 && !text.empty()) r = file->ReadAt(from, text.data(), std::uint32_t(text.size()));
    if (r) {
        kernel::ErrorLog("Taken gateway messages not read", r);
        return gSeen.messages;
    }
    if (from) text.erase(0, text.find('\n') == std::string::npos ? text.size() : text.find('\n') + 1);
    gSeen.messages.Load(text);
    return gSeen.messages;
}

}  // namespace

bool GatewayMessageTaken(const GWSeenKey& key) { return gFolder.placed && SeenMessages().Contains(key); }

namespace {

// Appends line to the file (or writes it again with what is remembered, once it has grown to
// twice the bound); durable with flush, else soon.
Result WriteSeen(const std::string& line, bool flush) {
    GWSeenMessages& seen = SeenMessages();
    std::unique_ptr<kernel::OFRFile> file;
    Result r = sessions::OpenFidSystemFile(gFolder.volume, gFolder.folder, kGatewaySeenFile, true, &file);
    std::uint32_t length = 0;
    if (r == 0) r = file->GetLength(&length);
    if (r == 0 && length + line.size() <= 2 * kGWSeenMax * line.size()) {
        // Appended: the lines before it stay as they are.
        r = file->WriteAt(length, line.data(), std::uint32_t(line.size()));
    } else if (r == 0) {
        // Grown to twice the bound: written again with what is remembered now.
        const std::string text = seen.Text();
        r = file->WriteAt(0, text.data(), std::uint32_t(text.size()));
        if (r == 0) r = file->SetLength(std::uint32_t(text.size()));
    }
    if (r == 0) r = flush ? file->Flush() : file->FlushLater();
    if (r) kernel::ErrorLog("Taken gateway messages not written", r);
    return r;
}

}  // namespace

Result GatewayRememberTaken(const GWSeenKey& key) {
    if (!gFolder.placed || !SeenMessages().Add(key)) return 0;
    return WriteSeen(GWSeenLine(key), true);
}

void GatewayForgetTaken(const GWSeenKey& key) {
    // Forgetting need not wait for the disk: a line lost in a crash only keeps the key longer.
    if (gFolder.placed && SeenMessages().Remove(key)) WriteSeen(GWSeenLine(key, true), false);
}

Result SaveGatewayTable() {
    if (!gFolder.placed) return 0;
    GatewayTable& table = ServerGateways().Table();
    std::vector<SavedGateway> saved;
    for (int i = 0; i < table.Count(); ++i) {
        const GatewayRecord* g = table.At(i);
        if (!g || g->slotState == kGwSlotFree || g->temporary) continue;
        auto doc = gDocuments.find(g->name);
        if (doc == gDocuments.end()) continue;
        SavedGateway s;
        s.name = g->name;
        s.document = doc->second;
        s.demandCount = g->demandCount;
        s.urgentCount = g->urgentCount;
        s.retryCount = g->retryCount;
        saved.push_back(s);
    }
    std::string text = SavedGatewaysText(saved);
    std::unique_ptr<kernel::OFRFile> file;
    Result r = sessions::OpenFidSystemFile(gFolder.volume, gFolder.folder, kGatewayTableFile, true, &file);
    if (r == 0) r = file->WriteAt(0, text.data(), std::uint32_t(text.size()));
    if (r == 0) r = file->SetLength(std::uint32_t(text.size()));
    if (r == 0) r = file->Flush();
    if (r) kernel::ErrorLog("Gateway table not saved", r);
    return r;
}

int LoadGatewayTable() {
    if (!gFolder.placed || gFolder.loaded) return 0;
    gFolder.loaded = true;
    std::unique_ptr<kernel::OFRFile> file;
    if (sessions::OpenFidSystemFile(gFolder.volume, gFolder.folder, kGatewayTableFile, false, &file)) return 0;
    std::uint32_t length = 0;
    if (file->GetLength(&length) || length > kGatewayTableMax) {
        kernel::ErrorLog("Gateway table not read", 1050);
        return 0;
    }
    std::string text(length, '\0');
    if (Result r = file->ReadAt(0, text.data(), length)) {
        kernel::ErrorLog("Gateway table not read", r);
        return 0;
    }
    GatewayTable& table = ServerGateways().Table();
    const std::uint32_t now = platform::NowServerTime();
    int defined = 0;
    for (const SavedGateway& s : ParseSavedGateways(text)) {
        std::string name;
        if (GatewayProcessFile(table, s.document, now, true, &name)) continue;
        gDocuments[name] = s.document;
        if (GatewayRecord* g = table.At(table.Lookup(name))) {
            g->demandCount = s.demandCount;
            g->urgentCount = s.urgentCount;
            g->retryCount = s.retryCount;
        }
        ++defined;
    }
    return defined;
}

void GatewayTableStart(int capacity) {
    if (ServerGateways().Start(capacity, &gServices)) kernel::ErrorLog("Gateways", 1002);
    // A gateway definition saved by the administrator is defined when its form closes.
    directory::SetFormFileProcessor(kFormGateway, ProcessGatewayForm);
    // The administrator's registration makes this a personal server following a main server.
    directory::SetFormFileProcessor(kFormPersonalRegistration, PRARegister);
    directory::SetFormFileProcessor(kFormPersonalConfig, ProcessPersonalConfigForm);
    // The multi-site setup is read again when its form closes.
    directory::SetFormFileProcessor(kFormMultiSite, ProcessMultiSiteForm);
    // The configuration an administrator asked for as the system profile.
    sessions::SetServerFormProcessor(kFormPersonalConfig, ApplyPersonalConfigForm);
    SiteSyncStart(platform::NowServerTime());
}

void GatewaySchedulerPass() {
    std::uint32_t now = platform::NowServerTime();
    ServerGateways().Table().Scheduler(now);
    SiteSyncPass(now);
    if (ServerGateways().ShutdownDue(now)) StopServer();
}

void GatewayMailDelivered(std::int16_t volume, std::uint32_t id, bool urgent) {
    ServerGateways().Table().NewMail(volume, id, urgent, platform::NowServerTime());
}

void GatewayListConsole() { kernel::ConsolePrintf("%s", ServerGateways().ListText().c_str()); }

Result GatewayStopOrReplicate(const char* name, bool now) {
    // No name: every gateway runs now (replicate); a name: that gateway stops, or runs now.
    std::string n = name ? name : "";
    return ServerGateways().Table().SetStopFlag(n, !n.empty() && !now, platform::NowServerTime());
}

namespace {
bool SameGatewayName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// Whether a gateway login as callerName is a personal server's: the gateway here that takes mail
// to it logs in there with the personal server's gateway login.
bool CallerIsPersonalServer(GatewayTable& table, const std::string& callerName) {
    for (int i = 0; i < table.Count(); ++i) {
        const GatewayRecord* g = table.At(i);
        if (!g || g->slotState == kGwSlotFree || g->temporary || !SameGatewayName(g->accountName, callerName))
            continue;
        // The login its runs use: its settings document's, else the record's.
        std::string user, password;
        if (GatewayLogin(*g, nullptr, &user, &password) != 0) user = g->loginUser;
        if (SameGatewayName(user, kPersonalGatewayLogin)) return true;
    }
    return false;
}
}  // namespace

void GatewayCallerLoggedIn(const unsigned char* userName) {
    // A partner's run that offers its line at its end brings this side's run back over it.
    if (kernel::currentSession && kernel::currentSession->clientVersion >= std::uint32_t(kGwTurnaroundVersion))
        return;
    std::string name(reinterpret_cast<const char*>(userName + 1), userName[0]);
    // A personal server following this one may bring mail of its own user, which waits at its
    // side where this server cannot count it: its call takes this side's run back to it. Its
    // gateway here is the one that logs in there as the personal server's gateway login. Any
    // other partner's call takes the run along only while mail waits here for it, so two
    // servers calling each other stop as soon as nothing new waits.
    GatewayTable& table = ServerGateways().Table();
    table.CalledIn(name, platform::NowServerTime(), CallerIsPersonalServer(table, name));
}

void GatewayShutdownRequest() {
    if (ServerGateways().ShutdownAll(platform::NowServerTime())) StopServer();
}

}  // namespace tw::mta
