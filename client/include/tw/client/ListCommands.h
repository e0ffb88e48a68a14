// The client's Server menu: the users online, the directory, the privilege groups,
// the session list, and the access list or history of the item selected in the front
// container window. Each list opens in a window of its own once it is complete. With an
// access list in front, an entry is added (a dialog asks for the user id and the rights)
// or the selected one removed; the list is then read again.
#pragma once

#include <cstdint>

namespace tw::client {

class CTWApp;

// Commands of the Server menu.
enum : std::int32_t {
    kCmdUsersOnline = 7601,
    kCmdDirectory = 7602,
    kCmdPrivilegeGroups = 7603,
    kCmdSessions = 7604,
    kCmdAccessList = 7605,
    kCmdHistory = 7606,
    kCmdAddAccess = 7607,
    kCmdRemoveAccess = 7608,
};
// The dialog that asks for an access entry: the user id in item 3, the rights word
// (hexadecimal) in item 4.
inline constexpr int kAccessEntryDialog = 7607;

// Runs command when it is one of the Server menu's: true (a failure is alerted); false for any
// other command.
bool RunListCommand(CTWApp& app, std::int32_t command);
// Enables the Server menu's commands while logged in.
void EnableListCommands(bool loggedIn);

}  // namespace tw::client
