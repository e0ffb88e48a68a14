// The user profile "ENProf" in the user's folder: the 940-byte UserProfile,
// then the table of unread flags in 256-byte blocks. In memory the table is a
// handle whose first 252 bytes are a header (u16 block count, i16 -1) followed
// by the blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tw/Types.h"

namespace tw::kernel {

inline constexpr std::size_t kUserProfileSize = 940;
inline constexpr std::size_t kUserProfileOldSize = 938;
inline constexpr std::size_t kUnreadHeaderSize = 252;
// Where the profile keeps the user's mailbox (16-bit volume, 32-bit folder) and its newest
// SysID (32-bit), after the profile's 32-bit version.
inline constexpr std::size_t kProfileMailboxAt = 4;
inline constexpr std::size_t kUnreadBlockSize = 256;
// Bits of UserProfile::flags.
inline constexpr std::uint8_t kProfileMoved854 = 0x02;   // the u32 at 854 has moved to 874
inline constexpr std::uint8_t kProfileScrambled = 0x04;  // the field at 608 is stored scrambled
// Key of the scrambled field.
inline constexpr std::uint32_t kProfileScrambleKey = 0x454E5066;

struct TW_PACKED UserProfile {
    std::uint8_t reserved0[608];
    unsigned char secret[13];      // 608: Pascal string of at most 12 characters, stored scrambled
    std::uint8_t reserved621[23];
    std::uint32_t hasTable;        // 644: non-zero once the profile has an unread table
    std::uint8_t reserved648[206];
    std::uint32_t old854;          // 854: moved to 874 by older profiles' conversion
    std::uint8_t reserved858[16];
    std::uint32_t value874;        // 874
    std::uint8_t reserved878[14];
    std::uint8_t flags;            // 892
    std::uint8_t reserved893[45];
    std::uint16_t blockCount;      // 938: 256-byte blocks of the unread table
};
TW_ASSERT_SIZE(UserProfile, 940);

// Reads (read) or writes the profile of the user folder (volume number, folder number).
// Reading: *size in: the bytes wanted (938 or 940), out: the bytes read; with unread (may be
// null) the table is read into *unread (made or grown): 1019 "Cannot read unread flag table."
// for a profile of other than 940 bytes, 1002 memory. Writing: size bytes (a 940-byte profile
// with blocks but no table is written as 938 bytes); with unread the table follows and the file
// ends after it. keepOpen opens the file for writing on a read too. 0 or a file code (4105
// when the profile does not exist on a read). With later a write's sync may come a little later
// (bookkeeping such as the login times: SyncLaterNote in SyncBatch.h).
Result SaveUserProfile(std::int16_t volume, std::uint32_t folder, bool read, UserProfile* profile,
                       LBHandle* unread, std::size_t* size, bool keepOpen, bool later = false);
// Writes only the profile's own bytes (938 of them when an unread table follows, so the table
// stays as it is): 0 or SaveUserProfile's code.
Result WriteProfileBytes(std::int16_t volume, std::uint32_t folder, UserProfile& profile, bool later = false);

}  // namespace tw::kernel
