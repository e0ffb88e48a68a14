// Who the client is logged in as, in the server's words: the client opens the
// server's pseudo-object -3 for its fields (data type 20) and the server
// answers with one data reply of the user's name, initials and last name.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tw/Types.h"

namespace tw::client {

class CTWApp;

inline constexpr std::int16_t kIdentityObjId = -3;
inline constexpr std::int16_t kIdentityPart = 20;

struct UserIdentity {
    bool known = false;
    std::string name;      // the name the user logs in with
    std::string initials;
    std::string last;      // the last name
    // Takes the fields of the identity's data reply (a field-data body: offset 8 the length
    // word, then the entries); false when the reply is not the identity or is damaged, with
    // nothing changed.
    bool Take(const std::uint8_t* body, int length);
    // How the client shows who is logged in: the name, then the initials (each with a dot)
    // and the last name in brackets when the directory gave them ("erin (E. Evans)"); empty
    // while not known.
    std::string Shown() const;
};

// Asks the server for the identity (request 7 on ObjID -3 for data type 20); done hears the
// open reply's result once the identity (when sent) has been taken. The send's result.
Result AskUserIdentity(CTWApp& app, std::function<void(Result)> done);

}  // namespace tw::client
