// Opening stored objects for a session: resolving an object reference (ObjID and
// item index) to the item's object, the object type a client of each version is
// told, and the open request, whose contents then follow through the send queue.
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/kernel/ItemRec.h"
#include "tw/kernel/ObjSpec.h"

namespace tw::kernel {
struct OCB;
struct SessionRecord;
}  // namespace tw::kernel

namespace tw::sessions {

// Size of the open reply: result, told type, spare, ObjID, index (the request's tag),
// header information, the 32-bit flags word at 30 and two spare bytes.
inline constexpr int kOpenReplySize = 36;

// The object type a client of version is told for an object of type (ownMailbox: the
// session user's own mailbox).
std::uint8_t ToldObjType(int type, std::uint32_t version, bool ownMailbox);

// Resolves the reference (objId, *index) of the current session: a container's item at the
// index; with index -1 the item an object that is itself an item (documents, forms, types 12 to
// 30) was opened from; a search result's hit; any other object through its parent, with its
// own index there, recursively. *spec names the item's object, *item is its record, *parent
// the open container that lists it (null for a hit, or when the session has that container
// closed) and *index its index there. 0, or 1005 when there is no such object, no container
// or the item is unavailable, 1020 past a container's last item, 1030 for a result's index 0,
// 1068 for a hit the result does not hold, or the read's code.
Result ResolveItemRef(std::int32_t objId, std::int32_t* index, kernel::ObjSpec* spec, kernel::OCB** parent,
                      kernel::ItemRec* item);
// The same for callers that act on item index of the container: only an item that an open
// container of the session lists at that very index resolves (1005 otherwise). *parent (may
// be null) is the container.
Result ResolveItemRef(std::int32_t objId, std::int32_t index, kernel::ObjSpec* spec, kernel::OCB** parent,
                      kernel::ItemRec* item);

// The create right of a container opened for session s: the user's desktop and mailbox, the
// containers opened from one that has it, and every container of an administrator.
// Other objects are left as they are.
void GrantContainerRights(const kernel::SessionRecord& s, kernel::OCB& ocb, const kernel::OCB* parent);
// The write-data right of a document opened for session s as item `item` of the container
// parent: its contents are changed as the item is (CheckItemWritable there), and only where
// its open gave it the edit or the create right. A document opened without its container (a
// user's resume, a search's hit) is written only by its writer (writer, a user id) and by an
// administrator. Other objects are left as they are.
void SetDocumentWriteRight(const kernel::SessionRecord& s, kernel::OCB& ocb, const kernel::OCB* parent,
                           const kernel::ItemRec& item, std::uint32_t writer);

// The open object of the current session whose file is the parent file of ocb (what ocb was
// opened from), or null.
kernel::OCB* OpenParentOf(const kernel::OCB& ocb);

// The open container of the current session that holds ocb, an object opened from one of its
// items; null when the session has none open.
kernel::OCB* ContainerOfItem(const kernel::OCB& ocb);

// The flags word of the open reply at 30 for ocb, opened from the container parent (null for
// an object opened otherwise): a document tells the write-data right 0x20 and, when it was
// opened from an item of a container whose items the session may delete, the delete right
// 0x04 that it takes from that container (CheckItemWritable of the item there).
std::uint32_t OpenReplyFlags(const kernel::OCB& ocb, const kernel::OCB* parent);

// The header information of the open reply from offset 8: a container's item counts, else
// the object's data length.
void PutOpenInfo(const kernel::OCB& ocb, std::uint8_t* reply);

// Ties ocb, opened from item index of the open container parent, to it: the child holds one
// reference of the parent's file and keeps the item (its name, and a document's history
// begins with the item's date).
void LinkToParent(kernel::OCB& ocb, kernel::OCB& parent, std::int32_t index, const kernel::ItemRec& item);

// Requests 7 and 63 (body: ObjID, item index), 52 (a user's resume, OpenByReference.h) and 61
// (a path): opens the object, queues it for sending and answers with the open reply (code 63
// for request 63, else 7) carrying the result. The send's result.
Result DoObjOpen(int code, const std::uint8_t* body);

}  // namespace tw::sessions

namespace tw::sessions {

// The ObjIDs below 10 that name the server's fixed objects in an open request: 1 the open
// mailbox's "Resume", 3 the user's "Search", 4 the system's "ENInfo", 5 "Welcome", 6 the
// user's "UserPref" (not in a registration session), 7 "General", 8 the session list
// (administrators).
bool IsFixedObjID(std::int32_t objId);
// Opens the fixed object objId for the current session (creating a missing document) into
// *ocb: 0, 1005 for an ObjID that names none, 1008 for one not kept here, 1014 without an open
// mailbox, 1030 without the right, or the store's code.
Result OpenFixedObject(std::int32_t objId, kernel::OCB** ocb);

}  // namespace tw::sessions
