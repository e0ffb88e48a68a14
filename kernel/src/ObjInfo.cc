/*
 * Makes names for object files, fills the item records that folder listings show, and maps file
 * name extensions to type and creator codes. The listing code puts these together: it reads an
 * entry saved by ReadExternalFolder, then lets the extension map override the entry's own codes.
 * The name counters and the map are globals of this file without a lock. The map is loaded at the
 * first lookup. Thin wrappers over the object store and the session's time limit check complete
 * it.
 */
#include "tw/kernel/ObjInfo.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "KernelClock.h"
#include "tw/foundation/Handles.h"
#include "tw/foundation/Messages.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/StoredObject.h"

namespace tw::kernel {

namespace {

std::uint32_t gNameCounter = 0;
// The time part of the last name and how many names carried it: after 256 names the
// counter's byte would repeat, so the time part moves on to the next second.
std::uint32_t gNameTime = 0;
std::uint32_t gNamesThisTime = 0;

// ext holds the dot and up to three characters, padded with spaces, in the form ExtensionOf
// produces, so the two compare byte by byte.
struct ExtEntry {
    std::uint32_t type, creator;
    char ext[4];
};
// Says that loading was tried, not that it worked: without a usable resource the map stays empty
// and is not looked for again until ForgetExtensionMap.
bool gMapLoaded = false;
std::vector<ExtEntry> gMap;

std::uint32_t Get32BE(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

char Fold(char c) { return char(std::tolower(static_cast<unsigned char>(c))); }

void LoadResourceMap() {
    gMapLoaded = true;
    LBHandle h = foundation::GetResource(FourCC("IMAP"), 128);
    if (!h) return;
    foundation::HandleState st;
    const void* p = foundation::HLock(h, &st);
    if (p) {
        LoadExtensionMap(p, foundation::GetHandleSize(h));
        foundation::HUnlock(h, st);
    }
}

}  // namespace

// Builds a Pascal string of time, type letter and counter byte: time 0xB0000000, a type 3 object
// and counter 0x1A3 give "B0000000.MA3". Types 0, 1, 2 and 24 get an empty name and use up no
// counter value. dest needs room for 32 bytes.
void MakeObjFileName(int type, StringPtr dest) {
    dest[0] = 0;
    char letter;
    switch (type) {
    case 0: case 1: case 2: case 24: return;
    case 3: case 4: letter = 'M'; break;
    case 5: letter = 'T'; break;
    case 6: letter = 'U'; break;
    case 12: case 17: case 22: case 31: case 32: letter = 'F'; break;
    case 14: letter = 'H'; break;
    case 35: letter = 'D'; break;
    default: letter = 'O'; break;
    }
    std::uint32_t counter = gNameCounter++;
    std::uint32_t now = NowSeconds();
    // When the clock stands still or goes back, the last time part is kept and only the count
    // grows; the 257th name in one second takes the next second's value.
    if (now > gNameTime) {
        gNameTime = now;
        gNamesThisTime = 0;
    } else if (++gNamesThisTime >= 256) {
        ++gNameTime;
        gNamesThisTime = 0;
    }
    int n = std::snprintf(reinterpret_cast<char*>(dest) + 1, 31, "%lX.%c%02lX",
                          static_cast<unsigned long>(gNameTime), letter,
                          static_cast<unsigned long>(counter & 0xFF));
    dest[0] = std::uint8_t(n);
}

void SetObjFileNameCounter(std::uint32_t counter) {
    gNameCounter = counter;
    // Clearing the time makes the next name start from the clock again.
    gNameTime = 0;
    gNamesThisTime = 0;
}

namespace {

// A Pascal text into a record field of size bytes, cut to max characters; the rest cleared.
void PutText(std::uint8_t* field, std::size_t size, const std::uint8_t* text, int max) {
    int n = text[0] < max ? text[0] : max;
    if (std::size_t(n) + 1 > size) n = int(size) - 1;
    std::memset(field, 0, size);
    field[0] = std::uint8_t(n);
    std::memcpy(field + 1, text + 1, std::size_t(n));
}

// The first name of a message's recipients: its To list, else its Cc list, else its Bcc list
// (from the open map, or from the file when the map is not read). 0 with *found false when all
// three are empty; else the read's code.
Result FirstRecipient(OCB& ocb, std::uint8_t entry[58], bool* found) {
    *found = false;
    const DocHeader& h = DocHeaderOf(ocb.ofr);
    const struct {
        int type;
        std::uint16_t count;
    } lists[] = {{4, h.count4}, {5, h.count5}, {14, h.count14}};
    for (const auto& l : lists) {
        if (l.count == 0) continue;
        if (Result rc = ObjReadData(ocb.ofr, ocb.objType, l.type, 0, 58, entry)) return rc;
        *found = true;
        return 0;
    }
    return 0;
}

}  // namespace

// Sets time and size for any object; name, flags and recipient follow only for messages, forms and
// conference items.
Result GetToName(OCB& ocb, ItemRec& rec) {
    std::int32_t dataLength = 0, headerSize = 0;
    if (Result rc = ObjDataLength(ocb.ofr, &dataLength, &headerSize)) return rc;
    std::uint32_t now = NowSeconds();
    std::memcpy(reinterpret_cast<std::uint8_t*>(&rec) + 6, &now, 4);
    // Rounded up to whole kilobytes: 1500 data bytes and a 1024-byte header make 2524, stored as
    // 3. The cap keeps the 16-bit field from turning negative.
    std::int64_t kb = (std::int64_t(dataLength) + headerSize + 1023) / 1024;
    rec.size = std::int16_t(kb > 32767 ? 32767 : kb);
    const int type = ocb.objType;
    if (type != kObjConfItem && type != kObjMessage && type != kObjForm) return 0;
    const DocHeader& h = DocHeaderOf(ocb.ofr);
    // The word at 10 is the item's expiry (1: by the folder's lifetime, else an absolute time):
    // it is the audit's, and no count goes there.
    // The listing shows a message by its subject.
    if (h.subject[0]) PutText(rec.name, sizeof rec.name, h.subject, 29);
    // A message with files is marked so in every list that shows it.
    if (h.count7 > 0) rec.flags |= kItemAttachments;
    // An outgoing item shows whom it goes to; a received one keeps its sender.
    if (!(rec.flags & 0x0008)) return 0;
    std::uint8_t entry[58];
    bool found = false;
    if (Result rc = FirstRecipient(ocb, entry, &found)) {
        ErrorLog("Getting To name", rc);
        // The rest of the record is good, so a recipient that cannot be read is logged and the
        // text is left as it was.
        return 0;
    }
    // A length byte above 39 is not cut but ignored, and the record keeps its text.
    if (found && entry[0] <= 39) PutText(rec.text, sizeof rec.text, entry, 39);
    return 0;
}

// Takes the last dot and what follows: "a.tar.gz" gives ".gz" and one space. "readme.html" returns
// 0, since dot and extension make five characters; dest is then all spaces.
int ExtensionOf(ConstStringPtr name, char dest[4]) {
    std::memset(dest, ' ', 4);
    int n = name ? name[0] : 0;
    int dot = -1;
    for (int i = n; i >= 1; --i)
        if (name[i] == '.') {
            dot = i;
            break;
        }
    if (dot < 0 || n - dot + 1 > 4) return 0;
    std::memcpy(dest, name + dot, std::size_t(n - dot + 1));
    return 1;
}

Result LoadExtensionMap(const void* bytes, std::size_t size) {
    auto* p = static_cast<const std::uint8_t*>(bytes);
    if (!p || size < 2) return 4118;
    std::size_t count = std::size_t(p[0]) << 8 | p[1];
    // Checked before the old map is cleared, so malformed bytes leave it in place. Three entries
    // need 2 + 3 * 16 = 50 bytes.
    if (2 + count * 16 > size) return 4118;
    gMap.clear();
    for (std::size_t i = 0; i < count; ++i) {
        // Numbers are big-endian: type at 0, creator at 4 and extension at 12; the bytes at 8 to
        // 11 are not read.
        const std::uint8_t* e = p + 2 + i * 16;
        if (e[12] == '?') continue;
        ExtEntry entry;
        entry.type = Get32BE(e);
        entry.creator = Get32BE(e + 4);
        std::memcpy(entry.ext, e + 12, 4);
        gMap.push_back(entry);
    }
    gMapLoaded = true;
    return 0;
}

void ForgetExtensionMap() {
    gMap.clear();
    gMapLoaded = false;
}

// The first entry that matches without regard to case wins. On 4105 neither output is touched, and
// ReadFolderItemRec relies on that to keep the file's own codes.
Result ExtensionToTypeCreator(ConstStringPtr name, std::uint32_t* type, std::uint32_t* creator) {
    char ext[4];
    if (!ExtensionOf(name, ext)) return 4105;
    if (!gMapLoaded) LoadResourceMap();
    for (const ExtEntry& e : gMap) {
        bool same = true;
        for (int i = 0; i < 4 && same; ++i) same = Fold(e.ext[i]) == Fold(ext[i]);
        if (same) {
            if (type) *type = e.type;
            if (creator) *creator = e.creator;
            return 0;
        }
    }
    return 4105;
}

// Writes the length byte and eight digits without a closing zero, so dest needs nine bytes; 0x1A2B
// becomes "00001A2B".
void FormatHex8(std::uint32_t value, StringPtr dest) {
    char text[9];
    std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(value));
    dest[0] = 8;
    std::memcpy(dest + 1, text, 8);
}

// Fills the bytes behind the text up to index n, leaving the length byte alone, so string must
// hold n + 1 bytes. The low byte grows by 5 each time, as 773 is 3 * 256 + 5.
void FillRandomTail(StringPtr string, int n) {
    std::uint32_t v = std::uint32_t(NowTicks());
    for (int i = string[0] + 1; i <= n; ++i) {
        string[i] = std::uint8_t(v);
        v += 773;
    }
}

void CopyNameTail(ConstStringPtr name, ItemRec& rec) {
    // The extra-name field: a length byte and the characters past the 23rd, at offset 150.
    auto* field = reinterpret_cast<std::uint8_t*>(&rec) + 150;
    int n = name ? name[0] : 0;
    // The field is left untouched for short names, so the caller must have cleared the record. A
    // 30-character name stores its last 7.
    if (n <= 23) return;
    int tail = n - 23;
    if (tail > 33) tail = 33;
    field[0] = std::uint8_t(tail);
    std::memcpy(field + 1, name + 24, std::size_t(tail));
}

}  // namespace tw::kernel

#include "tw/foundation/LBFile.h"
#include "tw/kernel/FidSystem.h"
#include "tw/kernel/VolumeTable.h"

namespace tw::kernel {

namespace {

// Copied bytewise because the offset need not be aligned; the value keeps the machine's byte
// order.
void PutRec16(ItemRec& rec, int offset, std::uint16_t v) { std::memcpy(reinterpret_cast<std::uint8_t*>(&rec) + offset, &v, 2); }
void PutRec32(ItemRec& rec, int offset, std::uint32_t v) { std::memcpy(reinterpret_cast<std::uint8_t*>(&rec) + offset, &v, 4); }

void SetText(std::uint8_t* field, const char* text, std::size_t max) {
    std::size_t n = std::strlen(text);
    if (n > max) n = max;
    field[0] = std::uint8_t(n);
    std::memcpy(field + 1, text, n);
}

}  // namespace

// Fills the listing record for one zero-based entry: a row of the volume table on the two volume
// lists, else an entry from the private map. The record is cleared first, so fields not set here
// read as zero, even on error.
Result ReadFolderItemRec(OCB& ocb, std::int32_t index, ItemRec& rec) {
    std::memset(&rec, 0, sizeof rec);
    if (!ocb.ofr || index < 0) return 1020;
    std::int16_t volume = ocb.ofr->spec.volume;
    if (volume == kVolumeListA || volume == kVolumeListB) {
        VolumeTable* table = ServerVolumeTable();
        if (!table || !table->entries || index >= table->count) return 1020;
        const VolumeEntry& e = table->entries[index];
        // Volume numbers start at 1, so row 0 is volume 1.
        int n = index + 1;
        rec.kind = kObjExternalFolder;
        std::memcpy(rec.name, e.label, sizeof rec.name);
        if (rec.name[0] > 31) rec.name[0] = 31;
        PutRec16(rec, 20, 26093);
        PutRec16(rec, 22, 1);
        rec.objVolume = std::int16_t(n);
        rec.objFile = kFidRootNumber;
        std::uint16_t flags = 0;
        if (e.flags & kVolWritable) flags |= 0x01;
        if (e.flags & kVolOnline) flags |= 0x02;
        PutRec16(rec, 14, flags);
        VolumeInfo info{};
        VolumeInfoLine(n, &info);
        SetText(rec.text, info.text, 41);
        return 0;
    }
    if (!smLoaded(ocb.privateSM)) return 1020;
    foundation::LBFileInfo entry;
    std::int64_t at = std::int64_t(index) * sizeof entry;
    if (at + std::int64_t(sizeof entry) > std::int64_t(ocb.privateSM.length)) return 1020;
    if (Result rc = smRead(&ocb.privateSM, std::int32_t(at), sizeof entry, &entry)) return rc;
    bool folder = entry.attributes & foundation::kLBAttrFolder;
    rec.kind = folder ? kObjFolder : kObjFile;
    char name[33];
    // The copy adds its own terminator, since SetText measures with strlen and the name may fill
    // all 32 bytes.
    std::memcpy(name, entry.name, 32);
    name[32] = 0;
    SetText(rec.name, name, 31);
    std::uint64_t bytes = std::uint64_t(entry.dataLength) + entry.rsrcLength;
    std::uint64_t kb = (bytes + 1023) / 1024;
    rec.size = std::int16_t(kb > 32767 ? 32767 : kb);
    PutRec32(rec, 6, entry.modDate);
    PutRec32(rec, 2, entry.createDate);
    PutRec16(rec, 20, folder ? 26093 : 17044);
    rec.objVolume = volume;
    // An entry is addressed by its folder's number together with the name in objName, not by a
    // number of its own.
    rec.objFile = ocb.ofr->spec.fileNumber;
    std::memcpy(rec.objName, rec.name, sizeof rec.objName);
    if (!folder) {
        // The entry's own codes are the defaults and stay when the extension is not in the map.
        std::uint32_t type = entry.fileType, creator = entry.creator;
        ExtensionToTypeCreator(rec.name, &type, &creator);
        PutRec32(rec, 142, type);
        PutRec32(rec, 146, creator);
    }
    return 0;
}

Result FidGetFileInfo(const ObjSpec& spec, foundation::CFileInfo* info) {
    return ObjectStore().GetFileInfo(spec, info);
}

Result FidSetFileInfo(const ObjSpec& spec, const foundation::CFileInfo* info) {
    return ObjectStore().SetFileInfo(spec, info);
}

Result GetObjFileInfo(OCB& ocb, foundation::CFileInfo* info) {
    if (!ocb.ofr) return 4104;
    Result rc = ObjectStore().GetFileInfo(ocb.ofr->spec, info);
    if (rc || ocb.ofr->objType == kObjFile || ocb.ofr->objType == kObjFile35) {
        if (rc == 0 && ocb.ofr->objType == kObjFile35) {
            // The one-file layout keeps both forks' lengths in its header.
            const FileObjHeader& h = FileHeaderOf(ocb.ofr);
            info->dataLength = h.info.dataLength;
            info->rsrcLength = h.info.rsrcLength;
        }
        return rc;
    }
    return 0;
}

Result FidDeleteFile(const ObjSpec& spec) { return ObjectStore().DeleteFile(spec); }

Result FidCreateFolder(std::int16_t volume, std::uint32_t folder, ConstStringPtr name, std::uint32_t* created) {
    ObjSpec spec{};
    spec.volume = volume;
    spec.fileNumber = folder;
    // Cut to 31 characters with the length byte adjusted; a null name becomes an empty one.
    int n = name ? (name[0] > 31 ? 31 : name[0]) : 0;
    spec.name[0] = std::uint8_t(n);
    if (n) std::memcpy(spec.name + 1, name + 1, std::size_t(n));
    std::uint32_t number = 0;
    Result rc = ObjectStore().CreateFolder(spec, &number);
    if (rc == 0 && created) *created = number;
    return rc;
}

}  // namespace tw::kernel

#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/SysFiles.h"

namespace tw::kernel {

// usedTime is compared on the same clock as n and so acts as an end time. With usedTime 1000 and
// allowance 30, n of 970 is not exceeded but 971 is.
bool SessTimeExceeded(std::uint32_t n) {
    SessionRecord* s = currentSession;
    if (!s) return false;
    std::uint32_t allowance = RecordGet16(ServerSysProfile().bytes, 996);
    if (allowance == 0) allowance = 30;
    // In signed 64 bits, a usedTime below the allowance goes negative instead of wrapping to a
    // huge value.
    return std::int64_t(s->usedTime) - std::int64_t(allowance) < std::int64_t(n);
}

void SessUpdateTimeLimit() {
    SessionRecord* s = currentSession;
    if (!s) return;
    std::uint32_t now = NowSeconds();
    s->timeNow = now;
    s->timeNext = now + 15;
    // Takes back a logout warning once the limit no longer applies; other states are left alone.
    if (s->state == kSessLogoutWarn && !SessTimeExceeded(now)) s->state = kSessLoggedIn;
}

}  // namespace tw::kernel
