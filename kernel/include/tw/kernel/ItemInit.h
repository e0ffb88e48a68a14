// New item records with the defaults of their kind, fresh id names, and
// formatted text appended to an object's file.
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/kernel/ItemRec.h"

namespace tw::kernel {

struct OCB;

// String list of the default item names (index = kind) and of the object type names
// (index = type + 1).
inline constexpr int kItemNameList = 1100;
inline constexpr int kObjTypeNameList = 1130;

// The server's default setting bytes of new conferences and new messages.
void SetDefaultItemSettings(std::uint8_t conference, std::uint8_t message);

// Fills rec for a new item of kind in parent (may be null): times now, the kind's icon,
// default name (list 1100) and flags, a position staggered from the parent's counts; a
// non-empty name replaces the default (at most 23 characters), text (may be null) becomes the
// second text (at most 29). *settingOut (may be null) gets the kind's default setting byte.
// 0, or 1014 for a kind outside the kinds that can be created (rec is then cleared only).
Result InitItemRec(int kind, ConstStringPtr name, ConstStringPtr text, OCB* parent, ItemRec& rec,
                   std::uint8_t* settingOut, std::uint8_t status);
// Deletes a conference's directory entry (userId not 0, found and a conference) and the files
// "Resume" and "BackLink" in its folder; each failure is logged and the next step still runs
// (a missing file is no failure).
void DeleteConference(std::uint32_t userId);

// The next id of the second unique-id counter as a decimal Pascal string; 0 or its code.
Result NextIdName(StringPtr out);
// Formats (printf rules) and writes the text at *offset of the object's file; *offset advances
// by the text's length even when the write fails. The write's code.
Result ObjAppendf(OCB* ocb, std::int32_t* offset, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace tw::kernel
