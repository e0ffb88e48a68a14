// The data replies of the object protocol as both programs read them: the head
// every reply 8 begins with, the data types of an object's parts, and the
// offsets of the records that travel in them (offsets count from the start of
// the reply's body, head included; values as the server writes them, little-
// endian, except where a comment says otherwise).
#pragma once

#include <cstdint>

namespace tw::comm::wire {

// Head of reply 8 (and of the end of data, reply 24): ObjID, data type, index, fourth word.
inline constexpr int kHeadObjId = 0;
inline constexpr int kHeadType = 2;
inline constexpr int kHeadIndex = 4;
inline constexpr int kHeadFourth = 6;
inline constexpr int kHeadSize = 8;

// Data types.
enum : std::uint16_t {
    kItemRecord = 1,
    kEnvelope = 3,
    kNames1 = 4,
    kNames2 = 5,
    kBody = 6,
    kAttachment = 7,
    kSubjectTail = 9,
    kNameEntry = 10,
    kDirectoryEntry = 11,
    kDirectoryEntry2 = 33,  // the same entry, asked for by a directory list's second form
    kNamesOwn = 14,
    kFields = 20,
    kHistory = 21,
    kEndOfData = 24,
    kSessionList = 26,
    kSecondStream = 32,
    kNames3 = 34,
};

// A data block (body, second stream, field chunk): the length at 8 (bits 0-14; bit 15 on
// the last block), the bytes from 10. In field mode the head's data type is the field id.
inline constexpr int kBlockLength = 8;
inline constexpr int kBlockData = 10;
inline constexpr std::uint16_t kLastBlock = 0x8000;

// Envelope: modification date (u32) at 8, the two recipient counts at 12 and 14; from
// client version 1670 a kind byte and a flags byte (bit 7: an extended name) at 16 and 17;
// then the author's name (Pascal), the second date (u32, most significant byte first) and
// the option word.
inline constexpr int kEnvelopeDate = 8;
inline constexpr int kEnvelopeCount1 = 12;
inline constexpr int kEnvelopeCount2 = 14;
inline constexpr int kEnvelopeKind = 16;

// A batch of names: the count at 8, then per entry (from 1656) kind, flags (bit 7: the name
// carries its extended text) and a Pascal string; before 1656 the strings alone.
inline constexpr int kNamesCount = 8;

// Attachment record (242 bytes): type 8, second date 10, flags word 14 (bit 2 of its high
// byte: not available), a value 16, index 20, size in kilobytes 22, file name (Pascal, 23
// characters, 31 from 2463) 24, the source's two ids (from 2463) 64 and 68.
inline constexpr int kAttachmentSize = 242;
inline constexpr int kAttachmentName = 24;
inline constexpr int kAttachmentSource1 = 64;
inline constexpr int kAttachmentSource2 = 68;
inline constexpr int kAttachmentType = 8;
inline constexpr int kAttachmentDate = 10;
inline constexpr int kAttachmentFlags = 15;
inline constexpr int kAttachmentSizeKB = 22;
inline constexpr std::uint8_t kAttachmentUnavailable = 0x04;  // bit of the byte at kAttachmentFlags
// The client keeps bytes 8 to 71 of the record as its 64-byte attachment entry; the record's
// offsets less kAttachmentEntryAt are the entry's.
inline constexpr int kAttachmentEntryAt = 8;
inline constexpr int kAttachmentEntrySize = 64;

// History record: kind 8, date (u32) 10, the user's name (Pascal, 23 characters) 14.
inline constexpr int kHistoryKind = 8;
inline constexpr int kHistoryDate = 10;
inline constexpr int kHistoryName = 14;

// Session list entry: status 8, link status 9, session number 10, the session's 32-bit
// value 14 (the first open object is named at 58, its number is not sent), flags 16, mode
// 17, user name 18, short name or "%d tries" 42, first open object's name 58, the count of
// open objects 90 and one type byte each from 91.
inline constexpr int kSessionValue = 14;
inline constexpr int kSessionObjectName = 58;
inline constexpr int kSessionObjectCount = 90;

// Directory name entry (data type 10, a search or the users online): the head's index counts
// from 1; flags 8 (bits 0-3: 2 more entries follow, 1 the last one, 0 nothing was found and
// the name is empty; bit 7: the user has a session now), the entry's kind 9, its display name
// (Pascal, at most 39 characters) 11.
inline constexpr int kNameEntryFlags = 8;
inline constexpr int kNameEntryKind = 9;
inline constexpr int kNameEntryName = 11;
inline constexpr int kNameEntryNameMax = 39;
inline constexpr std::uint8_t kNameEntryOnline = 0x80;
inline constexpr std::uint8_t kNameEntryStateMask = 0x0F;

// Directory list entry (data type 11): kind (u16) 8, the entry's id 10, its user id text
// (Pascal, at most 15 characters) 14, last name 43 and first name 64 (Pascal, at most 20),
// initials (Pascal, at most 3) 86; 90 bytes in all.
inline constexpr int kDirEntryKind = 8;
inline constexpr int kDirEntryId = 10;
inline constexpr int kDirEntryUserId = 14;
inline constexpr int kDirEntryLast = 43;
inline constexpr int kDirEntryFirst = 64;
inline constexpr int kDirEntryInitials = 86;
inline constexpr int kDirEntrySize = 90;

// Access-list and back-link records (replies 29 and 30, 40 bytes): ObjID 0, index 2, kind 4,
// flags 5, the user's (or group's) id 6, the rights word (access list) or the linked item's
// index (back links) 10, a second id 14, the name (Pascal, at most 23 characters) 16.
inline constexpr int kListRecIndex = 2;
inline constexpr int kListRecKind = 4;
inline constexpr int kListRecFlags = 5;
inline constexpr int kListRecId = 6;
inline constexpr int kListRecValue = 10;
inline constexpr int kListRecName = 16;
inline constexpr int kListRecSize = 40;

// The open request (7): ObjID 0, index 2, and at 4 a word whose bit 7 asks for a message's
// history (data type 21) after its contents, and whose bit 6 asks for its history alone: the
// item is opened as a history object (type 13) that sends only the history records, and the
// message is not read by it (no read mark, no history record of a reading, no receipt).
inline constexpr int kOpenFlags = 4;
inline constexpr std::uint16_t kOpenWithHistory = 0x0080;
inline constexpr std::uint16_t kOpenHistoryOnly = 0x0040;

// Requests that open lists, and their replies.
// Request 15 (an item moved or copied between two open containers): the source ObjID 0, the
// item's index 2, the target ObjID 4, the operation 6 (0 copy, 1 move). Reply: result, target
// ObjID 2, the item's index there 4; the new item record follows.
inline constexpr int kMoveSource = 0;
inline constexpr int kMoveIndex = 2;
inline constexpr int kMoveTarget = 4;
inline constexpr int kMoveOperation = 6;
inline constexpr std::int16_t kCopyItem = 0;
inline constexpr std::int16_t kMoveItem = 1;
// Request 30 (a directory search) and 59 (the users who have a session now): mode word at 2
// (30: bit 0 looks in the user's address book first: its entries come as kind 12), the name
// query at 10 (Pascal; 59 takes none). Reply: result, the new list's ObjID at 2.
inline constexpr int kSearchMode = 2;
inline constexpr int kSearchQuery = 10;
inline constexpr std::uint16_t kSearchAddressBook = 0x0001;
// Request 41 (a directory list): its form byte at 0 (0 entries by name, 1 privilege groups),
// options at 1 (bit 0: the second form, whose entries come as data type 33), the name query at
// 2 (Pascal, at most 41 characters), the kind filter mask at 44 (u16; 0 lists every kind: the
// request of clients that send none) and the group filter at 46 (i16, a privilege group's
// index: only entries whose group list holds it, unless the mask has bit 2). Reply: result,
// ObjID at 2, the number of entries at 6 (u32).
inline constexpr int kDirListForm = 0;
inline constexpr int kDirListOptions = 1;
inline constexpr int kDirListQuery = 2;
inline constexpr int kDirListCount = 6;
inline constexpr int kDirListKinds = 44;
inline constexpr int kDirListGroup = 46;
inline constexpr std::uint8_t kDirListSecondForm = 0x01;
// Bits of the kind filter mask: the kinds an entry of each passes with, and bit 2 (no group
// filter).
inline constexpr std::uint16_t kDirKindRemote = 0x0002;      // kind 8
inline constexpr std::uint16_t kDirAnyGroup = 0x0004;
inline constexpr std::uint16_t kDirKindUser = 0x0008;        // kind 1
inline constexpr std::uint16_t kDirKindTelecom = 0x0010;     // kind 5
inline constexpr std::uint16_t kDirKindGateway = 0x0020;     // kinds 4 and 10
inline constexpr std::uint16_t kDirKindConference = 0x0040;  // kind 2
inline constexpr std::uint16_t kDirKindOther = 0x8000;       // any other kind
// Request 55 (the access list of an item): ObjID 0, index 2. Answered with the open reply
// (7) of an object of type 11 whose records follow as replies 29 and then 30.
// An access entry is added by request 10 on the list (data type 29): the rights word (u32)
// at 6, the length at 10, the user's id text (Pascal, at most 23 characters) at 12; request
// 11 (kind 29) removes the entry at its index.
inline constexpr std::uint16_t kAccessEntry = 29;
// A back link of an open access list (request 11 checks it).
inline constexpr std::uint16_t kBackLinkEntry = 30;
inline constexpr int kAccessInsertRights = 6;
inline constexpr int kAccessInsertName = 12;

}  // namespace tw::comm::wire
