#include "tw/sessions/UserPrefs.h"

#include <vector>

#include "tw/kernel/FidSystem.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StoredObject.h"
#include "tw/kernel/VolumeTable.h"
#include "tw/sessions/ItemOps.h"

namespace tw::sessions {

namespace {
constexpr int kPrefsDataType = 20;
constexpr int kPrefMaxData = 402;
constexpr std::uint8_t kChatRight = 0x20;
constexpr char kPrefsName[] = "UserPref";

// Whether the user's folder holds a preferences object. (Opening a missing object would
// leave its name in the folder's table.)
bool PrefsStored(const kernel::ObjSpec& folder) {
    std::int16_t ref = kernel::GetVolumeRef(folder.volume);
    if (ref == kernel::kVolumeNotMounted) return false;
    kernel::FidNode* node = nullptr;
    if (kernel::FidGetNode(&node, std::uint16_t(ref), folder.fileNumber) != 0 || !node) return false;
    return kernel::FidFindChild(node, kPrefsName) != nullptr;
}

// Reads the records (16-bit id, 16-bit length, most significant byte first, then the data)
// into the session's settings.
void TakeRecords(kernel::SessionRecord& s, const std::vector<std::uint8_t>& bytes) {
    for (std::size_t at = 0; at + 4 <= bytes.size();) {
        int id = bytes[at] << 8 | bytes[at + 1];
        std::size_t n = std::size_t(bytes[at + 2] << 8 | bytes[at + 3]);
        if (n > std::size_t(kPrefMaxData) || at + 4 + n > bytes.size()) break;
        if (id == kPrefMailOnly && n > 0) s.mailOnly = bytes[at + 4] != 0 ? 1 : 0;
        at += 4 + n;
    }
}
}  // namespace

kernel::ObjSpec UserPrefsSpec(const kernel::SessionRecord& s) {
    kernel::ObjSpec spec = UserFolderSpec(s);
    spec.name[0] = sizeof kPrefsName - 1;
    for (std::size_t i = 0; i + 1 < sizeof kPrefsName; ++i) spec.name[1 + i] = std::uint8_t(kPrefsName[i]);
    spec.kind = kernel::kObjFormDoc;
    return spec;
}

Result GetUserPrefs() {
    kernel::SessionRecord* s = kernel::currentSession;
    if (!s) return 0;
    s->mailOnly = 0;
    if (s->clientGateway) {
        s->mailOnly = 1;
        return 0;
    }
    const kernel::ObjSpec spec = UserPrefsSpec(*s);
    kernel::OCB* ocb = nullptr;
    Result r = PrefsStored(spec) ? kernel::ObjOpen(spec, &ocb, 1, 0, 0) : 4105;
    if (r == 0) {
        std::vector<std::uint8_t> bytes(kernel::DocHeaderOf(ocb->ofr).length20);
        if (!bytes.empty())
            r = kernel::ObjReadData(ocb->ofr, spec.kind, kPrefsDataType, 0, std::int32_t(bytes.size()),
                                    bytes.data());
        kernel::CloseObjDefault(ocb, kernel::kUnlinkNone);
        if (r == 0) TakeRecords(*s, bytes);
    }
    if (r == 4105) r = 0;
    if (r) kernel::ErrorLog("Getting Prefs", r);
    if (!(s->rights[0] & kChatRight)) s->mailOnly = 1;
    return r;
}

}  // namespace tw::sessions
