// What login and session end need of the user directory: finding a user by the
// login name, the user's account (password, rights, allowance, times) and
// writing the account back. The server installs the directory's implementation;
// without one every login finds no user (1003).
#pragma once

#include <cstdint>

#include "tw/Types.h"

namespace tw::kernel {
struct OCB;
}

namespace tw::sessions {

// The user behind a login name, as login and session end use it.
struct LoginAccount {
    std::uint8_t kind = 0;            // directory entry kind (users: 1, 4, 5)
    std::int16_t homeVolume = 0;
    std::uint32_t userId = 0;
    PString name = {0};               // the user name
    PString password = {0};           // at most 12 characters
    std::uint8_t rights[4] = {};      // privilege bytes: [0] bit 0 local login, bit 1 remote login
    bool administrator = false;
    std::uint32_t dailyAllowance = 0; // seconds; above 31536000 no limit
    std::uint32_t usedToday = 0;      // seconds
    std::uint32_t totalConnect = 0;   // seconds
    std::uint32_t lastLogin = 0;      // server time of the last login
    std::uint32_t afterLastLogin = 0; // the profile's word after it, handed to the client unchanged
    std::uint32_t previousLogin = 0;  // the last login before this session's (set by login)
    std::int32_t idleTimeout = 0;     // seconds; applied when above 15
    std::int16_t profileVolume = 0;   // the user's profile
    std::uint32_t profileFile = 0;
    bool mailboxIconSet = false;      // the mailbox's item got the mailbox icon once (kept by SaveAccount)
    std::uint16_t flagWord = 0;       // the session's flag word as its start record gave it (bit 6:
                                      // the server announces auto-registrations)
};

// The fields of an auto-registration request (Pascal strings); an empty user id is made
// from the names, an empty password is made up.
struct Registration {
    PString userId = {0};
    PString initials = {0};
    PString firstName = {0};
    PString lastName = {0};
    PString address = {0};            // lines end with carriage returns
    PString telephone = {0};          // at most 79 characters
    PString fax = {0};                // at most 79 characters
    PString password = {0};
};

class LoginDirectory {
public:
    virtual ~LoginDirectory() = default;
    // The user whose login name (Pascal) is name: 0, 1003 when there is none, or the
    // directory's result code. An entry that is not a user is reported with its kind.
    virtual Result FindUser(ConstStringPtr name, LoginAccount* out) = 0;
    // Writes the account's times and its mailbox-icon mark back (login, session end): 0 or a
    // result code.
    virtual Result SaveAccount(const LoginAccount& account) = 0;
    // Registers a new user from an auto-registration request: 0 with the new user's id text
    // and password in *registered, or a result code.
    virtual Result AutoRegister(const Registration& request, Registration* registered) { return 1001; }
    // Fills the rights and the allowance of the guest that registers itself (its kind is
    // set); the default leaves them as they are.
    virtual void GuestAccount(LoginAccount* guest) {}
    // Opens the user's desktop (the container of the user's home) and the mailbox it lists
    // for the current session: *desktop and *mailbox are their open objects (null when the
    // directory keeps none). 0 or a result code.
    virtual Result OpenDesktop(const LoginAccount& account, kernel::OCB** desktop, kernel::OCB** mailbox) {
        *desktop = nullptr;
        *mailbox = nullptr;
        return 0;
    }
    // Stores a new password (Pascal, at most 12 characters) for the account's user: 0 or a
    // result code.
    virtual Result ChangePassword(const LoginAccount& account, ConstStringPtr password) { return 1001; }
};

// The directory login uses (null: none, every login gets 1003); returns the previous one.
LoginDirectory* SetLoginDirectory(LoginDirectory* directory);
LoginDirectory* GetLoginDirectory();

}  // namespace tw::sessions
