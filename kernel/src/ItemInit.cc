/*
 * Builds new item records and does related jobs: deleting a conference's entry and files, making a
 * name from a fresh ID, appending formatted text to an object. InitItemRec clears the record,
 * checks the kind, sets the common fields, then lets a switch on the kind choose icon, flags and
 * default name. SetDefaultItemSettings stores two shared settings, and later InitItemRec calls
 * hand one back for kinds 1, 4 and 12.
 */
#include "tw/kernel/ItemInit.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "KernelClock.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/SessionMemory.h"
#include "tw/kernel/StoredObject.h"

namespace tw::kernel {

namespace {

std::uint8_t gConfSetting = 0;
std::uint8_t gMsgSetting = 0;

void Put16(ItemRec& rec, int offset, std::uint16_t v) {
    std::memcpy(reinterpret_cast<std::uint8_t*>(&rec) + offset, &v, 2);
}
void Put32(ItemRec& rec, int offset, std::uint32_t v) {
    std::memcpy(reinterpret_cast<std::uint8_t*>(&rec) + offset, &v, 4);
}
std::uint8_t& Byte(ItemRec& rec, int offset) { return reinterpret_cast<std::uint8_t*>(&rec)[offset]; }

// A Pascal string of at most max characters into a field.
void SetPString(std::uint8_t* field, ConstStringPtr s, int max) {
    int n = s ? s[0] : 0;
    if (n > max) n = max;
    field[0] = std::uint8_t(n);
    if (n) std::memcpy(field + 1, s + 1, std::size_t(n));
}

void SetFromMessage(std::uint8_t* field, int list, int index, int max) {
    char text[256];
    LookupMessage(list, index, text, sizeof text);
    std::size_t n = std::strlen(text);
    if (n > std::size_t(max)) n = std::size_t(max);
    field[0] = std::uint8_t(n);
    std::memcpy(field + 1, text, n);
}

// Item n of a grid of 82 x 50 cells, five columns.
void Stagger(int n, std::int16_t* left, std::int16_t* top) {
    // Item 7 falls in column 2 of row 1, so left is 194 and top is 65.
    const int columns = 5;
    *left = std::int16_t((n % columns) * 82 + 30);
    *top = std::int16_t((n / columns) * 50 + 15);
}

}  // namespace

void SetDefaultItemSettings(std::uint8_t conference, std::uint8_t message) {
    gConfSetting = conference;
    gMsgSetting = message;
}

Result InitItemRec(int kind, ConstStringPtr name, ConstStringPtr text, OCB* parent, ItemRec& rec,
                   std::uint8_t* settingOut, std::uint8_t status) {
    // Cleared before the kind check, so a kind out of range leaves zeros rather than old data.
    std::memset(&rec, 0, sizeof rec);
    // The kind indexes the flag table and the name list: check it first.
    if (kind < 0 || kind >= kObjTypeCount) return 1014;
    std::uint32_t now = NowSeconds();
    Put16(rec, 0, std::uint16_t(kind));
    Put32(rec, 2, now);
    Put32(rec, 6, now);
    Put16(rec, 22, 1);
    if (parent && parent->ofr) {
        const DirHeader& dh = DirHeaderOf(parent->ofr);
        // The count serves as the grid index: count 0 puts the item at left 30, top 15. Without an
        // open parent the place stays 0, 0.
        int n = ObjTypeHas(kind, kTypeNotMessage) ? dh.count2 : dh.count1;
        std::int16_t left, top;
        Stagger(n, &left, &top);
        Put16(rec, 16, std::uint16_t(top));
        Put16(rec, 18, std::uint16_t(left));
    }
    SetFromMessage(rec.name, kItemNameList, kind, 31);
    std::uint16_t icon = 0;
    bool nameGiven = name && name[0] > 0;
    switch (kind) {
    case 1:
        icon = std::uint16_t(-8);
        if (settingOut) *settingOut = gConfSetting;
        break;
    case 2:
        icon = 26093;
        Byte(rec, 142) = status;
        // Statuses 2 and 7 change name and icon for unnamed items; a name from the caller keeps
        // the icon above.
        if (!nameGiven && status == 2) {
            SetFromMessage(rec.name, 0, 2729 + 1, 31);
            icon = 23016;
        } else if (!nameGiven && status == 7) {
            SetFromMessage(rec.name, 0, 2725 + 1, 31);
            icon = 23014;
        }
        break;
    case 3:
        icon = 9471;
        Put16(rec, 10, 1);
        break;
    case 4:
        icon = 23032;
        Byte(rec, 14) |= 0x08;
        Put16(rec, 10, 1);
        if (settingOut) *settingOut = gMsgSetting;
        break;
    case 5:
    case 22:
        icon = 17044;
        break;
    case 6:
    case 35:
        icon = 17044;
        SetFromMessage(rec.text, kItemNameList, 6, 29);
        if (nameGiven) SetPString(rec.name, name, 23);
        Byte(rec, 14) |= 0x02;
        Byte(rec, 15) |= 0x04;
        Put16(rec, 10, 1);
        break;
    case 12:
        icon = 7014;
        Byte(rec, 14) |= 0x08;
        Put16(rec, 10, 1);
        if (settingOut) *settingOut = gMsgSetting;
        break;
    case 14:
        icon = 150;
        break;
    case 16:
    case 33:
    case 34:
        break;
    case 17:
    case 31:
    case 32:
        icon = 7014;
        Byte(rec, 142) = status;
        if (nameGiven) SetPString(rec.name, name, 23);
        break;
    default:
        // A kind within the table but without a case fails too. The record then already holds
        // times and a default name, so the caller must go by the result.
        return 1014;
    }
    if (icon) Put16(rec, 20, icon);
    if (nameGiven) SetPString(rec.name, name, 23);
    if (text) SetPString(rec.text, text, 29);
    return 0;
}

// Failures are logged, not returned. The lookup runs first because its folder and name are still
// needed once the directory entry is gone; if it fails, nothing is deleted.
void DeleteConference(std::uint32_t userId) {
    if (userId == 0) return;
    ObjSpec folder{};
    PString name = {0};
    if (!ObjServices().FindConference(userId, &folder, name)) return;
    char text[300];
    if (Result rc = ObjServices().DeleteDirectoryEntry(userId)) {
        FormatTextf(text, sizeof text, "Deleting conference %#s", name);
        ErrorLog(text, rc);
    }
    static const struct {
        const char* file;
        const char* what;
    } kFiles[] = {{"Resume", "Deleting conference %#s' resume"}, {"BackLink", "Deleting conference %#s' backlinks"}};
    for (const auto& f : kFiles) {
        ObjSpec spec = folder;
        spec.name[0] = std::uint8_t(std::strlen(f.file));
        std::memcpy(spec.name + 1, f.file, spec.name[0]);
        Result rc = ObjectStore().DeleteFile(spec);
        // 4105 is passed over without a log entry; after other errors the loop still goes on to
        // the next file.
        if (rc != 0 && rc != 4105) {
            FormatTextf(text, sizeof text, f.what, name);
            ErrorLog(text, rc);
        }
    }
}

// On failure out is left empty. ID 1234 gives length byte 4, then the digits. out needs 12 bytes:
// the length, up to ten digits and the null that snprintf adds.
Result NextIdName(StringPtr out) {
    std::uint32_t id = 0;
    out[0] = 0;
    if (Result rc = NextUniqueID2(&id)) return rc;
    int n = std::snprintf(reinterpret_cast<char*>(out) + 1, 255, "%lu", static_cast<unsigned long>(id));
    out[0] = std::uint8_t(n);
    return 0;
}

Result ObjAppendf(OCB* ocb, std::int32_t* offset, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // This pass just measures. It uses up its argument list, so it gets the copy and args stays
    // fresh for the second pass.
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0) {
        va_end(args);
        return 4125;
    }
    std::vector<char> text(std::size_t(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    Result rc = ObjWriteAt(ocb ? ocb->ofr : nullptr, *offset, n, text.data());
    *offset += n;
    return rc;
}

}  // namespace tw::kernel
