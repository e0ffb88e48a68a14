// Where the sessions read their settings in the system profile.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tw/kernel/ServerMain.h"
#include "tw/kernel/SysFiles.h"

namespace tw::sessions {

// The kernel keeps 996 (logoff-warning lead), 1050 (no-response time-out) and the
// options byte 1099 (bit 6 auto-registration on network lines, bit 7 on other lines).
inline constexpr std::size_t kProfWarningLead = 996;
inline constexpr std::size_t kProfResponseTimeout = 1050;
inline constexpr std::size_t kProfOptions = 1099;
// Bits of the options byte: no receipt, and no history record, for a reading of an item
// its reader has read before.
inline constexpr std::uint8_t kOptionNoReceiptWhenRead = 0x04;
inline constexpr std::uint8_t kOptionNoHistoryWhenRead = 0x10;
// The allowed-clients bytes (the first and second option bytes), the command-line login switch
// and the closed flag (only administrators log in, nobody registers).
inline constexpr std::size_t kProfAllowedA = 1108;
inline constexpr std::size_t kProfAllowedB = 1109;
inline constexpr std::size_t kProfCmdLineLogin = 1110;
inline constexpr std::size_t kProfAdminOnly = kernel::kSysProfClosed;
// The server's site id.
inline constexpr std::size_t kProfSiteId = 1078;
// The server's site name (Pascal, at most 23 characters), told to clients at login.
inline constexpr std::size_t kProfSiteName = 1164;
// Not 0: a user may change the password to an empty one.
inline constexpr std::size_t kProfEmptyPassword = 1112;

inline std::uint8_t* ProfileBytes() { return kernel::ServerSysProfile().bytes; }

}  // namespace tw::sessions
