// The directory's forms: user, registration and privilege group.
#include "tw/directory/UserForms.h"

#include <cstring>
#include <string>
#include <vector>

#include "tw/directory/FormTables.h"
#include "tw/directory/ObjectFields.h"
#include "tw/directory/OrgDir.h"
#include "tw/directory/PrivGroups.h"
#include "tw/directory/Users.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/Reports.h"
#include "tw/kernel/SysFiles.h"
#include "tw/kernel/StoredObject.h"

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

Result WriteUserProfileForm(const kernel::ObjSpec& form, std::uint32_t cid, bool showPassword) {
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
    kernel::OCB* ocb = nullptr;
    if (Result r = kernel::ObjOpen(form, &ocb, 3, 0, 0)) return r;
    std::size_t length = 0;
    Result r = PutObjectFields(*ocb, &e, sizeof e, DirRecordFields(), &length, kFieldsReplace);
    if (r == 0 && ODIsUserKind(e.kind))
        r = PutObjectFields(*ocb, &profile, sizeof profile, ProfileFields(), &length, kFieldsReplace);
    if (r == 0 && ODIsUserKind(e.kind)) {
        // Shown, not edited: when the account was last used, so an administrator can tell an
        // account nobody uses (the audit's expiry counts from it) from one never used at all.
        UserFormInfo info{};
        kernel::FormatDateOrNever(info.lastLogin,
                                  kernel::RecordGet32(Bytes(profile), kProfLastLogin));
        if (info.lastLogin[0] > kUserFormDateMax) info.lastLogin[0] = std::uint8_t(kUserFormDateMax);
        r = PutObjectFields(*ocb, &info, sizeof info, UserFormInfoFields(), &length, kFieldsReplace);
    }
    if (r == 0 && ocb->ofr) kernel::DocHeaderOf(ocb->ofr).formId = std::uint16_t(UserFormOfKind(e.kind));
    gFilling = true;
    Result rc = kernel::CloseObjDefault(ocb, kernel::kUnlinkNone);
    gFilling = false;
    return r ? r : rc;
}

bool FillingUserForm() { return gFilling; }

Result ProcessUserForm(const kernel::ObjSpec& form) {
    if (!MayAdminister()) return 1029;
    ODEntry e;
    std::memset(&e, 0, sizeof e);
    if (Result r = ReadForm(form, -1, FieldTarget{&e, sizeof e, DirRecordFields()}, FieldTarget{})) return r;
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
    if (Result r = ReadForm(form, -1, FieldTarget{&e, sizeof e, DirRecordFields()},
                            FieldTarget{&profile, sizeof profile, ProfileFields()}))
        return r;
    // The form shows the password only to some viewers: an empty one is no change.
    if (Bytes(profile)[kProfPassword] == 0) std::memcpy(Bytes(profile) + kProfPassword, password, sizeof password);
    if (e.cid == 0) return CreateUser(e, profile, Users().BatchLogging() ? 1016 : 0);
    return UpdateUser(e, profile);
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

Result ProcessPrivGroupForm(const kernel::ObjSpec& form) {
    if (!MayAdminister()) return 1029;
    PrivGroup g{};
    if (Result r = ReadForm(form, -1, FieldTarget{&g, sizeof g, PrivGroupFields()}, FieldTarget{})) return r;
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

}  // namespace tw::directory
