// File transfer over a session: uploads into a new item or over an existing one
// (with restart), downloads with resume of either fork, and the background
// sender's step for a file being downloaded. The layouts are comm's
// TransferRecords.h.
#pragma once

#include <cstdint>

#include "tw/Types.h"

namespace tw::kernel {
struct OCB;
struct SessionRecord;
}

namespace tw::sessions {

// Item flag (byte 15, bit 0x20) of an item that may not be downloaded.
inline constexpr std::uint16_t kItemNoDownload = 0x2000;
// Privilege bit of the user's first privilege byte that allows downloads.
inline constexpr std::uint8_t kPrivDownload = 0x10;
// Rights-word bit of an open container that lets its items be downloaded (writing them takes
// the right to change the item, CheckItemWritable; a new one the create right or a write bit).
inline constexpr std::uint32_t kRightDownload = 0x40;

// Requests 21 and 27: opens a new (21) or partly uploaded (27) file item for the upload
// and answers with its ObjID and the offset at which the data continues (1049, 1042,
// 1030, 1014, 1005, 1008, 1020 or the store's code on failure). The send's result.
Result SessUpload(int code, const std::uint8_t* body);
// Requests 22, 42 and 43: 22 and 42 queue the item's file for the background sender
// from the resume offset and answer with its information; 43 empties the file for an
// upload over it (1049, 1030, 1005, 1066, 1014, 1042, 1020 on failure). The send's result.
Result SessDownload(int code, const std::uint8_t* body);
// Whether request 10 naming objId goes to the upload writer (a file open for upload).
bool IsUploadTarget(std::int32_t objId);
// Request 10 for a file open for upload: appends the block to the data fork or, once the
// announced data is all there, to the resource fork (1017 for more than announced, 1008 for
// another fork); after the last block (or a failure, which takes a new item out again)
// reply 10. 0 or the send's result.
Result SessUploadData(const std::uint8_t* body);
// Whether the OCB is a download in progress (the background sender's files).
bool IsDownloadState(const kernel::OCB& ocb);
// One step of a download: the next data block (reply 8), or at the end the end of data
// (reply 24) and the close of the file. *done when the OCB is gone. 0 or the code.
Result SendDownloadStep(kernel::OCB& ocb, bool* done);
// Whether session s is logged in with a download at the head of its send queue and its link
// takes another block at once (a free transmit buffer, no output waiting on the device).
bool DownloadStreams(const kernel::SessionRecord& s);
// Whether session s is taking an upload whose next bytes have already arrived on its link.
bool UploadStreams(const kernel::SessionRecord& s);
// Forgets the transfer state of an OCB that is being closed.
void ForgetTransfer(const kernel::OCB& ocb);
// Writes what an upload into ocb has taken and not yet written, before the object closes (a
// cut link, a close): what came is kept, so a restart continues after it. A failure is logged.
void FlushUpload(kernel::OCB& ocb);

}  // namespace tw::sessions
