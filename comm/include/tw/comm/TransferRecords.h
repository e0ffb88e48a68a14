// The file-transfer messages of the object protocol as the server reads and
// writes them and the clients build them: uploads into a new item (21) or over
// an existing one (27, 43), downloads with resume (22, 42), and the data blocks
// that carry a file's bytes (request 10 up, reply 8 down). One layout for every
// side; all fields are in host order once the link has converted the message.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tw/Types.h"
#include "tw/comm/CommErrors.h"
#include "tw/comm/MessageCodes.h"

namespace tw::comm {

// Message codes.
inline constexpr int kUploadNew = kMsgUpload;
inline constexpr int kUploadRestart = kMsgUploadRestart;
inline constexpr int kDownload = kMsgDownload;
inline constexpr int kDownloadResume = kMsgDownloadResume;
inline constexpr int kDownloadReplace = kMsgDownloadResume2;
inline constexpr int kInsertData = kMsgInsertData;

// Forks, also the data types of the blocks that carry them.
inline constexpr std::int16_t kForkData = 12;
inline constexpr std::int16_t kForkResource = 13;

// The file information of a stored file (58 bytes).
struct TW_PACKED FileInfoRecord {
    std::uint32_t fileType;     // 0: four-character code
    std::uint32_t creator;      // 4
    std::uint16_t finderFlags;  // 8
    std::uint8_t name[32];      // 10: Pascal string, at most 31 characters
    std::uint32_t dataLength;   // 42: data fork, bytes
    std::uint32_t rsrcLength;   // 46: resource fork, bytes
    std::uint32_t createDate;   // 50: server time
    std::uint32_t modDate;      // 54: server time
};
TW_ASSERT_SIZE(FileInfoRecord, 58);

// Requests 21 and 27. 21: objId names the container (its open ObjID), objType the
// stored type (6 or 35; 0 means 6), info the file; its lengths announce what follows.
// 27: objId and index name the partly uploaded item; info's lengths announce the
// whole file.
struct TW_PACKED UploadRequest {
    std::int16_t objId;      // 0
    std::int16_t index;      // 2
    std::int16_t objType;    // 4
    FileInfoRecord info;     // 6
};
TW_ASSERT_SIZE(UploadRequest, 64);

// Replies 21, 27 and 43: the ObjID the data blocks name, the item's index in its
// container, and the offset of the data fork at which the data continues.
struct TW_PACKED UploadReply {
    std::int16_t result;     // 0
    std::int16_t objId;      // 2
    std::int16_t index;      // 4
    std::uint32_t offset;    // 6
};
TW_ASSERT_SIZE(UploadReply, 10);

// Requests 22, 42 and 43: the item (ObjID of its open container and index). 42 resumes
// the fork resumeFork (kForkData or kForkResource) at resumeOffset; 22 with a fork
// resumes too. 43 empties the stored file for an upload over it.
struct TW_PACKED DownloadRequest {
    std::int16_t objId;          // 0
    std::int16_t index;          // 2
    std::int16_t spare;          // 4
    std::int16_t resumeFork;     // 6: 0 none
    std::int32_t resumeOffset;   // 8
};
TW_ASSERT_SIZE(DownloadRequest, 12);

// Replies 22 and 42: the downloading ObjID, the stored object type and the file
// information; the data blocks follow (data fork from the resume offset, then the
// resource fork), then the end of data (reply 24).
struct TW_PACKED DownloadReply {
    std::int16_t result;     // 0
    std::int16_t objId;      // 2
    std::uint8_t objType;    // 4
    std::uint8_t spare5;
    std::int16_t spare6;
    FileInfoRecord info;     // 8
};
TW_ASSERT_SIZE(DownloadReply, 66);

// The head of a data block: request 10 (upload) and reply 8 (download); the bytes
// follow the head, at most kMaxUploadData of them in one request 10.
inline constexpr std::uint16_t kLastBlock = 0x8000;
inline constexpr int kMaxUploadData = kMaxMessage - 8;
struct TW_PACKED UploadDataHead {
    std::int16_t objId;      // 0
    std::int16_t fork;       // 2: kForkData or kForkResource
    std::int16_t index;      // 4
    std::uint16_t length;    // 6: bytes after the head, kLastBlock on the last block
};
TW_ASSERT_SIZE(UploadDataHead, 8);
struct TW_PACKED DownloadDataHead {
    std::int16_t objId;      // 0
    std::int16_t fork;       // 2: the data type, kForkData or kForkResource
    std::int16_t block;      // 4: block number
    std::int16_t zero;       // 6
    std::uint16_t length;    // 8: bytes after the head, kLastBlock on the last block
};
TW_ASSERT_SIZE(DownloadDataHead, 10);
// Reply 10 after the last block of an upload: result, ObjID, index.
struct TW_PACKED UploadDoneReply {
    std::int16_t result;
    std::int16_t objId;
    std::int16_t index;
};
TW_ASSERT_SIZE(UploadDoneReply, 6);

}  // namespace tw::comm
