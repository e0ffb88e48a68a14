// Object information: names of new object files, the item record of an open
// object refreshed from its header, the map of file-name extensions to type and
// creator codes (resource 'IMAP' 128), and small formatting helpers.
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/foundation/CFile.h"
#include "tw/kernel/ObjSpec.h"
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
// size in kilobytes rounded up; for types 3, 4 and 12 also the link count (offset 10), the
// subject as the name (29 characters) and, for an outgoing item (flag 0x08), the first
// recipient as its second text. 0, or the code of the object's length (a recipient that
// cannot be read is logged "Getting To name" and not reported).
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

// Item n of an open external folder (type 10): for the list of volumes (volume 32000 or 32001)
// volume n + 1 as a folder item (label, icon 26093, its root folder or 53248 when unmounted,
// writable 0x01 and online 0x02 in the flags, the volume's information line as its text); inside a
// volume the folder's entry n (name, size in kilobytes rounded up, folders as kind 2 and files as
// kind 6 with the type and creator of the extension map at 142 and 146). 0, 1020 past the last
// entry, or the map's code.
Result ReadFolderItemRec(OCB& ocb, std::int32_t index, ItemRec& rec);

// The file information of a stored file (spec: volume, folder, name); 0 or the file's code.
Result FidGetFileInfo(const ObjSpec& spec, foundation::CFileInfo* info);
Result FidSetFileInfo(const ObjSpec& spec, const foundation::CFileInfo* info);
// The information of an open object: from the file for types 6 and 35, else from the OFR's
// header block (types without one give the file's).
Result GetObjFileInfo(OCB& ocb, foundation::CFileInfo* info);
// Deletes a stored file (both forks).
Result FidDeleteFile(const ObjSpec& spec);
// Creates the folder name in (volume, folder); *created (may be null) = its number.
Result FidCreateFolder(std::int16_t volume, std::uint32_t folder, ConstStringPtr name, std::uint32_t* created);

// True when the current session's used time less the system profile's allowance (offset 996,
// 30 when unset) is below n; false without a session.
bool SessTimeExceeded(std::uint32_t n);
// Stamps the current session with now and now + 15; a session over its time (state 7) goes back
// to logged in unless SessTimeExceeded holds for now.
void SessUpdateTimeLimit();

// 8 upper-case hexadecimal digits as a Pascal string.
void FormatHex8(std::uint32_t value, StringPtr dest);
// Fills the bytes after the Pascal string's text up to byte n with a sequence that starts at
// the tick count and adds 773 per byte.
void FillRandomTail(StringPtr string, int n);
// A name longer than 23 characters: the rest goes into the record's extra-name field.
void CopyNameTail(ConstStringPtr name, ItemRec& rec);

}  // namespace tw::kernel
