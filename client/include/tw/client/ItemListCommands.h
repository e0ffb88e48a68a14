// The item commands of a container's window on its selected items: Get Info, Send and Unsend,
// the replies, Forward, History, Unread and Select All, each through the selection walk (asking first
// for ten items or more), and the menu entries they enable.
#pragma once

#include <cstdint>
#include <string>

#include "tw/Types.h"

namespace tw::client {

class CFileList;
struct FLItem;

enum : std::int32_t {
    kCmdGetInfo = 0x8f,
    kCmdSelectAllItems = 0x17,
    kCmdUnreadItem = 0xa7,
};
// A command on the items found a request of the container still waiting for its answer.
inline constexpr Result kAlertRequestPending = 4068;

// Runs an item command on the list's selected items (a request per item, sent while logged in;
// a failure is alerted); false when the command is none of them.
bool RunItemCommand(CFileList& list, std::int32_t command);
// Enables the item commands while logged in: Select All with items shown, the others with an
// item selected and no request of the container waiting.
void EnableItemCommands(const CFileList& list);
// The status column's word for an item: "Sent" or "Unsent" for an outgoing one (by its sent
// mark), "New", "Read" or nothing for others.
std::string ItemStatusText(const FLItem& item);
// What Get Info shows of an item: its name, subject, size, date and status, a line each.
std::string ItemInfoText(const FLItem& item);

}  // namespace tw::client
