// The personal address book of a session's user as a directory search reads it:
// the entries of the folder "Address Book" on the user's desktop, each its item's
// name and the id its stored document is kept under (eight hex digits, as name
// lists are stored; 0 for an entry without one, which no search finds). The book
// is read when a search asks for it, so it always shows the folder as it is.
#pragma once

#include "tw/Types.h"
#include "tw/directory/AddressBook.h"

namespace tw::kernel {
struct SessionRecord;
}

namespace tw::sessions {

// Fills book from the user's folder "Address Book" on the session's desktop: 0 (an empty book,
// not made, when the desktop has no such folder), or the store's code.
Result LoadSessionAddressBook(kernel::SessionRecord& s, directory::AddressBook* book);

// Whether the session's user may search a personal address book (bit 2 of the second rights
// byte; administrators always).
bool MayUseAddressBook(const kernel::SessionRecord& s);

}  // namespace tw::sessions
