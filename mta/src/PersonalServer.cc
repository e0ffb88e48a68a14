#include "tw/mta/PersonalServer.h"

#include <cstddef>
#include <cstring>
#include <sstream>
#include <vector>

#include "tw/directory/ODEntry.h"
#include "tw/directory/ObjectFields.h"
#include "tw/directory/Rights.h"
#include "tw/directory/Users.h"
#include "tw/kernel/Log.h"
#include "tw/mta/GatewayServer.h"
#include "tw/mta/GatewaySettings.h"
#include "tw/platform/Clock.h"

namespace tw::mta {

namespace {

using directory::FieldTableEntry;
using directory::kField16;
using directory::kField32;
using directory::kFieldText;
using directory::kWireLong;
using directory::kWireShort;
using directory::kWireText;

#define TW_PR_TEXT(type, id, field, max) {id, kFieldText, kWireText, std::uint16_t(offsetof(type, field)), max}
#define TW_PR_16(type, id, field) {id, kField16, kWireShort, std::uint16_t(offsetof(type, field)), 0}
#define TW_PR_32(type, id, field) {id, kField32, kWireLong, std::uint16_t(offsetof(type, field)), 0}

constexpr FieldTableEntry kRegistrationFields[] = {
    TW_PR_TEXT(PersonalRegistration, 1000, userName, 255),
    TW_PR_TEXT(PersonalRegistration, 1001, settings, kGwSettingsNameMax),
    TW_PR_TEXT(PersonalRegistration, 1452, userId, kGwUserIdMax),
    TW_PR_TEXT(PersonalRegistration, 1453, password, kGwPasswordMax),
    {0, 0, 0, 0, 0},
};

constexpr FieldTableEntry kConfigFields[] = {
    TW_PR_TEXT(PersonalConfig, 1461, primarySettings, kGwSettingsNameMax),
    TW_PR_TEXT(PersonalConfig, 1462, alternateSettings, kGwSettingsNameMax),
    TW_PR_16(PersonalConfig, 1463, runMode),
    TW_PR_16(PersonalConfig, 1464, demandThreshold),
    TW_PR_16(PersonalConfig, 1465, urgentThreshold),
    TW_PR_16(PersonalConfig, 1466, retryLimit),
    TW_PR_32(PersonalConfig, 1467, retryDelay),
    TW_PR_16(PersonalConfig, 1468, runAtStart),
    TW_PR_16(PersonalConfig, 1469, runBeforeShutdown),
    TW_PR_TEXT(PersonalConfig, 1470, loginUser, kGwUserIdMax),
    TW_PR_TEXT(PersonalConfig, 1471, loginPassword, kGwPasswordMax),
    TW_PR_16(PersonalConfig, 1472, registered),
    TW_PR_16(PersonalConfig, 1473, routeByName),
    {0, 0, 0, 0, 0},
};

#undef TW_PR_TEXT
#undef TW_PR_16
#undef TW_PR_32

std::string Text(const std::uint8_t* p, std::size_t max) {
    std::size_t n = p[0] < max ? p[0] : max;
    return std::string(reinterpret_cast<const char*>(p + 1), n);
}

// Creates a user account: 0 or CreateUser's code (1031 when the user id is taken).
Result MakeAccount(const char* userId, const std::string& first, const std::string& initials,
                   const std::string& last, const std::string& password, bool administrator) {
    directory::ODEntry e;
    std::memset(&e, 0, sizeof e);
    e.kind = directory::kODKindUser;
    directory::ODSetText(e.userId, directory::kODUserIdMax, userId);
    directory::ODSetText(e.lastName, directory::kODNameMax, last.c_str());
    directory::ODSetText(e.firstName, directory::kODNameMax, first.c_str());
    directory::ODSetText(e.initials, directory::kODInitialsMax, initials.c_str());
    kernel::UserProfile profile{};
    auto* bytes = reinterpret_cast<std::uint8_t*>(&profile);
    directory::ODSetText(bytes + directory::kProfPassword, directory::kPasswordMax, password.c_str());
    if (administrator) e.privileges |= directory::kPrivAdministrator;
    return directory::CreateUser(e, profile, 0);
}

}  // namespace

const FieldTableEntry* PersonalRegistrationFields() { return kRegistrationFields; }
const FieldTableEntry* PersonalConfigFields() { return kConfigFields; }

void SplitUserName(const std::string& name, std::string* first, std::string* initials, std::string* last) {
    std::istringstream in(name);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    first->clear();
    initials->clear();
    last->clear();
    if (words.empty()) return;
    *last = words.back();
    if (words.size() >= 2) *first = words.front();
    for (std::size_t i = 1; i + 1 < words.size(); ++i) *initials += words[i];
}

GatewayRecord PersonalGatewayRecord(const std::string& settings, const std::string& user,
                                    const std::string& password) {
    GatewayRecord g;
    g.name = kPersonalGateway;
    g.accountName = kPersonalGatewayLogin;
    g.connType = kGwConnDoc;
    g.loginUser = user.substr(0, kGwUserIdMax);
    g.loginPassword = password.substr(0, kGwPasswordMax);
    g.primarySettings = settings.substr(0, kGwSettingsNameMax);
    g.options1 = 0x80;
    g.passMode = 2;
    g.retryLimit = 1;
    g.retryDelay = 3600;
    g.runAtStart = 1;
    g.runBeforeShutdown = 1;
    g.runNow = 1;
    return g;
}

Result PRARegister(const kernel::ObjSpec& spec) {
    Result refused = 0;
    if (kernel::CheckAdminRights(&refused) == 0) {
        kernel::ErrorLog("Register PRA", refused ? refused : 1029);
        return refused ? refused : 1029;
    }
    PersonalRegistration reg;
    std::memset(&reg, 0, sizeof reg);
    int stored = 0;
    Result r = directory::GetObjectFields(spec, kFormPersonalRegistration,
                                          directory::FieldTarget{&reg, sizeof reg, kRegistrationFields}, {}, &stored);
    if (r == 0 && stored == 0) r = 1014;
    if (r) {
        kernel::ErrorLog("Register PRA", r);
        return r;
    }
    const std::string settings = Text(reg.settings, kGwSettingsNameMax);
    std::string user, password;
    Result unread = GWOpenConnection(settings, nullptr, &user, &password);
    if (user.empty()) {
        user = Text(reg.userId, kGwUserIdMax);
        password = Text(reg.password, kGwPasswordMax);
    }
    if (unread) kernel::ErrorLog("TW Personal Setup Incomplete", unread);

    std::string first, initials, last;
    SplitUserName(Text(reg.userName, 255), &first, &initials, &last);
    if (last.empty()) last = user.empty() ? kPersonalAccount : user;
    // The user keeps the password of the main server here, and the main server's gateway logs
    // in with it too.
    std::string local = Text(reg.password, kGwPasswordMax);
    if (local.empty()) local = password;
    r = MakeAccount(kPersonalAccount, first, initials, last, local, true);
    if (r == 0) {
        if (kernel::DebugLevel() >= 1) kernel::DBPrint("PRA: Registered %s\n", kPersonalAccount);
        // The gateway's mailbox: what the personal user sends to the main server waits there.
        r = MakeAccount(kPersonalGatewayLogin, "", "", kPersonalGatewayLogin, local, false);
    }
    if (r == 0) r = ServerGateways().Table().Define(PersonalGatewayRecord(settings, user, password),
                                                    platform::NowServerTime());
    if (r) {
        kernel::ErrorLog("TW Personal Setup failed", r);
        return r;
    }
    if (kernel::DebugLevel() >= 1) kernel::DBPrint("PRA Config: Gateway configured.\n");
    return 0;
}

}  // namespace tw::mta
