// The directory's forms: user, registration and privilege group.
#include "tw/directory/UserForms.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tw/directory/BatchAdmin.h"
#include "tw/directory/FormTables.h"
#include "tw/directory/NameID.h"
#include "tw/directory/ObjectFields.h"
#include "tw/directory/OrgDir.h"
#include "tw/directory/PrivGroups.h"
#include "tw/directory/RemoteStamp.h"
#include "tw/directory/Users.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/Reports.h"
#include "tw/kernel/SysFiles.h"
#include "tw/kernel/StoredObject.h"
#include "tw/kernel/VolumeTable.h"

namespace tw::directory {

namespace {


std::uint8_t* Bytes(kernel::UserProfile& p) { return reinterpret_cast<std::uint8_t*>(&p); }

std::string Text(const unsigned char* p, std::size_t max) {
    return std::string(reinterpret_cast<const char*>(p + 1), p[0] < max ? p[0] : max);
}

bool MayAdminister() { return Users().AdminLevel() != 0; }

bool gFilling = false;

// Reads the form's fields into first and second (formId: only a form of that number).
Result ReadForm(const kernel::ObjSpec& form, int formId, const FieldTarget& first, const FieldTarget& second) {
    int stored = 0;
    return GetObjectFields(form, formId, first, second, &stored);
}

}  // namespace

namespace {

// The groups every user of a kind is in without being listed: the built-in groups.
bool DefaultGroup(int index) {
    for (int b = 0; b < kBuiltInGroups; ++b)
        if (BuiltInGroupIndex(BuiltInGroup(b)) == index) return true;
    return false;
}

// The name records of a group list (count byte, table indexes): each group still in the table,
// as its directory entry names it.
std::vector<NameID> GroupNames(const std::uint8_t* list) {
    std::vector<NameID> out;
    const int n = list[0] < kMaxMembers ? list[0] : kMaxMembers;
    for (int i = 1; i <= n; ++i) {
        const PrivGroup* g = PrivGroupAt(list[i]);
        if (!g) continue;
        NameID name{};
        ODEntry e;
        int status = 0;
        if (ODFindByName(g->name, &status, &e, 0) == 0 && status != 0 && e.kind == kODKindGroup) {
            FillDirEntryInfo(e, &name);
        } else {
            std::memcpy(name.name, g->name, std::size_t(g->name[0] < 23 ? g->name[0] : 23) + 1);
            name.kind = kODKindGroup;
        }
        out.push_back(name);
    }
    return out;
}

// The groups of a form's name list into a group list (count byte, at most 100 table indexes):
// names that are no privilege group and the default groups are left out, each group once.
void GroupList(const std::vector<NameID>& names, std::uint8_t* list) {
    list[0] = 0;
    for (const NameID& n : names) {
        if (n.kind != kODKindGroup || list[0] >= kMaxMembers) continue;
        PString name;
        name[0] = std::uint8_t(n.name[0] < kODNameMax ? n.name[0] : kODNameMax);
        std::memcpy(name + 1, n.name + 1, name[0]);
        const int index = FindPrivGroup(name);
        if (index < 0 || index > 0xFF || DefaultGroup(index) || std::memchr(list + 1, index, list[0])) continue;
        list[++list[0]] = std::uint8_t(index);
    }
}

// Reads a user's form from where it is kept: its fields into two records, a name list.
struct FormReader {
    std::function<Result(const FieldTarget&, const FieldTarget&)> fields;
    std::function<Result(int part, std::vector<NameID>*)> names;
};

Result ApplyUserForm(const FormReader& form) {
    if (!MayAdminister()) return 1029;
    ODEntry e;
    std::memset(&e, 0, sizeof e);
    if (Result r = form.fields(FieldTarget{&e, sizeof e, DirRecordFields()}, FieldTarget{})) return r;
    kernel::UserProfile profile{};
    if (e.cid != 0) {
        // The stored record and profile under the form's fields: what the form lacks stays.
        int status = 0;
        ODEntry old;
        if (Result r = ODFindByUserID(e.cid, &status, &old, kODFlagExtended)) return r;
        if (status == 0) return 1003;
        e = old;
        if (ODIsUserKind(old.kind))
            if (Result r = ReadUserProfile(std::int16_t(old.homeVolume), old.link, &profile)) return r;
    }
    std::uint8_t password[kPasswordMax + 1];
    std::memcpy(password, Bytes(profile) + kProfPassword, sizeof password);
    if (Result r = form.fields(FieldTarget{&e, sizeof e, DirRecordFields()},
                               FieldTarget{&profile, sizeof profile, ProfileFields()}))
        return r;
    // The form shows the password only to some viewers: an empty one is no change.
    if (Bytes(profile)[kProfPassword] == 0) std::memcpy(Bytes(profile) + kProfPassword, password, sizeof password);
    // The privilege groups the form lists, of the record and of the profile; another kind's
    // record keeps what it holds there (a remote name's or a route's address).
    if (ODIsUserKind(e.kind)) {
        std::vector<NameID> names;
        if (Result r = form.names(kUserFormRecordGroups, &names)) return r;
        GroupList(names, e.attributes);
        if (Result r = form.names(kUserFormProfileGroups, &names)) return r;
        GroupList(names, Bytes(profile) + kProfGroups);
    }
    if (e.cid == 0) return CreateUser(e, profile, Users().BatchLogging() ? 1016 : 0);
    return UpdateUser(e, profile);
}

}  // namespace

Result FillUserForm(kernel::OCB& ocb, std::uint32_t cid, bool showPassword) {
    int status = 0;
    ODEntry e;
    if (Result r = ODFindByUserID(cid, &status, &e, kODFlagExtended)) return r;
    if (status == 0) return 1003;
    kernel::UserProfile profile{};
    if (ODIsUserKind(e.kind))
        if (Result r = ReadUserProfile(std::int16_t(e.homeVolume), e.link, &profile)) return r;
    // A password not shown is written empty, not left out: one typed into the form before (an
    // administrator's reset) would otherwise stay readable in it for whoever opens it next.
    if (!showPassword) std::memset(Bytes(profile) + kProfPassword, 0, kPasswordMax + 1);
    std::size_t length = 0;
    Result r = PutObjectFields(ocb, &e, sizeof e, DirRecordFields(), &length, kFieldsReplace);
    if (r == 0 && ODIsUserKind(e.kind))
        r = PutObjectFields(ocb, &profile, sizeof profile, ProfileFields(), &length, kFieldsReplace);
    if (r == 0 && ODIsUserKind(e.kind)) {
        // Shown, not edited: when the account was last used, so an administrator can tell an
        // account nobody uses (the audit's expiry counts from it) from one never used at all;
        // and the volume the user's files are on.
        UserFormInfo info{};
        kernel::FormatDateOrNever(info.lastLogin,
                                  kernel::RecordGet32(Bytes(profile), kProfLastLogin));
        if (info.lastLogin[0] > kUserFormDateMax) info.lastLogin[0] = std::uint8_t(kUserFormDateMax);
        const int byRef = kernel::FindVolumeByRef(std::int16_t(e.homeVolume));
        PString volume = {0};
        kernel::GetVolumeName(byRef ? byRef : int(std::int16_t(e.homeVolume)), volume);
        info.volume[0] = std::uint8_t(volume[0] < kUserFormVolumeMax ? volume[0] : kUserFormVolumeMax);
        std::memcpy(info.volume + 1, volume + 1, info.volume[0]);
        r = PutObjectFields(ocb, &info, sizeof info, UserFormInfoFields(), &length, kFieldsReplace);
    }
    if (r == 0 && (e.kind == kODKindRemoteName || e.kind == kODKindRoute)) {
        // The address the entry is reached by, the site and the gateway by their names.
        RemoteStamp stamp;
        GetRemoteStamp(e, &stamp);
        RemoteFormInfo info{};
        info.site = stamp.site;
        info.number = stamp.number;
        std::string site;
        if (stamp.site && BatchMultiSites().SiteName(stamp.site, &site))
            ODSetText(info.siteName, int(kRemoteFormNameMax), site.c_str());
        BatchGateway via;
        if (BatchMultiSites().FindGateway(stamp.gatewayId, stamp.gatewayNumber, &via))
            ODSetText(info.gateway, int(kRemoteFormNameMax), via.name.c_str());
        r = PutObjectFields(ocb, &info, sizeof info, RemoteFormInfoFields(), &length, kFieldsReplace);
    }
    if (r == 0 && ODIsUserKind(e.kind)) {
        r = PutObjectNames(ocb, kUserFormRecordGroups, GroupNames(e.attributes));
        if (r == 0) r = PutObjectNames(ocb, kUserFormProfileGroups, GroupNames(Bytes(profile) + kProfGroups));
    }
    if (r == 0 && ocb.ofr) kernel::DocHeaderOf(ocb.ofr).formId = std::uint16_t(UserFormOfKind(e.kind));
    return r;
}

Result WriteUserProfileForm(const kernel::ObjSpec& form, std::uint32_t cid, bool showPassword) {
    kernel::OCB* ocb = nullptr;
    if (Result r = kernel::ObjOpen(form, &ocb, 3, 0, 0)) return r;
    const Result r = FillUserForm(*ocb, cid, showPassword);
    gFilling = true;
    Result rc = kernel::CloseObjDefault(ocb, kernel::kUnlinkNone);
    gFilling = false;
    return r ? r : rc;
}

bool FillingUserForm() { return gFilling; }

Result ProcessUserForm(const kernel::ObjSpec& form) {
    return ApplyUserForm(FormReader{
        [&form](const FieldTarget& first, const FieldTarget& second) { return ReadForm(form, -1, first, second); },
        [&form](int part, std::vector<NameID>* names) { return GetObjectNames(form, part, names); }});
}

Result ProcessOpenUserForm(const kernel::OCB& ocb) {
    return ApplyUserForm(FormReader{
        [&ocb](const FieldTarget& first, const FieldTarget& second) {
            int stored = 0;
            return GetOpenObjectFields(ocb, first, second, &stored);
        },
        [&ocb](int part, std::vector<NameID>* names) { return GetOpenObjectNames(ocb, part, names); }});
}

Result ProcessRegistrationForm(const kernel::ObjSpec& form, ODEntry* registered, kernel::UserProfile* made) {
    ODEntry e;
    std::memset(&e, 0, sizeof e);
    std::uint8_t reg[kRegistrationSize] = {};
    if (Result r = ReadForm(form, kFormRegistration, FieldTarget{&e, sizeof e, DirRecordFields()},
                            FieldTarget{reg, sizeof reg, RegistrationFields()}))
        return r;
    kernel::UserProfile profile{};
    if (Result r = ReadForm(form, kFormRegistration, FieldTarget{&profile, sizeof profile, ProfileFields()},
                            FieldTarget{}))
        return r;
    return RegisterFromForm(e, reg, profile, registered, made);
}

Result RegisterFromForm(const ODEntry& e, const std::uint8_t* reg, const kernel::UserProfile& fields,
                        ODEntry* registered, kernel::UserProfile* made) {
    kernel::UserProfile profile = fields;
    // A registration asks for no rights and no kind: the new user's are the defaults.
    ODEntry clean;
    std::memset(&clean, 0, sizeof clean);
    std::memcpy(clean.lastName, e.lastName, sizeof clean.lastName);
    std::memcpy(clean.firstName, e.firstName, sizeof clean.firstName);
    std::memcpy(clean.initials, e.initials, sizeof clean.initials);
    std::memcpy(clean.userId, e.userId, sizeof clean.userId);
    kernel::UserProfile built{};
    std::memcpy(Bytes(built) + 458, Bytes(profile) + 458, 80);
    // The address lines, then the phone lines, each ended by a carriage return.
    std::string address;
    for (int i = 0; i < 3; ++i) {
        std::string line = Text(reg + kRegAddressLines + std::size_t(i) * kRegAddressLineSize, 81);
        if (!line.empty()) address += line + "\r";
    }
    for (int i = 0; i < 3; ++i) {
        std::string line = Text(reg + kRegPhoneLines + std::size_t(i) * kRegPhoneLineSize, 51);
        if (!line.empty()) address += line + "\r";
    }
    if (address.size() > 249) address.resize(249);
    ODSetText(Bytes(built) + kProfAddress, 249, address.c_str());
    std::memcpy(Bytes(built) + kProfPassword, reg + kRegPassword, 13);
    std::memcpy(Bytes(built) + kProfTelephone, reg + kRegTelephone, 80);
    std::memcpy(Bytes(built) + kProfFax, reg + kRegFax, 80);
    const ODEntry asked = clean;
    const kernel::UserProfile askedProfile = built;
    const Result r = AutoRegisterUser(clean, built);
    if (registered) *registered = r == 0 ? clean : asked;
    if (made) *made = r == 0 ? built : askedProfile;
    return r;
}

namespace {

Result ApplyPrivGroupForm(const FormReader& form) {
    if (!MayAdminister()) return 1029;
    PrivGroup g{};
    if (Result r = form.fields(FieldTarget{&g, sizeof g, PrivGroupFields()}, FieldTarget{})) return r;
    if (g.name[0] == 0) return 1028;
    // The form's index field holds the group's table index plus one (0 for a new group).
    int index = int(g.inUse) - 1;
    PrivGroup* old = index >= 0 ? PrivGroupAt(index) : nullptr;
    if (!old) {
        if (Result r = AddPrivGroup(g.name, &index)) {
            kernel::ErrorLog("Processing PG", r);
            return r;
        }
    } else if (Text(old->name, 23) != Text(g.name, 23)) {
        if (Result r = PrivGroupRename(index, g.name)) {
            kernel::ErrorLog("Processing PG", r);
            return r;
        }
    }
    PrivGroup* target = PrivGroupAt(index);
    if (!target) return 1003;
    target->rights = g.rights;
    Result r = SavePrivGroup(index);
    if (r) kernel::ErrorLog("Processing PG", r);
    return r;
}

}  // namespace

Result ProcessPrivGroupForm(const kernel::ObjSpec& form) {
    return ApplyPrivGroupForm(FormReader{
        [&form](const FieldTarget& first, const FieldTarget& second) { return ReadForm(form, -1, first, second); },
        nullptr});
}

Result FillPrivGroupForm(kernel::OCB& ocb, int index) {
    const PrivGroup* g = PrivGroupAt(index);
    if (!g) return 1003;
    PrivGroup shown = *g;
    shown.inUse = std::uint32_t(index + 1);
    std::size_t length = 0;
    Result r = PutObjectFields(ocb, &shown, sizeof shown, PrivGroupFields(), &length, kFieldsReplace);
    if (r == 0 && ocb.ofr) kernel::DocHeaderOf(ocb.ofr).formId = std::uint16_t(kFormPrivGroup);
    return r;
}

Result ProcessOpenPrivGroupForm(const kernel::OCB& ocb) {
    return ApplyPrivGroupForm(FormReader{
        [&ocb](const FieldTarget& first, const FieldTarget& second) {
            int stored = 0;
            return GetOpenObjectFields(ocb, first, second, &stored);
        },
        nullptr});
}

}  // namespace tw::directory
