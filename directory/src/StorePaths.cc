// Stored containers found by path, and new objects in them.
#include "tw/directory/StorePaths.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "tw/directory/ODEntry.h"
#include "tw/directory/RefCount.h"
#include "tw/kernel/ItemInit.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/ObjInfo.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/VolumeTable.h"

namespace tw::directory {

namespace {

bool SameNoCase(const unsigned char* pascal, const std::string& b) {
    // Only the stored name is cut to 31; a b of 32 or more characters therefore never matches.
    std::size_t n = pascal[0] > 31 ? 31 : pascal[0];
    if (n != b.size()) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(pascal[1 + i]) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

}  // namespace

void OpenObject::Close() {
    if (ocb) kernel::CloseObjDefault(ocb, kernel::kUnlinkNone);
    // Clearing the pointer makes a second Close do nothing.
    ocb = nullptr;
}

kernel::ObjSpec ItemObjSpec(const kernel::ItemRec& rec) {
    kernel::ObjSpec spec{};
    spec.volume = rec.objVolume;
    spec.fileNumber = rec.objFile;
    std::memcpy(spec.name, rec.objName, sizeof spec.name);
    // Only the length byte is limited here; bytes after the cut stay in the buffer and must be
    // ignored.
    if (spec.name[0] > 31) spec.name[0] = 31;
    spec.kind = std::int16_t(rec.Type());
    return spec;
}

Result FindItemNamed(kernel::OCB& container, const std::string& name, kernel::ItemRec* out) {
    bool found = false;
    if (Result r = kernel::ForEachVisibleItem(*container.ofr, [&](const kernel::ItemRec& rec) {
            if (!SameNoCase(rec.name, name)) return false;
            *out = rec;
            found = true;
            return true;
        }))
        return r;
    // An error from the walk itself was returned above, so 1081 means that no visible item
    // matched.
    return found ? 0 : 1081;
}

Result OpenStorePath(const std::string& path, OpenObject* container, kernel::ItemRec* item, std::string* missing) {
    // Whatever the caller had open in container is given up first, even if the path then fails.
    container->Close();
    kernel::ObjSpec root{};
    if (Result r = kernel::MakeVolumeContainer(kernel::SystemVolume(), &root)) return r;
    if (Result r = kernel::ObjOpen(root, &container->ocb, 3, 0, 0)) return r;
    std::vector<std::string> parts;
    // Empty parts are dropped, so "a::b:" gives a and b. For "a:b" the ends found are 1 and 3; at
    // then becomes 4, past the size, and the loop stops.
    for (std::size_t at = 0; at <= path.size();) {
        std::size_t end = path.find(':', at);
        if (end == std::string::npos) end = path.size();
        if (end > at) parts.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    // An item needs a last name to look up, which an empty path lacks. Without item, an empty path
    // succeeds and leaves the root container open.
    if (item && parts.empty()) {
        if (missing) missing->clear();
        return 1081;
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        kernel::ItemRec rec;
        Result r = FindItemNamed(*container->ocb, parts[i], &rec);
        // Only a name that was not found is reported through missing; for other errors it is left
        // alone.
        if (r == 1081 && missing) *missing = parts[i];
        if (r) return r;
        // When item is wanted, the last part is looked up but not opened: for "x:y", container
        // ends as x and item as the record of y.
        if (item && i + 1 == parts.size()) {
            *item = rec;
            return 0;
        }
        if (!kernel::ObjTypeHas(rec.Type(), kernel::kTypeContainer)) return 1014;
        // The next level is opened before the current one is closed, so if the open fails,
        // container still holds the last level reached.
        kernel::OCB* next = nullptr;
        if (Result ro = kernel::ObjOpen(ItemObjSpec(rec), &next, 3, 0, 0)) return ro;
        container->Close();
        container->ocb = next;
    }
    return 0;
}

Result CreateStoredObject(kernel::OCB& container, int type, const std::string& name, const std::string& text,
                          const long numbers[3], kernel::ObjSpec* made, std::uint16_t formId,
                          ConstStringPtr fileName, kernel::ItemRec* item) {
    PString pname, ptext;
    ODSetText(pname, kODNameMax, name.c_str());
    ODSetText(ptext, 29, text.c_str());
    kernel::ItemRec rec;
    std::uint8_t setting = 0;
    if (Result r = kernel::InitItemRec(type, pname, ptext, &container, rec, &setting, 0)) return r;
    // The first number is the object's kind value, the other two its place in the window.
    rec.value20 = std::uint16_t(numbers[0]);
    // The second number fills the low half and the third the high half: 10 and 20 give 0x0014000A.
    // The casts to 16 bits keep a negative second number from spilling into the high half.
    rec.value16 = std::uint32_t(std::uint16_t(numbers[1])) | (std::uint32_t(std::uint16_t(numbers[2])) << 16);
    Result r = 0;
    // A file name repeats after 256 in one second: the next one is taken.
    for (int attempt = 0; attempt < 1024; ++attempt) {
        kernel::ObjSpec spec{};
        spec.volume = container.ofr->spec.volume;
        spec.fileNumber = container.ofr->spec.fileNumber;
        spec.kind = std::int16_t(type);
        // The extra byte is the length byte in front of the name. fileName must fit spec.name, as
        // its length is not checked here.
        if (fileName) std::memcpy(spec.name, fileName, std::size_t(fileName[0]) + 1);
        else kernel::MakeObjFileName(type, spec.name);
        // Each attempt gets a fresh copy, so changes made to the record during a failed one are
        // not carried into the next.
        kernel::ItemRec work = rec;
        kernel::OCB* ocb = nullptr;
        r = kernel::ObjCreateNew(spec, &container, &ocb, &work, false, formId);
        // Only a generated name is retried. A name given by the caller would clash again, so its
        // 4106 is returned at once; after 1024 generated clashes r still holds 4106.
        if (r == 4106 && !fileName) continue;
        if (r == 0) {
            *made = spec;
            if (item) *item = work;
            // The new object is not handed over open; callers reach it again through *made.
            kernel::CloseObjDefault(ocb, kernel::kUnlinkNone);
        }
        break;
    }
    return r;
}

Result OpenUserDesktop(std::int16_t volume, std::uint32_t home, OpenObject* desktop) {
    desktop->Close();
    kernel::ObjSpec desk{};
    desk.volume = volume;
    desk.fileNumber = home;
    desk.name[0] = 6;
    std::memcpy(desk.name + 1, "ENInfo", 6);
    desk.kind = kernel::kObjConference;
    Result r = kernel::ObjOpen(desk, &desktop->ocb, 3, 0, 0);
    // A missing desktop is created on first use and opened again. If creating it fails, r is
    // unchanged and the caller sees the original 4105.
    if (r == 4105 && kernel::CreateContainerFile(desk, kernel::kObjConference) == 0)
        r = kernel::ObjOpen(desk, &desktop->ocb, 3, 0, 0);
    return r;
}

namespace {

// Raises the reference count of a counted stored object (a document; not text, file or chat).
Result AddReference(const kernel::ObjSpec& spec) {
    // Returning 0 here means there is nothing to count, so LinkItem goes on as if the reference
    // had been raised.
    int t = spec.kind;
    if (t == kernel::kObjText || t == kernel::kObjFile || t == kernel::kObjChat || spec.volume == kernel::kNoFileVolume ||
        kernel::ObjTypeHas(t, kernel::kTypeContainer) || !(kernel::StandardObjTypeFlags(t) & kernel::kTypeDocParts))
        return 0;
    OpenObject obj;
    if (Result r = kernel::ObjOpen(spec, &obj.ocb, 3, 0, 0)) return r;
    kernel::DocHeader& h = kernel::DocHeaderOf(obj.ocb->ofr);
    // The count is kept in the header's version field. At 32767 the link is refused with 1018
    // rather than letting the count go higher.
    if (h.version >= 0x7FFF) return 1018;
    ++h.version;
    obj.ocb->ofr->headerChanged = true;
    return 0;
}

}  // namespace

Result LinkItem(kernel::OCB& container, kernel::ItemRec item, std::int32_t* placed) {
    // The reference is raised before the item is added, so no link is placed for an object whose
    // count could not be raised.
    if (Result r = AddReference(ItemObjSpec(item))) return r;
    // item is a copy, so these resets apply to the new link and leave the caller's record as it
    // was.
    item.flags = 0;
    item.unreadBit = 0;
    item.origin = kernel::kItemOriginLink;
    std::int32_t index = 0;
    Result r = kernel::ObjServices().AddItemRec(container, item, &index);
    container.ofr->headerChanged = true;
    // No link was made: the reference goes again.
    if (r != 0) ObjDecRefCount(ItemObjSpec(item), false, false, true);
    // *placed is written only on success; after a failure it keeps its former value.
    if (r == 0 && placed) *placed = index;
    return r;
}

}  // namespace tw::directory
