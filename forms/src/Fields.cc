/*
 * Creates form boxes from type codes and keeps the values of text, button, check box, resource and
 * picture fields. Variable-length text and pictures live in memory handles the field disposes of,
 * while check states and resource ids are plain 16 bit members. Incoming data arrives through
 * SetData, SetProperty or AddExtraData; an override takes the ids and keys it knows and passes the
 * rest to its base. DoCommand and UpdateCommands work as a pair, so a change to when a command
 * runs must be made in both. User actions end in a call to the owning pane.
 */
#include <algorithm>
#include <cstring>
#include <new>

#include "ByteOrder.h"
#include "tw/foundation/Debug.h"
#include "tw/foundation/Handles.h"
#include "tw/forms/CFixedList.h"
#include "tw/forms/CLongField.h"
#include "tw/forms/CPaneBox.h"
#include "tw/forms/CPictPane.h"
#include "tw/forms/CResField.h"
#include "tw/forms/CStringField.h"
#include "tw/foundation/Services.h"
#include "tw/framework/CCommandHandler.h"
#include "tw/framework/BitmapEngine.h"
#include "tw/framework/CMenuBar.h"
#include "tw/framework/PictWriter.h"
#include "tw/platform/gfx/Dib.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::forms {

using namespace tw::foundation;

using bytes::Be16;

// ---- the factory ----

CBox* CBox::CreateByType(int typeCode) {
    // An unknown code and a failed allocation both give nullptr, so callers must test the result
    // before using it.
    switch (typeCode) {
        case code::kBox: return new (std::nothrow) CBox;
        case code::kGroup: return new (std::nothrow) CGroup;
        case code::kBoxArray: return new (std::nothrow) CBoxArray;
        case code::kPaneBox: return new (std::nothrow) CPaneBox;
        case code::kField: return new (std::nothrow) CField;
        case code::kVariableDataField: return new (std::nothrow) CVariableDataField;
        case code::kOwnerDraw: return new (std::nothrow) COwnerDraw;
        case code::kStringField: return new (std::nothrow) CStringField;
        case code::kFloatRightString: return new (std::nothrow) CFloatRightString;
        case code::kTitledBox: return new (std::nothrow) CTitledBox;
        case code::kLongField: return new (std::nothrow) CLongField;
        case code::kNumeric: return new (std::nothrow) CNumeric;
        case code::kGauge: return new (std::nothrow) CGauge;
        case code::kLineField: return new (std::nothrow) CLineField;
        case code::kRectField: return new (std::nothrow) CRectField;
        case code::kRoundRectField: return new (std::nothrow) CRoundRectField;
        case code::kOvalField: return new (std::nothrow) COvalField;
        case code::kCheckBox: return new (std::nothrow) CCheckBox;
        case code::kEnum: return new (std::nothrow) CEnum;
        case code::kDate: return new (std::nothrow) CDate;
        case code::kPeriod: return new (std::nothrow) CPeriod;
        case code::kResField: return new (std::nothrow) CResField;
        case code::kIconField: return new (std::nothrow) CIconField;
        case code::kSmallIconField: return new (std::nothrow) CSmallIconField;
        case code::kPictField: return new (std::nothrow) CPictField;
        case code::kButton: return new (std::nothrow) CButton;
        case code::kBlobField: return new (std::nothrow) CBlobField;
        case code::kFixedList: return new (std::nothrow) CFixedList;
        case code::kStringWithIcon: return new (std::nothrow) CStringWithIcon;
        default: return nullptr;
    }
}

// ---- CVariableDataField ----

CVariableDataField::~CVariableDataField() { DisposeHandle(&h_); }

void* CVariableDataField::PropertyPlace(std::uint32_t id) {
    // Gives the address of the member that stores a property. Each override answers for its own
    // ids and asks its base for others, so kText on a button climbs from CButton to here.
    return id == pid::kText ? &h_ : CField::PropertyPlace(id);
}

std::int32_t CVariableDataField::SetData(const void* data, std::int32_t length) {
    // A null pointer is accepted only with length 0. Refused input returns -1 and leaves the
    // stored data alone.
    if (length < 0 || (length > 0 && !data)) return -1;
    if (!h_) {
        // The first call creates the handle; later calls replace the contents of the same one.
        if (PtrToHand(data, &h_, std::uint32_t(length)) != 0) return -1;
        return length;
    }
    return PtrToXHand(data, h_, std::uint32_t(length)) == 0 ? length : -1;
}

std::int32_t CVariableDataField::GetData(void* buffer, std::int32_t size) {
    if (!h_ || size <= 0 || !buffer) return 0;
    // n goes in as the room to fill and comes back as the count copied, which is the result.
    std::uint32_t n = std::min(std::uint32_t(size), GetHandleSize(h_));
    if (GetHandleData(h_, buffer, &n) != 0) return 0;
    return std::int32_t(n);
}

std::int32_t CVariableDataField::GetText(char* buffer, std::int32_t size) {
    if (!buffer || size <= 0) return 0;
    // One byte is held back for the terminator: with size 5 and ten stored characters, four are
    // copied, buffer[4] becomes 0 and 4 is returned. With size 1 the result is just an empty
    // string.
    const std::int32_t n = GetData(buffer, size - 1);
    buffer[n] = 0;
    return n;
}

std::int32_t CVariableDataField::GetDataSize() { return std::int32_t(GetHandleSize(h_)); }

// ---- CStringField and its kin ----

void* CStringField::PropertyPlace(std::uint32_t id) {
    return id == pid::kMaxChars ? &maxChars_ : CVariableDataField::PropertyPlace(id);
}

void CStringField::Init(std::uint32_t attrs, std::int16_t id, const Rect& bounds) {
    Rect r = bounds;
    // A framed field is widened by 2 on every side before the base sees it: 10,10,50,30 becomes
    // 8,8,52,32. A field that grows at the bottom then gets one more, making the last value 33.
    if (attrs & attr::kFramed) r = Rect{r.left - 2, r.top - 2, r.right + 2, r.bottom + 2};
    if (GrowsBottom()) r.bottom += 1;
    CVariableDataField::Init(attrs, id, r);
}

Result CStringField::AddExtraData(std::int32_t k, const void* data, std::uint32_t length) {
    // Any negative result from SetData is reported as out of memory, including one for refused
    // arguments.
    if (k == key::kText) return SetData(data, std::int32_t(length)) < 0 ? kErrHandleNoMemory : 0;
    return CVariableDataField::AddExtraData(k, data, length);
}

int CStringField::DoCommand(std::int32_t command) {
    // Command 18 is cut and 19 is copy. Returning 0 means not handled here, 1 means done with.
    if (command != 18 && command != 19) return 0;
    // A protected field beeps and still returns 1, so neither cut nor copy of its text goes any
    // further.
    if (IsProtected()) {
        SysBeep();
        return 1;
    }
    if (command == 18) return 0;  // the editor cuts its selection
    platform::ui::WindowSystem::Get().SetClipboardText(TextValue());
    return 1;
}

void CStringField::UpdateCommands() {
    framework::CMenuBar* bar = framework::gMenuBar;
    if (!bar) return;
    const bool active = IsActive();
    // Cut and command 20 need the field to be active, but copy does not, since DoCommand copies
    // the whole text without asking. Command 20 is enabled before the protection test, so
    // protection does not affect it.
    if (active) bar->EnableCommand(20);
    // an editor open over the field may have enabled them for its selection
    if (IsProtected()) {
        bar->DisableCommand(18);
        bar->DisableCommand(19);
        return;
    }
    if (active) bar->EnableCommand(18);
    bar->EnableCommand(19);
}

void* CStringWithIcon::PropertyPlace(std::uint32_t id) {
    return id == pid::kResourceID ? &resourceId_ : CStringField::PropertyPlace(id);
}

void* CButton::PropertyPlace(std::uint32_t id) {
    if (id == pid::kCmd) return &cmd_;
    if (id == pid::kResourceID) return &resourceId_;
    return CStringField::PropertyPlace(id);
}

Result CButton::AddExtraData(std::int32_t k, const void* data, std::uint32_t length) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    if (k == key::kCommand) {
        // The command is four bytes, high word first: 00 01 00 02 gives 65538. Shorter data is
        // refused before anything is read.
        if (length < 4 || !p) return kErrPropertyType;
        cmd_ = std::int32_t(Be16(p) << 16 | Be16(p + 2));
        return 0;
    }
    if (k == key::kIcon) {
        // The id is the big-endian word at offset 18, so at least 20 bytes are needed.
        if (length < 20 || !p) return kErrPropertyType;
        resourceId_ = std::int16_t(Be16(p + 18));
        return 0;
    }
    return CStringField::AddExtraData(k, data, length);
}

void CButton::KeyDown(int character, int keyCode) {
    // Space and Return press the button from the keyboard; other keys are ignored.
    if (character != ' ' && character != 13) return;
    if (FormPane* pane = GetPane()) {
        const Rect r = GetFormBounds();
        pane->BeginDrawing();
        Hilite(r, true);
        pane->EndDrawing();
        // The pressed look has to be pushed out before the wait, or the sleep could pass with the
        // old look still showing. The normal look is drawn again before Activate runs.
        pane->ShowNow();
        WaitTicks(10);  // sleeps: the pressed look shows without spinning
        pane->BeginDrawing();
        Hilite(r, false);
        pane->EndDrawing();
    }
    Activate();
}

void CButton::Click(bool) {
    if (TrackMouse()) Activate();
}

void CButton::Activate() {
    FormPane* pane = GetPane();
    if (!pane) return;
    // A command of 0 means the button has none, so the pane is told which button was pressed
    // instead.
    if (cmd_ == 0) pane->ButtonPressed(this);
    else pane->PostCommand(cmd_);
}

void* CCheckBox::PropertyPlace(std::uint32_t id) {
    if (id == pid::kValue) return &value_;
    if (id == pid::kResourceID) return &resourceId_;
    return CStringField::PropertyPlace(id);
}

Result CCheckBox::SetProperty(std::uint32_t id, const void* value, std::uint32_t length, std::uint32_t type) {
    if (id == pid::kValue) {
        // The base stores the new value before its range can be checked here, so the old one is
        // kept to put back. With 1 stored, setting 5 returns kErrNoProperty and leaves 1.
        const std::int16_t before = value_;
        const Result rc = CStringField::SetProperty(id, value, length, type);
        if (rc == 0 && (value_ < 0 || value_ > 2)) {
            value_ = before;
            return kErrNoProperty;
        }
        return rc;
    }
    return CStringField::SetProperty(id, value, length, type);
}

std::int32_t CCheckBox::SetData(const void* data, std::int32_t length) {
    FormPane* pane = GetPane();
    // In display mode 2 the bytes are stored as the field's text; in other modes, or with no pane,
    // they are read as a number.
    if (pane && pane->DisplayMode() == 2) return CStringField::SetData(data, length);
    std::int32_t v;
    // Only 0, 1 and 2 are valid states. Anything else returns 0 and keeps the current value.
    if (!bytes::SignedOfLength(data, length, &v) || v < 0 || v > 2) return 0;
    value_ = std::int16_t(v);
    return length;
}

std::int32_t CCheckBox::GetData(void* buffer, std::int32_t size) {
    return bytes::PutSignedByRoom(buffer, size, value_);
}

void CCheckBox::SetLong(std::int32_t v) {
    // Out-of-range values are dropped silently, and the caller gets no sign of it.
    if (v >= 0 && v <= 2) value_ = std::int16_t(v);
}

std::int32_t CCheckBox::SetText(const char* text, std::int32_t length) {
    return CStringField::SetData(text, length);
}

std::int32_t CCheckBox::GetText(char* buffer, std::int32_t size) { return CStringField::GetText(buffer, size); }

void CCheckBox::Toggle() {
    // Both 1 and 2 go to 0, so a user's toggle never produces 2; that state can only be set from
    // code or data. The value changes before the pane is notified, so a handler reading it sees
    // the new state.
    value_ = value_ == 0 ? 1 : 0;
    Invalidate();
    if (FormPane* pane = GetPane()) pane->FieldCommand(this, 251);
}

void CCheckBox::Click(bool) { Toggle(); }

void CCheckBox::KeyDown(int character, int keyCode) {
    if (character == ' ') Toggle();
}

Result CCheckBox::AddExtraData(std::int32_t k, const void* data, std::uint32_t length) {
    // The label goes straight to the string version of SetData, because the check box's own would
    // try to read it as a state number.
    if (k == key::kLabel) return CStringField::SetData(data, std::int32_t(length)) < 0 ? kErrHandleNoMemory : 0;
    return CStringField::AddExtraData(k, data, length);
}

std::int16_t CCheckBox::ImageSeries(bool look3D) const {
    // An explicit id wins over the radio attribute. Only 9180 is swapped, to 9120 for the 3D look;
    // an id such as 9200 is returned unchanged in both looks.
    if (resourceId_) return look3D && resourceId_ == 9180 ? 9120 : resourceId_;
    if (attrs_ & attr::kRadio) return 9140;
    return look3D ? 9120 : 9180;
}

// ---- CResField, CPictField ----

bool PictureDataOk(const void* data, std::uint32_t length) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    if (!p || length < 3) return false;
    // The leading big-endian word holds only the low 16 bits of the size, so longer pictures
    // compare modulo 65536: 70000 bytes must start with 4464. The last byte must be the 255 end
    // mark.
    return p[length - 1] == 255 && Be16(p) == (length & 0xFFFF);
}

Rect PictFrame(const void* data, std::uint32_t length) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    if (!p || length < 10) return Rect{};
    Rect r;
    // The frame follows the size word as top, left, bottom, right. The casts keep negative
    // coordinates: FF FE reads as -2, not 65534. Data under 10 bytes gives an empty Rect.
    r.top = std::int16_t(Be16(p + 2));
    r.left = std::int16_t(Be16(p + 4));
    r.bottom = std::int16_t(Be16(p + 6));
    r.right = std::int16_t(Be16(p + 8));
    return r;
}

void* CResField::PropertyPlace(std::uint32_t id) {
    return id == pid::kResourceID ? &resourceId_ : CField::PropertyPlace(id);
}

Result CResField::SetProperty(std::uint32_t id, const void* value, std::uint32_t length, std::uint32_t type) {
    const Result rc = CField::SetProperty(id, value, length, type);
    // A refused write leaves the flag as it was.
    if (rc == 0 && id == pid::kResourceID) changed_ = true;
    return rc;
}

std::int32_t CResField::SetData(const void* data, std::int32_t length) {
    changed_ = true;
    if (!data) return 0;
    if (length == 2) {
        // The id is taken in the machine's own byte order, unlike the big-endian extra data.
        std::memcpy(&resourceId_, data, 2);
        return 2;
    }
    if (length == 4) {
        std::int32_t v;
        std::memcpy(&v, data, 4);
        // Only the low 16 bits are kept: 65664 (0x10080) becomes 128.
        resourceId_ = std::int16_t(v);
        return 4;
    }
    return 0;
}

std::int32_t CResField::GetData(void* buffer, std::int32_t size) {
    return size < 2 ? 0 : bytes::PutSignedByRoom(buffer, size, resourceId_);
}

void CResField::SetLong(std::int32_t v) {
    resourceId_ = std::int16_t(v);
    changed_ = true;
}

CPictField::~CPictField() { DisposeHandle(&pict_); }

void* CPictField::PropertyPlace(std::uint32_t id) {
    return id == pid::kMacPicture ? &pict_ : CResField::PropertyPlace(id);
}

bool CPictField::HasPicture() const { return pict_ && GetHandleSize(pict_) > 0; }

std::int32_t CPictField::SetData(const void* data, std::int32_t length) {
    // These two lengths always mean a resource id, never picture bytes. The picture is dropped
    // because GetData, GetDataSize and GetDataProperty would otherwise go on preferring it over
    // the new id.
    if (length == 2 || length == 4) {
        DisposeHandle(&pict_);
        return CResField::SetData(data, length);
    }
    if (length <= 0 || !data) {
        DisposeHandle(&pict_);
        return 0;
    }
    LBHandle copy = 0;
    // The copy is made before the old picture is released, so a failed allocation returns -1 with
    // the old picture still in place.
    if (PtrToHand(data, &copy, std::uint32_t(length)) != 0) return -1;
    DisposeHandle(&pict_);
    pict_ = copy;
    return length;
}

std::int32_t CPictField::GetData(void* buffer, std::int32_t size) {
    if (!HasPicture()) return CResField::GetData(buffer, size);
    if (!buffer || size <= 0) return 0;
    std::uint32_t n = std::min(std::uint32_t(size), GetHandleSize(pict_));
    return GetHandleData(pict_, buffer, &n) == 0 ? std::int32_t(n) : 0;
}

void CPictField::GetDataProperty(std::uint32_t* id, std::uint32_t* type) const {
    // Must choose the same way as GetData and GetDataSize, or the announced type would not match
    // the bytes delivered.
    if (HasPicture()) *id = pid::kMacPicture, *type = kTypeLBHandle;
    else CResField::GetDataProperty(id, type);
}

std::int32_t CPictField::GetDataSize() {
    return HasPicture() ? std::int32_t(GetHandleSize(pict_)) : CResField::GetDataSize();
}

Result CPictField::AddExtraData(std::int32_t k, const void* data, std::uint32_t length) {
    if (k != key::kPicture) return CResField::AddExtraData(k, data, length);
    const auto* p = static_cast<const std::uint8_t*>(data);
    // This test repeats part of PictureDataOk so that the log can tell a missing end mark from a
    // wrong length. Null or too short data is reported here too.
    if (!p || length < 3 || p[length - 1] != 255) {
        DebugPrintf("MacPicture not 255\n");
        return kErrPropertyType;
    }
    if (!PictureDataOk(data, length)) {
        DebugPrintf("MacPicture length does not match\n");
        return kErrPropertyType;
    }
    LBHandle copy = 0;
    if (PtrToHand(data, &copy, length) != 0) return kErrHandleNoMemory;
    DisposeHandle(&pict_);
    pict_ = copy;
    // A picture loaded this way turns off opening a window.
    opensWindow_ = false;
    return 0;
}

int CPictField::DoCommand(std::int32_t command) {
    auto& ws = platform::ui::WindowSystem::Get();
    // Copy works on inactive fields too; paste (20) and clear (21) need the field to be active.
    if (command == 19) {
        if (!HasPicture()) return 0;
        // the picture as the screen shows it
        platform::gfx::DeviceContext screen(std::make_shared<platform::gfx::Surface>(1, 1, 32));
        const platform::gfx::SurfacePtr bitmap = framework::MakeDeviceBitmap(pict_, screen);
        // The bitmap is made before the clipboard is emptied, so a failure leaves the clipboard's
        // contents alone.
        if (!bitmap) {
            SysBeep();
            return 1;
        }
        ws.OpenClipboard(0);
        ws.EmptyClipboard();
        ws.SetClipboardData(platform::ui::CF_BITMAP, platform::gfx::SurfaceToPackedDib(*bitmap));
        ws.CloseClipboard();
        return 1;
    }
    if ((command != 20 && command != 21) || !IsActive()) return 0;
    // Stays 0 for clear, so both commands share the swap below: paste puts in a new picture, clear
    // puts in none.
    LBHandle taken = 0;
    if (command == 20) {
        const auto dib = ws.GetClipboardData(platform::ui::CF_BITMAP);
        const auto bitmap = dib ? platform::gfx::PackedDibToSurface(*dib) : std::nullopt;
        taken = bitmap ? framework::ConvertBitmapToPicture(*bitmap, nullptr) : 0;
        if (!taken) {
            SysBeep();  // no bitmap, or one that makes no picture: the picture stays
            return 1;
        }
    } else if (!HasPicture()) {
        return 0;
    }
    // The field is marked for redrawing on both sides of the swap, once with the old picture in
    // place and once with the new.
    Invalidate();
    DisposeHandle(&pict_);
    // The field takes over the handle itself, without a copy, so it must not be disposed of here.
    pict_ = taken;
    Invalidate();
    if (FormPane* pane = GetPane()) pane->FieldCommand(this, 251);
    return 1;
}

void CPictField::UpdateCommands() {
    framework::CMenuBar* bar = framework::gMenuBar;
    if (!bar) return;
    // These conditions mirror DoCommand: copy needs a picture, clear needs a picture and an active
    // field, and paste needs an active field and a bitmap on the clipboard.
    if (HasPicture()) bar->EnableCommand(19);
    if (!IsActive()) return;
    if (HasPicture()) bar->EnableCommand(21);
    if (platform::ui::WindowSystem::Get().IsClipboardFormatAvailable(platform::ui::CF_BITMAP)) bar->EnableCommand(20);
}

int CPictField::DoubleClick(std::int32_t, std::int32_t) {
    if (!CanOpenWindow()) return 0;
    // A window that fails to open is only logged; the double click still counts as handled.
    if (const Result rc = OpenPictureWindow(pict_)) DebugPrintf("The picture window did not open (%d)\n", int(rc));
    return 1;
}

Rect CPictField::PictureFrame() const {
    if (!HasPicture()) return Rect{};
    HandleState st;
    // The handle stays locked while the frame is read through the raw pointer. The Rect is a copy,
    // so it remains valid after the unlock, which is given the state saved by HLock.
    const void* p = HLock(pict_, &st);
    const Rect r = PictFrame(p, GetHandleSize(pict_));
    HUnlock(pict_, st);
    return r;
}

}  // namespace tw::forms
