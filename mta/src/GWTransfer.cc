#include "tw/mta/GWTransfer.h"

#include <strings.h>

#include <algorithm>
#include <cstddef>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "GwFormat.h"
#include "tw/comm/Charset.h"
#include "tw/directory/FieldTable.h"
#include "tw/mta/MTADeliver.h"
#include "tw/mta/MsgCB.h"

namespace tw::mta {

namespace {

// A message larger than this (all parts together) is refused rather than held in memory.
constexpr std::size_t kMaxMessageBytes = 64u << 20;
constexpr Result kBadPart = 3005;
constexpr std::uint16_t kFormGateway = 23033;
constexpr std::uint16_t kFormDefault = 23032;
constexpr int kMaxCandidates = 25;
constexpr int kAttachmentRecord = 242;
constexpr int kHistoryRoute = 8;
// Form fields come as data types of their ids, each at most this long.
constexpr int kFirstField = 1000;
constexpr int kFieldMax = 402;
constexpr const char* kRemoteAdmin = "Remote Admin";
// The partner's item record of the message (its wire form): kind, time, flags (5), two values,
// size (13), name and text.
constexpr int kItemPart = 27;
constexpr int kItemFlagsAt = 5, kItemFlagsEnd = 7, kItemSizeAt = 13, kItemSizeEnd = 15;

bool Same(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

std::string Pascal(const std::uint8_t* p, int n, int at, std::size_t max, bool* ok) {
    if (at >= n || at + 1 + p[at] > n) {
        *ok = false;
        return "";
    }
    std::size_t len = p[at] < max ? p[at] : max;
    return std::string(reinterpret_cast<const char*>(p + at + 1), len);
}

std::string EntryText(const directory::NameID& e) {
    return std::string(reinterpret_cast<const char*>(e.name + 1), e.name[0] < 40 ? e.name[0] : 39);
}

void SetEntryText(directory::NameID& e, const std::string& text) {
    std::size_t n = text.size() < 39 ? text.size() : 39;
    e.name[0] = std::uint8_t(n);
    std::memcpy(e.name + 1, text.data(), n);
}


}  // namespace

void PutFormField(std::vector<std::uint8_t>& block, int id, const std::uint8_t* data, int length) {
    // Field records: the id and the data's length, most significant byte first, then the data.
    std::size_t place = block.size();
    for (std::size_t at = 0; at + 4 <= block.size();) {
        const int recId = block[at] << 8 | block[at + 1];
        const std::size_t end = at + 4 + std::size_t(block[at + 2] << 8 | block[at + 3]);
        // A block cut short: nothing after it can be found, the field goes at its end.
        if (end > block.size()) break;
        if (recId == id) {
            block.erase(block.begin() + std::ptrdiff_t(at), block.begin() + std::ptrdiff_t(end));
            place = at;
            break;
        }
        at = end;
    }
    const std::uint8_t head[4] = {std::uint8_t(id >> 8), std::uint8_t(id), std::uint8_t(length >> 8),
                                  std::uint8_t(length)};
    std::vector<std::uint8_t> record(head, head + 4);
    record.insert(record.end(), data, data + length);
    block.insert(block.begin() + std::ptrdiff_t(place), record.begin(), record.end());
}

std::uint16_t GWQueueForm(std::uint16_t form) {
    if (form == 0 || form == kFormDefault || (form >= 28000 && form <= 28999)) return kFormGateway;
    return form;
}

GWTransfer::GWTransfer(GWTransferServices& services, const directory::NameID& gatewayEntry,
                       const std::string& gatewayName, bool temporary)
    : services_(services), gatewayEntry_(gatewayEntry), gatewayName_(gatewayName), temporary_(temporary) {}

Result GWTransfer::TreeCreate(const GWLoginInfo& info) {
    partner_ = info;
    if (info.siteId != 0 && info.siteId == services_.SiteId()) {
        services_.Log("Servers have same Site ID");
        return 1063;
    }
    return 0;
}

void GWTransfer::DesktopData(const std::uint8_t* data, int length) {
    // The data head, then the identity's packed fields (the block's length word: bit 15 the last
    // block): the name the partner knows the user by, the initials and the last name.
    constexpr int kDataHead = 10;
    struct TW_PACKED Identity {
        unsigned char name[24];
        unsigned char initials[4];
        unsigned char last[24];
    };
    static constexpr directory::FieldTableEntry kIdentityFields[] = {
        {1004, directory::kFieldText, directory::kWireText, offsetof(Identity, name), 23},
        {1003, directory::kFieldText, directory::kWireText, offsetof(Identity, initials), 3},
        {1001, directory::kFieldText, directory::kWireText, offsetof(Identity, last), 23},
        {},
    };
    Identity id{};
    std::uint16_t word = 0;
    if (data && length >= kDataHead) std::memcpy(&word, data + 8, sizeof word);
    const int block = word & 0x7FFF;
    const int packed = std::min(block, length - kDataHead);
    // Without a last name the identity names nobody: the names here stay as they are.
    if (packed <= 0 || directory::UnpackFieldList(data + kDataHead, std::size_t(packed), &id, sizeof id,
                                                  kIdentityFields) == 0 ||
        id.last[0] == 0) {
        services_.Log("GW: The partner's identity of the user names nobody");
        return;
    }
    directory::ODEntry entry{};
    std::memcpy(entry.firstName, id.name, sizeof id.name);
    std::memcpy(entry.initials, id.initials, sizeof id.initials);
    std::memcpy(entry.lastName, id.last, sizeof id.last);
    for (unsigned char* text : {entry.lastName, entry.firstName, entry.initials}) comm::TranslatePStrIn(text);
    services_.PartnerDirectoryEntry(entry);
}

void GWTransfer::Free() {
    if (freed_) return;
    freed_ = true;
    if (partner_.siteId != 0) services_.ReleaseHeld(partner_.siteId);
    if (siteMismatch_) services_.Log("Warning: Gateway's site name did not match this site.");
}

void GWTransfer::Reset() {
    state_ = 0;
    failure_ = 0;
    msg_ = GWMessage{};
    notice_ = GWNotice{};
    localCount_ = 0;
    haveHome_ = false;
    home_ = directory::NameID{};
    deliverable_ = 0;
    itemOrigin_ = 0;
    digest_.Reset();
}

void GWTransfer::Digest(int type, const std::uint8_t* data, int length) {
    switch (type) {
        case 3: {
            // The envelope's date as the partner has it (the client moved it by the zones).
            if (length < 4) break;
            std::uint32_t time;
            std::memcpy(&time, data, 4);
            time -= std::uint32_t(partner_.timeDiff);
            digest_.Add(type, reinterpret_cast<const std::uint8_t*>(&time), 4);
            digest_.Add(type, data + 4, std::size_t(length - 4));
            break;
        }
        case 21:
            // The history grows as the partner's readers read it.
            break;
        case kItemPart:
            // The item record without its flags and size, which change as the message is read
            // (its readers' history grows).
            if (length < kItemSizeEnd) break;
            digest_.Add(type, data, kItemFlagsAt);
            digest_.Add(type, data + kItemFlagsEnd, std::size_t(kItemSizeAt - kItemFlagsEnd));
            digest_.Add(type, data + kItemSizeEnd, std::size_t(length - kItemSizeEnd));
            break;
        default:
            digest_.Add(type, data, std::size_t(length));
            break;
    }
}

void GWTransfer::BeginMessage(int kind) {
    Reset();
    admin_ = kind == '$';
    if (admin_) services_.Log("GW: Got Rem admin object");
    state_ = 1;
}

void GWTransfer::AdminData(int type, const std::uint8_t* data, int length) {
    if (type == 24) {
        services_.PartnerDatabaseEnd();
        return;
    }
    // A data reply: object number, part id, index, 0, the length with the end flag, the bytes.
    constexpr int kHead = 10;
    if (!data || length < kHead) return;
    std::uint16_t index = 0, word = 0;
    std::memcpy(&index, data + 4, 2);
    std::memcpy(&word, data + 8, 2);
    const int n = std::min<int>(word & 0x7FFF, length - kHead);
    services_.PartnerDatabasePart(std::uint16_t(type), index, data + kHead, n, (word & 0x8000) != 0);
}

Result GWTransfer::ResolveName(int kind, const std::string& name, GWRecipient& out, bool* admin) {
    *admin = false;
    out.entry = directory::NameID{};
    out.text = name;
    out.resolved = kGWUnresolved;
    if (kind > 15) return 2003;
    if (kind == kRcptConference) {
        if (Result r = services_.FindOrCreateConference(name, &out.entry)) {
            services_.Log(GwFormat("Gateway could not find conference '%s'", name.c_str()));
            return r;
        }
        out.resolved = kGWLocal;
        return 0;
    }
    if (kind != 1 && kind != 4 && kind != 5 && kind != 8 && kind != 10 && kind != 15) return 2003;
    std::string user = name, site;
    bool hasSite = MTASplitName(name.c_str(), &user, &site, 200) > 0;
    if (!hasSite) {
        user = site;  // without a comma the whole name comes back as the second part
        site.clear();
    }
    if (kind == kRcptRoute || (hasSite && !Same(site, services_.SiteName()))) {
        const std::string& target = kind == kRcptRoute ? name : site;
        // The partner's own site, named on mail it passes on, is read as the user's: it is never
        // sent back.
        const bool partnerSite = kind != kRcptRoute && !temporary_ && Same(site, partner_.siteName);
        if (!partnerSite && services_.RouteTo(target, &out.entry)) {
            out.resolved = kGWRouted;
            return 0;
        }
        if (!partnerSite) return 2011;
        siteMismatch_ = true;
    }
    if (Same(user, kRemoteAdmin) || (kind == kRcptProcess && Same(user, gatewayName_))) {
        *admin = true;
        out.entry = gatewayEntry_;
        out.resolved = kGWLocal;
        return 0;
    }
    std::vector<directory::NameID> hits = services_.LookupName(user, kind, kMaxCandidates);
    if (hits.empty()) return 2008;
    if (hits.size() == 1) {
        out.entry = hits[0];
        out.resolved = kGWLocal;
        return 0;
    }
    for (const directory::NameID& h : hits) {
        if (Same(EntryText(h), user)) {
            out.entry = h;
            out.resolved = kGWLocal;
            return 0;
        }
    }
    return 2009;
}

void GWTransfer::AddRecipient(int type, const std::uint8_t* data, int length) {
    if (length < 3 || 3 + data[2] > length) {
        state_ = 4;
        failure_ = kBadPart;
        return;
    }
    int kind = data[0];
    std::uint8_t flags = data[1];
    std::string name(reinterpret_cast<const char*>(data + 3), data[2]);
    if (state_ == 3) {
        // A message that came back to its own site: its names go to the administrator.
        notice_.listed.push_back(name);
        return;
    }
    GWRecipient rec;
    rec.part = type;
    rec.informational = (flags & 64) != 0;
    Result r = 0;
    bool admin = false;
    if (rec.informational) {
        rec.text = name;
        rec.resolved = kGWUnresolved;
    } else {
        r = ResolveName(kind, name, rec, &admin);
        if (r && type != 34) notice_.lines.emplace_back(name, r);
        if (r) rec.resolved = kGWUnresolved;
    }
    if (admin) {
        msg_.batchAdmin = true;
        // Delivery here hands it to batch administration by that name.
        SetEntryText(rec.entry, kRemoteAdmin);
    }
    if (rec.resolved == kGWRouted) {
        // Delivered into the mailbox of the gateway that carries it on, under the name the
        // next site resolves.
        msg_.routed = true;
        rec.entry.flags = 0;
        SetEntryText(rec.entry, name);
    } else if (rec.resolved == kGWUnresolved) {
        rec.entry = gatewayEntry_;
        rec.entry.kind = kRcptRoute;
        rec.entry.flags = kRcptExpanded;
        SetEntryText(rec.entry, name);
    } else if (rec.informational) {
        rec.entry.flags = kRcptExpanded;
    } else if (kind == kRcptPerson || kind == kRcptPerson5) {
        rec.entry.flags |= kRcptNoAccessCheck;
    }
    if (!rec.informational && (rec.resolved == kGWLocal || rec.resolved == kGWRouted)) ++deliverable_;
    if (!rec.informational && rec.resolved == kGWLocal && localCount_++ == 0) {
        home_ = rec.entry;
        haveHome_ = true;
    }
    msg_.recipients.push_back(rec);
}

void GWTransfer::FromName(const std::string& text) {
    std::string user, site;
    bool hasSite = MTASplitName(text.c_str(), &user, &site, 200) > 0;
    bool local = false;
    if (hasSite && !Same(site, services_.SiteName())) {
        // Mail from a user of another site: the gateway sends it, the name is kept.
        msg_.from = gatewayEntry_;
        msg_.fromText = text;
    } else {
        std::string who = hasSite ? user : site;
        std::vector<directory::NameID> hits = services_.LookupName(who, kRcptPerson, 1);
        if (hits.size() == 1) {
            msg_.from = hits[0];
            local = true;
        } else {
            // A sender the partner names without a site is a user of the partner's site: the
            // name is kept with it, so readers here can tell and answer it.
            msg_.from = gatewayEntry_;
            msg_.fromText = !hasSite && !partner_.siteName.empty() ? text + "," + partner_.siteName : text;
        }
    }
    (void)local;
    notice_.recipient = msg_.from;
    notice_.recipientText = msg_.fromText;
    // The partner took the message from this very site: it has gone round in a loop.
    if (itemOrigin_ != 0 && itemOrigin_ == services_.SiteId()) {
        services_.Log("Remote message received with this Site ID (Possible Gateway loop)");
        notice_.toAdministrator = true;
        notice_.texts.push_back("1030:11");
        state_ = 3;
    }
}

Result GWTransfer::Part(int type, const std::uint8_t* data, int length, bool last) {
    if (state_ == 0 || admin_) return 0;
    if (int stop = services_.ResourceCheck(haveHome_ ? &home_ : nullptr)) stopReason_ = stop;
    if (!data || length < 0) length = 0;
    if (state_ == 4 || state_ == 5) return 0;
    Digest(type, data, length);
    std::size_t total = msg_.body.size() + msg_.second.size() + msg_.large.size() + msg_.formData.size();
    for (const GWAttachment& a : msg_.attachments) total += a.data.size() + a.resource.size();
    if (total + std::size_t(length) > kMaxMessageBytes) {
        state_ = 4;
        failure_ = kBadPart;
        return kBadPart;
    }
    bool ok = true;
    switch (type) {
        case 3:
            if (length >= 4) std::memcpy(&msg_.time, data, 4);
            if (length >= 6) {
                msg_.kind = data[4];
                msg_.flags = data[5];
            }
            break;
        case 4:
        case 5:
        case 14:
        case 34:
            AddRecipient(type, data, length);
            break;
        case 6:
            msg_.body.append(reinterpret_cast<const char*>(data), std::size_t(length));
            break;
        case 32:
            msg_.second.insert(msg_.second.end(), data, data + length);
            break;
        case 35:
            msg_.large.insert(msg_.large.end(), data, data + length);
            break;
        case 7: {
            if (msg_.attachments.size() >= std::size_t(kGWMaxAttachments)) {
                services_.Log("Copying attachment");
                state_ = 4;
                failure_ = kBadPart;
                return kBadPart;
            }
            GWAttachment a;
            a.record.assign(data, data + (length < kAttachmentRecord ? length : kAttachmentRecord));
            a.record.resize(kAttachmentRecord);
            a.name = Pascal(data, length, 24, 31, &ok);
            if (!ok || a.name.empty()) a.name = "Attachment";
            msg_.attachments.push_back(a);
            services_.Log(GwFormat("GW: Attachment '%s'", a.name.c_str()));
            ok = true;
            break;
        }
        case 8:
            FromName(Pascal(data, length, 0, 255, &ok));
            break;
        case 9:
            msg_.subject = Pascal(data, length, 0, 81, &ok);
            notice_.subject = kNoticePrefix + msg_.subject;
            break;
        case 12:
        case 13: {
            if (msg_.attachments.empty() || msg_.attachments.back().complete) {
                services_.Log("Downloading attachment");
                state_ = 4;
                failure_ = kBadPart;
                return kBadPart;
            }
            GWAttachment& a = msg_.attachments.back();
            (type == 12 ? a.data : a.resource).insert((type == 12 ? a.data : a.resource).end(), data, data + length);
            if (last && type == 13) a.complete = true;
            break;
        }
        case 20:
            msg_.formData.insert(msg_.formData.end(), data, data + length);
            break;
        case kItemPart:
            // The envelope block is kept; an older partner's is marked, as its item record has
            // the old layout. The item of a message that came to the partner from another site
            // names that site (the new layout only).
            msg_.envelope.assign(data, data + length);
            if (partner_.partnerVersion < kGWNewEnvelopeVersion) msg_.envelopeMarks |= kGWOldEnvelope;
            if (length >= kItemSizeAt && !(msg_.envelopeMarks & kGWOldEnvelope)) {
                std::uint16_t itemFlags;
                std::memcpy(&itemFlags, data + kItemFlagsAt, 2);
                if (itemFlags & kItemFromElsewhere) std::memcpy(&itemOrigin_, data + kItemFlagsEnd, 4);
            }
            break;
        case 21: {
            if (length < 6) {
                ok = false;
                break;
            }
            GWHistory h;
            std::memcpy(&h.kind, data, 2);
            std::memcpy(&h.time, data + 2, 4);
            h.name = Pascal(data, length, 6, 23, &ok);
            msg_.history.push_back(h);
            break;
        }
        default:
            if (type >= kFirstField) {
                if (length > kFieldMax) {
                    services_.Log(GwFormat("Saving form data: field %d of %d bytes", type, length));
                    ok = false;
                    break;
                }
                PutFormField(msg_.formData, type, data, length);
            }
            break;
    }
    if (!ok) {
        state_ = 4;
        failure_ = kBadPart;
        return kBadPart;
    }
    return 0;
}

Result GWTransfer::MessageDone(Result result) {
    if (admin_) {
        admin_ = false;
        return 0;
    }
    if (state_ == 0) return kBadPart;
    if (result && state_ != 5) {
        state_ = 4;
        failure_ = result;
    }
    Result outcome = 0;
    std::string to = msg_.recipients.empty() ? "" : EntryText(msg_.recipients[0].entry);
    // A message whose route already passed this site, or the partner's, has looped.
    if (state_ == 1) {
        for (const GWHistory& h : msg_.history) {
            if (h.kind == kHistoryRoute && (Same(h.name, services_.SiteName()) ||
                                            (!partner_.siteName.empty() && Same(h.name, partner_.siteName)))) {
                services_.Log(GwFormat("Mail loop at site: %s (%d)", h.name.c_str(), int(msg_.history.size())));
                services_.Log(GwFormat(" Msg: '%s' to '%s'", msg_.subject.c_str(), to.c_str()));
                state_ = 5;
                stopReason_ = 2;
                break;
            }
        }
    }
    GWHistory route;
    route.kind = kHistoryRoute;
    route.time = msg_.time;
    route.name = partner_.siteName;
    msg_.history.push_back(route);
    if (state_ == 5) {
        std::string path;
        for (const GWHistory& h : msg_.history)
            if (h.kind == kHistoryRoute) path += (path.empty() ? "" : ">") + h.name;
        services_.Log(" Path: " + path);
    }
    if (state_ == 1 && msg_.batchAdmin) {
        std::string sender = msg_.fromText.empty() ? EntryText(msg_.from) : msg_.fromText;
        std::string user, site;
        if (MTASplitName(sender.c_str(), &user, &site, 200) == 0) user = site;
        if (!Same(user, gatewayName_)) {
            services_.Log(GwFormat("Batch Admin %s%s from %s suppressed", "Dir Sync/", msg_.subject.c_str(),
                                 sender.c_str()));
            state_ = 5;
        }
    }
    const GWSeenKey key = digest_.Key(partner_.siteId);
    if (state_ == 1 && services_.AlreadyTaken(key)) {
        // Taken on an earlier run whose confirmation the partner never had: confirmed now,
        // neither stored nor answered with a notice again.
        services_.Log(GwFormat("Message '%s' was taken on an earlier run: confirmed, not stored again",
                               msg_.subject.c_str()));
        lastTaken_ = key;
        awaitingConfirm_ = true;
        Reset();
        return 0;
    }
    if (state_ == 1) {
        if (deliverable_ == 0) {
            services_.Log("Message has no deliverable recipients");
        } else {
            msg_.form = GWQueueForm(msg_.form);
            msg_.originSite = partner_.siteId;
            msg_.carrier = gatewayEntry_;
            if (Result r = services_.Submit(msg_)) {
                outcome = r;
                if (r == kQueueFull) {
                    // Not taken now: the message stays with the partner and comes again on a
                    // later run, its notice (if it needs one) with it.
                    services_.Log(GwFormat("Message '%s' left with the partner: queue full", msg_.subject.c_str()));
                    Reset();
                    return outcome;
                }
                notice_.lines.emplace_back(to, r);
                notice_.texts.push_back("1030:6");
            }
        }
    } else if (state_ == 4) {
        services_.Log(GwFormat("Message undeliverable (%s)", msg_.subject.c_str()));
        outcome = failure_ ? failure_ : kBadPart;
    } else if (state_ == 3) {
        // Taken off the partner, not stored: the administrator is told where it was going.
        services_.Log(GwFormat("Message undeliverable (%s)", msg_.subject.c_str()));
    }
    if (state_ == 3) {
        services_.SendNotice(notice_);
        Reset();
        return outcome;
    }
    // Names that could not be delivered go back to the sender (a suppressed message gets none).
    if (state_ != 5 && state_ != 4 && !notice_.lines.empty()) {
        if (notice_.recipient.kind == kRcptServer) {
            notice_.toAdministrator = true;
            notice_.texts.push_back("1030:10");
            services_.Log("NDN routed to admin");
        }
        bool conference = !msg_.recipients.empty() && msg_.recipients[0].entry.kind == kRcptConference;
        if (conference && !services_.MultiSiteDelivery()) {
            services_.Log(GwFormat("NDN on mail to Conference '%s' suppressed", to.c_str()));
        } else if (msg_.subject.rfind(kNoticePrefix, 0) == 0) {
            // A notice that cannot be delivered gets none of its own: two sites would otherwise
            // send notices about notices back and forth on every run.
            services_.Log(GwFormat("NDN on a notice '%s' suppressed", msg_.subject.c_str()));
        } else {
            services_.SendNotice(notice_);
        }
    }
    // Remembered only once it is stored, and before the partner has its confirmation: a
    // break between the two then finds it again on the next run.
    if (state_ == 1 && outcome == 0) {
        if (Result r = services_.RememberTaken(key))
            services_.Log(GwFormat("Message '%s' not remembered as taken (%d)", msg_.subject.c_str(), int(r)));
        lastTaken_ = key;
        awaitingConfirm_ = true;
    }
    Reset();
    return outcome;
}

void GWTransfer::Confirmed(bool done) {
    if (!awaitingConfirm_) return;
    awaitingConfirm_ = false;
    // A refused confirmation leaves the message with the partner, which offers it again: it
    // stays known here.
    if (done) services_.ForgetTaken(lastTaken_);
}

}  // namespace tw::mta
