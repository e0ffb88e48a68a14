/*
 * Shows server settings to a client as forms that live in memory, and applies what comes back when
 * such a form closes. OpenServerForm makes the object, has a callback fill in its fields and
 * announces it to the current session. At close, CloseServerForm picks the handler by the form
 * number in the document header: WriteSystemProfile for the system profile, a registered processor
 * for others. The system profile form joins two records, the profile itself and extras computed
 * afresh, and both field tables are used in each direction.
 */
#include "tw/sessions/SystemProfileForm.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "ProfileFields.h"
#include "WireFields.h"
#include "tw/directory/FormTables.h"
#include "tw/directory/ObjectFields.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/ServerHooks.h"
#include "tw/kernel/ServerMain.h"
#include "tw/kernel/ServerOptions.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StorageMap.h"
#include "tw/kernel/StoredObject.h"
#include "tw/kernel/SysFiles.h"
#include "tw/kernel/VolumeTable.h"
#include "tw/sessions/Chat.h"
#include "tw/sessions/Dispatcher.h"
#include "tw/sessions/ObjectOpen.h"
#include "tw/sessions/OpenReplies.h"
#include "tw/sessions/SendQueue.h"

namespace tw::sessions {

using kernel::OCB;

namespace {

constexpr int kProfileNameString = 2716;   // "System Profile"
constexpr std::int32_t kMemoryFormMap = 4096;
constexpr std::uint8_t kGuardedOption = 0x02;  // of the first option byte
constexpr std::size_t kTimeWarning = kProfWarningLead;
// The time warning an old profile holds, which start-up replaces; a form that sets it keeps
// the next second instead.
constexpr std::uint16_t kOldTimeWarning = 270;

// Raised before use, so the first form gets 1 and forms open together have different file numbers.
std::uint32_t gLastMemoryForm = 0;
// What applies a closed memory form, by its form number.
std::map<int, Result (*)(OCB&)> gProcessors;

// Only an answer of exactly 1 counts; the code left in r is not looked at.
bool FullAdministrator() {
    Result r = 0;
    return kernel::CheckAdminRights(&r) == 1;
}

// The values shown beside the profile, as they are now.
directory::SystemProfileExtras CurrentExtras() {
    // Cleared as a whole first, so volume entries that ListVolumes doesn't fill go out as zeros.
    directory::SystemProfileExtras x;
    std::memset(&x, 0, sizeof x);
    // Becomes a Pascal string: a version of 3.5 is stored as the length 3 followed by "3.5",
    // without the closing zero. snprintf cuts the text at seven characters, which bounds the copy.
    char version[8];
    std::snprintf(version, sizeof version, "%.*f", 1, kernel::ServerBanner().version);
    x.version[0] = std::uint8_t(std::strlen(version));
    std::memcpy(x.version + 1, version, x.version[0]);
    x.defaultVolume = std::uint16_t(kernel::GetDefaultVolume(nullptr));
    x.closed = ProfileBytes()[kProfAdminOnly] ? 1 : 0;
    kernel::ListVolumes(x.volumes, directory::kVolumeListMax);
    return x;
}

// The table without its outgoing-only fields.
std::vector<directory::FieldTableEntry> Incoming(const directory::FieldTableEntry* table) {
    // An entry with record type 0 ends a field table. The loop stops there without copying it, so
    // an empty one is added again; the result therefore has at least one entry.
    std::vector<directory::FieldTableEntry> out;
    for (const directory::FieldTableEntry* e = table; e->recordType; ++e)
        if (e->recordType != directory::kFieldCounted) out.push_back(*e);
    out.push_back(directory::FieldTableEntry{});
    return out;
}

}  // namespace

// On success the caller gets an open object that it must close with CloseObj; on failure *out
// stays null and nothing is left open.
Result OpenMemoryForm(int form, OCB** out) {
    *out = nullptr;
    kernel::ObjSpec spec{};
    spec.volume = kernel::kNoFileVolume;
    spec.fileNumber = ++gLastMemoryForm;
    kernel::SetObjSpecName(spec, "MemoryForm");
    spec.kind = kernel::kObjMemoryForm;
    OCB* ocb = nullptr;
    if (Result r = kernel::ObjOpen(spec, &ocb, 3, 0, 0)) return r;
    if (Result r = kernel::smNew(0, kMemoryFormMap, &ocb->ofr->sm)) {
        kernel::CloseObj(ocb, ocb->list, 0, 0);
        return r;
    }
    // Charges the capacity the map really has, which need not be the size asked for.
    ocb->smCharge += std::int32_t(ocb->ofr->sm.capacity);
    kernel::DocHeader& h = kernel::DocHeaderOf(ocb->ofr);
    h.version = 1;
    h.formatVersion = kernel::kFormatVersion35;
    // The form number decides at close who applies the form, so it must be set before the object
    // is handed out.
    h.formId = std::uint16_t(form);
    *out = ocb;
    return 0;
}

// Tests for an OFR before looking at the header, so it may be asked about any OCB.
bool IsSystemProfileForm(const OCB& ocb) {
    return ocb.objType == kernel::kObjMemoryForm && ocb.ofr &&
           kernel::DocHeaderOf(ocb.ofr).formId == directory::kFormSystemProfile;
}

// Needs a current session. The callback runs before this returns, so it may use the caller's
// locals. On success the form stays open for the client to edit; after a failure in filling or
// announcing it is closed here.
Result OpenServerForm(int form, const unsigned char* name,
                      const std::function<Result(OCB& ocb, std::size_t* length)>& fill) {
    kernel::SessionRecord* s = kernel::currentSession;
    if (!s) return comm::kLinkFailed;
    OCB* ocb = nullptr;
    if (Result r = OpenMemoryForm(form, &ocb)) return r;
    // The name is a Pascal string, cut so that its length byte and text fit the OCB's field: with
    // a 32-byte field, 40 characters would become 31.
    std::uint8_t n = name[0] > sizeof ocb->name - 1 ? std::uint8_t(sizeof ocb->name - 1) : name[0];
    ocb->name[0] = n;
    std::memcpy(ocb->name + 1, name + 1, n);
    std::size_t length = 0;
    Result r = fill(*ocb, &length);
    // Announced as a form: the client opens its window and the fields follow.
    if (r == 0) r = SendOCBCounts(*ocb);
    if (r != 0) {
        // A form that never reached the client is no edit to apply.
        kernel::DocHeaderOf(ocb->ofr).formId = 0;
        kernel::CloseObj(ocb, ocb->list, 0, 0);
        return r;
    }
    return 0;
}

// Unpacks the form's fields into one or two records. Callers fill the records with current values
// beforehand, as WriteSystemProfile does, so that they have a value for what the form doesn't
// carry.
Result ReadServerFormFields(const OCB& ocb, const directory::FieldTarget& first, const directory::FieldTarget& second) {
    if (ocb.objType != kernel::kObjMemoryForm || !ocb.ofr) return 1014;
    const kernel::DocHeader& h = kernel::DocHeaderOf(ocb.ofr);
    // A form without fields has length 0 here; reading is skipped and the unpacking gets an empty
    // list.
    std::vector<std::uint8_t> part(h.length20);
    if (!part.empty())
        if (Result r = kernel::ObjReadData(ocb.ofr, ocb.objType, directory::kFormFieldsPart, 0,
                                           std::int32_t(part.size()), part.data()))
            return r;
    // These copies must outlive the UnpackFieldList call, which gets pointers into them. A copy is
    // empty only when the caller gave no table, and then a null pointer is passed on.
    const auto firstTable = first.table ? Incoming(first.table) : std::vector<directory::FieldTableEntry>{};
    const auto secondTable = second.table ? Incoming(second.table) : std::vector<directory::FieldTableEntry>{};
    directory::UnpackFieldList(
        part.data(), part.size(),
        directory::FieldTarget{first.record, first.size, firstTable.empty() ? nullptr : firstTable.data()},
        directory::FieldTarget{second.record, second.size, secondTable.empty() ? nullptr : secondTable.data()});
    return 0;
}

// A later processor for the same form number replaces the earlier one; a null one makes closing
// the form do nothing.
void SetServerFormProcessor(int form, Result (*processor)(OCB& ocb)) { gProcessors[form] = processor; }

// Returns 0 for objects that are no memory form and for forms without a processor, so it can be
// called for any closing object.
Result CloseServerForm(OCB& ocb) {
    if (IsSystemProfileForm(ocb)) return WriteSystemProfile(ocb);
    if (ocb.objType != kernel::kObjMemoryForm || !ocb.ofr) return 0;
    auto found = gProcessors.find(kernel::DocHeaderOf(ocb.ofr).formId);
    return found == gProcessors.end() || !found->second ? 0 : found->second(ocb);
}

Result OpenSystemProfileForm() {
    if (!kernel::currentSession) return comm::kLinkFailed;
    // Anyone without full rights is passed to the mail transfer's own form and never sees this
    // one.
    if (!FullAdministrator()) return kernel::MailTransfer().RASystemProfileForm();
    unsigned char name[256];
    kernel::GetMsgString(kProfileNameString, name);
    // Both calls append and share one running length, so the extras land behind the profile's
    // fields.
    return OpenServerForm(directory::kFormSystemProfile, name, [](OCB& ocb, std::size_t* length) {
        const directory::SystemProfileExtras extras = CurrentExtras();
        Result r = directory::PutObjectFields(ocb, kernel::ServerSysProfile().bytes, kernel::kSysProfileSize,
                                              directory::SystemProfileFields(), length, directory::kFieldsAppend);
        if (r == 0)
            r = directory::PutObjectFields(ocb, &extras, sizeof extras, directory::SystemProfileExtraFields(), length,
                                           directory::kFieldsAppend);
        return r;
    });
}

// Shows the client what the server would keep of a value just entered. The value is stored into a
// copy and packed again; only if the bytes differ is the packed form sent back. Nothing is saved
// here: the running profile changes when the form closes.
Result EchoServerFormField(OCB& ocb, int fieldId, const std::uint8_t* value, std::int32_t n) {
    if (!IsSystemProfileForm(ocb) || n < 2) return 0;
    kernel::SysProfile profile = kernel::ServerSysProfile();
    directory::SystemProfileExtras extras = CurrentExtras();
    struct Target {
        void* record;
        std::size_t size;
        std::vector<directory::FieldTableEntry> table;
    } targets[] = {{profile.bytes, sizeof profile.bytes, Incoming(directory::SystemProfileFields())},
                   {&extras, sizeof extras, Incoming(directory::SystemProfileExtraFields())}};
    // The profile's table is searched before the extras, and the first table that knows the field
    // settles the matter.
    for (Target& t : targets) {
        const directory::FieldTableEntry* entry = nullptr;
        for (const directory::FieldTableEntry& e : t.table)
            if (e.recordType && e.fieldId == fieldId) entry = &e;
        if (!entry) continue;
        if (!directory::WireToField(t.record, t.size, t.table.data(), value, std::size_t(n), std::uint16_t(fieldId)))
            return 0;
        std::uint8_t kept[directory::kStoredFieldMax + 2];
        std::size_t length = 0;
        if (!directory::FieldToWire(t.record, t.size, *entry, kept, sizeof kept, &length)) return 0;
        if (length == std::size_t(n) && std::memcmp(kept, value, length) == 0) return 0;
        return directory::SendObjectFields(
            t.record, t.size, entry, [&ocb](std::uint16_t id, const std::uint8_t* data, std::size_t size) {
                std::uint8_t body[kBodySize] = {};
                const std::size_t cut = std::min<std::size_t>(size, kBodySize - kDataHeadSize);
                Put16(body, ocb.objID);
                Put16(body + 2, id);
                Put16(body + 4, 0);
                Put16(body + 6, 0);
                // The length shares its word with the top bit, which is set: 10 bytes go out as
                // 0x800A. So the length itself has to stay below 0x8000.
                Put16(body + 8, std::uint16_t(cut | 0x8000));
                std::memcpy(body + kDataHeadSize, data, cut);
                return SendUnmapped(kReplyData, body, int(kDataHeadSize + cut));
            });
    }
    return 0;
}

// Works on a copy of the running profile, so a form that cannot be read changes nothing.
Result WriteSystemProfile(OCB& ocb) {
    if (!IsSystemProfileForm(ocb)) return 1014;
    kernel::SysProfile& running = kernel::ServerSysProfile();
    kernel::SysProfile profile = running;
    directory::SystemProfileExtras extras = CurrentExtras();
    if (Result r = ReadServerFormFields(
            ocb, directory::FieldTarget{profile.bytes, sizeof profile.bytes, directory::SystemProfileFields()},
            directory::FieldTarget{&extras, sizeof extras, directory::SystemProfileExtraFields()}))
        return r;
    std::uint8_t& options = profile.bytes[kProfAllowedA];
    // Rights are asked again at close. Without them the guarded bit keeps its running value: with
    // 0x02 running and 0x05 from the form, the result is 0x07.
    if (!FullAdministrator())
        options = std::uint8_t((options & ~kGuardedOption) | (running.bytes[kProfAllowedA] & kGuardedOption));
    if (kernel::RecordGet16(profile.bytes, kTimeWarning) == kOldTimeWarning)
        kernel::RecordPut16(profile.bytes, kTimeWarning, kOldTimeWarning + 1);
    // The flag travels in the extras, so it overrides this byte of the profile; any value but 0
    // becomes 1.
    profile.bytes[kProfAdminOnly] = extras.closed ? 1 : 0;
    // From here the settings are in force, even if writing them to disk fails below. The priority
    // is read from the running profile and so must come after this.
    running = profile;
    // A volume of 0 leaves the default volume as it is.
    if (extras.defaultVolume != 0) kernel::SetDefaultVolume(extras.defaultVolume, false);
    kernel::SetServerPriority(std::int16_t(kernel::RecordGet16(running.bytes, kernel::kOptPriority)));
    Result r = kernel::WriteSystemProfile();
    if (r) kernel::ErrorLog("Writing system profile", r);
    return r;
}

}  // namespace tw::sessions
