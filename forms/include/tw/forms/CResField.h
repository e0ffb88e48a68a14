// Fields that show something named by a resource id: icons, small icons and
// pictures (from a resource, or picture data held by the field).
#pragma once

#include "tw/forms/CField.h"

namespace tw::forms {

// Whether bytes are picture data: at least 3 bytes, the last the end code 255, and the leading 16-bit
// big-endian size equal to the length modulo 65536.
bool PictureDataOk(const void* data, std::uint32_t length);

// The frame of picture data (the 16-bit big-endian top, left, bottom, right after the size word); an
// empty frame for fewer than 10 bytes.
Rect PictFrame(const void* data, std::uint32_t length);

class CResField : public CField {
public:
    const ClassDef& GetPropertyTable() const override { return *FindClass(code::kResField); }
    Result SetProperty(std::uint32_t id, const void* value, std::uint32_t length, std::uint32_t type) override;
    // 2 or 4 bytes (the low 16 bits) become ResourceID; any other length only marks the id changed, 0.
    std::int32_t SetData(const void* data, std::int32_t length) override;
    // 2 bytes into a 2- or 3-byte buffer, else 4; 0 into a smaller one.
    std::int32_t GetData(void* buffer, std::int32_t size) override;
    void GetDataProperty(std::uint32_t* id, std::uint32_t* type) const override {
        *id = pid::kResourceID, *type = kTypeShort;
    }
    std::int32_t GetDataSize() override { return 2; }
    std::int32_t GetLong() override { return resourceId_; }
    void SetLong(std::int32_t v) override;
    std::int16_t ResourceID() const { return resourceId_; }
    bool Changed() const { return changed_; }

protected:
    void* PropertyPlace(std::uint32_t id) override;
    std::int16_t resourceId_ = 0;
    bool changed_ = false;
};

class CIconField : public CResField {
public:
    // The icon's own size.
    int FitToText(Rect* bounds) override;
    void Draw(const Rect& r) override;
    const ClassDef& GetPropertyTable() const override { return *FindClass(code::kIconField); }
};

class CSmallIconField : public CResField {
public:
    void Draw(const Rect& r) override;
    const ClassDef& GetPropertyTable() const override { return *FindClass(code::kSmallIconField); }
};

class CPictField : public CResField {
public:
    // The picture's size: of its data, else of the picture resource ResourceID.
    int FitToText(Rect* bounds) override;
    void Draw(const Rect& r) override;
    // Frees the picture data.
    ~CPictField() override;
    const ClassDef& GetPropertyTable() const override { return *FindClass(code::kPictField); }
    // 2 or 4 bytes set ResourceID and drop the picture data; other lengths replace the picture data
    // (0 drops it). The length taken, or -1 without memory.
    std::int32_t SetData(const void* data, std::int32_t length) override;
    // The picture data when there is some (at most size bytes), else the id.
    std::int32_t GetData(void* buffer, std::int32_t size) override;
    void GetDataProperty(std::uint32_t* id, std::uint32_t* type) const override;
    std::int32_t GetDataSize() override;
    // Key 101 takes picture data that passes PictureDataOk (else logged and ignored, 4803).
    Result AddExtraData(std::int32_t key, const void* data, std::uint32_t length) override;
    // The picture's frame: of the picture data, empty without it.
    Rect PictureFrame() const;
    bool HasPicture() const;
    // The picture window may open: there is picture data and it did not come as key-101 data (a drop).
    bool CanOpenWindow() const { return opensWindow_ && HasPicture(); }
    // Opens the picture window when it may; 1 then, else 0 (the form goes on as for any double click).
    int DoubleClick(std::int32_t x, std::int32_t y) override;
    // Copy (19) puts the picture on the clipboard as a bitmap; Paste (20) takes a bitmap from it as the
    // picture; Clear (21) drops the picture; the last two only while the field is active. 1 when done,
    // 0 for any other command or when there is nothing to do it with.
    int DoCommand(std::int32_t command) override;
    // Copy with a picture; Paste with a bitmap on the clipboard and Clear with a picture, while active.
    void UpdateCommands() override;
    LBHandle Picture() const { return pict_; }

protected:
    void* PropertyPlace(std::uint32_t id) override;
    LBHandle pict_ = 0;
    bool opensWindow_ = true;  // cleared by picture data taken as key 101
};

}  // namespace tw::forms
