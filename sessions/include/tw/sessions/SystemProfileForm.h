// The system profile as a form: the full administrator asks for it (request
// 46), the server opens form 122 in memory filled from the running profile and
// sends it unasked; closing it writes the profile back.
#pragma once

#include <cstddef>
#include <functional>

#include "tw/Types.h"
#include "tw/directory/FieldTable.h"

namespace tw::kernel {
struct OCB;
}

namespace tw::sessions {

// Opens the system profile form for the current session and announces it (reply 60, then its
// data from the send queue). Only the full administrator gets form 122; any other session gets
// what the remote-access configuration form gives it (the mail transfer's
// RASystemProfileForm). 0, or the code (1002 without memory).
Result OpenSystemProfileForm();

// True for the open object of a system profile form.
bool IsSystemProfileForm(const kernel::OCB& ocb);

// Reads the closed form back into the running system profile: the closed flag, the default
// volume (left as it is when that volume cannot be the default), option bit 2 of the first
// option byte kept unless the session is the full administrator, 270 at the time warning made
// 271 (start-up takes 270 for an old profile's value), the priority applied, and the profile
// written to the system volume. 0, or the write's code ("Writing system profile" logged).
Result WriteSystemProfile(kernel::OCB& ocb);

// A form of that number kept in memory for the current session, with a map of its own and no
// file behind it: 0 with *out, or the code (1002 without memory).
Result OpenMemoryForm(int form, kernel::OCB** out);
// A form the server fills in memory for the current session (no file behind it): the memory form
// of that form number named name (a Pascal string), filled by fill (which appends its fields and
// counts the bytes in *length), is announced unasked (reply 60, then its data from the send
// queue). 0, or the code (1002 without memory); a form that could not be filled or sent is closed
// again without being applied.
Result OpenServerForm(int form, const unsigned char* name,
                      const std::function<Result(kernel::OCB& ocb, std::size_t* length)>& fill);
// The fields of a memory form as its client left them, into the targets (a null table takes
// nothing; fields only sent out are never taken back): 0; 1014 for an object that is no memory
// form; the read's code.
Result ReadServerFormFields(const kernel::OCB& ocb, const directory::FieldTarget& first,
                            const directory::FieldTarget& second);
// After the client changed field fieldId of a system profile form to the wire value (n bytes):
// when the profile would keep another value than the one sent (a number cut to its field, a
// text cut to its length), that value goes back to the client as the field's data reply, so
// its form shows what closing the form will store. 0 also for any other form or field; the
// send's code.
Result EchoServerFormField(kernel::OCB& ocb, int fieldId, const std::uint8_t* value, std::int32_t n);
// Who applies a closed memory form of that form number (the system profile's form is applied by
// WriteSystemProfile).
void SetServerFormProcessor(int form, Result (*processor)(kernel::OCB& ocb));
// A memory form was closed: applies it by its form number; 0 for forms nobody applies.
Result CloseServerForm(kernel::OCB& ocb);

}  // namespace tw::sessions
