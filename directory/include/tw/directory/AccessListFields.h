// The fields of an access list's form: the settings of the container's header
// that its owner manages, put into the list's own field stream when the list is
// opened and read back into the header when a changed list is closed.
//
// Field ids (stored field stream, wire types of FieldTable.h):
//   1001 the items' lifetime in seconds (header 246, 32-bit; 0: the default)
//   1002 the most documents kept (header 250, 16-bit; 0: no limit)
//   1003 the size limit of an item in kilobytes (header 252, 32-bit; 0: none)
//   1004 the limit action (low three bits of header byte 256)
//   1005 flag all new items (bit 7 of header byte 257, a 0/1 word)
//   1006 flag urgent items (bit 6 of header byte 257, a 0/1 word)
#pragma once

#include "tw/Types.h"

namespace tw::kernel {
struct OCB;
}

namespace tw::directory {

inline constexpr int kAccessFieldLifetime = 1001;
inline constexpr int kAccessFieldMaxItems = 1002;
inline constexpr int kAccessFieldSizeLimit = 1003;
inline constexpr int kAccessFieldLimitAction = 1004;
inline constexpr int kAccessFieldFlagNew = 1005;
inline constexpr int kAccessFieldFlagUrgent = 1006;

// Fills the access list's own field stream (its private storage map, replacing what it held)
// from the container header its OFR holds, and clears its changed mark: 0, 1008 without an
// open file, 1002 when the session's memory refuses the map.
Result PutAFSHeaderFields(kernel::OCB& ocb);
// Reads the access list's field stream back into the container header: the fields that differ
// are stored and the header is marked changed (the close writes it). Fields the table does not
// name, and values that do not convert, are left as they were. 0 (also without a stream).
Result GetAFSHeaderFields(kernel::OCB& ocb);

}  // namespace tw::directory
