// Conferences and mail lists as directory names: a conference's entry (kind 2)
// names its folder; a mail list is a form document (form 118) whose name lists
// hold its members, stored under its id in hex in its container's folder and
// named in the directory by an entry of kind 12 with that id and folder.
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/kernel/ItemRec.h"
#include "tw/kernel/StoredObject.h"

namespace tw::directory {

inline constexpr std::uint16_t kMailListForm = 118;
inline constexpr std::uint16_t kMailListResource = 23005;

// 0 when no directory entry has the name; 1080 when one has; the look-up's code.
Result DirectoryNameFree(ConstStringPtr name);
// Writes the entry of a new conference (kind 2, the default rights word) for the folder that
// made names: 0, or the write's code.
Result WriteConferenceEntry(ConstStringPtr name, const kernel::ObjSpec& made);
// Creates an empty mail list in the open container: a form-118 document stored under a new
// unique id in hex, listed by an item called name. 0 with *made and *item, or the store's code.
Result CreateMailList(kernel::OCB& container, ConstStringPtr name, kernel::ObjSpec* made, kernel::ItemRec* item);
// Gives the mail list stored at list the directory name: its kind-12 entry (id from the
// stored name) is written, replacing the one it had. 0, 1080 when another entry has the name,
// 1014 when the stored name is no id, 1028 for an empty name, or the directory's code.
Result NameMailList(const kernel::ObjSpec& list, ConstStringPtr name);
// Renames the directory entry of the conference stored in folder (volume, folder) from oldName
// to name: 0 (also when it has no entry under oldName), 1030 when it has one and allowed is
// false, 1033 when another entry has the name, or the directory's code.
Result RenameConferenceEntry(std::int16_t volume, std::uint32_t folder, ConstStringPtr oldName, ConstStringPtr name,
                             bool allowed);
// The id a mail list is stored under (its name in hex): true with *id.
bool MailListId(const kernel::ObjSpec& list, std::uint32_t* id);

}  // namespace tw::directory
