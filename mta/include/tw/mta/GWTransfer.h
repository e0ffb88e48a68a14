// Gateway message transfer: the run tree and the message builder. The gateway
// client hands every part of a message it takes from the partner to this side,
// which resolves each recipient name (local names, conferences, names at other
// sites through routes), rebuilds the message, catches mail loops and partners
// that share this server's site id, and hands the finished message to the store
// with the non-delivery notice its failed names need.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tw/Types.h"
#include "tw/directory/ODEntry.h"
#include "tw/directory/NameID.h"
#include "tw/mta/GWClient.h"
#include "tw/mta/GatewaySeen.h"

namespace tw::mta {

// Resolved kinds of a name.
enum GWResolved : int { kGWLocal = 1, kGWRouted = 2, kGWNothing = 3, kGWUnresolved = 4 };

// One recipient of a rebuilt message.
struct GWRecipient {
    directory::NameID entry{};
    std::string text;       // the name as the partner gave it (routed and unresolved names)
    int part = 4;           // data type of the name list it came in
    int resolved = kGWLocal;
    bool informational = false;
};

struct GWAttachment {
    std::vector<std::uint8_t> record;  // the partner's attachment record (242 bytes, head included)
    std::string name;
    std::vector<std::uint8_t> data, resource;
    bool complete = false;
};

struct GWHistory {
    std::uint16_t kind = 0;
    std::uint32_t time = 0;
    std::string name;
};

// A message as rebuilt from the partner's parts.
struct GWMessage {
    std::string subject;
    directory::NameID from{};
    std::string fromText;             // a remote sender's name ("user,site")
    directory::NameID carrier{};      // the gateway's account that took it from the partner
    std::uint32_t time = 0;
    std::uint8_t kind = 0, flags = 0; // the envelope's kind and flag bytes
    std::vector<GWRecipient> recipients;
    std::string body;                 // part 6
    std::vector<std::uint8_t> second; // part 32
    std::vector<std::uint8_t> large;  // part 35
    std::vector<std::uint8_t> formData;
    std::vector<GWHistory> history;
    std::vector<GWAttachment> attachments;
    std::uint32_t originSite = 0;
    std::uint16_t form = 0;           // the form the message is queued with
    bool routed = false;
    bool batchAdmin = false;          // addressed to batch administration
    std::vector<std::uint8_t> envelope;  // the partner's item record of it (part 27), as sent
    std::uint8_t envelopeMarks = 0;      // kGWOldEnvelope
};

// The mark of an envelope block from a partner older than kGWNewEnvelopeVersion: its item record
// has the old layout, whose flags and values name no site the message came from.
inline constexpr std::uint8_t kGWOldEnvelope = 0x01;
inline constexpr std::uint16_t kGWNewEnvelopeVersion = 3350;

// A non-delivery notice of a gateway message.
// The subject's start of a non-delivery notice sent for gateway mail.
inline constexpr const char* kNoticePrefix = "NDN: ";

struct GWNotice {
    std::string subject;              // "NDN: " + the message's subject
    directory::NameID recipient{};    // the sender (or the administrator)
    std::string recipientText;
    bool toAdministrator = false;
    std::vector<std::pair<std::string, Result>> lines;  // name and reason
    std::vector<std::string> texts;                      // notes from string list 1030
    std::vector<std::string> listed;                     // names listed after the notes
};

// What the transfer asks of this server.
class GWTransferServices {
public:
    virtual ~GWTransferServices() = default;
    virtual std::uint32_t SiteId() = 0;
    virtual std::string SiteName() = 0;
    // Directory look-up by name: the entries found (at most max).
    virtual std::vector<directory::NameID> LookupName(const std::string& name, int kind, int max) = 0;
    // A conference by name, created when missing (AutoCreateConf): 0 and its entry, or the code.
    virtual Result FindOrCreateConference(const std::string& name, directory::NameID* entry) = 0;
    // A route (or a gateway) to a site name: true and the entry that carries mail there.
    virtual bool RouteTo(const std::string& site, directory::NameID* entry) = 0;
    // Stores and queues the message: 0 or the code (the message is then gone again).
    virtual Result Submit(const GWMessage& message) = 0;
    // Sends a notice: 0 or the code.
    virtual Result SendNotice(const GWNotice& notice) = 0;
    // The messages this run queued held for the partner's site (mail routed on through this
    // server) become ready for delivery.
    virtual void ReleaseHeld(std::uint32_t partnerSite) = 0;
    // Whether a message known by key was taken here on an earlier run: its partner, which
    // never had the confirmation, offers it again.
    virtual bool AlreadyTaken(const GWSeenKey& key) { return false; }
    // Remembers a message taken here (stored, or answered with a notice): 0 or the code of
    // a failed write.
    virtual Result RememberTaken(const GWSeenKey& key) { return 0; }
    // Forgets a message the partner no longer holds (its confirmation was carried out).
    virtual void ForgetTaken(const GWSeenKey& key) {}
    // Whether multi-site delivery is on (notices about conference mail).
    virtual bool MultiSiteDelivery() { return true; }
    // Stop reason from the resources for a message stored where home (its first local
    // recipient, null before there is one) keeps its mail: 1 no disk space there, 3 queue low,
    // 0 fine.
    virtual int ResourceCheck(const directory::NameID* home) { return 0; }
    virtual void Log(const std::string& line) = 0;
    // The partner sent this server's user's identity (ObjID -3) as an entry's first name,
    // initials and last name, in host text.
    virtual void PartnerDirectoryEntry(const directory::ODEntry& entry) {}
    // True when the run asks the partner for the user's identity (the remote-access run).
    virtual bool TakesPartnerIdentity() { return false; }
    // A part of the partner's database result (its administration object, asked for by the
    // run's option 0x40000): the part id, the partner's index, the bytes and the end flag; then
    // the end of that result.
    virtual void PartnerDatabasePart(std::uint16_t partId, std::uint16_t index, const std::uint8_t* data, int length,
                                     bool end) {}
    virtual void PartnerDatabaseEnd() {}
};

// Puts form field id (length bytes of data) into a form-data block of field records (id and
// length, most significant byte first, then the data): an earlier record of that id is replaced
// in its place, a new one goes at the end. A block cut short keeps its bytes; the field follows.
void PutFormField(std::vector<std::uint8_t>& block, int id, const std::uint8_t* data, int length);

// The form a gateway message is queued with: 23033 for the forms 28,000 to 28,999, the
// default form 23032 and none; any other form is kept.
std::uint16_t GWQueueForm(std::uint16_t form);

// The run tree: one per gateway run, a GWReceiver for the client.
class GWTransfer : public GWReceiver {
public:
    // gatewayEntry: the gateway's own entry (unresolved names go to it); gatewayName: its
    // name (the only sender whose batch administration is taken); temporary: made for a call.
    GWTransfer(GWTransferServices& services, const directory::NameID& gatewayEntry, const std::string& gatewayName,
               bool temporary);

    Result TreeCreate(const GWLoginInfo& info) override;
    void BeginMessage(int kind) override;
    // The partner's database result: each data reply's part goes to the services, its end of
    // data ends it.
    void AdminData(int type, const std::uint8_t* data, int length) override;
    Result Part(int type, const std::uint8_t* data, int length, bool last) override;
    Result MessageDone(Result result) override;
    // The user's identity as the partner sends it (ObjID -3: the packed fields of the name the
    // partner knows the user by, the initials and the last name, after the data head) goes to the
    // services as the first name, initials and last name of an entry (PartnerDirectoryEntry);
    // data that name nobody (no last name) are logged and dropped.
    void DesktopData(const std::uint8_t* data, int length) override;
    bool WantsIdentity() override { return services_.TakesPartnerIdentity(); }
    // The partner no longer holds the message taken last: it is forgotten, so an equal
    // message that follows is taken as the new message it is.
    void Confirmed(bool done) override;

    // The stop reason the run must take (0 none, 1 disk, 2 loop, 3 queue low).
    int StopReason() const { return stopReason_; }
    std::uint32_t PartnerSiteId() const { return partner_.siteId; }
    // GWResolveName: the result (0 or a 2000-code), the entry and the resolved kind.
    Result ResolveName(int kind, const std::string& name, GWRecipient& out, bool* admin);
    // GWTreeFree, once the run has ended: the messages held for the partner's site go on to
    // their recipients, and a site name that did not match is warned about. Only the first
    // call does anything.
    void Free();

private:
    void AddRecipient(int type, const std::uint8_t* data, int length);
    void FromName(const std::string& text);
    void Reset();
    // Adds a part to the digest the message is known by.
    void Digest(int type, const std::uint8_t* data, int length);

    GWTransferServices& services_;
    directory::NameID gatewayEntry_;
    std::string gatewayName_;
    bool temporary_;
    GWLoginInfo partner_;
    bool siteMismatch_ = false;
    bool freed_ = false;
    int stopReason_ = 0;
    // The builder.
    int state_ = 0;         // 0 none, 1 building, 3 loop notice, 4 failed, 5 suppressed
    Result failure_ = 0;
    GWMessage msg_;
    GWNotice notice_;
    bool admin_ = false;
    int localCount_ = 0;
    bool haveHome_ = false;
    directory::NameID home_{};  // the first local recipient: where the message is stored
    int deliverable_ = 0;
    std::uint32_t itemOrigin_ = 0;  // the site the partner took the message from (its item record)
    GWSeenDigest digest_;   // of the message's parts as the partner sent them
    GWSeenKey lastTaken_{};     // the message taken last, until its confirmation is answered
    bool awaitingConfirm_ = false;
};

}  // namespace tw::mta
