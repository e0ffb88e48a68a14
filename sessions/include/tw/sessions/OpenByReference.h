// Opens that name their object other than by an item of an open container: request 52 opens
// the resume of the user behind a directory entry (a name, the session's own user, or an
// entry of an open directory list), request 61 an object of the store by its path.
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/kernel/ObjSpec.h"

namespace tw::directory {
struct ODEntry;
}  // namespace tw::directory

namespace tw::kernel {
struct OCB;
struct SessionRecord;
}  // namespace tw::kernel

namespace tw::sessions {

// The request codes.
inline constexpr int kOpenUserResume = 52;
inline constexpr int kOpenByPath = 61;

// Request 52's body: the user's name (Pascal, at most 41 characters) at 0, the entry's OCB
// number at 42 and its index at 44.
inline constexpr int kResumeNameAt = 0;
inline constexpr int kResumeNameMax = 41;
inline constexpr int kResumeObjIdAt = 42;
inline constexpr int kResumeIndexAt = 44;
// Request 61's body: the index the reply echoes at 2, the path (Pascal) at 4.
inline constexpr int kPathIndexAt = 2;
inline constexpr int kPathAt = 4;

// The resume object of the user behind the entry request 52 names, for the current session:
// OCB number below 0 or 0 takes the user of that name, 3 the session's own user, another the
// user behind entry index of an object the session has open: a directory list's entry, a
// message's or form's author and recipients, a history's records, a chat's member, an
// invitation's sender, the session list's session; a container's conference item (the user
// whose home holds the conference's folder; index -1 the container itself), which must not
// name the session's own user; an access list's entry or back link (from 1). *spec is the "Resume" document of that
// user's mailbox folder, *owner the user's id. 0; 1030 without the directory right; 1005 for an
// OCB number the session has no object of; 1014 for an object that lists no users; 1043 when
// the entry names no single user; 1020 past the list's end; or the store's code.
Result ResolveUserResume(const std::uint8_t* body, kernel::ObjSpec* spec, std::uint32_t* owner);

// The user whose home holds the stored folder: with parentOnly the folder's parent is the home
// (a user's mailbox), else the folder itself or the nearest of its ancestors. A home is found
// by its name, the user's login name as homes are made, and else among the directory's users.
// 0 with *entry; 1043 when no user's home holds it.
Result FolderHomeOwner(std::int16_t volume, std::uint32_t folder, bool parentOnly, directory::ODEntry* entry);

// The user whose mailbox the stored folder is: the folder is the "MailBox" of a user's home.
// 0 with *entry; 1043 for any other folder.
Result MailboxOwner(std::int16_t volume, std::uint32_t folder, directory::ODEntry* entry);

// True when the session's user may open an object by path: an administrator any, another
// user only a document whose owner the user is (ownerId: the document's owner, 0 for objects
// that have none).
bool CheckAdminOrName(const kernel::SessionRecord& s, int objType, std::uint32_t ownerId);

// Opens the object at path (item names separated by ':' from the system volume's root
// container) for the current session into *ocb, after CheckAdminOrName: 0; 1081 when a
// component is missing; 1014 when one is no container; 1030 when the user may not open it;
// or the store's code (nothing is left open on failure).
Result OpenObjectByPath(ConstStringPtr path, kernel::OCB** ocb);

}  // namespace tw::sessions
