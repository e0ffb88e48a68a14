/*
 * Keeps the server's table of disk volumes, which other code addresses by 1-based number, and
 * matches it against the volumes the FID system reports. VolumeTableReadWrite loads the table from
 * the file "VTMap" with spare slots, FindVolumes then refreshes identities, mount state and
 * low-space marks, and SetVolumeState changes the online and writable flags. The accessors work on
 * the table installed through SetServerVolumeTable and go through its entries by number, while
 * FindVolumes and VolumeTableReadWrite take the table as an argument. The number is a slot
 * position, so slots must not be reordered.
 */
#include "tw/kernel/VolumeTable.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "VolumeTablePrivate.h"
#include "tw/foundation/Debug.h"
#include "tw/foundation/FileErrors.h"
#include "tw/kernel/CFIDFile.h"
#include "tw/kernel/FidSystem.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjInfo.h"
#include "tw/kernel/StoredObject.h"
#include "tw/kernel/SysFiles.h"

namespace tw::kernel {

namespace fd = tw::foundation;

namespace {

VolumeTable* gTable = nullptr;
// A table number, not a FID volume id: SetVolumeState and GetDefaultVolume use it in place of n.
std::int16_t gSystemVolume = 0;
std::uint32_t gSystemRoot = 0;
int gDefaultVolume = 0;
// Counts changes into and out of the low-space state, as seen by FindVolumes.
int gLowSpace = 0;
FreeSpaceProbe gProbe = nullptr;

// A failed query gives 0, which FindVolumes treats as low space whenever the minimum is at least 1
// KB.
std::uint32_t FreeKB(std::uint16_t id) {
    if (gProbe) return gProbe(id);
    fd::LBDriveInfo info;
    return FidGetVolumeInfo(id, fd::kLBDriveSpace, &info) == 0 ? info.freeKB : 0;
}

// Number 1 is entries[0]. Zero, negative and too large numbers give null, which lets the accessors
// take an unchecked number.
VolumeEntry* Entry(int n) {
    if (!gTable || !gTable->entries || n < 1 || n > gTable->count) return nullptr;
    return &gTable->entries[n - 1];
}

// dest needs max + 1 bytes, and max must not exceed 255 because the length is one byte. "Untitled"
// becomes the byte 8 followed by its eight letters.
void ToPascal(const char* s, unsigned char* dest, std::size_t max) {
    std::size_t n = std::min(std::strlen(s), max);
    dest[0] = std::uint8_t(n);
    std::memcpy(dest + 1, s, n);
}

}  // namespace

void SetFreeSpaceProbe(FreeSpaceProbe probe) { gProbe = probe; }

VolumeTable* ServerVolumeTable() { return gTable; }
void SetServerVolumeTable(VolumeTable* table) { gTable = table; }
std::int16_t SystemVolume() { return gSystemVolume; }
std::uint32_t SystemRootFolder() { return gSystemRoot; }
void SetSystemVolume(std::int16_t volume, std::uint32_t rootFolder) {
    gSystemVolume = volume;
    gSystemRoot = rootFolder;
}
// In bytes; FindVolumes divides by 1024 before comparing it with free kilobytes.
std::uint32_t MinimumFreeSpace() { return RecordGet32(ServerSysProfile().bytes, 998); }
int LowSpaceCount() { return gLowSpace; }

// Releases the entries but not the table object. Clearing the pointer and the count makes a second
// call harmless.
void FreeVolumeTable(VolumeTable* table) {
    if (!table) return;
    delete[] table->entries;
    table->entries = nullptr;
    table->count = 0;
}

std::int16_t GetVolumeRef(int n) {
    VolumeEntry* e = Entry(n);
    return e && (e->flags & kVolMounted) ? e->volumeId : kVolumeNotMounted;
}

// Returns 0 for no match, which can't be confused with a volume because numbers start at 1. An
// unmounted entry doesn't match even if its id does.
int FindVolumeByRef(std::int16_t id) {
    if (id == 0 || !gTable || !gTable->entries) return 0;
    for (int n = 1; n <= gTable->count; ++n) {
        const VolumeEntry& e = gTable->entries[n - 1];
        if (e.label[0] && e.volumeId == id && (e.flags & kVolMounted)) return n;
    }
    return 0;
}

// Checks only the range; a slot with an empty label inside the table passes.
bool IsVolumeValid(int n) { return Entry(n) != nullptr; }

// An unknown number counts as protected, so a caller that tests this first won't write to it.
bool IsVolumeWriteProtected(int n) {
    VolumeEntry* e = Entry(n);
    return !e || (e->flags & kVolFidProtected);
}

bool IsVolumeMarked(int n) {
    VolumeEntry* e = Entry(n);
    return e && (e->flags & kVolLowSpace);
}

void ClearVolumeMark(int n) {
    if (VolumeEntry* e = Entry(n)) e->flags &= std::uint8_t(~kVolNew);
}

void MarkVolumeChanged(int n) {
    if (VolumeEntry* e = Entry(n)) e->flags |= kVolChanged;
}

// dest becomes an empty string first, so a bad number leaves no stale name. It needs room for the
// length byte and up to 31 characters.
void GetVolumeName(int n, StringPtr dest) {
    if (!dest) return;
    dest[0] = 0;
    if (VolumeEntry* e = Entry(n)) std::memcpy(dest, e->label, std::size_t(e->label[0]) + 1);
}

// Returns 1 if a volume took a new slot, 0 if none did and -1 without a table. Entries are matched
// by volume id, so a renamed volume keeps its number and only its label is updated.
int FindVolumes(VolumeTable* table) {
    if (!table) {
        fd::DebugPrintf("Voltab is NULL\n");
        return -1;
    }
    int added = 0;
    // kVolSeen belongs to one scan: it is cleared here, set during the walk and turned into
    // kVolMounted at the end. A volume that has gone away thus loses its mounted flag but keeps
    // its slot.
    for (int i = 0; i < table->count; ++i) table->entries[i].flags &= std::uint8_t(~kVolSeen);
    const std::uint32_t minimumKB = MinimumFreeSpace() / 1024;
    Result walk = fd::kFileErrEOF;
    for (FidVolume* v = FidFirstVolume(); v; v = v->next) {
        if (v->flags & kFidVolTemporary) continue;
        std::int16_t id = std::int16_t(v->id);
        VolumeEntry* e = nullptr;
        for (int i = 0; i < table->count && !e; ++i)
            if (table->entries[i].label[0] && table->entries[i].volumeId == id) e = &table->entries[i];
        if (e) {
            e->flags &= std::uint8_t(~kVolNew);
        } else {
            for (int i = 0; i < table->count && !e; ++i)
                if (!table->entries[i].label[0]) e = &table->entries[i];
            if (!e) {
                LogLine("Volume table full. Restart server.");
                walk = fd::kFileErrEOF;
                break;
            }
            // Wiping the slot removes the flags of an earlier occupant, so a new volume is neither
            // online nor writable until SetVolumeState says so.
            std::memset(e, 0, sizeof *e);
            e->flags = kVolNew;
            added = 1;
        }
        e->volumeId = id;
        ToPascal(v->label[0] ? v->label : "Untitled", e->label, 31);
        e->flags &= std::uint8_t(~kVolFidProtected);
        if (v->flags & kFidVolReadOnly) e->flags |= kVolFidProtected;
        if (v->flags & kFidVolMounted) e->flags |= kVolSeen;
        // Only writable volumes are measured. With a minimum of 5,000,000 bytes, minimumKB is
        // 4882: 4000 KB free sets the mark and adds one to the count, a second scan at 4000
        // changes nothing, and 6000 KB clears the mark and takes one off.
        if (e->flags & kVolWritable) {
            const std::uint32_t freeKB = FreeKB(v->id);
            if (minimumKB > freeKB) {
                if (!(e->flags & kVolLowSpace)) {
                    DBPrint("Disk space low on '%#s'. Volume write-protected.", e->label);
                    ++gLowSpace;
                }
                e->flags |= kVolLowSpace;
            } else if (e->flags & kVolLowSpace) {
                DBPrint("Volume '%#s' writeable.", e->label);
                e->flags &= std::uint8_t(~kVolLowSpace);
                // The mark is saved with the table while the counter starts at 0, so a mark loaded
                // from the file can be cleared without having been counted.
                if (gLowSpace) --gLowSpace;
            }
        }
    }
    if (walk != fd::kFileErrEOF) ErrorLog("FindVolumes", walk);
    for (int i = 0; i < table->count; ++i) {
        VolumeEntry& e = table->entries[i];
        if (e.flags & kVolSeen)
            e.flags |= kVolMounted;
        else
            e.flags &= std::uint8_t(~kVolMounted);
    }
    return added;
}

Result VolumeTableReadWrite(std::int16_t volume, std::uint32_t folder, bool read, VolumeTable* table,
                            bool freeAfterWrite) {
    if (!table) return fd::kFileErrBadArgument;
    // A positive volume is a number in the installed table and is translated to its id; zero or a
    // negative value is used as the id itself.
    std::uint16_t id = std::uint16_t(volume > 0 ? GetVolumeRef(volume) : volume);
    CFIDFile file;
    Result r = file.Attach(id, folder, 0);
    if (r == 0) r = file.SetLeafNameC("VTMap", false);
    if (r == 0) {
        r = file.Open(fd::fsRead | fd::fsWrite, fd::kShareReadWrite);
        // This applies to reading too: a first load creates an empty file and ends with a table of
        // free slots.
        if (r == fd::kFileErrNotFound) {
            r = file.Create();
            if (r == 0) r = file.Open(fd::fsRead | fd::fsWrite, fd::kShareReadWrite);
        }
    }
    if (r != 0) return r;
    if (read) {
        std::int16_t count = 0;
        std::int32_t n = sizeof count;
        if (file.Read(&count, &n) != 0 || n != sizeof count || count < 0) count = 0;
        // FindVolumes can't enlarge the table, so the 20 spare slots are its room for new volumes
        // until the next load. The total must fit the 16-bit count: 32747 stored entries still
        // pass, 32748 don't.
        const int total = count + 20;
        if (total > 0x7FFF) {
            file.Close(0);
            return fd::kFileErrBadName;
        }
        auto* entries = new (std::nothrow) VolumeEntry[std::size_t(total)];
        if (!entries) {
            file.Close(0);
            return 1002;
        }
        std::memset(entries, 0, sizeof(VolumeEntry) * std::size_t(total));
        n = std::int32_t(sizeof(VolumeEntry) * std::size_t(count));
        file.Read(entries, &n);  // a short read is accepted
        // A label longer than its field is cut to fit.
        for (int i = 0; i < total; ++i)
            if (entries[i].label[0] > 31) entries[i].label[0] = 31;
        // The old array is given up only once its replacement is ready, so an earlier failure
        // leaves the table usable. Pointers into the old entries are invalid from here on.
        delete[] table->entries;
        table->entries = entries;
        table->count = std::int16_t(total);
        return file.Close(0);
    }
    int used = 0;
    for (int i = 0; i < table->count; ++i) {
        VolumeEntry& e = table->entries[i];
        // An entry that is neither writable nor online is forgotten, in memory as well as in the
        // file.
        if (!(e.flags & (kVolWritable | kVolOnline))) e.label[0] = 0;
        // Gaps are written too, because position is the volume number: with labels in slots 1 and
        // 3, three entries are stored and volume 3 keeps its number.
        if (e.label[0]) used = i + 1;
    }
    std::int16_t count = std::int16_t(used);
    r = file.Write(&count, sizeof count);
    if (r == 0 && used) r = file.Write(table->entries, std::int32_t(sizeof(VolumeEntry) * std::size_t(used)));
    // Cuts off entries left from a longer table.
    if (r == 0) r = file.SetEOF(std::int32_t(sizeof count + sizeof(VolumeEntry) * std::size_t(used)));
    if (r == 0) r = file.Commit();
    Result c = file.Close(1);
    if (freeAfterWrite) FreeVolumeTable(table);
    return r ? r : c;
}

Result SetVolumeState(int n, bool online, bool writable) {
    VolumeEntry* e = Entry(n);
    if (!e) return 0;
    // The system volume must stay online and writable, since GetDefaultVolume falls back on it.
    if (n == gSystemVolume && (!online || !writable)) return 1030;
    if ((online || writable) && !FidFindVolume(std::uint16_t(e->volumeId))) return fd::kFileErrBadDrive;
    if (online)
        e->flags |= kVolOnline;
    else
        e->flags &= std::uint8_t(~kVolOnline);
    if (writable) {
        // A volume that takes new files needs its folder "U" and its container "C"; one that
        // cannot have them does not become writable.
        ObjSpec container{};
        if (MakeFolderSpec(std::int16_t(n), &container) != 0) {
            std::uint32_t root = 0;
            if (Result r = FidQueryVolume(std::int16_t(n), &root)) return r;
            static const unsigned char kUsers[] = {1, 'U'};
            Result r = FidCreateFolder(std::int16_t(n), root, kUsers, nullptr);
            // An existing folder is fine here, as the container alone may have been absent. Any
            // other error returns before the writable flag changes, though the online flag has
            // already been applied.
            if (r != 0 && r != fd::kFileErrExists) return r;
            if ((r = MakeVolumeContainer(n, nullptr))) return r;
        }
    }
    if (writable)
        e->flags |= kVolWritable;
    else
        e->flags &= std::uint8_t(~kVolWritable);
    return 0;
}

int GetDefaultVolume(StringPtr dest) {
    int n = gDefaultVolume;
    VolumeEntry* e = Entry(n);
    // Covers the initial 0 as well as a default that is no longer writable. gDefaultVolume itself
    // is kept, so the choice takes effect again once the volume is writable.
    if (!e || !(e->flags & kVolWritable)) n = gSystemVolume;
    if (dest) GetVolumeName(n, dest);
    return n;
}

int SetDefaultVolume(int n, bool testOnly) {
    VolumeEntry* e = Entry(n);
    if (!e || !(e->flags & kVolWritable)) return -1;
    if (!testOnly) gDefaultVolume = n;
    return 0;
}

// Writes a 16-bit length and then "name=number;" entries. Volumes 1 "SYS" and 3 "DATA" give
// "SYS=1;DATA=3;": 13 characters are copied, but the length says 12 to leave out the last
// semicolon. dest therefore needs max + 2 bytes.
void ListVolumes(std::uint8_t* dest, std::size_t max) {
    if (!dest) return;
    std::string text;
    for (int n = 1; gTable && n <= gTable->count; ++n) {
        const VolumeEntry& e = gTable->entries[n - 1];
        if (!e.label[0] || !(e.flags & kVolWritable)) continue;
        std::string entry(reinterpret_cast<const char*>(e.label + 1), e.label[0]);
        for (char& c : entry) {
            unsigned char u = static_cast<unsigned char>(c);
            // The separators of the list, control characters and non-ASCII bytes become spaces so
            // that a label can't break the format.
            if (c == ';' || c == '=' || c == '/' || u < 32 || u >= 128) c = ' ';
        }
        entry += "=" + std::to_string(n) + ";";
        // Stops before an entry that would not fit whole, so the list never ends in half a name.
        if (text.size() + entry.size() > max) break;
        text += entry;
    }
    std::uint16_t length = std::uint16_t(text.empty() ? 0 : text.size() - 1);
    std::memcpy(dest, &length, sizeof length);
    std::memcpy(dest + 2, text.data(), text.size());
}

void WarnUnmountedVolumes() {
    for (int n = 1; gTable && n <= gTable->count; ++n) {
        const VolumeEntry& e = gTable->entries[n - 1];
        if (e.label[0] && !(e.flags & kVolNew) && e.volumeId == kVolumeNotMounted)
            DBPrint("Warning: Volume '%#s' is not mounted.", e.label);
    }
}

void VolumeInfoLine(int n, VolumeInfo* dest) {
    if (!dest) return;
    std::memset(dest, 0, sizeof *dest);
    GetVolumeName(n, dest->label);
    std::int16_t ref = GetVolumeRef(n);
    fd::LBDriveInfo info;
    // An offline volume still gets its label, while the counts stay zero from the memset.
    if (ref == kVolumeNotMounted ||
        FidGetVolumeInfo(std::uint16_t(ref), fd::kLBDriveSpace | 0x40, &info) != 0) {
        std::snprintf(dest->text, sizeof dest->text, "\t<Offline>");
        return;
    }
    FidVolume* v = FidFindVolume(std::uint16_t(ref));
    dest->files = FidLiveCount(v);
    dest->totalKB = info.totalKB;
    if (dest->files)
        std::snprintf(dest->text, sizeof dest->text, "%luK free %lu files", (unsigned long)info.freeKB,
                      (unsigned long)dest->files);
    else
        std::snprintf(dest->text, sizeof dest->text, "%luK free", (unsigned long)info.freeKB);
}

}  // namespace tw::kernel
