// Login's accounts in the organisation directory: the user is found by the
// login name; the account's password, allowance and times come from the
// user's profile.
#pragma once

#include "tw/sessions/LoginDirectory.h"

namespace tw::sessions {

class DirectoryAccounts : public LoginDirectory {
public:
    // The entry of the login name: 0 and the account, 1003 when there is none or when
    // the user's profile cannot be read ("User profile missing or damaged"), or the
    // directory's result.
    Result FindUser(ConstStringPtr name, LoginAccount* out) override;
    // 0, or 1003 when the user's profile cannot be written.
    Result SaveAccount(const LoginAccount& account) override;
    // Opens the container "ENInfo" of the user's home. A home without one (a user made before
    // mailboxes were) logs "User mailbox cannot be opened" and gives 0 and no mailbox; any
    // other failure is logged and returned.
    Result OpenMailbox(const LoginAccount& account, kernel::OCB** mailbox) override;
    // The rights of the default group (everyone, the group of the guest's kind, the connection
    // kind's) and its time limit.
    void GuestAccount(LoginAccount* guest) override;
    // Registers the user through the directory's auto-registration (default group, names,
    // made-up password, numbered ids when taken): 0 or its result.
    Result AutoRegister(const Registration& request, Registration* registered) override;
};

}  // namespace tw::sessions
