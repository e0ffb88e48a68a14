/*
 * Keeps one table of 26 drive slots for the process, each tying a letter to a host folder, a kind
 * and a label. Slots go by index, 0 for A up to 25 for Z. SetDriveRoot and LoadDriveTable fill
 * them, and GetDrive and GetDriveSpace read them. They share a single static table, so the next
 * lookup sees any change.
 */
#include "tw/platform/Drives.h"

#include <sys/statvfs.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include <vector>

#include "tw/platform/Profile.h"

namespace tw::platform {
namespace {

struct Table {
    DriveEntry drives[26];
    Table() { Reset(); }
    void Reset() {
        for (auto& d : drives) d = DriveEntry{};
        // Index 2 is C ('C' - 'A'), so a fresh table maps C to the host's root folder.
        Set(2, "/", kDriveFixed, "");
    }
    void Set(int index, std::string_view root, DriveKind kind, std::string_view label) {
        DriveEntry& d = drives[index];
        d.root = std::string(root);
        while (d.root.size() > 1 && d.root.back() == '/') d.root.pop_back();
        d.kind = kind;
        d.label = std::string(label);
        // A stable serial number: FNV-1a over the root.
        std::uint32_t h = 2166136261u;
        // The hash runs after the trailing slashes are gone, so "/srv/" and "/srv" give the same
        // serial number.
        for (unsigned char c : d.root) h = (h ^ c) * 16777619u;
        d.serial = h;
    }
};

Table& TheTable() {
    static Table t;
    return t;
}

DriveKind KindByName(std::string_view s) {
    struct {
        const char* name;
        DriveKind kind;
    } static const kinds[] = {{"fixed", kDriveFixed},   {"removable", kDriveRemovable},
                              {"floppy", kDriveFloppy}, {"remote", kDriveRemote},
                              {"cdrom", kDriveCdRom},   {"ramdisk", kDriveRamDisk}};
    // Only the argument is lowered for the comparison, so the names in the table must stay in
    // lower case.
    for (auto& k : kinds) {
        std::string_view n = k.name;
        if (n.size() != s.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < n.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(s[i])) != n[i]) same = false;
        if (same) return k.kind;
    }
    return kDriveUnknown;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

void ResetDriveTable() { TheTable().Reset(); }

bool SetDriveRoot(int index, std::string_view root, DriveKind kind, std::string_view label) {
    if (index < 0 || index > 25 || root.empty() || kind == kDriveNone) return false;
    TheTable().Set(index, root, kind, label);
    return true;
}

bool ClearDrive(int index) {
    if (index < 0 || index > 25) return false;
    TheTable().drives[index] = DriveEntry{};
    return true;
}

// Reads entries such as "D=/srv/data, remote, Files": the key gives index 3, and the value splits
// into root, kind and label. Slots that the section doesn't name keep what they held. The result
// counts the entries taken.
int LoadDriveTable(const std::string& iniFile) {
    int taken = 0;
    std::vector<char> keys(4096);
    GetPrivateProfileString("Drives", nullptr, "", keys.data(), std::uint32_t(keys.size()), iniFile.c_str());
    // The key names lie back to back, each ended by a NUL, and an empty name ends the list.
    for (const char* k = keys.data(); *k; k += std::strlen(k) + 1) {
        std::string key = k;
        char valueBuf[1024];
        GetPrivateProfileString("Drives", k, "", valueBuf, sizeof valueBuf, iniFile.c_str());
        std::string value = valueBuf;
        if (key.size() != 1 || !std::isalpha(static_cast<unsigned char>(key[0]))) continue;
        int index = std::toupper(static_cast<unsigned char>(key[0])) - 'A';
        std::string_view v = value;
        std::string_view parts[3];
        for (int i = 0; i < 3; ++i) {
            // The last part takes the rest of the value without looking for a comma, so a label
            // may hold commas.
            std::size_t comma = i < 2 ? v.find(',') : std::string_view::npos;
            parts[i] = Trim(v.substr(0, comma));
            if (comma == std::string_view::npos) {
                v = {};
            } else {
                v.remove_prefix(comma + 1);
            }
        }
        if (parts[0].empty() || parts[0].front() != '/') continue;
        DriveKind kind = parts[1].empty() ? kDriveFixed : KindByName(parts[1]);
        if (SetDriveRoot(index, parts[0], kind, parts[2])) ++taken;
    }
    return taken;
}

// The pointer leads into the table itself, so a later change of the same slot shows through it.
const DriveEntry* GetDrive(int index) {
    if (index < 0 || index > 25) return nullptr;
    const DriveEntry& d = TheTable().drives[index];
    return d.kind == kDriveNone ? nullptr : &d;
}

int GetDriveSpace(int index, std::uint64_t* freeBytes, std::uint64_t* totalBytes) {
    const DriveEntry* d = GetDrive(index);
    if (!d) return ENODEV;
    struct statvfs vfs;
    if (statvfs(d->root.c_str(), &vfs) != 0) return errno;
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize. The cast comes
    // first so that the product is computed in 64 bits.
    if (freeBytes) *freeBytes = std::uint64_t(vfs.f_bavail) * vfs.f_frsize;
    if (totalBytes) *totalBytes = std::uint64_t(vfs.f_blocks) * vfs.f_frsize;
    return 0;
}

}  // namespace tw::platform
