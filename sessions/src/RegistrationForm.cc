// The registration form (110) as a session closes it: the new user is made from its fields and
// the session is answered with a form of the server's own, 109 with the new user's entry and
// password, or 110 again with what was asked, to be mended and closed once more.
#include "tw/sessions/RegistrationForm.h"

#include <cstring>

#include "tw/directory/DirectoryServices.h"
#include "tw/directory/FormTables.h"
#include "tw/directory/ObjectFields.h"
#include "tw/directory/UserForms.h"
#include "tw/directory/UserObjects.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/sessions/SystemProfileForm.h"
#include "Accounts.h"

namespace tw::sessions {

namespace {

// Bit 6 of the session's flag word: the server announces auto-registrations.
constexpr std::uint16_t kFlagRegistrationsAnnounced = 0x40;

// Whether the current session is one that asked: a session that ends closes its forms without
// asking for anything.
bool SessionAsks() {
    const kernel::SessionRecord* s = kernel::currentSession;
    return s && (s->state == kernel::kSessLoggedIn || s->state == kernel::kSessLogoutWarn);
}

Result Answer(Result r, const directory::ODEntry& entry, const kernel::UserProfile& profile) {
    if (r == 0) MarkRegisteredMailbox(entry);
    if (!SessionAsks()) return r;
    const Result sent = SendRegistrationResult(r, entry, profile);
    return r ? r : sent;
}

Result StoredFormClosed(const kernel::ObjSpec& form) {
    if (!SessionAsks()) return 0;
    directory::ODEntry entry{};
    kernel::UserProfile profile{};
    const Result r = directory::ProcessRegistrationForm(form, &entry, &profile);
    return Answer(r, entry, profile);
}

Result MemoryFormClosed(kernel::OCB& ocb) {
    if (!SessionAsks()) return 0;
    directory::ODEntry entry{};
    std::uint8_t reg[directory::kRegistrationSize] = {};
    kernel::UserProfile fields{};
    if (Result r = ReadServerFormFields(ocb, directory::FieldTarget{&entry, sizeof entry, directory::DirRecordFields()},
                                        directory::FieldTarget{reg, sizeof reg, directory::RegistrationFields()}))
        return r;
    if (Result r = ReadServerFormFields(ocb, directory::FieldTarget{&fields, sizeof fields, directory::ProfileFields()},
                                        directory::FieldTarget{}))
        return r;
    directory::ODEntry registered{};
    kernel::UserProfile profile{};
    const Result r = directory::RegisterFromForm(entry, reg, fields, &registered, &profile);
    return Answer(r, registered, profile);
}

}  // namespace

void MarkRegisteredMailbox(const directory::ODEntry& entry) {
    const kernel::SessionRecord* s = kernel::currentSession;
    const bool announced = s && (AccountOf(*s).flagWord & kFlagRegistrationsAnnounced);
    if (!announced) return;
    if (Result r = directory::SetMailboxFlagBit(std::int16_t(entry.homeVolume), entry.link, true))
        kernel::ErrorLog("Marking the mailbox of a registered user", r);
}

Result SendRegistrationResult(Result r, const directory::ODEntry& entry, const kernel::UserProfile& profile) {
    const int form = r == 0 ? kFormRegistered : directory::kFormRegistration;
    // The form is named by the user id it made or asked for (the last name when there is none).
    const unsigned char* name = entry.userId[0] ? entry.userId : entry.lastName;
    return OpenServerForm(form, name, [&](kernel::OCB& ocb, std::size_t* length) {
        directory::ODEntry shown = entry;
        Result f = directory::PutObjectFields(ocb, &shown, sizeof shown, directory::DirRecordFields(), length,
                                              directory::kFieldsAppend);
        // The new user learns the password it was given; a refused form keeps the one asked for.
        kernel::UserProfile p = profile;
        if (f == 0)
            f = directory::PutObjectFields(ocb, &p, sizeof p, directory::ProfileFields(), length,
                                           directory::kFieldsAppend);
        return f;
    });
}

void InstallRegistrationForms() {
    directory::SetFormFileProcessor(directory::kFormRegistration, StoredFormClosed);
    SetServerFormProcessor(directory::kFormRegistration, MemoryFormClosed);
}

}  // namespace tw::sessions
