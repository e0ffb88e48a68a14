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
    // As IByBytes from a handle; 0 and an empty form for a handle that cannot be locked.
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
    // Reads (or with set writes) a field's 32-bit value; 0x80000000 for a missing field.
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

    FormPane* pane_ = nullptr;
    CPaneBox* root_ = nullptr;
    std::int16_t defaultButton_ = 0;
    const framework::CFontMapper* appFonts_ = nullptr;
};

}  // namespace tw::forms
