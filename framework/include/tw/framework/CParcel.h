// A typed piece of data that leaves one place of the program for another:
// the clipboard, a drag to another program, or a drag inside the program.
// Producers derive from CParcel and answer for an item in a data type.
// Inside the process, parcels and open files travel as 4-byte object ids,
// never as addresses.
#pragma once

#include <cstdint>
#include <string>

#include "tw/Types.h"
#include "tw/foundation/CFile.h"
#include "tw/foundation/CRoot.h"
#include "tw/foundation/Handles.h"
#include "tw/framework/Rects.h"

namespace tw::framework {

// Data types of parcels.
enum : std::uint32_t {
    kParcelFiles = 0x8101,         // a dropped file: the id of an open file object (4 bytes)
    kParcelNone = 0x8102,          // nothing usable
    kParcelText = 0x8103,          // plain text, lines ended by CR
    kParcelSystemText = 0x8104,    // plain text as the clipboard holds it
    kParcelPicture = 0x8105,       // the bytes of a stored picture
    kParcelBitmap = 0x8106,        // a bitmap (packed DIB)
    kParcelRTF = 0x8107,           // RTF text
    kParcelStyledText = 0x8108,    // styled text in the styled editor's own form
    kParcelFileInfo = 0x810a,      // one FileInfoRecord per item
    kParcelFileContents = 0x810b,  // the id of an open file object with the item's contents (4 bytes)
};
// Parcel results: no data of that type, no such item.
inline constexpr Result kParcelNoData = 6004;
inline constexpr Result kParcelNoItem = 6005;

// What a parcel tells about one file item (60 bytes, machine byte order).
struct TW_PACKED FileInfoRecord {
    std::uint32_t fileType = 0;
    std::uint32_t creator = 0;
    std::uint16_t flags = 0;
    std::uint8_t name[50] = {};  // Pascal string; writers put at most 32 characters
};
TW_ASSERT_SIZE(FileInfoRecord, 60);
// The record's name; a length byte over 49 is taken as 49 (the field holds no more).
std::string FileInfoName(const FileInfoRecord& record);
// Sets the name, at most 32 characters.
void SetFileInfoName(FileInfoRecord& record, const std::string& name);

// What a parcel tells of an item's place: its frame in the source view, then the item's data type
// when the parcel names one (0 when it does not).
struct ParcelFrame {
    Rect frame;
    std::uint32_t type = 0;
};

class CParcel : public foundation::CRoot {
public:
    // Takes the next process-wide id, by which the parcel can be found while it lives.
    CParcel();
    ~CParcel() override;
    CParcel(const CParcel&) = delete;
    CParcel& operator=(const CParcel&) = delete;

    // Writes item index's data of `type` into handle (replacing its contents); with a null
    // handle only answers whether it could. 0, kParcelNoData, kParcelNoItem, or a file error.
    virtual Result GetData(std::int32_t index, LBHandle handle, std::uint32_t type) = 0;
    // The number of items: 1 here.
    virtual std::int32_t GetCount() { return 1; }
    // The item's frame in its view (and data type): item 0 an empty rectangle and no type (0), others
    // kParcelNoItem (the record unchanged).
    virtual Result GetFrame(std::int32_t index, ParcelFrame& record);
    // Frames each item that has a frame, moved by (dx, dy), on the current port.
    virtual void DrawOutline(std::int32_t dx, std::int32_t dy);

    // The parcel's id (from 100 up, never reused in a process).
    std::uint32_t Id() const { return id_; }
    // The live parcel of an id; null when none.
    static CParcel* FromId(std::uint32_t id);
    // The next id and advances it.
    static std::uint32_t NextID();

private:
    std::uint32_t id_;
};

// Item 0's data of `type` from any parcel into bytes; false when the parcel has none of that type.
bool ReadParcelData(CParcel* parcel, std::uint32_t type, std::string& bytes);

// Open file objects by id, for kParcelFiles and kParcelFileContents: the id stands for the
// object while it is registered.
std::uint32_t RegisterFileRef(foundation::CFile* file);
foundation::CFile* FileFromRef(std::uint32_t id);
void ReleaseFileRef(std::uint32_t id);

}  // namespace tw::framework
