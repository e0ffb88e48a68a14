// The item commands of a container's window on its selected items: Get Info, Send and Unsend,
// the replies, Forward, History, Unread and Select All, each through the selection walk (asking first
// for ten items or more), and the menu entries they enable.
#pragma once

#include <cstdint>
#include <string>

#include "tw/Types.h"

namespace tw::framework {
class CCommandHandler;
}

namespace tw::client {

class CFileList;
class CMessage;
struct FLItem;

enum : std::int32_t {
    kCmdGetInfo = 0x8f,
    kCmdSelectAllItems = 0x17,
    kCmdUnreadItem = 0xa7,
    kCmdAttachFileItem = 0xa0,       // Attach File... on the selected items
    kCmdSaveAttachmentItem = 0xa1,   // Save Attachment on the selected items
};
// A command on the items found a request of the container still waiting for its answer.
inline constexpr Result kAlertRequestPending = 4068;

// Runs an item command on the list's selected items (a request per item, sent while logged in;
// a failure is alerted); false when the command is none of them.
bool RunItemCommand(CFileList& list, std::int32_t command);
// Enables the item commands while logged in: Select All with items shown, the others with an
// item selected and no request of the container waiting.
void EnableItemCommands(const CFileList& list);
// Attach File and Save Attachment open each selected item; once its window shows, the opened
// message takes the command (RunListAction). What the list asked of the item it opened from
// container at key is kept until then.
void NoteListAction(std::int16_t container, std::uint16_t key, std::int32_t command);
// The command waiting for the item, taken away; 0 when none waits.
std::int32_t TakeListAction(std::int16_t container, std::int16_t key);
// Runs a waiting command on the opened message whose window is `window`: Attach File asks the
// window for the file (its own command), Save Attachment asks where each attachment goes.
void RunListAction(std::int32_t command, CMessage& message, framework::CCommandHandler* window);

// The status column's word for an item: "Sent" or "Unsent" for an outgoing one (by its sent
// mark), "New", "Read" or nothing for others.
std::string ItemStatusText(const FLItem& item);
// What Get Info shows of an item: its name, subject, size, date and status, a line each.
std::string ItemInfoText(const FLItem& item);

}  // namespace tw::client
