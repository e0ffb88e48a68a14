// The parts of an open document as they go to the client: the envelope, the
// rest of a long subject, the name lists, attachment records, form fields and
// history records, each as one data reply (8) per call, and the chain of parts
// the background sender walks for a document. Every stored length and count is
// clamped to what the object holds: a damaged object ends a part early, never
// reads past a buffer. All of it works for the current session.
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/comm/ObjectWire.h"

namespace tw::kernel {
struct OCB;
struct StorageMap;
struct DocHeader;
struct SessionRecord;
}
namespace tw::directory {
struct NameID;
}

namespace tw::sessions {

// The object type of a document's history opened on its own: only its history records go out.
inline constexpr int kObjHistory = 13;

// Data types of the parts of a document.
enum : std::int32_t {
    kPartEnvelope = 3,
    kPartNames1 = 4,
    kPartNames2 = 5,
    kPartBody = 6,
    kPartAttachments = 7,
    kPartSubject = 9,
    kPartNamesOwn = 14,
    kPartFields = 20,
    kPartHistory = 21,
    kPartExtended = 28,
    kPartSecond = 32,
    kPartNames3 = 34,
    kPartResource = 35,
};

// Send flag of a document read by a client: names, attachments and fields before the data
// (a calling server takes the fields first, then the envelope, names and data, and the
// attachments last).
inline constexpr std::uint16_t kSendReaderOrder = 0x20;
// The state a document's parts start at for the session that reads it, with its order flag
// set or cleared.
std::int32_t FirstDocumentState(kernel::OCB& ocb);

// Size of the attachment record on the wire (head included).
inline constexpr int kWireAttachmentSize = comm::wire::kAttachmentSize;
// Characters of the subject that the envelope's item carries; the rest follows apart.
inline constexpr int kSubjectInItem = 29;
// A field of this length or more is not sent in field mode.
inline constexpr int kFieldSkipLength = 232;
// Form fields (data types 1000 to 7999) and the longest value one of them takes.
inline constexpr int kFirstFormField = 1000;
inline constexpr int kLastFormField = 8000;
inline constexpr int kFormFieldMax = 402;

// Whether objects of the type keep a document header with data parts (3, 4, 12, 17, 20, 22, 31,
// 32; the forms of type 20 live in memory only).
bool IsDocumentType(int type);

// The display name of the 58-byte name record: the extended text, ",", the short name, cut to
// limit characters (the extended text alone when both do not fit; with extendedOnly always).
// A name without an extended record, or one that cannot be read, is its short name.
void GetDisplayName(kernel::OCB& ocb, const std::uint8_t* nameRecord, StringPtr out, int limit, bool extendedOnly);
// Appends "," and extra to name (both at most 200 characters); with limit and a client below
// 1670 the result is cut to 23 characters (a 23-character name loses its last one and extra).
void AppendCommaName(ConstStringPtr extra, StringPtr name, bool limit);

// Name kinds with rules of their own in the lists a calling server reads.
inline constexpr std::uint8_t kNameMailList = 12;
inline constexpr std::uint8_t kNameProcess = 15;
// Bit 5 of a gateway's first option byte: the partner reading through it asks for short names.
inline constexpr int kGatewayShortNames = 0x20;
// Whether session s is a calling server whose gateway asks for short names.
bool GatewayAsksShortNames(const kernel::SessionRecord& s);
// Whether a calling server reads name as its own entry: always a batch-administration entry
// (kind 15), never a distribution list (kind 12), else when it addresses the session's user.
bool ReaderOwnEntry(const directory::NameID& name, const kernel::SessionRecord& s);
// Drops the distribution list the open object was sending member by member (at its close).
void ForgetListExpansion(const kernel::OCB& ocb);

// Each sends one reply (or nothing) and returns 0 or the read's or send's code.
// The envelope (data type 3).
Result SendEnvelope(kernel::OCB& ocb);
// The subject's characters past the 29th; nothing for a shorter subject.
Result SendSubjectTail(kernel::OCB& ocb);
// One batch of name list dataType from *position; *done once the list is through. A calling
// server gets a distribution list's members in place of the list (later batches), and only its
// own entries of list 14.
Result SendNames(kernel::OCB& ocb, int dataType, std::int32_t* position, bool* done);
// Attachment record *position (then the next); *done past the last. clear drops the
// not-available bit.
Result SendAttachmentRec(kernel::OCB& ocb, std::int32_t* position, bool* done, bool clear);
// The next form field, or chunk of the field data, from *position; *done when nothing is left.
Result SendField(kernel::OCB& ocb, std::int32_t* position, bool* done);
// The same from a field stream held in a storage map (an access list's fields).
Result SendMapFields(kernel::OCB& ocb, const kernel::StorageMap& map, std::int32_t* position, bool* done);
// History record *position (0 and 1 made from the header); *done after the last.
Result SendHistoryRec(kernel::OCB& ocb, std::int32_t* position, bool* done, bool onlyMail);

// History kinds of the first record: written, written as a forward, written and sent.
inline constexpr std::uint8_t kHistoryCreated = 0;
inline constexpr std::uint8_t kHistoryForwarded = 13;
inline constexpr std::uint8_t kHistorySent = 14;
// Objects of this type always begin their history as written.
inline constexpr int kHistoryPlainType = 9;
// The kind of a document's first history record for the current session: clients after 2401
// learn that the document was forwarded (its subject has the forward prefix) or sent.
std::uint8_t FirstHistoryKind(const kernel::OCB& ocb, const kernel::DocHeader& header);

// One step of the background sender on a document: sends the next reply of the part its send
// state names and moves on through envelope, subject, names, attachments, fields, data and,
// with read-state bit 7, history. *finished once everything has gone out (*force: the end of
// data goes out whatever the client's version). 0 or the step's code.
Result SendDocumentStep(kernel::OCB& ocb, bool* finished, bool* force);

}  // namespace tw::sessions
