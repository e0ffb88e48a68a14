// Object information: names of new object files, the item record of an open
// object refreshed from its header, the map of file-name extensions to type and
// creator codes (resource 'IMAP' 128), and small formatting helpers.
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/kernel/ItemRec.h"

namespace tw::kernel {

struct OCB;

// "%lX.%c%02.2lX" of the server time, the type's letter and the low byte of a counter that
// grows by one per name; empty for types 0, 1, 2 and 24 (their file is "ENInfo"). Names never
// repeat: after 256 names in one second the time part takes the next second.
void MakeObjFileName(int type, StringPtr dest);
// The counter of MakeObjFileName (for tests and a restart).
void SetObjFileNameCounter(std::uint32_t counter);

// Refreshes an item record from an open object of a storage-map type: modification time now,
// size in kilobytes rounded up. 0, or the code of the object's length.
Result GetToName(OCB& ocb, ItemRec& rec);

// The extension of a Pascal file name from its last '.', padded with blanks to 4 bytes into
// dest: 1, or 0 (dest blank) when there is none or it is longer than a dot and 3 characters.
int ExtensionOf(ConstStringPtr name, char dest[4]);
// Installs an extension map from its resource bytes (big-endian u16 count, 16-byte entries):
// 0, or 4118 when the count runs past the bytes (nothing installed).
Result LoadExtensionMap(const void* bytes, std::size_t size);
// Forgets the installed map (the next lookup loads resource 'IMAP' 128 again).
void ForgetExtensionMap();
// The type and creator of the first map entry whose extension matches the name's (case
// ignored): 0, or 4105 when none does (outs untouched).
Result ExtensionToTypeCreator(ConstStringPtr name, std::uint32_t* type, std::uint32_t* creator);

// 8 upper-case hexadecimal digits as a Pascal string.
void FormatHex8(std::uint32_t value, StringPtr dest);
// Fills the bytes after the Pascal string's text up to byte n with a sequence that starts at
// the tick count and adds 773 per byte.
void FillRandomTail(StringPtr string, int n);
// A name longer than 23 characters: the rest goes into the record's extra-name field.
void CopyNameTail(ConstStringPtr name, ItemRec& rec);

}  // namespace tw::kernel
