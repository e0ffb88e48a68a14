// Files attached to a message: an upload into a message being written becomes a
// stored file of type 35 beside the message and an attachment record (data part 7)
// that names it; a reader downloads attachment n of an open message. The stored
// file counts its references, so the audit frees it with the last message that
// lists it. This header is the whole attachment store: sessions and gateways
// both go through it.
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/comm/TransferRecords.h"
#include "tw/kernel/ItemRec.h"
#include "tw/kernel/StoredObject.h"

namespace tw::sessions {

// Whether a and b name one stored file (volume, folder and name).
bool SameStoredFile(const kernel::ObjSpec& a, const kernel::ObjSpec& b);

// Whether an open object takes attachments (a message, form or document with data parts).
bool HoldsAttachments(const kernel::OCB& ocb);

// Starts a new attachment of the open message: a stored file of type 35 beside it, open for
// writing (its OCB's parent is the message, its item index the record's index), and a record
// marked unavailable until the upload completes. info is the client's file information (name
// at most 31 characters, lengths announcing the file). 0 with *file and *index, or 1030 without
// the right to change the message, 1026 for a message already sent, 1042 a write-protected
// volume, 1017 a message whose attachments would pass 65,535 KB, 1018 one with 65,535
// attachments, or the store's code (nothing left behind).
Result BeginAttachment(kernel::OCB& message, const comm::FileInfoRecord& info, kernel::OCB** file,
                       std::int32_t* index);

// Takes a failed attachment out again: record index of the message, when it still names the
// stored file spec, and the file itself. 0 or the first failing code.
Result DropAttachment(kernel::OCB& message, std::int32_t index, const kernel::ObjSpec& spec);

// The stored file of attachment n of the open message, with an item record that names it
// (name, type, size) for the download. 0, 1014 for an object without attachments, 1020 for n
// past the last, 1066 for an attachment not (yet) complete, or the read's code.
Result FindAttachment(kernel::OCB& message, std::int32_t n, kernel::ObjSpec* spec, kernel::ItemRec* item);

// Sends attachment record n of the open message to the client at once (data type 7), as an
// upload into it completes. 0 or the send's code.
Result SendAttachmentNow(kernel::OCB& message, std::int32_t n);

}  // namespace tw::sessions
