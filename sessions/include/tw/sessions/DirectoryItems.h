// Items that stand for directory names, as a session makes and changes them:
// a conference made over the wire gets its directory entry; a mail list
// (form 118, for administrators) is stored under a new id in hex and named in
// the directory when it is renamed; a container's settings of delivery (size
// limit, limit action, options) are set by update kind 17.
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/kernel/ItemRec.h"

namespace tw::kernel {
struct OCB;
}  // namespace tw::kernel

namespace tw::sessions {

// What a create request for *type with form makes, decided before it is made: a conference
// takes its item name (the default one for an empty name) and needs it free in the directory;
// a mail list becomes a form document (*type 17) named from list 7118, stored under fileName;
// the administrators' forms (88, 104, 117, 124, 126) become form documents with their icon in
// *icon (0: the type's own) and, unnamed, the name of a new one. 0 (fileName[0] is 0 for
// anything but a mail list), 1033 for a conference name in use, 1030 for an administrators'
// form without administrator rights, 1064 for a gateway's form while gateways are off, 1080
// when a gateway has its name, or the directory's code.
Result PrepareDirectoryItem(int* type, std::uint16_t form, StringPtr name, StringPtr fileName, std::uint16_t* icon);
// Whether the privilege group (forms 88, 124) or gateway (126) a form names by name is missing:
// true when it is; false for other forms.
bool FormRefMissing(int form, ConstStringPtr name);
// What an item leaves behind when it is deleted: the privilege group of a group's form (by the
// item's name), the directory entry of a mail list. 0 (nothing to do, or a group already gone),
// or the directory's code, logged "Could not delete associated objects for item".
Result DeleteItemObjects(const kernel::ItemRec& rec);
// After the create: a conference's directory entry is written. 0 or the directory's code.
Result FinishDirectoryItem(int type, kernel::OCB& created, ConstStringPtr name);
// Before item rec of the open container is renamed to name: a mail list's or a conference's
// directory entry takes the name, and so does the user whose mailbox the item is (for
// administrators only; the entry keeps its id and home). 0 (also for items that are no
// directory name), 1080 (a list) or 1033 (a conference, a user) when the name is in use, 1030
// for the address-book folder and the user's own mailbox item, whose names stay, and for a
// mailbox renamed by anyone but an administrator (or the mailbox of the server's administrator
// or of a gateway's account), 1028 for a login name longer than 15 characters or one the
// directory does not take, or the directory's or the store's code.
Result RenameDirectoryItem(kernel::OCB& container, const kernel::ItemRec& rec, ConstStringPtr name);

// Renames the gateway oldName to newName (Pascal strings) with its stored definition: 0; 1003
// when no gateway has the old name; 1080 when another has the new one; 1016 for a name the
// table cannot hold; 1064 while gateways are off. The mail transfer installs it; without it
// there are no gateways to rename (1064).
using GatewayRenamer = Result (*)(ConstStringPtr oldName, ConstStringPtr newName);
void SetGatewayRenamer(GatewayRenamer renamer);
// Removes the gateway name (a Pascal string) whose definition form is deleted, with its stored
// definition: 0, also when no gateway has the name; 1020 while it runs. The mail transfer
// installs it; without it there are no gateways to remove.
using GatewayRemover = Result (*)(ConstStringPtr name);
void SetGatewayRemover(GatewayRemover remover);

// The settings of delivery of a container (update kind 17), and how a client shows it: its view
// and its sort order, each a value of 0 to 7 taken when the byte's flag (kAttributeSet) is set.
struct ContainerSettings {
    std::uint32_t sizeLimitKB = 0;  // 0: no limit
    int limitAction = 0;            // low three bits
    int options = 0;                // 128 flag all new items, 64 flag urgent ones
    std::uint8_t view = 0;
    std::uint8_t sort = 0;
    bool attributesOnly = false;    // the settings of delivery stay as they are
};
inline constexpr std::uint8_t kAttributeSet = 0x08;
// In the sort byte: the order reversed.
inline constexpr std::uint8_t kSortReversed = 0x10;
// In the view byte of update kind 17 on a container: the update carries the attributes alone.
inline constexpr std::uint8_t kAttributesOnly = 0x80;
// Where a container's header keeps the view and the sort bytes.
inline constexpr std::size_t kDirViewAt = 259;
inline constexpr std::size_t kDirSortAt = 260;
// Stores the settings in the open container's header: 0, 1030 without the write right, 1020
// for an action above 7, options other than 64 and 128, or a view byte with bits above the flag
// or a sort byte with bits above kSortReversed, or the write's code.
Result SetContainerSettings(kernel::OCB& container, const ContainerSettings& settings);

}  // namespace tw::sessions
