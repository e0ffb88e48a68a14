// History records of documents: appending one (a message sent, replied to,
// forwarded, routed or read) and the record a reader leaves when a message
// has gone to their client whole.
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/directory/NameID.h"

namespace tw::kernel {
struct OCB;
}

namespace tw::sessions {

// History kinds a session writes: read by a user, a file of the document saved by a user,
// read by a gateway's client.
inline constexpr int kHistoryRead = 2;
inline constexpr int kHistoryFileSaved = 7;
inline constexpr int kHistoryReadByGateway = 9;

// The current session's user as a name record (kind 1, the user's name and address).
void UserNameRecord(std::uint8_t* out);

// Appends a history record (kind, who's name cut to 23 characters and user id, date) to the
// open document: into its storage map when that is loaded, else at the end of its file; the
// header's count rises. 0, 1014 for an object without a document header, 1018 when the count
// is full, or the write's code.
// A record of a user of list 14 (the blind recipients, each of whom sees only their own entry)
// is private: only the document's owner and that user see it.
Result AddHistoryRecord(kernel::OCB& document, int kind, const directory::NameID& who, std::uint32_t date);
// Whether the user is an entry of list 14 of the open document (a list's own entry aside).
bool UserInList14(kernel::OCB& document, std::uint32_t userId);

// Called once a file opened from an open document of the session (an attachment) has gone to
// the client whole: the document gets the user's history record of kind 7. Nothing for a file
// of a container; errors are logged.
void NoteFileSaved(kernel::OCB& file);

// Called once the contents of a document opened from a container's item have gone to the
// client: when the item is unread for the reader, the reader's history record is added, once
// per open object. Errors are logged.
void NoteDocumentRead(kernel::OCB& document);

}  // namespace tw::sessions
