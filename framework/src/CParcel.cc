/*
 * Keeps two tables that turn numeric ids into live parcels and files, so that either can be passed
 * around as a plain number. Parcels enter and leave their table with construction and destruction,
 * while files are registered and released by hand. Neither table owns what it points to.
 */
#include "tw/framework/CParcel.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "tw/framework/Grfx.h"

namespace tw::framework {

namespace {
// One counter serves parcels and files alike, so an id from one table does not turn up in the
// other.
std::uint32_t gNextId = 100;
std::map<std::uint32_t, CParcel*>& Parcels() {
    static std::map<std::uint32_t, CParcel*> parcels;
    return parcels;
}
std::map<std::uint32_t, foundation::CFile*>& Files() {
    static std::map<std::uint32_t, foundation::CFile*> files;
    return files;
}
}  // namespace

std::string FileInfoName(const FileInfoRecord& record) {
    // The first byte holds the length; it is capped so that a bad length cannot read past the
    // field.
    std::size_t n = std::min<std::size_t>(record.name[0], sizeof record.name - 1);
    return std::string(reinterpret_cast<const char*>(record.name + 1), n);
}

void SetFileInfoName(FileInfoRecord& record, const std::string& name) {
    std::memset(record.name, 0, sizeof record.name);
    // Longer names are cut to 32 bytes. "abc" is stored as 3, 'a', 'b', 'c' and then zeros.
    std::size_t n = std::min<std::size_t>(name.size(), 32);
    record.name[0] = std::uint8_t(n);
    std::memcpy(record.name + 1, name.data(), n);
}

std::uint32_t CParcel::NextID() { return gNextId++; }

CParcel::CParcel() : id_(NextID()) { Parcels()[id_] = this; }

CParcel::~CParcel() { Parcels().erase(id_); }

CParcel* CParcel::FromId(std::uint32_t id) {
    auto it = Parcels().find(id);
    return it == Parcels().end() ? nullptr : it->second;
}

Result CParcel::GetFrame(std::int32_t index, ParcelFrame& record) {
    // The base parcel has a single item, index 0, with an empty frame.
    if (index != 0) return kParcelNoItem;
    record = ParcelFrame{};
    return 0;
}

void CParcel::DrawOutline(std::int32_t dx, std::int32_t dy) {
    for (std::int32_t i = 0, n = GetCount(); i < n; ++i) {
        ParcelFrame item;
        if (GetFrame(i, item) != 0) continue;
        const Rect& r = item.frame;
        Grfx::FrameRect(Rect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy});
    }
}

std::uint32_t RegisterFileRef(foundation::CFile* file) {
    // 0 stands for no file, as ids start at 100.
    if (!file) return 0;
    std::uint32_t id = CParcel::NextID();
    Files()[id] = file;
    return id;
}

foundation::CFile* FileFromRef(std::uint32_t id) {
    auto it = Files().find(id);
    return it == Files().end() ? nullptr : it->second;
}

void ReleaseFileRef(std::uint32_t id) { Files().erase(id); }

bool ReadParcelData(CParcel* parcel, std::uint32_t type, std::string& bytes) {
    // The call without a handle only asks whether the type is there; the second one fetches it.
    // The caller's bytes change only on success.
    if (!parcel || parcel->GetData(0, 0, type) != 0) return false;
    LBHandle h = foundation::NewHandle(0);
    if (!h) return false;
    bool ok = parcel->GetData(0, h, type) == 0;
    if (ok) {
        std::string got(foundation::GetHandleSize(h), '\0');
        std::uint32_t n = std::uint32_t(got.size());
        ok = foundation::GetHandleData(h, got.data(), &n) == 0;
        if (ok) bytes = std::move(got);
    }
    foundation::DisposeHandle(&h);
    return ok;
}

}  // namespace tw::framework
