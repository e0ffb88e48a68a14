#include "tw/mta/GatewayStore.h"

#include <cstring>
#include <vector>

#include "MtaText.h"
#include "tw/directory/OrgDir.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/ObjInfo.h"
#include "tw/kernel/StoredObject.h"
#include "tw/mta/MTADeliver.h"
#include "tw/mta/MsgCB.h"

namespace tw::mta {

namespace {

constexpr Result kNotTaken = 1014;
// A gateway's name look-up finds users (kinds 1 and 5), conferences, kinds 3, 12 and 13, and
// hidden entries.
constexpr std::uint32_t kNameQueryKinds = 4300;

std::vector<NameID> Part(const GWMessage& m, int part) {
    std::vector<NameID> out;
    for (const GWRecipient& r : m.recipients) {
        if (r.part != part) continue;
        NameID e = r.entry;
        e.extendedName = 0;
        out.push_back(e);
    }
    return out;
}

}  // namespace

std::vector<NameID> GWServerSite::LookupName(const std::string& name, int kind, int max) {
    std::vector<NameID> out;
    if (name.empty() || name.size() > 200) return out;
    unsigned char p[256];
    SetPascal(p, 255, name.c_str());
    int status = 0;
    directory::ODEntry e{};
    if (directory::ODFindByName(p, &status, &e, 0) == 0 && status != 0) {
        NameID entry{};
        directory::FillDirEntryInfo(e, &entry);
        out.push_back(entry);
        // More than one entry has that user id: the caller compares names.
        if (status == 2 && max > 1) out.push_back(entry);
        return out;
    }
    // No such user id: the name as a display name ("first initials last"); a second hit is
    // kept so the caller knows the name is not unique.
    const std::size_t most = std::size_t(max > 2 ? max : 2);
    directory::ODRetrieval search;
    directory::ODInitRetrieval(search);
    if (directory::ODParseNameQuery(p, &status, &e, search, kNameQueryKinds) == 0) {
        while (status != 0 && out.size() < most) {
            NameID entry{};
            directory::FillDirEntryInfo(e, &entry);
            out.push_back(entry);
            if (status != 2 || directory::ODRetrieveNext(search, &status, &e) != 0) break;
        }
    }
    directory::ODAbortRetrieval(search);
    return out;
}

Result GWServerSite::FindOrCreateConference(const std::string& name, NameID* entry) {
    std::vector<NameID> found = LookupName(name, kRcptConference, 1);
    if (found.empty() || found[0].kind != kRcptConference) return 1003;
    *entry = found[0];
    return 0;
}

bool GWServerSite::RouteTo(const std::string& site, NameID* entry) {
    if (!routes_) return false;
    int i = routes_->FindByName(site);
    if (i < 0) return false;
    const MSRoute& r = routes_->Routes()[std::size_t(i)];
    *entry = NameID{};
    RecipientEntryInit(r.siteName.c_str(), kRcptRoute, *entry);
    entry->number = std::uint16_t(r.volume);
    entry->id = r.id;
    return true;
}

Result GWServerSite::Submit(const GWMessage& m) {
    if (!m.attachments.empty() || !m.large.empty()) return kNotTaken;
    std::vector<NameID> to = Part(m, 4), cc = Part(m, 5), own = Part(m, 14);
    NameID first{};
    for (const GWRecipient& r : m.recipients)
        if (!r.informational && r.resolved == kGWLocal) {
            first = r.entry;
            break;
        }
    kernel::ObjSpec spec{};
    if (Result r = Services().MessageFolder(first, &spec)) return r;
    spec.kind = kernel::kObjMessage;
    kernel::ObjSpec folder = spec;
    kernel::OCB* ocb = nullptr;
    for (int tries = 0;; ++tries) {
        spec = folder;
        kernel::MakeObjFileName(kernel::kObjMessage, spec.name);
        Result r = kernel::ObjCreateNew(spec, nullptr, &ocb, nullptr, false, m.form);
        if (r == 0) break;
        if (r != 4106 || tries >= 512) return r;
    }
    kernel::DocHeader& h = kernel::DocHeaderOf(ocb->ofr);
    std::memcpy(h.author, &m.from, sizeof h.author);
    SetPascal(h.subject, 81, m.subject.c_str());
    h.count4 = std::uint16_t(to.size());
    h.count5 = std::uint16_t(cc.size());
    h.count14 = std::uint16_t(own.size());
    h.length6 = std::uint32_t(m.body.size());
    h.length20 = std::uint32_t(m.formData.size());
    h.length32 = std::uint16_t(m.second.size());
    h.sentTime = m.time;
    h.originSite = m.originSite;
    h.kindByte = m.kind;
    kernel::SetMsgLinkCount(h, 0);
    ocb->ofr->headerChanged = true;
    Result r = m.second.size() > 0xFFFF ? kNotTaken : 0;
    struct Piece { int type; const void* data; std::size_t size; };
    const Piece pieces[] = {
        {4, to.data(), to.size() * sizeof(NameID)},       {5, cc.data(), cc.size() * sizeof(NameID)},
        {14, own.data(), own.size() * sizeof(NameID)},    {6, m.body.data(), m.body.size()},
        {20, m.formData.data(), m.formData.size()},       {32, m.second.data(), m.second.size()},
    };
    for (const Piece& p : pieces)
        if (r == 0 && p.size)
            r = kernel::ObjWriteAt(ocb->ofr, kernel::DataTypeOffset(h, p.type, true), std::int32_t(p.size), p.data);
    for (const GWHistory& e : m.history) {
        if (r) break;
        NameID who{};
        RecipientEntryInit(e.name.c_str(), e.kind == 8 ? kRcptRemoteName : kRcptPerson, who);
        r = AddHistoryRecord(ocb, e.kind, who, e.time);
    }
    spec = ocb->ofr->spec;
    Result c = kernel::CloseObjDefault(ocb, kernel::kUnlinkNone);
    if (r == 0) r = c;
    unsigned char name[24];
    SetPascal(name, 23, m.subject.c_str());
    if (r == 0)
        r = MTASubmitFile(spec, m.form, m.time, m.originSite, name, false, 0, 1, m.routed ? m.originSite : 0, false);
    if (r) {
        kernel::ReportBadFID(spec, "Message destructor", r);
        kernel::ObjServices().DropFileReference(spec);
    }
    return r;
}

Result GWServerSite::SendNotice(const GWNotice& n) {
    NameID server{};
    RecipientEntryInit(Text(2703).c_str(), kRcptServer, server);
    unsigned char subject[82];
    SetPascal(subject, 81, n.subject.c_str());
    // A sender at another site is reached through the gateway's mailbox: the entry keeps the
    // sender's own name, which the partner resolves when it takes the notice.
    NameID to = n.recipient;
    if (!n.recipientText.empty()) {
        std::memset(to.name, 0, sizeof to.name);
        SetPascal(to.name, sizeof to.name - 1, n.recipientText.c_str());
    }
    MsgCB cb;
    InitMsgCB(cb, to, nullptr, nullptr, server, subject, 0, 0);
    for (const auto& [name, code] : n.lines) {
        std::string reason = code >= 2000 && code <= 2015 ? Text(1040, int(code) - 2000) : "";
        MsgCBAddLinef(cb, "%s: %d %s\r", name.c_str(), int(code), reason.c_str());
    }
    for (const std::string& t : n.texts) {
        int index = std::atoi(t.c_str() + t.find(':') + 1);
        MsgCBAddListText(cb, index);
    }
    return MTASaveOrQueue(cb);
}

void GWServerSite::Log(const std::string& line) { kernel::DBPrint("%s\n", line.c_str()); }

}  // namespace tw::mta
