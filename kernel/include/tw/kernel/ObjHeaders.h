// The fixed headers of stored objects, as they lie at offset 0 of the object's
// file (little-endian, packed): the container header DirHeader (966 bytes, in
// the container's "ENInfo"), the document header DocHeader (668 bytes) with the
// data parts that follow it, and the 1024-byte header of a type-35 file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tw/Types.h"

namespace tw::kernel {

// The format version float 3.5 stored in every header.
inline constexpr std::uint32_t kFormatVersion35 = 0x40600000;
// Stamp of a document (type 22) at DocHeader offset 244.
inline constexpr std::uint32_t kDocumentMagic = 0xF0E903AC;
// Stamp of a type-35 file header.
inline constexpr std::uint32_t kFile35Magic = 0x5E7D3C9A;
// File states (header word 6 of a file object).
inline constexpr std::uint16_t kFileComplete = 12;
inline constexpr std::uint16_t kFilePartial = 13;

inline constexpr std::uint32_t kDirHeaderSize = 966;
inline constexpr std::uint32_t kDocHeaderSize = 668;
inline constexpr std::uint32_t kFile35HeaderSize = 1024;
inline constexpr std::uint32_t kType18HeaderSize = 64;
inline constexpr std::uint32_t kMaxHeaderSize = 1024;
inline constexpr std::uint32_t kAclEntrySize = 16;

struct TW_PACKED DirHeader {
    std::int16_t version;          // 0: 1; negative marks a dead container
    std::uint32_t firstItem;       // 2: offset of item record 0
    std::uint32_t formatVersion;   // 6: kFormatVersion35
    std::uint16_t objType;         // 10
    std::uint16_t count1;          // 12: item counts: messages (with a slot)
    std::uint16_t count2;          // 14: and containers
    std::uint16_t count3;          // 16: volume list: unmounted or unnamed entries
    std::uint16_t deletedCount;    // 18: message items marked deleted
    std::uint16_t aclCount;        // 20: 16-byte access-list entries after the header
    std::uint32_t slots[56];       // 22: item slots in use (bit k of word w: slot 32w + k)
    std::uint32_t itemLifetime;    // 246: seconds items live here; 0: the parent's, or the default
    std::uint16_t maxItems;        // 250: documents kept at most (the oldest go first); 0: no limit
    std::uint8_t reserved252[286];
    std::int16_t defaultFormId;    // 538
    std::uint8_t reserved540[2];
    std::uint32_t autoAddress;     // 542: automatic-addressing value
    std::uint8_t reserved546[13];
    std::uint8_t flags559;         // 559: bit 3 and the low three bits 2 when created
    std::uint8_t reserved560[406];
};
TW_ASSERT_SIZE(DirHeader, 966);
// Bit 3 of byte 559: the container lists its newest items first (every new container has it).
inline constexpr std::uint8_t kDirNewestFirst = 0x08;
// A container's settings of delivery in its header's reserved bytes: the size limit in
// kilobytes (u32, 0 none), the limit action (low three bits), the option byte (128 flag all new
// items, 64 flag urgent ones) and the SysID switch.
inline constexpr std::size_t kDirSizeLimitAt = 252;
inline constexpr std::size_t kDirLimitActionAt = 256;
inline constexpr std::size_t kDirDeliveryOptionsAt = 257;
inline constexpr std::size_t kDirKeepsSysIDAt = 258;

struct TW_PACKED DocHeader {
    std::uint16_t version;         // 0: 1
    std::uint32_t formatVersion;   // 2: kFormatVersion35
    std::uint8_t reserved6[4];
    std::uint8_t creator[200];     // 10: the creator's directory entry (its first 200 bytes)
    std::uint32_t itemIndex;       // 210: index of the item in its container
    std::uint16_t count4;          // 214: data part 4 (58-byte names)
    std::uint16_t count5;          // 216: data part 5 (58-byte names)
    std::uint16_t count14;         // 218: data part 14 (58-byte names)
    std::uint32_t length6;         // 220: data part 6 (bytes)
    std::uint16_t count7;          // 224: data part 7 (474-byte attachment records)
    std::uint16_t count21;         // 226: data part 21 (74-byte history records)
    std::uint16_t formId;          // 228
    std::uint32_t length20;        // 230: data part 20 (bytes)
    std::uint8_t reserved234[10];
    std::uint32_t siteOrMagic;     // 244: the creating site's id, or kDocumentMagic (type 22)
    std::uint32_t itemIndex2;      // 248: the item index again
    std::uint32_t siteId;          // 252: the creating server's site id
    std::uint16_t attachmentKB;    // 256: total of the attachments' sizes in kilobytes
    std::uint16_t count28;         // 258: data part 28 (228-byte extended names)
    std::uint16_t length32;        // 260: data part 32 (bytes)
    std::uint8_t reserved262[2];
    std::uint16_t count34;         // 264: data part 34 (58-byte names)
    std::uint8_t reserved266[2];
    std::uint32_t length35;        // 268: data part 35 (bytes)
    unsigned char subject[82];     // 272: Pascal string, at most 81 characters
    std::uint8_t author[58];       // 354: the author's 58-byte name record
    std::uint32_t ownerId;         // 412: the owning user's id
    std::uint32_t modDate;         // 416: modification date (server time)
    std::uint32_t secondDate;      // 420: the second date (sent most significant byte first)
    std::uint16_t optionWord;      // 424: the envelope's option word
    std::uint8_t kindByte;         // 426: kind byte of the envelope
    std::uint8_t kindCount;        // 427: the count beside it
    unsigned char headerName[24];  // 428: Pascal string, at most 23 characters
    std::uint8_t docFlags;         // 452: bit 0 a receipt is asked for (kMsgReceiptWanted)
    // What mail transfer keeps of a message beside its envelope.
    std::uint8_t msgFlags2;        // 453: kMsgAutomatic, kMsgNoNDN, kMsgUrgent, kMsgAutoForward
    std::uint8_t extendedMark;     // 454: non-zero when part 28 holds the recipients' extended names
    std::uint8_t reserved455;
    std::uint32_t sentTime;        // 456: server time the message was sent, 0 before
    std::uint32_t originSite;      // 460: the site a gateway took the message in from, 0 here
    std::uint32_t replyValues[2];  // 464: taken over by replies, receipts and notices
    std::int16_t placement[4];     // 472: the window's rectangle a client saved: top, left, bottom, right
    std::uint16_t splitPercent;    // 480: where its split lies, in per cent of the window's height
    std::uint8_t reserved482[186];
};
TW_ASSERT_SIZE(DocHeader, 668);
static_assert(offsetof(DocHeader, author) == 354 && offsetof(DocHeader, docFlags) == 452 &&
              offsetof(DocHeader, sentTime) == 456 && offsetof(DocHeader, replyValues) == 464 &&
              offsetof(DocHeader, placement) == 472 && offsetof(DocHeader, splitPercent) == 480);
// The link count of a message: the reference count in the header's first word.
inline std::int16_t MsgLinkCount(const DocHeader& h) { return std::int16_t(h.version); }
inline void SetMsgLinkCount(DocHeader& h, std::int16_t n) { h.version = std::uint16_t(n); }
// Bits of docFlags and msgFlags2.
inline constexpr std::uint8_t kMsgReceiptWanted = 0x01;
inline constexpr std::uint8_t kMsgAutomatic = 0x04;
inline constexpr std::uint8_t kMsgNoNDN = 0x10;
inline constexpr std::uint8_t kMsgUrgent = 0x20;
inline constexpr std::uint8_t kMsgAutoForward = 0x40;  // made by an automatic forward: never forwarded again

// The 58-byte file information of a file object (the file record without its two reserved bytes).
struct TW_PACKED ObjFileInfo {
    std::uint32_t fileType;
    std::uint32_t creator;
    std::uint16_t finderFlags;
    unsigned char name[32];
    std::uint32_t dataLength;
    std::uint32_t rsrcLength;
    std::uint32_t createDate;
    std::uint32_t modDate;
};
TW_ASSERT_SIZE(ObjFileInfo, 58);

// The header of a file object: on disk for type 35 (1024 bytes, the data fork after it),
// in memory only for type 6.
struct TW_PACKED FileObjHeader {
    std::uint16_t version;         // 0: 1
    std::uint32_t magic;           // 2: kFile35Magic (type 35)
    std::uint16_t fileState;       // 6: kFileComplete or kFilePartial
    unsigned char comment[82];     // 8: the file's comment (Pascal, at most 81 characters)
    ObjFileInfo info;              // 90: data-fork length at 132, resource-fork length at 136
    std::uint8_t reserved148[876];
};
TW_ASSERT_SIZE(FileObjHeader, 1024);

// Element sizes of the data parts.
inline constexpr std::uint32_t kNameIDSize = 58;
inline constexpr std::uint32_t kExtndNameSize = 228;
inline constexpr std::uint32_t kAttachmentRecSize = 474;
inline constexpr std::uint32_t kHistoryRecSize = 74;

// The data types of a DocHeader object in their stored order.
inline constexpr int kDocPartOrder[] = {4, 5, 34, 14, 28, 32, 6, 7, 20, 35, 21};

// The byte length of data part dataType of the header; -1 for a type that is no data part.
std::int64_t DataPartLength(const DocHeader& header, int dataType);
// Where data part dataType begins: from the end of the header, or from the file start
// (withHeader). -1, logged "Bad data type", for a type that is no data part.
std::int32_t DataTypeOffset(const DocHeader& header, int dataType, bool withHeader);
// The bytes of all eleven data parts.
std::int64_t DocDataLength(const DocHeader& header);

}  // namespace tw::kernel
