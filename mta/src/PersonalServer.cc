/*
 * Registers a personal server with its main server and keeps the configuration of the gateway
 * between them. PRARegister makes the accounts, the gateway's definition document and the first
 * kept configuration. After that the settings live partly in the gateway's record and partly in
 * the shared PersonalState: PRAConfigRecord gathers both into a PersonalConfig, and PRAReadConfig
 * spreads one back, redefines the gateway and keeps a copy. PRALoadConfig restores the state from
 * that copy, and PRARouteName and PRARouteSite decide from it how a site is reached.
 * PRAConfigRecord, PRAReadConfig and PRASetHost answer 1081 while there is no gateway.
 */
#include "tw/mta/PersonalServer.h"

#include <strings.h>

#include <cstddef>
#include <cstring>
#include <sstream>
#include <vector>

#include "tw/directory/ODEntry.h"
#include "tw/directory/ObjectFields.h"
#include "tw/directory/StorePaths.h"
#include "tw/directory/Rights.h"
#include "tw/directory/Users.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/mta/AdminMail.h"
#include "tw/mta/GatewayDefinition.h"
#include "tw/mta/GatewayServer.h"
#include "tw/mta/GatewaySettings.h"
#include "tw/mta/MTADeliver.h"
#include "tw/mta/PersonalStatus.h"
#include "tw/mta/TypedFolders.h"
#include "tw/platform/Clock.h"
#include "tw/sessions/SystemProfileForm.h"
#include "FieldEntries.h"

namespace tw::mta {

namespace {

using directory::FieldTableEntry;

// Each row ties a form field id to a member and its longest text. FieldTextOf is later given the
// same limits, so a limit changed here has to change there too.
constexpr FieldTableEntry kRegistrationFields[] = {
    TW_FIELD_TEXT(PersonalRegistration, 1000, userName, 255),
    TW_FIELD_TEXT(PersonalRegistration, 1001, settings, kGwSettingsNameMax),
    TW_FIELD_TEXT(PersonalRegistration, 1452, userId, kGwUserIdMax),
    TW_FIELD_TEXT(PersonalRegistration, 1453, password, kGwPasswordMax),
    kFieldTableEnd,
};

// These fields and kStateFields belong to the same PersonalConfig, so readers and writers pass
// both tables; with one left out, its members would not be loaded or saved.
constexpr FieldTableEntry kConfigFields[] = {
    TW_FIELD_TEXT(PersonalConfig, 1461, primarySettings, kGwSettingsNameMax),
    TW_FIELD_TEXT(PersonalConfig, 1462, alternateSettings, kGwSettingsNameMax),
    TW_FIELD_16(PersonalConfig, 1463, runMode),
    TW_FIELD_16(PersonalConfig, 1464, demandThreshold),
    TW_FIELD_16(PersonalConfig, 1465, urgentThreshold),
    TW_FIELD_16(PersonalConfig, 1466, retryLimit),
    TW_FIELD_32(PersonalConfig, 1467, retryDelay),
    TW_FIELD_16(PersonalConfig, 1468, runAtStart),
    TW_FIELD_16(PersonalConfig, 1469, runBeforeShutdown),
    TW_FIELD_TEXT(PersonalConfig, 1470, loginUser, kGwUserIdMax),
    TW_FIELD_TEXT(PersonalConfig, 1471, loginPassword, kGwPasswordMax),
    TW_FIELD_16(PersonalConfig, 1472, registered),
    TW_FIELD_16(PersonalConfig, 1473, routeByName),
    kFieldTableEnd,
};

// The rest of the remote-access state, kept beside the form's fields.
constexpr FieldTableEntry kStateFields[] = {
    TW_FIELD_32(PersonalConfig, 1474, hostSiteId),
    TW_FIELD_16(PersonalConfig, 1475, progressMode),
    TW_FIELD_TEXT(PersonalConfig, 1476, adminUser, kGwUserIdMax),
    kFieldTableEnd,
};

// The name of the registration form the server sends back to the administrator.
constexpr const char* kRegistrationTitle = "Registration";

void SetField(std::uint8_t* field, int max, const std::string& text) {
    directory::ODSetText(field, max, text.c_str());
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

// The remote-access gateway of the server's table: null when there is none.
GatewayRecord* RemoteAccessGateway() {
    // Looked up at each call. The pointer leads into the live table, so callers copy the record
    // before changing it.
    GatewayTable& table = ServerGateways().Table();
    return table.At(table.FindDocType());
}

// Writes the record into the gateway's stored definition and defines it again from there (a
// rewrite asks for no run): 0; 1081 when the gateway has no stored definition; the store's code.
Result RewriteGateway(const GatewayRecord& g) {
    kernel::ObjSpec doc{};
    if (!GatewayDocument(g.name, &doc)) return 1081;
    GatewayDefinition def = GatewayDefinitionFromRecord(g);
    def.runNow = 0;
    {
        // The guard covers the write alone and is gone before DefineGatewayDocument reads the
        // document back.
        ServerFormWrite own;
        if (Result r = directory::WriteObjectFields(doc, &def, sizeof def, GatewayDefinitionFields())) return r;
    }
    return DefineGatewayDocument(doc);
}

// The kept configuration document in the gateways' folder; with make it is created when missing.
Result KeptConfig(bool make, kernel::ObjSpec* spec) {
    directory::OpenObject folder;
    if (Result r = OpenTypedFolder(kTypedFolderGateways, &folder)) return r;
    kernel::ItemRec rec;
    Result r = directory::FindItemNamed(*folder.ocb, kPersonalConfigDocument, &rec);
    if (r == 0) {
        *spec = directory::ItemObjSpec(rec);
        return 0;
    }
    // 1081 here is a missing document and the one code that make can cure; another failure is
    // returned even when make is set.
    if (r != 1081 || !make) return r;
    ServerFormWrite own;
    return CreateInTypedFolder(*folder.ocb, kernel::kObjFormDoc, 0, kFormPersonalConfig, kPersonalConfigDocument,
                               spec);
}

// Keeps the remote-access configuration for the next start.
Result KeepConfig() {
    kernel::ObjSpec spec{};
    Result r = KeptConfig(true, &spec);
    if (r == 0) r = PRAWriteConfig(spec);
    if (r) kernel::ErrorLog("PRA: Configuration not kept", r);
    return r;
}

// The administrator's user id: the personal user's until a configuration names another.
std::string AdministratorId() {
    const std::string& admin = PersonalServerState().adminUser;
    return admin.empty() ? kPersonalAccount : admin;
}

// The administrator's directory entry: 0, 1003 when it has none.
Result FindAdministrator(directory::ODEntry* e) {
    PString id;
    directory::ODSetText(id, directory::kODUserIdMax, AdministratorId().c_str());
    return directory::FindUserEntry(id, e);
}

void StateFromConfig(const PersonalConfig& c) {
    PersonalState& state = PersonalServerState();
    state.registered = c.registered != 0;
    state.routeByName = c.routeByName != 0;
    state.hostSiteId = c.hostSiteId;
    // Modes 0 to 2 are accepted; a larger stored value falls back to 0.
    state.progressMode = c.progressMode <= 2 ? c.progressMode : 0;
    state.adminUser = FieldTextOf(c.adminUser, kGwUserIdMax);
}

Result ReadConfig(const kernel::ObjSpec& spec, PersonalConfig* c) {
    std::memset(c, 0, sizeof *c);
    int stored = 0;
    Result r = directory::GetObjectFields(spec, kFormPersonalConfig, directory::FieldTarget{c, sizeof *c, kConfigFields},
                                          directory::FieldTarget{c, sizeof *c, kStateFields}, &stored);
    // A document in which no field was stored is no configuration and gives 1014, so that a blank
    // one cannot reset the gateway to zeros.
    return r ? r : stored == 0 ? 1014 : 0;
}

}  // namespace

PersonalState& PersonalServerState() {
    static PersonalState state;
    return state;
}

Result PRAConfigRecord(PersonalConfig* out) {
    const GatewayRecord* g = RemoteAccessGateway();
    if (!g) return 1081;
    const PersonalState& state = PersonalServerState();
    PersonalConfig& c = *out;
    std::memset(&c, 0, sizeof c);
    directory::ODSetText(c.primarySettings, kGwSettingsNameMax, g->primarySettings.c_str());
    directory::ODSetText(c.alternateSettings, kGwSettingsNameMax, g->alternateSettings.c_str());
    // Pass mode 1 shows as run mode 1 and the others as 0. PRAReadConfig turns 1 back into 1 and
    // the rest into 2, so mode 2 goes out as 0 and returns as 2.
    c.runMode = g->passMode == 1 ? 1 : 0;
    c.demandThreshold = g->demandThreshold;
    c.urgentThreshold = g->urgentThreshold;
    c.retryLimit = g->retryLimit;
    c.retryDelay = g->retryDelay;
    c.runAtStart = g->runAtStart;
    c.runBeforeShutdown = g->runBeforeShutdown;
    directory::ODSetText(c.loginUser, kGwUserIdMax, g->loginUser.c_str());
    directory::ODSetText(c.loginPassword, kGwPasswordMax, g->loginPassword.c_str());
    c.registered = state.registered;
    c.routeByName = state.routeByName;
    c.hostSiteId = state.hostSiteId;
    c.progressMode = state.progressMode;
    directory::ODSetText(c.adminUser, kGwUserIdMax, state.adminUser.c_str());
    return 0;
}

// Takes the running values, not a caller's record, and writes the form's fields before the
// state's; a failure in the first table skips the second.
Result PRAWriteConfig(const kernel::ObjSpec& spec) {
    PersonalConfig c;
    if (Result r = PRAConfigRecord(&c)) return r;
    ServerFormWrite own;
    Result r = directory::WriteObjectFields(spec, &c, sizeof c, kConfigFields);
    return r ? r : directory::WriteObjectFields(spec, &c, sizeof c, kStateFields);
}

Result PRAWriteConfig(kernel::OCB& ocb, std::size_t* length) {
    PersonalConfig c;
    if (Result r = PRAConfigRecord(&c)) return r;
    Result r = directory::PutObjectFields(ocb, &c, sizeof c, kConfigFields, length, directory::kFieldsAppend);
    // Both tables append to the same object, with length carried from one call to the next.
    return r ? r : directory::PutObjectFields(ocb, &c, sizeof c, kStateFields, length, directory::kFieldsAppend);
}

Result PRAReadConfig(const kernel::ObjSpec& spec) {
    // Tested before the document is read, so that a server without the gateway answers 1081
    // whatever the document holds.
    if (!RemoteAccessGateway()) return 1081;
    PersonalConfig c;
    if (Result r = ReadConfig(spec, &c)) return r;
    return PRAReadConfig(c);
}

// Applies a whole record in a fixed order: state, administrator, host, gateway settings, kept
// copy. The copy comes last because KeepConfig collects the live values, so it stores what is then
// in force and not the record given.
Result PRAReadConfig(const PersonalConfig& c) {
    if (!RemoteAccessGateway()) return 1081;
    StateFromConfig(c);
    // The one who configures is the administrator.
    if (const kernel::SessionRecord* s = kernel::currentSession)
        PersonalServerState().adminUser = FieldTextOf(s->userName, kGwUserIdMax);
    // The status display starts afresh.
    PersonalDisplayState().statusOpen = false;
    // The empty name asks for the site id alone, without a rename.
    if (Result r = PRASetHost(c.hostSiteId, "", nullptr)) return r;
    // Copied after PRASetHost, which may have rewritten the gateway with a new site id; a copy
    // taken earlier would put the old id back.
    GatewayRecord g = *RemoteAccessGateway();
    g.primarySettings = FieldTextOf(c.primarySettings, kGwSettingsNameMax);
    g.alternateSettings = FieldTextOf(c.alternateSettings, kGwSettingsNameMax);
    g.passMode = c.runMode == 1 ? 1 : 2;
    g.demandThreshold = c.demandThreshold;
    g.urgentThreshold = c.urgentThreshold;
    g.retryLimit = c.retryLimit;
    g.retryDelay = c.retryDelay;
    g.runAtStart = c.runAtStart ? 1 : 0;
    g.runBeforeShutdown = c.runBeforeShutdown ? 1 : 0;
    g.loginUser = FieldTextOf(c.loginUser, kGwUserIdMax);
    g.loginPassword = FieldTextOf(c.loginPassword, kGwPasswordMax);
    if (Result r = RewriteGateway(g)) return r;
    return KeepConfig();
}

Result PRAOpenConfigForm() {
    // Only a personal server has the configuration; others refuse as before.
    if (!RemoteAccessGateway()) return 1029;
    const std::string title = kPersonalConfigDocument;
    unsigned char name[256];
    // The form opener takes the name as a Pascal string: a length byte, then the characters.
    name[0] = std::uint8_t(title.size());
    std::memcpy(name + 1, title.data(), title.size());
    return sessions::OpenServerForm(kFormPersonalConfig, name,
                                    [](kernel::OCB& ocb, std::size_t* length) { return PRAWriteConfig(ocb, length); });
}

Result ApplyPersonalConfigForm(kernel::OCB& ocb) {
    Result refused = 0;
    // CheckAdminRights answers 0 for no rights; its own code is returned when it gives one, else
    // 1029.
    Result r = kernel::CheckAdminRights(&refused) == 0 ? (refused ? refused : 1029) : 0;
    PersonalConfig c;
    // The record starts as the running configuration and the form's fields are read over it, so a
    // field the form does not supply keeps its present value.
    if (r == 0) r = PRAConfigRecord(&c);
    if (r == 0)
        r = sessions::ReadServerFormFields(ocb, directory::FieldTarget{&c, sizeof c, kConfigFields},
                                           directory::FieldTarget{&c, sizeof c, kStateFields});
    if (r == 0) r = PRAReadConfig(c);
    if (r) kernel::ErrorLog("PRA: Read configuration", r);
    return r;
}

Result ProcessPersonalConfigForm(const kernel::ObjSpec& spec) {
    // PRAReadConfig ends by writing a configuration document itself; without this test that write
    // could come back here as a new form and be applied again.
    if (WritingServerForms()) return 0;
    Result refused = 0;
    Result r = kernel::CheckAdminRights(&refused) == 0 ? (refused ? refused : 1029) : PRAReadConfig(spec);
    if (r) kernel::ErrorLog("PRA: Read configuration", r);
    return r;
}

// Restores the state alone. The gateway's settings in the kept document are not applied, since the
// gateway is defined from its own document.
Result PRALoadConfig() {
    kernel::ObjSpec spec{};
    if (Result r = KeptConfig(false, &spec)) return r;
    PersonalConfig c;
    if (Result r = ReadConfig(spec, &c)) return r;
    StateFromConfig(c);
    return 0;
}

Result PRASetHost(std::uint32_t hostId, const std::string& gatewayName, kernel::ItemRec* item) {
    GatewayRecord* found = RemoteAccessGateway();
    if (!found) return 1081;
    // A host id of 0 leaves the present id alone, and an equal one saves a rewrite.
    if (hostId != 0 && hostId != found->siteId) {
        if (kernel::DebugLevel() >= 1) kernel::DBPrint("Set PRA HostID to %ld\n", long(hostId));
        PersonalServerState().hostSiteId = hostId;
        GatewayRecord g = *found;
        g.siteId = hostId;
        if (Result r = RewriteGateway(g)) return r;
        // Fetched again, because the rewrite defined the gateway anew and the earlier pointer may
        // no longer lead to it.
        found = RemoteAccessGateway();
    }
    if (gatewayName.empty() || gatewayName == found->name) return 0;
    const std::string name = gatewayName.substr(0, kGwNameMax);
    if (kernel::DebugLevel() >= 1) kernel::DBPrint("Set PRA GW Name to %s\n", name.c_str());
    // A copy, since found points at the record that RenameGateway renames.
    const std::string old = found->name;
    kernel::ObjSpec doc{};
    // The document is fetched while the gateway still bears its old name; doc then identifies the
    // item for RenameTypedItem below.
    if (!GatewayDocument(old, &doc)) return 1081;
    if (Result r = RenameGateway(old, name)) return r;
    GatewayRecord g = *RemoteAccessGateway();
    if (Result r = RewriteGateway(g)) return r;
    directory::OpenObject folder;
    Result r = OpenTypedFolder(kTypedFolderGateways, &folder);
    if (r == 0) r = RenameTypedItem(*folder.ocb, doc, name, item);
    return r;
}

Result PRARenameGateway(std::uint32_t hostId, const std::string& siteName) {
    Result r = PRASetHost(hostId, siteName, nullptr);
    if (r) kernel::ErrorLog("PRA: Could not rename PRA gateway", r);
    return r;
}

Result PRAVerifyUserName(const directory::ODEntry& main) {
    directory::ODEntry e;
    Result r = FindAdministrator(&e);
    if (r) {
        kernel::ErrorLog("PRA: Verify user name", r);
        return r;
    }
    auto same = [](const unsigned char* a, const unsigned char* b, int max) {
        // These are Pascal strings. Lengths are held to the field's limit before the compare, and
        // case counts, so a change from lower to upper case is also copied.
        int n = a[0] < max ? a[0] : max;
        int m = b[0] < max ? b[0] : max;
        return n == m && std::memcmp(a + 1, b + 1, std::size_t(n)) == 0;
    };
    if (same(e.lastName, main.lastName, directory::kODNameMax) && same(e.firstName, main.firstName, directory::kODNameMax) &&
        same(e.initials, main.initials, directory::kODInitialsMax))
        return 0;
    directory::ODSetText(e.lastName, directory::kODNameMax, FieldTextOf(main.lastName, directory::kODNameMax).c_str());
    directory::ODSetText(e.firstName, directory::kODNameMax, FieldTextOf(main.firstName, directory::kODNameMax).c_str());
    directory::ODSetText(e.initials, directory::kODInitialsMax,
                         FieldTextOf(main.initials, directory::kODInitialsMax).c_str());
    // UpdateUser is given the stored profile along with the changed entry, so the read has to
    // succeed before the update.
    kernel::UserProfile profile{};
    r = directory::ReadUserProfile(std::int16_t(e.homeVolume), e.link, &profile);
    if (r == 0) r = directory::UpdateUser(e, profile);
    if (r) kernel::ErrorLog("PRA: Update user name", r);
    return r;
}

// Routing by name applies to the main server's site alone and goes before the gateway. With
// hostSiteId 7 and routeByName set, site 7 gives kRoute, while site 9 gives kGateway when
// registered and kNone when not.
PersonalRoute PRARouteName(std::uint32_t site) {
    const PersonalState& state = PersonalServerState();
    if (state.routeByName && site != 0 && site == state.hostSiteId) return PersonalRoute::kRoute;
    if (state.registered) return PersonalRoute::kGateway;
    return PersonalRoute::kNone;
}

PersonalRoute PRARouteSite(const std::string& site, const MSRouteTable* routes, std::string* account) {
    const GatewayRecord* g = RemoteAccessGateway();
    if (!g || site.empty()) return PersonalRoute::kNone;
    // The site's id: the main server's for the gateway's own name (the main server's site name
    // since its first login), else the one the gateways and routes here give the name.
    std::uint32_t id = 0;
    if (strcasecmp(site.c_str(), g->name.c_str()) == 0)
        id = PersonalServerState().hostSiteId;
    else if (routes)
        id = MSRouteSiteID(ServerGateways().Table(), *routes, site);
    // A name that nothing here knows leaves id 0, which can never give kRoute; on a registered
    // server it then goes by the gateway.
    const PersonalRoute how = PRARouteName(id);
    if (how == PersonalRoute::kGateway) *account = g->accountName;
    return how;
}

Result PRASaveAdminPassword(const std::string& oldPassword, const std::string& newPassword) {
    Result r = 0;
    const kernel::SessionRecord* s = kernel::currentSession;
    // A session may change this password only as the administrator; the check does not apply when
    // no session is current.
    if (s && FieldTextOf(s->userName, kGwUserIdMax) != AdministratorId()) r = 1029;
    if (r == 0 && newPassword.size() > std::size_t(directory::kPasswordMax)) r = 1016;
    // Equal passwords count as done, and the profile is neither read nor written.
    if (r == 0 && newPassword == oldPassword) return 0;
    directory::ODEntry e;
    if (r == 0) r = FindAdministrator(&e);
    kernel::UserProfile profile{};
    if (r == 0) r = directory::ReadUserProfile(std::int16_t(e.homeVolume), e.link, &profile);
    if (r == 0) {
        // The stored profile is changed in this one field and written back whole, so its other
        // contents survive.
        auto* bytes = reinterpret_cast<std::uint8_t*>(&profile);
        directory::ODSetText(bytes + directory::kProfPassword, directory::kPasswordMax, newPassword.c_str());
        r = directory::WriteUserProfile(std::int16_t(e.homeVolume), e.link, profile);
    }
    if (r) kernel::ErrorLog("Save admin PW", r);
    return r;
}

const FieldTableEntry* PersonalRegistrationFields() { return kRegistrationFields; }
const FieldTableEntry* PersonalConfigFields() { return kConfigFields; }
const FieldTableEntry* PersonalStateFields() { return kStateFields; }

// The last word is the last name, the first word the first name, and the words between are joined
// whole: One Two Three Four gives One, TwoThree and Four. A single word is a last name, and blank
// text leaves all three empty.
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
    // Unlike RewriteGateway, which clears this, a fresh registration asks for a run at once.
    g.runNow = 1;
    return g;
}

Result PRAWriteRegistration(const PersonalRegistration& reg, kernel::ObjSpec* made) {
    NameID admin{};
    MailboxTarget box;
    // Each step below runs only while r is still 0, so the first failure passes through the chain
    // to the log.
    Result r = MTAFindAdmin(&admin);
    if (r == 0) r = Services().UserMailbox(admin, &box);
    directory::OpenObject mailbox;
    if (r == 0) r = kernel::ObjOpen(box.container, &mailbox.ocb, 3, 0, 0);
    kernel::ObjSpec doc{};
    if (r == 0) {
        // The server's own writes are no registration.
        ServerFormWrite own;
        const long numbers[3] = {0, 0, 0};
        r = directory::CreateStoredObject(*mailbox.ocb, kernel::kObjFormDoc, kRegistrationTitle, "", numbers, &doc,
                                          kFormPersonalRegistration);
        if (r == 0) r = directory::WriteObjectFields(doc, &reg, sizeof reg, kRegistrationFields);
    }
    // Closed on success and failure alike, before the result is looked at.
    mailbox.Close();
    if (r) {
        kernel::ErrorLog("PRA: Write registration", r);
        return r;
    }
    if (made) *made = doc;
    return 0;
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
    const std::string settings = FieldTextOf(reg.settings, kGwSettingsNameMax);
    std::string user, password;
    Result unread = GWOpenConnection(settings, nullptr, &user, &password);
    // The user id and password in the connection settings go first; without a user id there, both
    // are taken from the form, never one from each.
    if (user.empty()) {
        user = FieldTextOf(reg.userId, kGwUserIdMax);
        password = FieldTextOf(reg.password, kGwPasswordMax);
    }
    // Unreadable settings do not stop the registration; a notice goes out and the work continues.
    if (unread) {
        kernel::ErrorLog("TW Personal Setup Incomplete", unread);
        MTANoticeWithCode(1290, 2, unread);
    }

    std::string first, initials, last;
    SplitUserName(FieldTextOf(reg.userName, 255), &first, &initials, &last);
    if (last.empty()) last = user.empty() ? kPersonalAccount : user;
    // The user keeps the password of the main server here, and the main server's gateway logs
    // in with it too.
    std::string local = FieldTextOf(reg.password, kGwPasswordMax);
    // With no password on the form, the one chosen above is used, and both accounts made below get
    // the same one.
    if (local.empty()) local = password;
    // What this attempt made goes again when it fails, so that the corrected form registers.
    bool madePersonal = false, madeLogin = false;
    // An id already taken fails here with 1031 and leaves madePersonal false, so the cleanup below
    // cannot remove an account that was there before.
    r = MakeAccount(kPersonalAccount, first, initials, last, local, true);
    if (r == 0) {
        madePersonal = true;
        if (kernel::DebugLevel() >= 1) kernel::DBPrint("PRA: Registered %s\n", kPersonalAccount);
        // The gateway's mailbox: what the personal user sends to the main server waits there.
        r = MakeAccount(kPersonalGatewayLogin, "", "", kPersonalGatewayLogin, local, false);
        madeLogin = r == 0;
    }
    // The gateway's definition is a document of the gateways' folder: it is read again at the
    // next start.
    kernel::ObjSpec doc{};
    if (r == 0) {
        ServerFormWrite own;
        directory::OpenObject folder;
        r = OpenTypedFolder(kTypedFolderGateways, &folder);
        if (r == 0)
            r = CreateInTypedFolder(*folder.ocb, kernel::kObjFormDoc, kPersonalGatewayKind, kFormGateway,
                                    kPersonalGateway, &doc);
        // The document an earlier attempt left without a gateway is written over.
        if (r == 1080 && !RemoteAccessGateway()) {
            // The old document is looked up by name so that doc points to it, and the definition
            // is then written into it.
            kernel::ItemRec rec;
            r = directory::FindItemNamed(*folder.ocb, kPersonalGateway, &rec);
            if (r == 0) doc = directory::ItemObjSpec(rec);
        }
    }
    if (r == 0) {
        ServerFormWrite own;
        GatewayDefinition def = GatewayDefinitionFromRecord(PersonalGatewayRecord(settings, user, password));
        r = directory::WriteObjectFields(doc, &def, sizeof def, GatewayDefinitionFields());
    }
    // This comes after the fields are written and the guard is gone, as DefineGatewayDocument
    // builds the gateway from the document.
    if (r == 0) r = DefineGatewayDocument(doc);
    if (r == 0) {
        // The state is set once the gateway exists, because KeepConfig reads its values from both
        // and would fail with 1081 before that.
        PersonalState& state = PersonalServerState();
        state.registered = true;
        state.routeByName = false;
        state.adminUser = kPersonalAccount;
        r = KeepConfig();
    }
    if (r) {
        kernel::ErrorLog("TW Personal Setup failed", r);
        // A gateway in the table needs its accounts, so they are removed only when there is none.
        // If just KeepConfig failed, the registration stands and no new form is written.
        const bool registered = RemoteAccessGateway() != nullptr;
        if (!registered) {
            PString name;
            if (madeLogin) {
                directory::ODSetText(name, directory::kODUserIdMax, kPersonalGatewayLogin);
                directory::RemoveUser(0, name);
            }
            if (madePersonal) {
                directory::ODSetText(name, directory::kODUserIdMax, kPersonalAccount);
                directory::RemoveUser(0, name);
            }
        }
        MTANoticeWithCode(1270, 833, r);
        // Unregistered, the form comes back with what was used, for the administrator to
        // correct and close.
        if (!registered) {
            // The user id and password that were tried, which may have come from the settings,
            // replace those of the form; the other fields stay as entered.
            PersonalRegistration again = reg;
            SetField(again.userId, kGwUserIdMax, user);
            SetField(again.password, kGwPasswordMax, password);
            PRAWriteRegistration(again, nullptr);
        }
        return r;
    }
    if (kernel::DebugLevel() >= 1) kernel::DBPrint("PRA Config: Gateway configured.\n");
    return 0;
}

}  // namespace tw::mta
