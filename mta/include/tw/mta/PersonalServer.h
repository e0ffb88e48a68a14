// The personal server: a server that keeps one user's mail in step with a main
// server through the remote-access gateway (connection type 6). Registration
// (a form-90 document closed by the administrator) makes the personal user's
// account "_TW_Personal", the account "_OY_SUH" whose mailbox holds the mail for
// the main server, and the gateway "_TW_PRAGate" that logs in to the main server
// with the user id and password of the registration's settings document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tw/Types.h"
#include "tw/directory/FieldTable.h"
#include "tw/directory/ODEntry.h"
#include "tw/kernel/ItemRec.h"
#include "tw/kernel/ObjSpec.h"
#include "tw/mta/GatewayTable.h"
#include "tw/mta/MultiSite.h"

namespace tw::kernel {
struct OCB;
}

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
    std::uint32_t hostSiteId;
    std::uint16_t progressMode;
    std::uint8_t adminUser[16];
};
TW_ASSERT_SIZE(PersonalConfig, 583);

// The kept remote-access configuration: a form-89 document of the gateways' typed folder.
inline constexpr const char* kPersonalConfigDocument = "_TW_PRAConfig";
// The item kind value of the remote-access gateway's definition document.
inline constexpr std::uint16_t kPersonalGatewayKind = 23001;

// The remote-access state of this server.
struct PersonalState {
    std::string adminUser;          // the administrator's user id text
    bool registered = false;        // names of the main server's site go to the gateway
    bool routeByName = false;       // names of the main server's site go by their route
    std::uint32_t hostSiteId = 0;   // the main server's site id
    std::uint16_t progressMode = 0; // 0 and 2: the progress display opens with the run
};
PersonalState& PersonalServerState();

const directory::FieldTableEntry* PersonalRegistrationFields();
const directory::FieldTableEntry* PersonalConfigFields();
// The fields of the remote-access state a form-89 document keeps beside the form's own (the main
// server's site id, the progress mode, the administrator).
const directory::FieldTableEntry* PersonalStateFields();

// The remote-access gateway's record for a registration: connection type 6, the login from
// the settings document (or the registration's own user id and password), its mailbox account
// "_OY_SUH", both passes, one retry an hour, run at start and before shutdown, and run now.
GatewayRecord PersonalGatewayRecord(const std::string& settings, const std::string& user,
                                    const std::string& password);

// Splits a user's name into last, first and initials by its words: one word is the last
// name, two are first and last, three or more first, initials (the middle words) and last.
void SplitUserName(const std::string& name, std::string* first, std::string* initials, std::string* last);

// PRAWriteConfig: copies the remote-access gateway's settings and this server's remote-access
// state into the form-89 document spec: 0; 1081 without a remote-access gateway; the write's code.
Result PRAWriteConfig(const kernel::ObjSpec& spec);
// The same fields appended to an open form (a memory form sent to the administrator), *length
// counting the bytes.
Result PRAWriteConfig(kernel::OCB& ocb, std::size_t* length);
// The configuration as PRAWriteConfig writes it: 0; 1081 without a remote-access gateway.
Result PRAConfigRecord(PersonalConfig* out);
// PRAReadConfig: reads the form-89 document spec into the remote-access state (the current user
// becomes the administrator), sets the host, rewrites and defines again the gateway's
// definition and keeps the configuration for the next start: 0; 1014 for a document without
// the form's fields; 1081 without a remote-access gateway; the store's code.
Result PRAReadConfig(const kernel::ObjSpec& spec);
// The same from a configuration record.
Result PRAReadConfig(const PersonalConfig& c);
// The system profile asked for by an administrator who is not the full administrator: the
// remote-access configuration is opened as a form-89 memory form filled by PRAWriteConfig and sent
// unasked (reply 60). 0; 1029 on a server without a remote-access gateway; the form's code.
Result PRAOpenConfigForm();
// That form closed: read back over the configuration it showed and applied with PRAReadConfig by
// an administrator (1029 for others); failures logged "PRA: Read configuration".
Result ApplyPersonalConfigForm(kernel::OCB& ocb);
// A closed form-89 document of the running server: PRAReadConfig when the administrator closed
// it (1029 for others); failures logged "PRA: Read configuration".
Result ProcessPersonalConfigForm(const kernel::ObjSpec& spec);
// Reads the kept configuration into the remote-access state (at start-up): 0, 1081 when there
// is none, or the store's code.
Result PRALoadConfig();

// PRASetHost: the remote-access gateway's partner becomes hostId (0: unchanged) and its name
// gatewayName (empty: unchanged); its stored definition is rewritten and defined again, a new
// name renames its document's item too (*item, may be null, gets the item). 0; 1081 without a
// remote-access gateway; 1080 when the name is taken; the store's code.
Result PRASetHost(std::uint32_t hostId, const std::string& gatewayName, kernel::ItemRec* item);

// PRARenameGateway: the remote-access gateway's partner logged in as site hostId named siteName:
// PRASetHost with both, a failure logged "PRA: Could not rename PRA gateway".
Result PRARenameGateway(std::uint32_t hostId, const std::string& siteName);

// PRAVerifyUserName: the main server's directory entry of this server's user: when its names
// differ from the administrator's entry here, the entry takes them (re-indexed). 0; 1003 when
// the administrator has no entry; the directory's code.
Result PRAVerifyUserName(const directory::ODEntry& main);

// PRARouteName: how a name for site resolves here: the route when route-by-name is set and the
// site is the main server's, the remote-access gateway when registered is set, else not at all.
enum class PersonalRoute { kNone, kRoute, kGateway };
PersonalRoute PRARouteName(std::uint32_t site);
// The name-resolution hook of a gateway run: PRARouteName for the site named site (its route's
// id, the main server's for the remote-access gateway's own name, else 0); kGateway with *account
// the gateway's mailbox account, through which the main server takes the mail. kNone without a
// remote-access gateway.
PersonalRoute PRARouteSite(const std::string& site, const MSRouteTable* routes, std::string* account);

// PRASaveAdminPassword: when the current session is the administrator's, stores newPassword (at
// most 12 characters) in the administrator's profile unless it equals oldPassword. 0 (also when
// unchanged); 1029 for another session; 1016 for a password too long; 1003 without the entry;
// the profile's code ("Save admin PW" logged).
Result PRASaveAdminPassword(const std::string& oldPassword, const std::string& newPassword);

// PRAWriteRegistration: a new form-90 document in the administrator's mailbox holding reg (the
// name, the settings document, the user id and password), so that the administrator corrects
// it and closes it to register again. 0 with *made (may be null); MTAFindAdmin's code; the
// store's code (logged "PRA: Write registration").
Result PRAWriteRegistration(const PersonalRegistration& reg, kernel::ObjSpec* made);

// PRARegister: registers this server from the form-90 document spec. Only the administrator
// registers (1029). 0, or the first failure's code ("Register PRA" logged). A registration that
// fails (the administrator told "TW Personal Setup failed") leaves no account it made behind,
// and PRAWriteRegistration gives the administrator the form again with the user id and password
// it used.
Result PRARegister(const kernel::ObjSpec& spec);

}  // namespace tw::mta
