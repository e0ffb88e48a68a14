// The lists a session opens besides stored objects: a directory search and the
// users who have a session now (type 7, name entries), a directory list (type
// 9, directory entries), the session list of the administrators (type 16) and
// the access list of a container (type 11: its access records, then its back
// links). A list is taken when it is opened and goes out one entry per poll
// through the send queue, then the end of data; the session list is sent anew
// every 10 seconds. All of it works for the current session.
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/directory/NameID.h"

namespace tw::kernel {
struct OCB;
}

namespace tw::sessions {

// Object types of the lists.
inline constexpr int kObjDirList = 7;
inline constexpr int kObjUserList = 9;
inline constexpr int kObjAccessList = 11;
inline constexpr int kObjSessionList = 16;
// The most entries one search or list holds.
inline constexpr int kListLimit = 250;
// Seconds between two sendings of the session list.
inline constexpr std::uint32_t kSessionListRefresh = 10;

// UserSessionState: 0 when no logged-in session belongs to the user, 1 when one does, 3 when
// that session's user takes mail only (no chat invitations: the further mode).
inline constexpr int kUserOffline = 0;
inline constexpr int kUserOnline = 1;
inline constexpr int kUserMailOnly = 3;
int UserSessionState(std::uint32_t userId);
// Bit 6 of a name entry's flags: the user's session takes mail only.
inline constexpr std::uint8_t kNameEntryMailOnly = 0x40;

// The flags byte of a name entry (data type 10): the hit's state in bits 0 to 3 (1 the last
// entry, 2 more follow, 0 none found); for clients of 1487 and later bit 7 when the hit's
// user has a session and bit 6 when that session takes mail only.
std::uint8_t NameEntryFlags(int hitState, int sessionState, std::uint32_t clientVersion);

// The name a directory search shows for a hit of that kind: a gateway's (kind 4) and a
// route's (kind 10) get "," and the search's extra text (the part of its query after the
// first comma) when it has one; at most 39 characters.
void NameEntryText(int kind, ConstStringPtr name, ConstStringPtr extra, StringPtr out);

// Whether a directory list's entry of kind with the group list groups (a count byte, then a
// privilege group index each) passes the request's kind filter mask and group filter: a mask of
// 0 passes everything; else the kind's bit must be set (kind 1 bit 3, 2 bit 6, 4 and 10 bit 5, 5
// bit 4, 8 bit 1, any other bit 15), and unless bit 2 is set a group filter of 0 or more must
// be among the groups.
bool DirListEntryPasses(int kind, const std::uint8_t* groups, std::uint16_t mask, int group);

// Whether objects of the type are sent by SendListStep.
bool IsListType(int type);

// Requests 30 (a directory search), 41 (a directory list), 55 (the access list of an item)
// and 59 (the users who have a session now); bodies as tw/comm/ObjectWire.h gives them; 15
// and 29 go on to ContainerRequests.h.
// 30, 41 and 59 answer with the result and the new list's ObjID: 1030 without the directory
// right, 1002 when the list cannot be had, 1019 without a directory. 55 answers with an open
// reply (7) of type 11: 1005 for an unknown item, 1014 when it is no container, 1030 unless
// the session owns the container or is an administrator's. The send's result.
Result SessListRequest(int code, const std::uint8_t* body);

// A directory list (type 9) of the one entry, queued to be sent, into *ocb: 0 or 1002.
Result OpenDirectoryEntry(const directory::ODEntry& entry, kernel::OCB** ocb);

// Opens the session list (fixed object 8) into *ocb: 0, 1030 unless the session is an
// administrator's, 1002 without memory.
Result OpenSessionList(kernel::OCB** ocb);

// One step of the background sender on a list: one reply, *done after the last.
// 0 or the send's or read's code.
Result SendListStep(kernel::OCB& ocb, bool* done);

// The directory's answer on a user id: 1 with the entry's kind and user id text (at most 23
// characters), 0 when there is no such entry, -1 without a directory.
int DirectoryUser(std::uint32_t userId, std::uint8_t* kind, StringPtr name);

// GetDirListEntry: entry n (as it was sent: counted from 1 in a search list, type 7, from 0 in a
// directory list, type 9) of the session's list whose ObjID is objId, as a message names it: its display name (at most 39
// characters), home volume, id and kind, from the entries the list keeps beside it (its result
// map; every list keeps one, so 0 names no entry). 0 with *entry and, when ocb is not null, the
// list in *ocb; 1005 when the session has no such object, 1014 when it is another type, 1020
// for an entry the list does not hold.
Result GetDirListEntry(std::int32_t objId, std::int32_t n, directory::NameID* entry, kernel::OCB** ocb = nullptr);
// Whether objId names an access list of the current session.
// Notice kind 20: an entry of the directory was written (u32 id, host order; a byte, 1 when new).
inline constexpr int kNoticeDirectoryEntry = 20;
// Tells every logged-in session of the entry with that id, new (created) or changed.
void TellDirectoryChange(std::uint32_t id, bool created);
// The current session's part of such a notice: its own user's entry is taken again, the lists
// of the directory it has open show the entry as it is now, and a list of the whole directory
// takes a new entry that its kinds allow at its end.
void RunDirectoryNotice(const std::uint8_t* data, std::size_t size);

bool IsAccessListTarget(std::int32_t objId);
// Request 10 on an access list (data type 29): adds an entry for the user named, with the
// rights word. Reply 10: result, ObjID, index; 1003 for an unknown user, 1017 for another data
// type, 1030 without the right.
Result SessAccessInsert(const std::uint8_t* body);
// Request 11 on an access list (kind 29): removes the entry at the index. Reply 11: result,
// ObjID, index; 1017 for another kind, 1020 past the last entry, 1030 without the right.
Result SessAccessDelete(const std::uint8_t* body);
// Update request 9 on an access list: kinds 1000 to 7999 set that field of the list's form
// (the container's settings, read back into its header when the list is closed) to the value
// whose length is at 8 and whose bytes follow from 10; kind 29 gives the entry at the index (at
// 4) the rights word at 8. 0; 1030 without the right to change the list; 1017 for another
// kind; 1020 for a value longer than a field holds or an entry past the last; the map's code.
// Kind 18 makes the entry at the index name another user or group, laid out as the access
// records go out: the flags byte at 6 (bit 0 a privilege group), the group's index at 7, the
// user's id at 8; the entry keeps its rights (1003 for a user or group that does not exist).
inline constexpr int kAccessUpdateRights = 8;
inline constexpr int kAccessOwnerKind = 18;
inline constexpr int kAccessOwnerFlags = 6;
Result SessAccessUpdate(kernel::OCB& ocb, int kind, const std::uint8_t* body);

}  // namespace tw::sessions
