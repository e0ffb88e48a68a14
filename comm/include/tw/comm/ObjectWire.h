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

}  // namespace tw::comm::wire
