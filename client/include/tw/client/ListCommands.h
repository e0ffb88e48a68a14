// The client's Server menu: the users online, the directory, the privilege groups,
// the session list, and the access list or history of the item selected in the front
// container window. Each list opens in a window of its own once it is complete.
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
};

// Runs command when it is one of the Server menu's: true (a failure is alerted); false for any
// other command.
bool RunListCommand(CTWApp& app, std::int32_t command);
// Enables the Server menu's commands while logged in.
void EnableListCommands(bool loggedIn);

}  // namespace tw::client
