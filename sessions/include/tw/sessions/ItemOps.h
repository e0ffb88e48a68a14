// Items of containers as a session sees and changes them: appending an item
// with its slot and SysID, the user's unread marks (kept per session and saved
// beside the user's profile), marking items read or deleted, changing and
// renaming items.
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/directory/DirectoryServices.h"
#include "tw/kernel/ItemRec.h"
#include "tw/kernel/ObjSpec.h"

namespace tw::kernel {
struct OCB;
struct SessionRecord;
}  // namespace tw::kernel

namespace tw::sessions {

class UnreadTable;

// Rights word bits that let a session write an object or change a container's items.
inline constexpr std::uint32_t kWriteRights = 0x31;
// Item flag bits (the 16-bit word at offset 14: low byte first).
inline constexpr std::uint16_t kItemRead = 0x0100;
inline constexpr std::uint16_t kItemDeleted = 0x1000;
// An item held for approval: delivered to a container that holds new items (its delivery option
// 128) from a sender without the right to post unheld there. Approving it clears the mark.
inline constexpr std::uint16_t kItemHeld = 0x0002;
// Rights bit of a container: the user's items arrive there unheld, and the user may approve the
// items held there (a moderator's right).
inline constexpr std::uint32_t kRightPostUnheld = 0x80;
// Flag of an open reply: the user may approve the opened item (it is held for approval).
inline constexpr std::uint32_t kOpenMayApprove = 0x80;

// The object services of a server with sessions: items get slots and SysIDs, and messages
// added to a conference (or a mailbox) raise its highest SysID.
class SessionObjectServices : public directory::DirectoryObjectServices {
public:
    // Appends rec: a container item raises the second count and gets id 0; any other takes a
    // free slot and the next SysID and raises the first count. The header is written. 0, 1018
    // when the container holds 65,535 items, 1037 when no slot is free, or the write's code.
    Result AddItemRec(kernel::OCB& container, kernel::ItemRec& rec, std::int32_t* index) override;
    // Before the directory's step, an upload's bytes still waiting are written.
    Result CloseProcessor(kernel::OCB& ocb, int unlinkFrom, bool* skip, bool* keepOpen, int* form) override;
    // The store's lines go to the server's session log when their event is switched on.
    void SessionLog(int code, const char* text) override;
    // A message written in a conference gets the conference as its recipient (the mail
    // transfer's automatic addressing): always 0.
    Result AutoAddress(std::uint32_t value, kernel::OCB& ocb) override;
    // The create request's attributes (ApplyObjAttributes).
    void ApplyAttributes(kernel::OCB& ocb, const kernel::CreateAttributes& attributes) override;
    // A sync object (type 33 or 34) is made by the mail transfer when it opens and freed when
    // it closes.
    Result OpenList(kernel::OCB& ocb) override;
    void EndList(kernel::OCB& ocb) override;
};

// The folder of session s's user (volume and folder number; the name left empty): the folder
// of the user's profile, or the user's address when the session has none.
kernel::ObjSpec UserFolderSpec(const kernel::SessionRecord& s);

// Makes the missing container file spec names (an "ENInfo" in its folder) with an empty
// header of object type type: 0, or the store's code (4106 when it exists).
Result MakeContainerFile(const kernel::ObjSpec& spec, int type);

// The unread marks of session s's user: loaded from the file "UnreadTab" in the user's
// folder on first use (an unreadable file gives an empty table, reported).
UnreadTable& SessionUnread(kernel::SessionRecord& s);
// Drops session s's unread marks of the container's slots it no longer uses (a container
// without a file keeps them). Nothing fails.
void UnreadMaskContainer(kernel::SessionRecord& s, const kernel::OCB& container);
// Reads the unread marks stored in a user's folder into *table (left empty when there are
// none): 0, or 1016 / the read's code for a damaged table ("Unread table damaged" logged).
Result LoadStoredUnread(const kernel::ObjSpec& userFolder, UnreadTable* table);
// Writes the marks back: 0 or the file's code.
Result SaveSessionUnread(kernel::SessionRecord& s);
// Writes marks into the file "UnreadTab" of a user's folder (made when missing): 0 or the
// file's code.
Result SaveStoredUnread(const kernel::ObjSpec& userFolder, const UnreadTable& table);
// The marks session s holds in memory; null while it has not needed them yet.
UnreadTable* LoadedSessionUnread(const kernel::SessionRecord& s);
// Forgets the session's marks (at session end, after saving).
void DropSessionUnread(kernel::SessionRecord& s);
// Installs the unread tests of the kernel's item search on the sessions' tables.
void InstallUnreadServices();

// Whether item shows as unread to the current session's user in the open container.
bool ItemUnread(kernel::OCB& container, const kernel::ItemRec& item);
// The same for an item of the container named by its object specifier.
bool ItemUnreadIn(const kernel::ObjSpec& spec, const kernel::ItemRec& item);

// Rights of an open container over its items: the edit right is any write bit; the change
// right (bit 5) renames, moves and flags any item; the mark right is bit 7 (the change right
// marks too). A user's own items (those it added) it may edit with the create right as well.
inline constexpr std::uint32_t kRightChange = 0x20;
inline constexpr std::uint32_t kRightMark = 0x80;

// Whether user may change or delete item of the open container: 0, or 1030 when the container
// lacks the edit right (for the user's own item: the edit or the create right).
Result CheckItemWritable(const kernel::OCB& container, const kernel::ItemRec& item, std::uint32_t user);

// Marks item index of the open container read (read) or deleted for the current session:
// *wasUnread (may be null) tells whether it was unread. 0, 1020 past the last item, 1021
// when the lock cannot be had, 1030 without the right to delete (CheckItemWritable), or the
// read's or write's code. A deleted item takes what stands behind it along (DeleteItemObjects),
// unless it moved elsewhere (moved).
Result UpdateItemSysID(kernel::OCB& container, std::int32_t index, bool read, int* wasUnread, bool moved = false);

// Takes item index out of the open container as a deletion does, for a message its writer took
// back: marked deleted in place (every other item keeps its index), its slot given back, and the
// other sessions showing the container told. No rights are asked: the mail transfer does it. 0
// (also for an item deleted already), 1020 past the last item, 1030 without a file, or the read's
// or write's code.
Result WithdrawItem(kernel::OCB& container, std::int32_t index);

// Marks item index of the open container unread again for the current session's user (its bit in
// the user's unread table set, the item's read mark cleared). 0 (also when it is unread already),
// 1005 for a deleted item, 1014 for an item that is not mail, 1020 past the last item, 1030
// without a session or file, or the table's or the write's code.
Result MarkItemUnread(kernel::OCB& container, std::int32_t index);

// Changes item index of the container: what 1 moves it to position (top, left packed as
// value16) and renames it to name (empty: kept), 15 sets its flag bit 7, 16 its mark. The
// user's own item needs no right for 1 and 15; any other change needs the change right (a mark:
// the mark or the change right). 0, 1017
// for another what, 1030 without the right or for an empty name where one is needed, 1080
// when another item of the container has the name, or the read's or write's code.
Result ChangeItem(kernel::OCB& container, std::int32_t index, int what, std::uint32_t position,
                  ConstStringPtr name);

}  // namespace tw::sessions
