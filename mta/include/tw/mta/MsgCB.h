// The message control block: how the server writes mail of its own (non-delivery
// notices, receipts, automatic replies, notices to the administrator). The block
// gathers sender, recipient and subject and creates the stored message only when
// the first text is added, so a notice without text is never made. A finished
// block is delivered at once (MTAFastSend) or saved and queued (MTASaveOrQueue).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <vector>

#include "tw/Types.h"
#include "tw/directory/NameID.h"
#include "tw/kernel/ItemRec.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/ObjSpec.h"

namespace tw::kernel {
struct OCB;
}

namespace tw::mta {

using directory::NameID;

// Recipient kinds of the mail transfer.
enum RecipientKind : std::uint8_t {
    kRcptPerson = 1,
    kRcptConference = 2,
    kRcptGateway = 4,
    kRcptPerson5 = 5,
    kRcptRemoteName = 8,
    kRcptServer = 9,
    kRcptRoute = 10,
    kRcptMailList = 12,
    kRcptProcess = 15,
};
// Recipient entry flags.
inline constexpr std::uint8_t kRcptNoAccessCheck = 32;
inline constexpr std::uint8_t kRcptListDone = 64;
inline constexpr std::uint8_t kRcptExpanded = 128;

// The default form of messages the server writes.
inline constexpr std::uint16_t kDefaultForm = 23032;
// The body buffer of one text piece.
inline constexpr std::size_t kMsgTextMax = 4108;

// The 32-bit link value of an entry (a person's home folder), at byte 46.
std::uint32_t EntryLink(const NameID& entry);
void SetEntryLink(NameID& entry, std::uint32_t link);
// The entry's name as a C string.
void EntryName(const NameID& entry, char* out, std::size_t size);

struct MsgCB {
    bool made = false;
    bool failed = false;
    bool suppressed = false;
    kernel::OCB* message = nullptr;     // the new message, once made
    kernel::ItemRec item{};             // its item record, once made
    unsigned char subject[82] = {};     // Pascal, at most 81
    NameID sender{};
    NameID recipient{};
    kernel::OCB* source = nullptr;      // the message answered, forwarded or refused
    std::uint8_t extendedName[kernel::kExtndNameSize] = {};
    bool hasExtendedName = false;
    std::uint32_t values[2] = {0, 0};
    std::uint16_t formNumber = 0;       // 0: kDefaultForm
    std::uint8_t flags2 = kernel::kMsgAutomatic;  // the new message's second flag byte
};

// The item record of the open message for delivery: the kernel's refresh (time, size), then its
// subject as the item's name (31), its sender's name as the text and its file as the item's
// object, without the outgoing mark. 0 or the refresh's code.
Result MessageItemRec(kernel::OCB& message, kernel::ItemRec& rec);

// Clears the entry and sets its name (cut to 39 characters) and kind.
void RecipientEntryInit(const char* name, int kind, NameID& entry);
// Clears the block and fills it; extendedName (228 bytes) and source may be null. A sender with
// an extended name is not supported: the debug print says so and it is ignored.
void InitMsgCB(MsgCB& cb, const NameID& recipient, const std::uint8_t* extendedName, kernel::OCB* source,
               const NameID& sender, ConstStringPtr subject, std::uint32_t value1, std::uint32_t value2);
// 1 once the message exists; 0 when it cannot (failed before, suppressed, or the creation
// failed now: logged "MakeMsg failed" and the block marked failed).
int MakeMsg(MsgCB& cb);
// Makes the message when needed and appends the formatted text (cut at kMsgTextMax bytes, never
// past it) to its body: 1, or 0 when the message cannot be made or written.
int MsgCBAddText(MsgCB& cb, const char* format, va_list args);
int MsgCBAddLinef(MsgCB& cb, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Heading 1030:1 once, then 1030:index with " (number)" when number is not 0.
void MsgCBAddListLine(MsgCB& cb, int index, int number);
// Appends string 1030:index.
void MsgCBAddListText(MsgCB& cb, int index);
// One line of a non-delivery notice for the recipient (see the source); nothing when suppressed.
void NDNAddRecipient(MsgCB& cb, const NameID& recipient, kernel::OCB* message, const char* nameText, Result code,
                     bool unsend);
// Closes the message and deletes it (its last reference); the block stays failed.
void MsgCBDiscard(MsgCB& cb);
// Delivers the made message to the block's recipient and closes it: 0, the delivery's reason
// (the message is then deleted again), or 0 with nothing done when not made or suppressed.
Result MTAFastSend(MsgCB& cb);
// Saves the made message with link count 0 and queues it: 0, or the queue's code (the message
// is then deleted again); 0 with nothing done when not made or suppressed.
Result MTASaveOrQueue(MsgCB& cb);
// Replaces the recipient and the message's first recipient entry: 0 or the write's code.
Result MsgCBSetRecipient(MsgCB& cb, const NameID& recipient);

// The display name of a recipient entry for notices and traces, at most max characters.
void RecipientDisplayName(const NameID& entry, char* out, std::size_t size, int max);

// Receipt kinds (string list 1190).
enum ReceiptKind { kReceiptRead = 1, kReceiptDelivered = 2, kReceiptRouted = 3, kReceiptRejected = 4 };
// A receipt of that kind for the message to its sender, from "Receipt Office", naming who:
// 0 or the fast send's code.
Result MTASendReceipt(kernel::OCB* message, int kind, const NameID& who);
// The automatic reply of recipient (its auto-reply text) to the message's sender: 0 or a code.
Result AutoReply(kernel::OCB* message, const NameID& recipient);
// The automatic forward of the message to recipient's forwarding names, queued at queueTime: 0
// or a code. A message that is itself an automatic forward is never forwarded again.
Result AutoForward(kernel::OCB* message, const NameID& recipient, std::uint32_t queueTime);

// A copy of the message for an automatic forward, addressed to the names in to (with their
// flags, and the extended names whose records extended holds by the same index), made beside
// recipient's mail with link count 0 and marked as an automatic forward; the original's text,
// form data, second stream and attachments go with it. 0 with *copy naming it, or the first
// failing code (nothing left behind).
Result CopyMessageObject(kernel::OCB* message, const NameID& recipient, const std::vector<NameID>& to,
                         const std::vector<std::vector<std::uint8_t>>& extended, kernel::ObjSpec* copy);

// Copies the text, form data, second stream and attachments (each attached file copied beside
// it under a new name) of the source message into the target message, which has none of them
// yet: 0 or the first failing code.
Result CopyMessageParts(kernel::OCB* source, kernel::OCB* target);
// A copy of the stored file from beside it under a new name, with its information: 0 with *to
// naming it, or the first failing code (no copy left behind).
Result CopyStoredFile(const kernel::ObjSpec& from, kernel::ObjSpec* to);

}  // namespace tw::mta
