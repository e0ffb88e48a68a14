/*
 * Ties conferences and mail lists to their directory entries. A conference's entry holds the
 * volume and file number of its folder, and the folder's header holds the entry's cid in return. A
 * mail list has its cid in its file name, in hex, so the entry can be made or replaced from the
 * list's ObjSpec alone. Renaming a conference and naming a list look the new name up first;
 * WriteConferenceEntry makes no such check itself.
 */
#include "tw/directory/MailLists.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "DirState.h"
#include "tw/directory/AddressBook.h"
#include "tw/directory/ODEntry.h"
#include "tw/directory/OrgDir.h"
#include "tw/directory/StorePaths.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/ObjInfo.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/ServerHooks.h"
#include "tw/kernel/StoredObject.h"

namespace tw::directory {

namespace {

// The rights word a new conference's entry carries.
constexpr std::uint32_t kConferenceRights = 0x5FFED;

std::string Text(ConstStringPtr p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

}  // namespace

Result DirectoryNameFree(ConstStringPtr name) {
    PString key;
    // The name is cut to kODUserIdMax before the search, just as it is when an entry is written,
    // so names that differ only beyond that length count as the same.
    ODSetText(key, kODUserIdMax, Text(name).c_str());
    int status = 0;
    ODEntry other;
    if (Result r = ODFindByName(key, &status, &other, 0)) return r;
    return status != 0 ? 1080 : 0;
}

Result WriteConferenceEntry(ConstStringPtr name, const kernel::ObjSpec& made) {
    ODEntry e;
    std::memset(&e, 0, sizeof e);
    e.kind = kODKindConference;
    const std::string text = Text(name);
    ODSetText(e.lastName, kODNameMax, text.c_str());
    ODSetText(e.userId, kODUserIdMax, text.c_str());
    e.homeVolume = std::uint16_t(made.volume);
    e.link = made.fileNumber;
    // The conference's default rights word goes with its entry.
    e.flags |= kODExtended;
    e.attributes[0] = 4;
    std::memcpy(e.attributes + 1, &kConferenceRights, 4);
    if (Result r = ODWriteRecord(e, 0, kODFlagExtended)) return r;
    // Items written in the conference are addressed to it by this number.
    kernel::OCB* conference = nullptr;
    if (Result r = kernel::ObjOpen(made, &conference, 3, 0, 0)) return r;
    // The cid is taken from e only after ODWriteRecord, because the record was handed over with a
    // cid of zero.
    kernel::DirHeaderOf(conference->ofr).autoAddress = e.cid;
    conference->ofr->headerChanged = true;
    Result r = kernel::ObjWriteAt(conference->ofr, 0, kernel::kDirHeaderSize, conference->ofr->header);
    // The folder is closed even when the header could not be written. Mail transfer hears of the
    // conference only if both steps succeed, and a write error is returned ahead of a close error.
    Result closed = kernel::CloseObjDefault(conference, kernel::kUnlinkNone);
    if (r == 0 && closed == 0) kernel::MailTransfer().MSConferenceChanged(name, made);
    return r ? r : closed;
}

Result RenameConferenceEntry(std::int16_t volume, std::uint32_t folder, ConstStringPtr oldName, ConstStringPtr name,
                             bool allowed) {
    PString key;
    ODSetText(key, kODUserIdMax, Text(oldName).c_str());
    int status = 0;
    ODEntry e;
    if (Result r = ODFindByName(key, &status, &e, kODFlagExtended)) return r;
    // An entry of the same name may belong to something else, so kind, volume and folder must all
    // match. Without a match there is nothing to rename and the result is 0, even when allowed is
    // false.
    if (status == 0 || e.kind != kODKindConference || e.homeVolume != std::uint16_t(volume) || e.link != folder)
        return 0;
    if (!allowed) return 1030;
    if (Result r = DirectoryNameFree(name)) return r == 1080 ? 1033 : r;
    const std::string text = Text(name);
    e.tag &= 0x0F;
    e.flags &= 0x0F;
    ODSetText(e.lastName, kODNameMax, text.c_str());
    ODSetText(e.userId, kODUserIdMax, text.c_str());
    if (Result r = DelCR(e.cid, nullptr, &e)) return r;
    kernel::ObjSpec spec{};
    spec.volume = volume;
    spec.fileNumber = folder;
    kernel::MailTransfer().MSConferenceChanged(name, spec);
    return 0;
}

bool MailListId(const kernel::ObjSpec& list, std::uint32_t* id) {
    if (list.name[0] != 8) return false;
    char text[9];
    std::memcpy(text, list.name + 1, 8);
    text[8] = 0;
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 16);
    // The conversion must use up all eight characters, and zero is no valid id: "0000001A" gives
    // 26, while "0000001G" is refused and leaves *id unset.
    if (*end || v == 0) return false;
    *id = std::uint32_t(v);
    return true;
}

Result CreateMailList(kernel::OCB& container, ConstStringPtr name, kernel::ObjSpec* made, kernel::ItemRec* item) {
    std::uint32_t id = 0;
    if (Result r = NextCid(&id)) return r;
    PString file;
    // The new number in hex serves as the file name, from which MailListId reads it back. No
    // directory entry is written here; NameMailList does that.
    kernel::FormatHex8(id, file);
    const long numbers[3] = {kMailListResource, 0, 0};
    return CreateStoredObject(container, kernel::kObjFormDoc, Text(name), "", numbers, made, kMailListForm, file, item);
}

Result NameMailList(const kernel::ObjSpec& list, ConstStringPtr name) {
    if (name[0] == 0) return 1028;
    std::uint32_t id = 0;
    if (!MailListId(list, &id)) return 1014;
    PString key;
    ODSetText(key, kODUserIdMax, Text(name).c_str());
    int status = 0;
    ODEntry found;
    if (Result r = ODFindByName(key, &status, &found, 0)) return r;
    // Giving a list the name it already has succeeds without a change; a name held by any other
    // entry is refused with 1080.
    if (status != 0) return found.cid == id && found.kind == kODKindObject ? 0 : 1080;
    ODEntry record;
    MakeDirRecord(&record, key, id, list.volume, list.fileNumber);
    // The list's old entry, when it had one, is replaced in one change of the directory.
    return DelCR(id, nullptr, &record);
}

}  // namespace tw::directory
