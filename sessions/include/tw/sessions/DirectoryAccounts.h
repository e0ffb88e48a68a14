// Login's accounts in the organisation directory: the user is found by the
// login name; the account's password, allowance and times come from the
// user's profile.
#pragma once

#include "tw/directory/UserObjects.h"
#include "tw/sessions/LoginDirectory.h"

namespace tw::sessions {

// The folder "MailBox" of the user's home folder (UserObjects.h).
using directory::MailboxFolder;

class DirectoryAccounts : public LoginDirectory {
public:
    // The entry of the login name: 0 and the account, 1003 when there is none or when
    // the user's profile cannot be read ("User profile missing or damaged"), or the
    // directory's result.
    Result FindUser(ConstStringPtr name, LoginAccount* out) override;
    // 0, or 1003 when the user's profile cannot be written.
    Result SaveAccount(const LoginAccount& account) override;
    // Keeps the new password (at most 12 characters) in the user's profile, read again first so
    // that nothing else of it changes: 0, or the profile's read or write code.
    Result ChangePassword(const LoginAccount& account, ConstStringPtr password) override;
    // Opens the user's desktop (the container "ENInfo" of the user's home) and the mailbox (the
    // container of the home's folder "MailBox"), as directory::OpenUserContainers does: made
    // with the account, or by the first login of an account made before them. A failure is
    // logged ("User mailbox cannot be opened") and returned, with nothing left open.
    Result OpenDesktop(const LoginAccount& account, kernel::OCB** desktop, kernel::OCB** mailbox) override;
    // The rights of the default group (everyone, the group of the guest's kind, the connection
    // kind's) and its time limit.
    void GuestAccount(LoginAccount* guest) override;
    // Registers the user through the directory's auto-registration (default group, names,
    // made-up password, numbered ids when taken): 0 or its result.
    Result AutoRegister(const Registration& request, Registration* registered) override;
};

}  // namespace tw::sessions
