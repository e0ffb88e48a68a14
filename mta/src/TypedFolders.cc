/*
 * Finds, creates and fills the folders of the top folder that are known by a type number instead
 * of by name. The type sits in value142 of the folder's item, so MakeTypedFolders has to run
 * before OpenTypedFolder can find anything in a new store. Searches go through OpenItems, which
 * lets FindNextItem walk an open container, and changes to an item go through ChangeItemOf, which
 * finds, alters and writes back the record. CreateInTypedFolder and RenameTypedItem work on a
 * folder the caller has already opened.
 */
#include "tw/mta/TypedFolders.h"

#include <cstring>

#include "tw/directory/ODEntry.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/StoredObject.h"

namespace tw::mta {

namespace {

// The items of an open container as the item search reads them.
class OpenItems : public kernel::ItemContainer {
public:
    // Only refers to the OCB, which must stay open for as long as this object is used.
    explicit OpenItems(kernel::OCB& ocb) : ocb_(ocb) {}
    std::int32_t ItemCount() override {
        const kernel::DirHeader& h = kernel::DirHeaderOf(ocb_.ofr);
        return std::int32_t(h.count1) + h.count2;
    }
    Result ReadItem(std::int32_t n, kernel::ItemRec& rec) override {
        std::uint32_t offset = 0;
        return kernel::ReadItemRec(*ocb_.ofr, n, &offset, rec);
    }
    std::int16_t Volume() override { return ocb_.ofr->spec.volume; }
    std::uint32_t FileNumber() override { return ocb_.ofr->spec.fileNumber; }

private:
    kernel::OCB& ocb_;
};

// The item of the top folder that is the folder of that type: 0 with *rec; 1081 when none.
Result FindTypedFolder(kernel::OCB& top, std::uint32_t type, kernel::ItemRec* rec) {
    OpenItems items(top);
    kernel::ItemRec reference{};
    // The search compares against this record, in which the type is the only field filled in.
    reference.value142 = type;
    std::int32_t i = 0;
    if (Result r = kernel::FindNextItem(items, true, &i, reference, kernel::kFindContainerLink)) return r;
    if (i < 0) return 1081;
    return items.ReadItem(i, *rec);
}

// Changes the item of the open container that names place's object and writes it back: 0 with
// *out (may be null); 1081 when the container has no such item; the store's code.
template <class Change>
Result ChangeItemOf(kernel::OCB& container, const kernel::ItemRec& place, Change change, kernel::ItemRec* out) {
    OpenItems items(container);
    std::int32_t index = 0;
    // index goes in as the position to start from and comes back as the match, or negative when
    // there is none.
    if (Result r = kernel::FindNextItem(items, true, &index, place, kernel::kFindPlace)) return r;
    if (index < 0) return 1081;
    kernel::ItemRec rec;
    std::uint32_t offset = 0;
    if (Result r = kernel::ReadItemRec(*container.ofr, index, &offset, rec)) return r;
    change(rec);
    if (Result r = kernel::WriteItemRec(*container.ofr, offset, rec)) return r;
    if (out) *out = rec;
    return 0;
}

Result OpenTop(directory::OpenObject* top) {
    std::string missing;
    return directory::OpenStorePath("", top, nullptr, &missing);
}

}  // namespace

// Closes whatever folder held before, so on failure the caller is left without the earlier object.
// The folder's item is looked up by type in the top folder, and the object it names is then
// opened.
Result OpenTypedFolder(std::uint32_t type, directory::OpenObject* folder) {
    folder->Close();
    directory::OpenObject top;
    if (Result r = OpenTop(&top)) return r;
    kernel::ItemRec rec;
    Result r = FindTypedFolder(*top.ocb, type, &rec);
    if (r == 1081 && kernel::DebugLevel() >= 1) kernel::DBPrint("Typed folder missing\n");
    if (r) return r;
    if ((r = kernel::ObjOpen(directory::ItemObjSpec(rec), &folder->ocb, 3, 0, 0))) return r;
    // Rights are set by hand here, since the folder is opened directly through its spec.
    folder->ocb->rightsWord = kTypedFolderAccess;
    return 0;
}

// A name already in the folder gives 1080 and nothing is created. Only 1081 from the lookup means
// the name is free; any other code is an error and is passed on.
Result CreateInTypedFolder(kernel::OCB& folder, int kind, std::uint16_t kindValue, std::uint16_t form,
                           const std::string& name, kernel::ObjSpec* made, kernel::ItemRec* item) {
    kernel::ItemRec there;
    Result r = directory::FindItemNamed(folder, name, &there);
    if (r == 0) return 1080;
    if (r != 1081) return r;
    const long numbers[3] = {kindValue, 0, 0};
    return directory::CreateStoredObject(folder, kind, name, "", numbers, made, form, nullptr, item);
}

// The item is found by the volume, file number and object name in spec. Only the item's own name
// is changed, so objName and with it spec stay valid for the next call.
Result RenameTypedItem(kernel::OCB& folder, const kernel::ObjSpec& spec, const std::string& newName,
                       kernel::ItemRec* item) {
    kernel::ItemRec place{};
    place.objVolume = spec.volume;
    place.objFile = spec.fileNumber;
    std::memcpy(place.objName, spec.name, sizeof place.objName);
    return ChangeItemOf(folder, place, [&](kernel::ItemRec& rec) { directory::ODSetText(rec.name, 31, newName.c_str()); },
                        item);
}

// Can be run at every start: a folder that is found by its type is left alone, even if it has been
// renamed, and only missing ones are made.
Result MakeTypedFolders() {
    static const struct {
        std::uint32_t type;
        const char* name;
    } kFolders[] = {{kTypedFolderConferences, "Conferences"}, {kTypedFolderGateways, "Gateways"}};
    directory::OpenObject top;
    Result r = OpenTop(&top);
    for (const auto& f : kFolders) {
        if (r) break;
        kernel::ItemRec rec;
        r = FindTypedFolder(*top.ocb, f.type, &rec);
        // 0 means the folder exists and the loop goes on to the next; a real error also continues,
        // but is caught by the test at the top of the next round, or after the loop for the last
        // folder.
        if (r != 1081) continue;
        kernel::ObjSpec spec{};
        const long numbers[3] = {0, 0, 0};
        r = directory::CreateStoredObject(*top.ocb, kernel::kObjFolder, f.name, "", numbers, &spec, 0, nullptr, &rec);
        // The new folder's item takes its type, which is how it is found.
        if (r == 0) r = ChangeItemOf(*top.ocb, rec, [&](kernel::ItemRec& made) { made.value142 = f.type; }, nullptr);
    }
    if (r) kernel::ErrorLog("Typed folder not made", r);
    return r;
}

}  // namespace tw::mta
