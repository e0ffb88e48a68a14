// The tree of a form built from a form resource: version 2 (a big-endian
// record file), version 3 (a property stream) or version 4 (an alias, which
// is refused). Every builder treats its input as hostile: a form may come
// from a server. The form pane shows and edits this tree.
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/forms/CPaneBox.h"
#include "tw/forms/CPropertyStream.h"

namespace tw::framework {
class CFontMapper;
}

namespace tw::forms {

// The summary of a form resource that windows read before they build the form (280 bytes).
struct FormInfo {
    std::int16_t formNumber = 0;
    std::uint16_t storedChecksum = 0;
    std::uint16_t checksum = 0;
    std::int16_t divider = 0;
    Rect bounds{};
    PString name{};
};
TW_ASSERT_SIZE(FormInfo, 280);

// 2, 3, 4 (alias) or 255 (unknown) by the first bytes.
int GetFormVersion(const void* bytes, std::uint32_t length);
// A signed 1-, 2- or 4-byte number in the host's order; 0 (logged) for any other length.
std::int32_t FormLong(const void* value, std::uint32_t length);
// Fills info from a form resource; 0, or -1 for an unlockable handle, an unknown or alias version or a
// version-2 resource without a header after its signature.
Result GetFormInfoByHandle(LBHandle h, FormInfo* info);
// As GetFormInfoByHandle from bytes.
Result GetFormInfoFromBytes(const void* bytes, std::uint32_t length, FormInfo* info);
// Fills info from the form resource (type, id) of the resource chain; -1 when it is missing, else as
// GetFormInfoByHandle.
Result GetFormInfoFromResource(std::uint32_t type, std::int16_t id, FormInfo* info);
// The version-2 type code's element type code; 0 for none.
int ElementCodeOfV2(int v2code);

class CFormModel {
public:
    // The tree shows in pane (may be null while there is no window).
    explicit CFormModel(FormPane* pane = nullptr) : pane_(pane) {}
    ~CFormModel();
    CFormModel(const CFormModel&) = delete;
    CFormModel& operator=(const CFormModel&) = delete;

    // Builds the form from a form resource's bytes into a new root; 0, -1 for an unknown, alias or
    // malformed resource, 6001 when an element cannot be made. The root keeps what was built.
    Result IByBytes(const void* bytes, std::uint32_t length);
    // As IByBytes from a handle; -1 and an empty form for a handle that cannot be locked.
    Result IByHandle(LBHandle h);
    // Builds the form from a property stream; results as IByBytes.
    Result IByStream(CPropertyStream& stream);
    // Gets the resource (type, id) from the resource chain and builds it; -1 when it is missing. With
    // makeEditable, boxes marked 0x4000000 become active and shown.
    Result LoadFromResource(std::uint32_t type, std::int16_t id, bool makeEditable);

    CPaneBox* Root() const { return root_; }
    // Id of the form's default button (a shown CButton with bit 0x8000), or 0.
    std::int16_t DefaultButtonId() const { return defaultButton_; }
    // The application's font table that font names are looked up in (none: numbers stay as written).
    void SetAppFonts(const framework::CFontMapper* fonts) { appFonts_ = fonts; }
    // The first box with that id anywhere in the tree, or null.
    CBox* FindField(std::int16_t id) const;
    // The root's child with that id; for a group, its row at index (negative counts from the end) as the
    // element. False when the id names nothing.
    bool LookupBox(std::int16_t id, std::int32_t index, CBox** element, CGroup** group) const;
    // The element LookupBox finds, else its group, else the first box of that id deeper in the tree; null.
    CBox* FindBox(std::int16_t id, std::int32_t index) const;
    // Reads the extra data of a key into data (*length bytes of room, set to the bytes given; 0 on entry
    // asks for the size), or with set attaches a copy (an editor open on the box shows it); 0, -1 when
    // there is none, 4803 for no room.
    Result GetExtraData(std::int16_t id, std::int32_t index, std::int32_t key, void* data, std::uint32_t* length,
                        bool set);
    // Sets an element's data (an editor open on it shows the new data), or with add inserts a new row
    // holding it at index into the group id; 0, -1 for no such element or group, -2 for a group of
    // more than 1024 rows.
    Result SetOrAddFieldData(std::int16_t id, const void* data, std::int32_t length, std::int32_t index, bool add);
    // Removes row index of group id (the focus moves on when it was the active field); 0 or -1.
    Result RemoveListRow(std::int16_t id, std::int32_t index);
    // The form bounds of the group (index < 0, or the element when id names a plain field) or of row 0;
    // false and an empty rectangle when nothing fits.
    bool GetFieldBounds(std::int16_t id, std::int32_t index, Rect* bounds) const;
    // Shows or hides the group and element of id, then the root fits its children.
    void ShowField(std::int16_t id, bool show);
    // The ids of the selected boxes under the root's child id, at most *count; *count set to the number.
    void GetSelectedIDs(std::int16_t id, std::int16_t* ids, std::int32_t* count) const;

    // The field after (or before) from in tree order that may become active, wrapping round; null when
    // there is none but from. The walk visits each box at most once per call.
    CBox* TabNextField(CBox* from, bool backward) const;
    // The field nearest to ref in the direction of an arrow key (37 left, 38 up, 39 right, 40 down), or null.
    CBox* FindNearestField(int keyCode, const Rect& ref) const;
    // The active field, or null.
    CBox* ActiveField() const { return active_; }
    void SetActiveField(CBox* box) { active_ = box; }
    // -1 without an active field; its id and 0 when it is the root's child, else its group's id and its own.
    int GetActiveFieldIDs(std::int16_t* id, std::int16_t* index) const;
    // Makes the first active field that may become active (one without data first) the active field.
    bool SelectFirstField();
    // Presses the first default button when it is shown; false when there is none.
    bool PressDefaultButton();

    // Reads (or with set writes, an editor open on it showing the new value) a field's 32-bit value;
    // 0x80000000 for a missing field.
    std::int32_t FieldLong(std::int16_t id, std::int32_t value, bool set);
    // Reads a field's text into a Pascal string of at most max characters (or with set writes it); false
    // for a missing field.
    bool FieldPString(std::int16_t id, StringPtr text, int max, bool set);
    // Each field from first to last ties to one bit of *mask (order 0: bit 0 upwards, 1: bit 31 downwards):
    // with set the bit is written as 0 or 1; the mask comes back with the bits of nonzero fields set (a
    // missing field reads as a clear bit).
    void FieldBits(std::int16_t first, std::int16_t last, std::uint32_t* mask, bool set, int order);

private:
    void NewRoot();
    Result BuildFromRecords(const std::uint8_t* p, std::uint32_t length);
    Result TranslatePropList(CPropertyStream& stream);
    void FindDefaultButton();
    // The first CButton in tree order with the default-button bit, shown or not.
    CBox* FirstDefaultButton() const;

    FormPane* pane_ = nullptr;
    CPaneBox* root_ = nullptr;
    std::int16_t defaultButton_ = 0;
    const framework::CFontMapper* appFonts_ = nullptr;
    CBox* active_ = nullptr;
};

}  // namespace tw::forms
