#include "tw/mta/AdminMail.h"

#include <cstdarg>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "MtaText.h"
#include "tw/directory/BatchAdmin.h"
#include "tw/directory/ODEntry.h"
#include "tw/directory/OrgDir.h"
#include "tw/directory/Users.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/StoredObject.h"
#include "tw/kernel/Log.h"
#include "tw/mta/GatewayServer.h"
#include "tw/mta/GatewayTable.h"
#include "tw/mta/MsgCB.h"
#include "tw/mta/MultiSite.h"
#include "tw/mta/ServerRoutes.h"
#include "tw/platform/Clock.h"

namespace tw::mta {

namespace {

std::string Trimmed(std::string s) {
    const char* blanks = " \t\r\n";
    s.erase(0, s.find_first_not_of(blanks));
    s.erase(s.find_last_not_of(blanks) + 1);
    return s;
}

// The administrator's user id: string 2703 of list 0, as the directory made its entry.
std::string AdminUserId() {
    std::string id = Text(0, 2703);
    return id.empty() ? "ADMIN" : id;
}

}  // namespace

Result MTAFindAdmin(NameID* admin) {
    if (!directory::ODIsOpen()) return 1003;
    directory::ODEntry record{};
    // The administrator the server knows by its entry, whatever its names have become; before
    // the directory told it, by the administrator's name the server holds.
    int status = 0;
    const std::uint32_t cid = kernel::AdministratorCid();
    if (cid == 0 || directory::ODFindByUserID(cid, &status, &record, 0) != 0 || status == 0) {
        PString name;
        const unsigned char* held = kernel::AdministratorName();
        if (held[0])
            std::memcpy(name, held, std::size_t(held[0]) + 1);
        else
            directory::ODSetText(name, directory::kODUserIdMax, AdminUserId().c_str());
        if (Result r = directory::FindUserEntry(name, &record)) return r;
    }
    if (record.kind != directory::kODKindUser) return 1003;
    directory::FillDirEntryInfo(record, admin);
    SetEntryLink(*admin, record.link);
    return 0;
}

namespace {

Result SendMessageV(int list, const char* subject, const NameID* sender, std::uint16_t form, const char* format,
                    va_list args) {
    NameID admin{};
    if (Result r = MTAFindAdmin(&admin)) return r;
    NameID from{};
    if (sender) from = *sender;
    else RecipientEntryInit(Text(2705).c_str(), kRcptServer, from);
    unsigned char title[82];
    SetPascal(title, 81, subject ? subject : Text(list, 1).c_str());
    // The list's text, its two parts joined by a blank, takes the arguments as a format does.
    std::string standard = Trimmed(Text(list, 2));
    const std::string more = Trimmed(Text(list, 3));
    if (!standard.empty() && !more.empty()) standard += ' ';
    standard += more;
    MsgCB cb;
    InitMsgCB(cb, admin, nullptr, nullptr, from, title, 0, 0);
    cb.formNumber = form;
    MsgCBAddText(cb, format ? format : standard.c_str(), args);
    return MTAFastSend(cb);
}

// The list's own text as the format of the arguments.
Result SendListMessage(int list, int form, ...) {
    va_list args;
    va_start(args, form);
    const Result r = SendMessageV(list, nullptr, nullptr, std::uint16_t(form), nullptr, args);
    va_end(args);
    return r;
}

}  // namespace

Result MTASendMessage(int list, const char* subject, const NameID* sender, std::uint16_t form, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const Result r = SendMessageV(list, subject, sender, form, format, args);
    va_end(args);
    return r;
}

Result MTANoticeWithCode(int list, std::uint16_t form, Result code) {
    char text[128];
    kernel::ErrorMessageText(code, text, sizeof text);
    unsigned char codeText[129];
    SetPascal(codeText, 128, text);
    const Result r = SendListMessage(list, form, int(code), codeText);
    if (r) kernel::ErrorLog("Notice to the administrator", r);
    return r;
}

bool BatchGatewaySender(const kernel::DocHeader& header, const std::vector<NameID>& to, GatewayTable& table,
                        const std::string& siteName, directory::BatchSender* sender) {
    directory::ODEntry creator{};
    std::memcpy(&creator, header.creator, sizeof header.creator);
    if (creator.cid == 0 && creator.link == 0) return false;
    int found = table.FindByMailbox(std::int16_t(creator.homeVolume), creator.link);
    for (int i = 0; found < 0 && i < table.Count(); ++i) {
        const GatewayRecord* g = table.At(i);
        if (g && g->slotState != kGwSlotFree && !g->temporary && g->accountUserId && g->accountUserId == creator.cid)
            found = i;
    }
    const GatewayRecord* g = found < 0 ? nullptr : table.At(found);
    if (!g) return false;
    if (kernel::DebugLevel() >= 1) kernel::DBPrint("Batch Admin: Processing cmds from gateway %s\n", g->name.c_str());
    sender->gatewayKnown = true;
    // The password the gateway logs in with, as its run takes it.
    std::string user;
    GatewayLogin(*g, nullptr, &user, &sender->gatewayPassword);
    // What the script stores is stamped with the gateway's mailbox, by which routes and the
    // batch verbs find the gateway again.
    sender->gatewayId = std::uint16_t(g->mailboxVolume);
    sender->gatewayNumber = g->mailboxId;
    sender->gatewaySite = g->siteId;
    for (const NameID& e : to) {
        std::string name(reinterpret_cast<const char*>(e.name + 1), std::min<std::size_t>(e.name[0], 39));
        if (e.kind == kRcptConference && !siteName.empty() && strcasecmp(name.c_str(), siteName.c_str()) == 0)
            sender->addressedToSite = true;
    }
    return true;
}

Result BatchAdminMail(kernel::OCB& message, std::uint32_t siteId) {
    if (!directory::ODIsOpen() || !message.ofr) return 0;
    const kernel::DocHeader& h = kernel::DocHeaderOf(message.ofr);
    std::string body(h.length6, '\0');
    if (!body.empty()) {
        if (Result r = kernel::ObjReadData(message.ofr, message.objType, 6, 0, std::int32_t(body.size()), body.data()))
            return r;
    }
    for (char& c : body)
        if (c == '\r') c = '\n';
    NameID author;
    std::memcpy(&author, h.author, sizeof author);
    NameID admin{};
    directory::BatchSender sender;
    sender.authorIsAdministrator = MTAFindAdmin(&admin) == 0 && author.id == admin.id && author.id != 0;
    sender.author.assign(reinterpret_cast<const char*>(author.name + 1), std::min<std::size_t>(author.name[0], 39));
    sender.submittedHere = h.siteId == siteId;
    // A script a gateway's account sent is known by its gateway; one it addressed to this
    // site's name runs at the gateway level and may start a synchronisation.
    std::vector<NameID> to(h.count4);
    if (!to.empty() && kernel::ObjReadData(message.ofr, message.objType, 4, 0,
                                           std::int32_t(to.size() * sizeof(NameID)), to.data()) != 0)
        to.clear();
    BatchGatewaySender(h, to, ServerGateways().Table(), ServerSiteName(), &sender);
    bool ran = false;
    const std::string reply = directory::BatchAdminProcessMessage(body, sender, &ran);
    if (!ran || reply.empty()) return 0;
    // A script a gateway brought from its partner site (a directory sync) stands in as sent by
    // the gateway itself: a reply could only go back into the gateway's own mailbox, where
    // nobody reads it, so none is sent.
    directory::ODEntry creator{};
    std::memcpy(&creator, h.creator, sizeof h.creator);
    if (sender.gatewayKnown && author.id != 0 && author.id == creator.cid) return 0;
    // The reply goes back to the sender from the batch-administration name.
    NameID from{};
    RecipientEntryInit(Text(2724).c_str(), kRcptProcess, from);
    unsigned char subject[82];
    PrefixedSubject(6, h.subject, subject);
    MsgCB cb;
    InitMsgCB(cb, author, nullptr, &message, from, subject, h.replyValues[0], h.replyValues[1]);
    MsgCBAddLinef(cb, "%s", reply.c_str());
    return MTAFastSend(cb);
}

BatchSites::BatchSites(GatewayTable& gateways, MSRouteTable& routes, std::function<std::uint32_t()> now)
    : gateways_(gateways), routes_(routes), now_(std::move(now)) {}

bool BatchSites::Fill(int index, directory::BatchGateway* out) const {
    const GatewayRecord* g = index < 0 ? nullptr : gateways_.At(index);
    if (!g || g->slotState == kGwSlotFree) return false;
    if (out) {
        out->id = std::uint16_t(g->mailboxVolume);
        out->number = g->mailboxId;
        out->site = g->siteId;
        out->name = g->name;
    }
    return true;
}

bool BatchSites::FindGateway(std::uint16_t id, std::uint32_t number, directory::BatchGateway* out) {
    return Fill(gateways_.FindByMailbox(std::int16_t(id), number), out);
}

bool BatchSites::FindGatewayByName(const std::string& name, directory::BatchGateway* out) {
    return Fill(gateways_.Lookup(name), out);
}

bool BatchSites::FindSite(const std::string& name, std::uint32_t* site) {
    *site = MSRouteSiteID(gateways_, routes_, name);
    return *site != 0;
}

bool BatchSites::SiteName(std::uint32_t site, std::string* name) {
    return MSRouteKind(gateways_, routes_, site, name) != kMSSiteUnknown;
}

bool BatchSites::SiteRoute(std::uint32_t site, directory::BatchGateway* via) {
    int gateway = -1;
    return MSRouteSiteLink(gateways_, routes_, site, &gateway) != kMSSiteUnknown && Fill(gateway, via);
}

void BatchSites::SyncScriptEnded() {
    // The gateway status notice that ends a batch run brought from the partner site.
    constexpr std::int16_t kBatchEnded = 0;
    BroadcastSessNotice(kBatchEnded, "*", "");
}

bool BatchSites::RouteRefused(std::uint32_t site, std::int32_t hops) {
    MSRoute route;
    route.siteId = site;
    route.hops = hops;
    return routes_.Check(route) != 0;
}

void BatchSites::StartGatewaySync(std::uint32_t site, const directory::BatchGateway& via) {
    const int index = gateways_.FindByMailbox(std::int16_t(via.id), via.number);
    if (Result r = gateways_.ForceRun(index, now_())) {
        kernel::ErrorLog(("XS: Gateway " + via.name + " not started").c_str(), r);
        return;
    }
    if (kernel::DebugLevel() >= 1) kernel::DBPrint("XS: Sync site %lu via %s\n", (unsigned long)site, via.name.c_str());
}

void InstallServerBatchSites() {
    static BatchSites sites(ServerGateways().Table(), ServerRoutes(), [] { return platform::NowServerTime(); });
    directory::SetBatchMultiSite(&sites);
}

}  // namespace tw::mta
