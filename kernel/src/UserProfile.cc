/*
 * Loads and stores one user's profile record together with the table of unread flags that follows
 * it in the same file. SaveUserProfile serves both directions: it opens the file, hands it to
 * ReadProfile or WriteProfile, then deletes the file object. The record fills the first
 * kUserProfileSize bytes and the table's blocks come after it; in memory the table lives in a
 * handle, behind a short header that starts with the block count. The secret field is stored
 * scrambled but kept plain in memory, so both helpers must use the same key.
 */
#include "tw/kernel/UserProfile.h"

#include <cstring>

#include "tw/foundation/Handles.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjInfo.h"
#include "tw/kernel/Scramble.h"
#include "tw/kernel/StoredObject.h"

namespace tw::kernel {

namespace fd = tw::foundation;

namespace {

ObjSpec ProfileSpec(std::int16_t volume, std::uint32_t folder) {
    ObjSpec spec{};
    spec.volume = volume;
    spec.fileNumber = folder;
    static const char kName[] = "ENProf";
    // Pascal string: this length byte and the copy length below must change together with the
    // text.
    spec.name[0] = 6;
    std::memcpy(spec.name + 1, kName, 6);
    spec.kind = kObjListUsers;
    return spec;
}

void SetTableHeader(std::uint8_t* p, std::uint16_t count) {
    std::memcpy(p, &count, 2);
    std::int16_t minus = -1;
    std::memcpy(p + 2, &minus, 2);
}

// On entry *size is the caller's limit, on return the bytes read. A null unread skips the table;
// otherwise the handle is resized or allocated here and stays with the caller even if reading the
// blocks fails.
Result ReadProfile(OFRFile* file, UserProfile* profile, LBHandle* unread, std::size_t* size) {
    std::uint32_t length = 0;
    if (Result rc = file->GetLength(&length)) return rc;
    std::size_t n = *size < length ? *size : length;
    if (n > sizeof(UserProfile)) n = sizeof(UserProfile);
    if (n > 0)
        if (Result rc = file->ReadAt(0, profile, std::uint32_t(n))) return rc;
    *size = n;
    if (n >= kUserProfileOldSize) {
        if (profile->flags & kProfileScrambled) ScrambleBytes(profile->secret, sizeof profile->secret, kProfileScrambleKey);
        // The flag lets this move happen once; repeating it on a saved record would replace
        // value874 with the zero left in old854.
        if (!(profile->flags & kProfileMoved854)) {
            profile->value874 = profile->old854;
            profile->old854 = 0;
            profile->flags |= kProfileMoved854;
        }
    }
    if (!unread) return 0;
    if (n != kUserProfileSize) {
        LogLine("Cannot read unread flag table.");
        return 1019;
    }
    std::uint16_t count = profile->blockCount;
    if (profile->hasTable == 0) {
        LogLine("Converting old user profile");
        profile->hasTable = 1;
        count = 0;
        profile->blockCount = 0;
    }
    std::uint32_t bytes = std::uint32_t(kUnreadHeaderSize + std::size_t(count) * kUnreadBlockSize);
    if (*unread) {
        if (fd::SetHandleSize(*unread, bytes) != 0) return 1002;
    } else if (!(*unread = fd::NewHandleClear(bytes))) {
        return 1002;
    }
    fd::HandleState st;
    auto* p = static_cast<std::uint8_t*>(fd::HLock(*unread, &st));
    if (!p) return 1002;
    std::memset(p, 0, kUnreadHeaderSize);
    SetTableHeader(p, count);
    Result rc = 0;
    if (count) {
        // A table cut short by a crash reads as far as it goes; the rest stays clear.
        std::uint32_t want = std::uint32_t(count) * kUnreadBlockSize;
        // Everything past the record is table data. With a count of 3 but one block stored, one
        // block is read and two stay zero.
        std::uint32_t have = length > kUserProfileSize ? length - std::uint32_t(kUserProfileSize) : 0;
        std::memset(p + kUnreadHeaderSize, 0, want);
        if (have > want) have = want;
        if (have) rc = file->ReadAt(std::uint32_t(kUserProfileSize), p + kUnreadHeaderSize, have);
    }
    fd::HUnlock(*unread, st);
    return rc;
}

Result WriteProfile(OFRFile* file, UserProfile* profile, LBHandle* unread, std::size_t size, bool later) {
    std::uint16_t count = 0;
    std::uint8_t* table = nullptr;
    fd::HandleState st = 0;
    if (unread && *unread) {
        table = static_cast<std::uint8_t*>(fd::HLock(*unread, &st));
        if (!table) return 1002;
        std::memcpy(&count, table, 2);
        std::uint32_t have = fd::GetHandleSize(*unread);
        // A count larger than the handle would make the table write read past its end, so the save
        // stops before touching the file.
        if (have < kUnreadHeaderSize + std::size_t(count) * kUnreadBlockSize) {
            fd::HUnlock(*unread, st);
            LogLine("Cannot save unread flag table.");
            return 1016;
        }
        profile->blockCount = count;
    } else if (size == kUserProfileSize && profile->blockCount != 0) {
        LogLine("Attempt to save profile without unread flags");
        // The shorter size also fails the table test further down, so the stored blocks and the
        // file length stay as they are.
        size = kUserProfileOldSize;
    }
    if (size > sizeof(UserProfile)) size = sizeof(UserProfile);
    Result rc = 0;
    if (size >= kUserProfileOldSize) {
        profile->flags |= kProfileScrambled;
        if (profile->secret[0] > 12) profile->secret[0] = 12;
        FillRandomTail(profile->secret, 12);
        ScrambleBytes(profile->secret, sizeof profile->secret, kProfileScrambleKey);
        rc = file->WriteAt(0, profile, std::uint32_t(size));
        // Applying the same scramble again restores the caller's plain copy, whether or not the
        // write succeeded.
        ScrambleBytes(profile->secret, sizeof profile->secret, kProfileScrambleKey);
    } else {
        rc = file->WriteAt(0, profile, std::uint32_t(size));
    }
    if (rc == 0 && table && size == kUserProfileSize) {
        std::uint32_t bytes = std::uint32_t(count) * kUnreadBlockSize;
        if (bytes) rc = file->WriteAt(std::uint32_t(kUserProfileSize), table + kUnreadHeaderSize, bytes);
        // Drops blocks left by a larger table: going from five to three ends the file after the
        // third.
        if (rc == 0) rc = file->SetLength(std::uint32_t(kUserProfileSize) + bytes);
        if (rc) LogLine("Cannot save unread flag table.");
    }
    if (table) fd::HUnlock(*unread, st);
    if (rc == 0) rc = later ? file->FlushLater() : file->Flush();
    return rc;
}

}  // namespace

Result SaveUserProfile(std::int16_t volume, std::uint32_t folder, bool read, UserProfile* profile,
                       LBHandle* unread, std::size_t* size, bool keepOpen, bool later) {
    ObjSpec spec = ProfileSpec(volume, folder);
    OFRFile* file = nullptr;
    Result rc = ObjectStore().Open(spec, read && !keepOpen ? 1 : 3, 0, &file);
    if (rc == 4105 && !read) {
        rc = ObjectStore().CreateFile(spec);
        if (rc == 0) rc = ObjectStore().Open(spec, 3, 0, &file);
    }
    if (rc) return rc;
    rc = read ? ReadProfile(file, profile, unread, size) : WriteProfile(file, profile, unread, *size, later);
    // The file object goes away on both paths; keepOpen only affects the open mode above.
    delete file;
    return rc;
}

Result WriteProfileBytes(std::int16_t volume, std::uint32_t folder, UserProfile& profile, bool later) {
    std::size_t size = profile.blockCount ? kUserProfileOldSize : sizeof profile;
    return SaveUserProfile(volume, folder, false, &profile, nullptr, &size, false, later);
}

}  // namespace tw::kernel
