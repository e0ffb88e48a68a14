// The personal server: a server that keeps one user's mail in step with a main
// server through the remote-access gateway (connection type 6). Registration
// (a form-90 document closed by the administrator) makes the personal user's
// account "_TW_Personal", the account "_OY_SUH" whose mailbox holds the mail for
// the main server, and the gateway "_TW_PRAGate" that logs in to the main server
// with the user id and password of the registration's settings document.
#pragma once

#include <cstdint>
#include <string>

#include "tw/Types.h"
#include "tw/directory/FieldTable.h"
#include "tw/kernel/ObjSpec.h"
#include "tw/mta/GatewayTable.h"

namespace tw::mta {

inline constexpr int kFormPersonalConfig = 89;
inline constexpr int kFormPersonalRegistration = 90;
inline constexpr const char* kPersonalAccount = "_TW_Personal";
inline constexpr const char* kPersonalGateway = "_TW_PRAGate";
inline constexpr const char* kPersonalGatewayLogin = "_OY_SUH";

// Form 90: the user's name ("last", "first last" or "first initials last"), the settings
// document that reaches the main server, and the user id and password there (used when the
// document names none).
struct TW_PACKED PersonalRegistration {
    std::uint8_t userName[256];
    std::uint8_t settings[256];
    std::uint8_t userId[16];
    std::uint8_t password[13];
};
TW_ASSERT_SIZE(PersonalRegistration, 541);

// Form 89: the remote-access configuration.
struct TW_PACKED PersonalConfig {
    std::uint8_t primarySettings[256];
    std::uint8_t alternateSettings[256];
    std::uint16_t runMode;
    std::uint16_t demandThreshold;
    std::uint16_t urgentThreshold;
    std::uint16_t retryLimit;
    std::uint32_t retryDelay;
    std::uint16_t runAtStart;
    std::uint16_t runBeforeShutdown;
    std::uint8_t loginUser[16];
    std::uint8_t loginPassword[13];
    std::uint16_t registered;
    std::uint16_t routeByName;
};
TW_ASSERT_SIZE(PersonalConfig, 561);

const directory::FieldTableEntry* PersonalRegistrationFields();
const directory::FieldTableEntry* PersonalConfigFields();

// The remote-access gateway's record for a registration: connection type 6, the login from
// the settings document (or the registration's own user id and password), its mailbox account
// "_OY_SUH", both passes, one retry an hour, run at start and before shutdown, and run now.
GatewayRecord PersonalGatewayRecord(const std::string& settings, const std::string& user,
                                    const std::string& password);

// Splits a user's name into last, first and initials by its words: one word is the last
// name, two are first and last, three or more first, initials (the middle words) and last.
void SplitUserName(const std::string& name, std::string* first, std::string* initials, std::string* last);

// PRARegister: registers this server from the form-90 document spec. Only the administrator
// registers (1029). 0, or the first failure's code ("Register PRA" logged).
Result PRARegister(const kernel::ObjSpec& spec);

}  // namespace tw::mta
