// The directory's forms: a user's form filled from its entry and profile and
// applied when an administrator closes it, the registration form that creates
// a user, and the privilege-group form. Each reads a stored form document
// through the form field tables (FormTables.h).
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/directory/ODEntry.h"
#include "tw/kernel/ObjSpec.h"
#include "tw/kernel/UserProfile.h"

namespace tw::kernel {
struct OCB;
}

namespace tw::directory {

// Writes the entry cid's record and profile into the form open as ocb (open with the write
// right), its form number set to the user form of the kind: the password only when
// showPassword; for a user kind also the last login, the volume name and the privilege groups
// (name list 4 those of the record, 5 those of the profile). 0, 1003 no such entry, or the
// store's code.
Result FillUserForm(kernel::OCB& ocb, std::uint32_t cid, bool showPassword);
// The same into the stored form, opened and closed again.
Result WriteUserProfileForm(const kernel::ObjSpec& form, std::uint32_t cid, bool showPassword);
// True while WriteUserProfileForm closes the form it filled (that close is no edit to apply).
bool FillingUserForm();
// Applies a closed user form: the entry its CID names is updated from the form's fields (a form
// without a CID creates the user); fields the form lacks, and an empty password, keep their
// stored values; the privilege groups of its name lists 4 and 5 (the built-in groups left out)
// become those of the record and of the profile. 0, 1029 for a session without administrator
// rights, UpdateUser's or CreateUser's codes.
Result ProcessUserForm(const kernel::ObjSpec& form);
// The same for a user form open now (one kept in memory).
Result ProcessOpenUserForm(const kernel::OCB& ocb);
// Applies a closed registration form: the names, address and phone lines, password, telephone
// and fax make a new user (AutoRegisterUser); rights and kind asked for by the form are
// ignored. 0 with *registered and *profile (either may be null) the new user's entry and
// profile; AutoRegisterUser's code with them as the form asked (the form's read code leaves
// them alone).
Result ProcessRegistrationForm(const kernel::ObjSpec& form, ODEntry* registered,
                               kernel::UserProfile* profile = nullptr);
// The same for the fields read from a registration form: entry (names and user id), reg (the
// 595-byte registration record) and fields (the profile's fields).
Result RegisterFromForm(const ODEntry& entry, const std::uint8_t* reg, const kernel::UserProfile& fields,
                        ODEntry* registered, kernel::UserProfile* profile);
// Applies a closed privilege-group form: the group its index field names (0 or a free entry:
// a new group by the form's name) is renamed when the name changed and takes the form's rights
// block. 0, 1029 without administrator rights, 1028 empty name, the group table's codes.
Result ProcessPrivGroupForm(const kernel::ObjSpec& form);
// The same for a privilege-group form open now (one kept in memory).
Result ProcessOpenPrivGroupForm(const kernel::OCB& ocb);
// Writes the group at table index into the form open as ocb (form 124, its index field the
// table index plus one): 0, 1003 for no such group, or the store's code.
Result FillPrivGroupForm(kernel::OCB& ocb, int index);

}  // namespace tw::directory
