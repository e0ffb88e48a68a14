// Delivery: the mail transfer agent places an item for a message in the
// mailbox of every person and in every conference it is addressed to,
// expanding mail lists, suppressing duplicates, checking send rights and size
// limits, and writes one non-delivery notice for all that failed. Each delivery
// keeps its own notice block and subject, so deliveries that yield inside each
// other's lock waits never mix their notices.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tw/Types.h"
#include "tw/kernel/ItemRec.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/ObjSpec.h"
#include "tw/mta/MTAQueue.h"
#include "tw/mta/MsgCB.h"

namespace tw::kernel {
struct OCB;
}

namespace tw::mta {

// Reason codes of a failed delivery (string list 1040 at code - 2000).
enum Reason : Result {
    kReasonUnknownType = 2003,
    kReasonNoAccess = 2004,
    kReasonDeleted = 2006,
    kReasonNested = 2010,
    kReasonNoRoute = 2011,  // no gateway here carries the site of a remote name
    kReasonMoved = 2012,
    kReasonSuppressed = 2013,
    kReasonTooLarge = 2014,
    kReasonFull = 2015,
    kReasonRead = 2016,  // an unsend leaves an item its recipient has read
};
inline constexpr Result kQueueFull = 1024;
inline constexpr int kMaxListDepth = 10;
inline constexpr int kMaxDuplicates = 2000;
// Item flags of delivery (the record's second flag byte): from another site; the sender's own
// copy. Such items tell nobody.
inline constexpr std::uint16_t kItemFromElsewhere = 0x0800;
inline constexpr std::uint16_t kItemSenderCopy = 0x2000;
// The item flag of a message being written (its name holds the recipient).
inline constexpr std::uint16_t kItemOutgoing = 0x0008;
// The user profile's mail options byte: automatic reply and automatic forward.
inline constexpr std::size_t kProfileMailOptions = 893;
inline constexpr std::uint8_t kProfileAutoReply = 64;
inline constexpr std::uint8_t kProfileAutoForward = 128;
// The field of "UserPref" that holds the automatic reply's text.
inline constexpr int kAutoReplyField = 127;

// Where a person's mail goes and what the user asked for.
struct MailboxTarget {
    kernel::ObjSpec container{};   // the mailbox: "ENInfo" of its folder, a folder container
    // The account the mailbox is kept for (a remote name's mail waits in its gateway's).
    std::int16_t ownerVolume = 0;
    std::uint32_t ownerId = 0;
    bool autoReply = false;
    bool autoForward = false;
};

// Where a container's 966-byte header keeps its settings of delivery: the size limit in
// kilobytes (u32, 0 none), the limit action (low three bits), the option byte (128 flag all new
// items, 64 flag urgent ones) and whether the conference table keeps its SysID (non-zero).
inline constexpr std::size_t kContainerSizeLimitAt = kernel::kDirSizeLimitAt;
inline constexpr std::size_t kContainerLimitActionAt = kernel::kDirLimitActionAt;
inline constexpr std::size_t kContainerOptionsAt = kernel::kDirDeliveryOptionsAt;
inline constexpr std::size_t kContainerKeepsSysIDAt = kernel::kDirKeepsSysIDAt;

// Container settings of delivery.
struct ContainerLimits {
    std::uint32_t sizeLimitKB = 0;  // 0: none
    int limitAction = 0;            // 0..7
    std::uint8_t options = 0;       // 128 flag all new items, 64 flag urgent ones
    bool keepsSysID = false;
};

// What delivery needs of the directory, the sessions and the store.
class MTAServices {
public:
    virtual ~MTAServices() = default;
    // The mailbox of the person entry (the home of the directory's entry of its id; without a
    // directory, home volume entry.number and home folder the link); for a remote name or a
    // route, the mailbox of the gateway that carries its site: 0, 4105 when the user or the
    // mailbox no longer exists, 2011 when no gateway here carries the site.
    virtual Result UserMailbox(const NameID& person, MailboxTarget* target);
    // The container of the conference entry: 0, or 4105 when the conference is gone.
    virtual Result ConferenceFolder(const NameID& conference, kernel::ObjSpec* spec);
    // The folder where the server's own new messages for that recipient are made.
    virtual Result MessageFolder(const NameID& recipient, kernel::ObjSpec* folder);
    // The sender's rights in the open container (bit 8 of the low byte: send; 0x800 size-limit
    // override; 128 no flagging): 0 or 2004 when the sender cannot be found.
    virtual Result SenderRights(kernel::OCB& container, const NameID& sender, std::uint32_t* rights);
    // The size limit, limit action, options and SysID switch of the container, as its header
    // keeps them.
    virtual ContainerLimits Limits(kernel::OCB& container);
    // A new item was appended to the container: tell the sessions (notice kind 6, the notify
    // table's reply 54, the conference table or the user's profile).
    virtual void NewItem(const NameID& recipient, kernel::OCB& container, const kernel::ItemRec& item);
    // Runs the batch-administration commands of the message and mails the reply: 0 or a code.
    virtual Result BatchAdmin(kernel::OCB& message);
    // The user's auto-reply text (field 127 of "UserPref"): 0 or a code.
    virtual Result AutoReplyText(const NameID& user, std::string* text);
    // The user's forwarding names, each with the record of its extended name (empty when it has
    // none): 0 or a code.
    virtual Result ForwardingNames(const NameID& user, std::vector<NameID>* names,
                                   std::vector<std::vector<std::uint8_t>>* extended);
    // The stored object of a mail list entry (its members are its recipient list): 0 or a code.
    virtual Result MailListObject(const NameID& list, kernel::ObjSpec* spec);
    // The server's site id.
    virtual std::uint32_t SiteId() { return 0; }
    // Writes a mail (9) or conference (16) log line.
    virtual void SessionLog(int kind, const char* text) {}
    // Hands a copy of the message to the queue (automatic forwards); 0 or the queue's code.
    virtual Result Submit(const MTAQueueEntry& entry);
};

MTAServices& Services();
// Installs the services (null: the default); returns the previous ones (null for the default).
MTAServices* SetMTAServices(MTAServices* services);

// The queue of the running server.
MTAQueue& ServerQueue();

// One recipient of a delivery: the walk over the message's three recipient lists and the
// mail lists they name, at most kMaxListDepth levels.
class MTARecipientIter {
public:
    // Starts on the open message; with ndn, failures to expand a list go into *ndn.
    void Init(kernel::OCB* message, MsgCB* ndn);
    // The next entry: 0 with *end false and *entry filled, 0 with *end true at the end, or the
    // read's code. skipLists returns lists already expanded (flag 64) unexpanded.
    Result Next(NameID* entry, bool* end, bool unsend, bool skipLists);
    int Depth() const { return depth_; }
    // Closes the lists still open.
    void Close();
    ~MTARecipientIter() { Close(); }

private:
    struct Level {
        kernel::OCB* object = nullptr;
        std::uint16_t position = 0;
        std::uint16_t part = 4;
        std::uint16_t count = 0;
    };
    Level levels_[kMaxListDepth];
    int depth_ = 0;
    MsgCB* ndn_ = nullptr;
};

// The traces of the mail transfer go to the debug print while this is on.
void SetMailTrace(bool on);
bool MailTrace();

// Delivers the open message to one recipient with the item-record template: 0 or a reason or
// result code. itemType 0 keeps the recipient's kind; unsend takes the item out again. With redo
// a container that already holds an item of the message counts as delivered.
Result MTADeliverOne(kernel::OCB* message, const NameID& recipient, const kernel::ItemRec& templ, int itemType,
                     bool unsend, bool redo = false);
// Delivers the entry's message to all its recipients (see the source): the number of links made.
int MTADeliverEntry(const MTAQueueEntry& entry);
// Whether anyone but the writer has read the open message: its history holds a reading (by a user
// or by a calling server) of another user. Unreadable history counts as read.
bool MTAReadByOthers(kernel::OCB& message, std::uint32_t writer);
// Whether an unsend of the message waits in the server queue or is being carried out: a new send
// of it waits until the unsend has run.
bool MTAUnsendPending(const kernel::ObjSpec& message);
// Delivers the next ready entry of the server queue: false when none was ready.
bool MTADeliver();
// Delivers up to `most` ready entries of the server queue, the syncs of the files they write
// held back and made once a file at the end; only then are the entries noted done. With a linger
// (server ticks) the batch stays open, yielding, while entries keep coming within that time of
// the last delivery, and with longest no longer than that many ticks from its first delivery.
// The number delivered (0: none was ready).
int MTADeliverBatch(int most, int lingerTicks = 0, int longestTicks = 0);
// Releases every held entry and delivers until the queue is empty.
void MTADeliverQueued();
// The entries held until the event key (a partner's site id, whose gateway run has ended)
// become ready, and the delivery task is woken for them. Never fails.
void MTAReleaseEvent(std::uint32_t key);
// Queues a message: 0, 1024 at capacity, or the journal's code. When a session is current its
// counter of submitted messages grows.
Result MTASubmitFile(const kernel::ObjSpec& message, std::uint32_t formNumber, std::uint32_t submitTime,
                     std::uint32_t originSite, ConstStringPtr name, bool unsend, std::uint32_t releaseTime,
                     std::uint32_t option, std::uint32_t eventKey, bool copyToSender);
// MTAAutoAddress: the directory entry of directoryId, when it is found once, becomes recipient
// 0 of the open message (its only recipient); otherwise "AutoAddress: Conference
// Duplicate/NotFound" or "AutoAddressing" is logged and the message is left as it was. Always 0.
Result MTAAutoAddress(std::uint32_t directoryId, kernel::OCB& message);
// Queues a message a user sent (the default form, option 1, nothing held) as MTASubmitFile does,
// its journal record synced together with the other sends of the same dispatcher round: returns
// once it is on the disk. 0, 1024 at capacity, or the journal's code (then nothing is queued).
Result MTASubmitSent(const kernel::ObjSpec& message, std::uint32_t submitTime);
// True when the name is "Remote Admin" or the batch-administration mailbox's name.
bool MTAIsAdminName(ConstStringPtr name);
// Splits text at its last comma within limit characters: the parts before and after, blanks
// trimmed (without a comma all goes to second). The comma's position, 0 when none.
int MTASplitName(const char* text, std::string* first, std::string* second, int limit);

// History kinds of a message.
enum HistoryKind { kHistorySent = 1, kHistoryReply = 4, kHistoryForward = 5, kHistoryUnsent = 12 };
// Appends a 74-byte history record (kind, time, who's 58-byte entry) to the open message: 0 or
// the write's code.
Result AddHistoryRecord(kernel::OCB* message, int kind, const NameID& who, std::uint32_t time);

// The subject of the delivery that runs now (for the session table), "" when none.
const char* MTACurrentSubject();
// Items delivered since start-up.
std::uint32_t MTADeliveredCount();

}  // namespace tw::mta
