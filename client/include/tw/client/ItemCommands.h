// The questions of the item commands: the confirmation asked before a command runs on many
// items, the question before a deletion (alert 151), and the delete request itself.
#pragma once

#include <cstdint>
#include <string>

#include "tw/Types.h"

namespace tw::client {

class CTWApp;

// Commands of items and messages.
enum : std::int32_t {
    kCmdDeleteItem = 144,   // 0x90
    kCmdSearch = 145,
    kCmdSearchNext = 146,
};

// Resources of the item commands.
inline constexpr Result kAlertDelete = 151;     // "Do you really want to delete this?"
inline constexpr int kDialogSearch = 153;       // the text to search for (item 3)
inline constexpr int kSearchTextMax = 49;

// Asks the confirmation of the item command whose verb the item store gives (the question of
// string list 1200, ConfirmQuestion) in an OK/Cancel box: true on OK.
bool AskConfirm(const char* verb, int count);
// Asks alert 151 in an OK/Cancel box: true when its first button (OK) was chosen.
bool AskDelete();

// Request 11 of kind 1 for item `index` of the open container `container`: the server marks the
// item deleted and answers with reply 11 (result, container, index). 0, 1010 offline, or the
// send's code.
Result SendDeleteRequest(CTWApp& app, std::int16_t container, std::int16_t index);

class CServerObject;
// The object's state flag that lets the user delete it (its item), and whether the object knows
// the item it was opened from.
inline constexpr std::uint32_t kStateCanDelete = 0x04;
bool CanDeleteOpened(const CServerObject& object);
// Delete (command 144) on an open object: asks alert 151 and, on its first button, sends the
// delete request of the item it was opened from (through its container's list when that is
// open). 0, -1 when the user declined, or the send's code (1010 offline).
Result DeleteOpened(CTWApp& app, const CServerObject& object);

}  // namespace tw::client
