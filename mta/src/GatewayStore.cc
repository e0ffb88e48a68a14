#include "tw/mta/GatewayStore.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "MtaText.h"
#include "tw/directory/OrgDir.h"
#include "tw/kernel/Attachment.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/ObjInfo.h"
#include "tw/kernel/StoredObject.h"
#include "tw/kernel/VolumeTable.h"
#include "tw/mta/AdminMail.h"
#include "tw/mta/GatewayServer.h"
#include "tw/mta/GatewayTable.h"
#include "tw/mta/MTADeliver.h"
#include "tw/mta/MTAQueue.h"
#include "tw/mta/MsgCB.h"
#include "tw/mta/MultiSiteSetup.h"
#include "tw/mta/PersonalServer.h"
#include "tw/mta/TypedFolders.h"
#include "tw/directory/MailLists.h"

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

// The author entry of a message from a sender at another site (name "user,site"): the carrying
// gateway's entry under that name, so readers see it and answers go back through the gateway.
// A name longer than an entry holds keeps the site there and the user in the message's
// extended name (*extended: its record; empty when the entry holds the whole name).
void RemoteSender(const std::string& text, NameID* author, std::vector<std::uint8_t>* extended) {
    extended->clear();
    author->extendedName = 0;
    std::memset(author->name, 0, sizeof author->name);
    if (text.size() < sizeof author->name) {
        SetPascal(author->name, sizeof author->name - 1, text.c_str());
        return;
    }
    std::string user, site;
    if (MTASplitName(text.c_str(), &user, &site, 200) == 0) {
        user = text;  // no site part: the whole name as the extended name
        site.clear();
    }
    SetPascal(author->name, sizeof author->name - 1, site.c_str());
    extended->assign(kernel::kExtndNameSize, 0);
    const std::size_t n = std::min<std::size_t>(user.size(), kernel::kExtndNameSize - 1);
    (*extended)[0] = std::uint8_t(n);
    std::memcpy(extended->data() + 1, user.data(), n);
    author->extendedName = 1;
}

// The files an attachment's forks are written to, deleted again unless the message keeps them.
struct AttachedFiles {
    std::vector<kernel::ObjSpec> made;
    bool kept = false;
    ~AttachedFiles() {
        if (!kept)
            for (const kernel::ObjSpec& f : made) kernel::ObjectStore().DeleteFile(f);
    }
};

Result WriteFork(const kernel::ObjSpec& spec, int fork, const std::vector<std::uint8_t>& bytes) {
    kernel::OFRFile* out = nullptr;
    if (Result r = kernel::ObjectStore().Open(spec, 3, fork, &out)) return r;
    std::unique_ptr<kernel::OFRFile> file(out);
    if (!bytes.empty())
        if (Result r = file->WriteAt(0, bytes.data(), std::uint32_t(bytes.size()))) return r;
    return file->Flush();
}

// The attachments that came whole as files in folder and their records of part 7 (the
// partner's record with this store's file): 0, or the first failing code.
Result StoreAttachments(const GWMessage& m, const kernel::ObjSpec& folder, AttachedFiles& files,
                        std::vector<kernel::AttachmentRec>* records, std::uint32_t* totalKB) {
    *totalKB = 0;
    for (const GWAttachment& a : m.attachments) {
        if (!a.complete || a.record.size() < 56) {
            kernel::DBPrint("GW: attachment '%s' incomplete, left out\n", a.name.c_str());
            continue;
        }
        const std::uint64_t bytes = std::uint64_t(a.data.size()) + a.resource.size();
        if (bytes > 0xFFFFFFFFu) return kNotTaken;
        kernel::ObjSpec spec = folder;
        spec.kind = kernel::kObjFile;
        Result r = 4106;
        for (int tries = 0; r == 4106 && tries < 512; ++tries) {
            kernel::MakeObjFileName(kernel::kObjFile, spec.name);
            r = kernel::ObjectStore().CreateFile(spec);
        }
        if (r) return r;
        files.made.push_back(spec);
        if ((r = WriteFork(spec, 0, a.data)) || (r = WriteFork(spec, 1, a.resource))) return r;
        const std::uint8_t* w = a.record.data();
        kernel::AttachmentRec rec{};
        rec.objType = kernel::kObjFile;
        std::memcpy(&rec.modDate, w + 10, 4);
        rec.createDate = rec.modDate;
        rec.flagsLow = w[14];
        rec.flags = std::uint8_t(w[15] & ~kernel::kAttPartial);
        std::memcpy(&rec.value16, w + 16, 4);
        std::memcpy(&rec.index, w + 20, 2);
        rec.sizeKB = std::int16_t(std::min<std::uint64_t>((bytes + 1023) / 1024, 0x7FFF));
        std::size_t n = std::min<std::size_t>(a.name.size(), 31);
        rec.fileName[0] = std::uint8_t(n);
        std::memcpy(rec.fileName + 1, a.name.data(), n);
        rec.volume = spec.volume;
        rec.fileNumber = spec.fileNumber;
        std::memcpy(rec.name, spec.name, sizeof rec.name);
        foundation::CFileInfo info{};
        if (kernel::ObjectStore().GetFileInfo(spec, &info) == 0) {
            info.createDate = info.modDate = rec.modDate;
            std::memcpy(info.name, rec.fileName, sizeof info.name);
            Result set = kernel::ObjectStore().SetFileInfo(spec, &info);
            if (set && set != 4110) return set;
        }
        records->push_back(rec);
        *totalKB += std::uint32_t(rec.sizeKB);
    }
    return 0;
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
    if (found.empty()) {
        if (Result r = AutoCreateConf(name)) return r;
        found = LookupName(name, kRcptConference, 1);
    }
    if (found.empty() || found[0].kind != kRcptConference) return 1003;
    *entry = found[0];
    return 0;
}

Result AutoCreateConf(const std::string& name) {
    if (kernel::DebugLevel() >= 1) kernel::DBPrint("AutoCreateConf: %s\n", name.c_str());
    Result r = name.empty() || name.size() > directory::kODNameMax ? Result(1028) : 0;
    directory::OpenObject folder;
    kernel::ObjSpec made{};
    if (r == 0) r = OpenTypedFolder(kTypedFolderConferences, &folder);
    if (r == 0) r = CreateInTypedFolder(*folder.ocb, kernel::kObjConference, 0, 0, name, &made);
    folder.Close();
    if (r == 0) {
        PString pname;
        directory::ODSetText(pname, directory::kODNameMax, name.c_str());
        r = directory::WriteConferenceEntry(pname, made);
    }
    if (r) kernel::ErrorLog(("Create conference: " + name).c_str(), r);
    return r;
}

void GWServerSite::PartnerDirectoryEntry(const directory::ODEntry& entry) {
    if (remoteAccess_) PRAVerifyUserName(entry);
}

bool GWServerSite::RouteTo(const std::string& site, NameID* entry) {
    // A personal server sends the names its configuration gives to its main server through the
    // remote-access gateway's mailbox.
    std::string account;
    if (PRARouteSite(site, routes_, &account) == PersonalRoute::kGateway) {
        std::vector<NameID> found = LookupName(account, kRcptGateway, 1);
        if (!found.empty()) {
            *entry = found[0];
            return true;
        }
    }
    // A gateway of the site's name carries the mail itself; a route goes through the gateway
    // whose account it names. Either way the mail waits in that gateway's mailbox.
    GatewayTable& table = ServerGateways().Table();
    const GatewayRecord* via = table.At(table.Lookup(site));
    // The remote-access gateway goes only by the personal configuration above.
    if (via && via->connType == kGwConnDoc) via = nullptr;
    const MSRoute* route = nullptr;
    if (!via && routes_) {
        int i = routes_->FindByName(site);
        if (i >= 0) {
            route = &routes_->Routes()[std::size_t(i)];
            via = table.At(MSRouteGateway(table, *route));
        }
    }
    if (via && !via->accountName.empty()) {
        std::vector<NameID> found = LookupName(via->accountName, kRcptPerson, 1);
        if (found.size() == 1) {
            *entry = found[0];
            entry->kind = kRcptGateway;
            return true;
        }
    }
    if (!route) return false;
    // A route no gateway here carries: its own entry, which delivery answers with a notice.
    MSRouteFillSession(table, *routes_, *route, entry);
    return true;
}

Result GWServerSite::Submit(const GWMessage& m) {
    if (!m.large.empty()) return kNotTaken;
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
    AttachedFiles files;
    std::vector<kernel::AttachmentRec> attached;
    std::uint32_t attachedKB = 0;
    if (Result r = StoreAttachments(m, folder, files, &attached, &attachedKB)) {
        spec = ocb->ofr->spec;
        kernel::CloseObjDefault(ocb, kernel::kUnlinkNone);
        kernel::ObjServices().DropFileReference(spec);
        return r;
    }
    kernel::DocHeader& h = kernel::DocHeaderOf(ocb->ofr);
    NameID author = m.from;
    std::vector<std::uint8_t> remoteName;
    if (!m.fromText.empty()) RemoteSender(m.fromText, &author, &remoteName);
    std::memcpy(h.author, &author, sizeof h.author);
    h.count28 = remoteName.empty() ? 0 : 1;
    // The gateway's account made it: a batch script it carries is known by that gateway.
    directory::ODEntry creator{};
    creator.kind = m.carrier.kind;
    creator.homeVolume = m.carrier.number;
    creator.link = EntryLink(m.carrier);
    creator.cid = m.carrier.id;
    static_assert(sizeof creator >= sizeof h.creator);
    std::memcpy(h.creator, &creator, sizeof h.creator);
    SetPascal(h.subject, 81, m.subject.c_str());
    h.count4 = std::uint16_t(to.size());
    h.count5 = std::uint16_t(cc.size());
    h.count14 = std::uint16_t(own.size());
    h.length6 = std::uint32_t(m.body.size());
    h.length20 = std::uint32_t(m.formData.size());
    h.length32 = std::uint16_t(m.second.size());
    h.count7 = std::uint16_t(attached.size());
    h.attachmentKB = std::uint16_t(std::min<std::uint32_t>(attachedKB, 0xFFFF));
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
        {7, attached.data(), attached.size() * sizeof(kernel::AttachmentRec)},
        {28, remoteName.data(), remoteName.size()},
    };
    for (const Piece& p : pieces) {
        if (r == 0 && p.size)
            r = kernel::ObjWriteAt(ocb->ofr, kernel::DataTypeOffset(h, p.type, true), std::int32_t(p.size), p.data);
        if (r && p.type == 28) kernel::ErrorLog("Stuffing remote Name", r);
    }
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
    // From here the message's records name the files: they go with the message.
    files.kept = r == 0;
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
    std::vector<std::uint8_t> extended;
    if (n.toAdministrator) {
        if (Result r = MTAFindAdmin(&to)) return r;
    } else if (!n.recipientText.empty()) {
        RemoteSender(n.recipientText, &to, &extended);
    }
    MsgCB cb;
    InitMsgCB(cb, to, extended.empty() ? nullptr : extended.data(), nullptr, server, subject, 0, 0);
    for (const auto& [name, code] : n.lines) {
        std::string reason = code >= 2000 && code <= 2015 ? Text(1040, int(code) - 2000) : "";
        MsgCBAddLinef(cb, "%s: %d %s\r", name.c_str(), int(code), reason.c_str());
    }
    for (const std::string& t : n.texts) {
        int index = std::atoi(t.c_str() + t.find(':') + 1);
        MsgCBAddListText(cb, index);
    }
    for (const std::string& name : n.listed) MsgCBAddLinef(cb, "%s\r", name.c_str());
    return MTASaveOrQueue(cb);
}

bool GWServerSite::MultiSiteDelivery() { return ServerMultiSiteSetup().delivery; }

void GWServerSite::PartnerDatabasePart(std::uint16_t partId, std::uint16_t index, const std::uint8_t* data, int length,
                                       bool end) {
    if (!intake_) intake_ = std::make_unique<directory::DBGatewayIntake>(database_);
    intake_->DBGWPutPart(partId, data, length, index, end);
}

void GWServerSite::PartnerDatabaseEnd() {
    if (intake_) intake_->End();
    intake_.reset();
}

void GWServerSite::ReleaseHeld(std::uint32_t partnerSite) { MTAReleaseEvent(partnerSite); }

bool GWServerSite::AlreadyTaken(const GWSeenKey& key) { return GatewayMessageTaken(key); }

Result GWServerSite::RememberTaken(const GWSeenKey& key) { return GatewayRememberTaken(key); }

void GWServerSite::ForgetTaken(const GWSeenKey& key) { GatewayForgetTaken(key); }

void GWServerSite::Log(const std::string& line) { kernel::DBPrint("%s\n", line.c_str()); }

int GWServerSite::ResourceCheck(const directory::NameID* home) {
    // The volume the message goes to: its first local recipient's home, else the volume that
    // keeps mail for no user (MessageFolder).
    const int volume = home && home->number ? int(home->number) : 1;
    if (kernel::IsVolumeMarked(volume) || kernel::ObjectStore().WriteProtected(std::int16_t(volume)))
        return kGwStopNoDisk;
    constexpr int kQueueLowFree = 50;
    return ServerQueue().Capacity() - ServerQueue().Count() < kQueueLowFree ? kGwStopQueueLow : 0;
}

}  // namespace tw::mta
