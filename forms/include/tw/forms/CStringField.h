// Text fields and the fields built on them: right-aligned text, titled
// frames, text with an icon, buttons and check boxes.
#pragma once

#include "tw/forms/CField.h"

namespace tw::forms {

// Extra-data keys that set a field instead of being stored.
namespace key {
inline constexpr std::int32_t kChoices = 80, kFormat = 81, kLimits = 83, kCommand = 84, kLabel = 85,
                              kIcon = 99, kText = 100, kPicture = 101;
}

class CStringField : public CVariableDataField {
public:
    // Grown by 2 for the sunken frame when it has one.
    void Invalidate() override;
    // Inside the frame of a framed, active field.
    void Dim() override;
    // Text width + 8 wide (the right edge kept with bit 19 alone), one line high.
    int FitToText(Rect* bounds) override;
    void Draw(const Rect& r) override;
    void DrawBackground(const Rect& r) override;
    const ClassDef& GetPropertyTable() const override { return *FindClass(code::kStringField); }
    // A framed field grows by 2 on every side; then the bottom grows by 1; then the box's Init.
    void Init(std::uint32_t attrs, std::int16_t id, const Rect& bounds) override;
    // Key 100 sets the text; other keys are stored.
    Result AddExtraData(std::int32_t key, const void* data, std::uint32_t length) override;
    std::int32_t MaxChars() const { return maxChars_; }
    // Copy (19) puts the whole text on the clipboard; Copy and Cut (18) of a protected field (bit 21) are
    // refused with a beep. 1 for those, 0 for the commands the editor and the form take.
    int DoCommand(std::int32_t command) override;
    // Cut and Paste while the field is active, Copy always; Cut and Copy never in a protected field.
    void UpdateCommands() override;
    bool IsProtected() const { return attrs_ & attr::kProtected; }

protected:
    void* PropertyPlace(std::uint32_t id) override;
    // Whether Init adds 1 to the bottom of an unframed field.
    virtual bool GrowsBottom() const { return true; }
    std::int32_t maxChars_ = 0;
};

class CFloatRightString : public CStringField {
public:
    void Draw(const Rect& r) override;
    const ClassDef& GetPropertyTable() const override { return *FindClass(code::kFloatRightString); }
};

class CTitledBox : public CStringField {
public:
    void Draw(const Rect& r) override;
    const ClassDef& GetPropertyTable() const override { return *FindClass(code::kTitledBox); }
};

class CStringWithIcon : public CStringField {
public:
    void Dim() override;
    int FitToText(Rect* bounds) override;
    void Draw(const Rect& r) override;
    const ClassDef& GetPropertyTable() const override { return *FindClass(code::kStringWithIcon); }
    std::int16_t ResourceID() const { return resourceId_; }

protected:
    void* PropertyPlace(std::uint32_t id) override;
    std::int16_t resourceId_ = 0;
};

class CButton : public CStringField {
public:
    // Shows the button pressed until Hilite off (repaints keep the look), or as it stands.
    void Hilite(const Rect& r, bool on) override;
    // The text fit plus the icon's width and 8.
    int FitToText(Rect* bounds) override;
    void Draw(const Rect& r) override;
    const ClassDef& GetPropertyTable() const override { return *FindClass(code::kButton); }
    // The value a form exchanges with a button is its icon id.
    void GetDataProperty(std::uint32_t* id, std::uint32_t* type) const override {
        *id = pid::kResourceID, *type = kTypeShort;
    }
    // Key 84: Cmd from a 32-bit big-endian number; key 99: ResourceID from the 16-bit big-endian
    // number at byte 18. Shorter data is refused with 4803.
    Result AddExtraData(std::int32_t key, const void* data, std::uint32_t length) override;
    // Space or Return: shown pressed for 10 ticks, then activated.
    void KeyDown(int character, int keyCode) override;
    // Follows the mouse (TrackMouse); released over the button, activates it.
    void Click(bool toggling) override;
    // Cmd 0 tells the form that the button was pressed; any other Cmd goes to the application.
    void Activate();
    std::int32_t Cmd() const { return cmd_; }
    std::int16_t ResourceID() const { return resourceId_; }

protected:
    void* PropertyPlace(std::uint32_t id) override;
    bool GrowsBottom() const override { return false; }
    std::int32_t cmd_ = 0;
    std::int16_t resourceId_ = 0;
    bool held_ = false;  // shown pressed (Hilite on) until Hilite off
};

class CCheckBox : public CStringField {
public:
    // The box drawn pressed or released.
    void Hilite(const Rect& r, bool on) override;
    // Text width + 24.
    int FitToText(Rect* bounds) override;
    void Draw(const Rect& r) override;
    const ClassDef& GetPropertyTable() const override { return *FindClass(code::kCheckBox); }
    // Value outside 0 to 2 is refused with 4801.
    Result SetProperty(std::uint32_t id, const void* value, std::uint32_t length, std::uint32_t type) override;
    // 1, 2 or 4 bytes as the state 0 to 2 (the label text in display mode 2); 0 when refused.
    std::int32_t SetData(const void* data, std::int32_t length) override;
    // The state as 1, 2 or 4 bytes, by the room given; 0 without room.
    std::int32_t GetData(void* buffer, std::int32_t size) override;
    void GetDataProperty(std::uint32_t* id, std::uint32_t* type) const override {
        *id = pid::kValue, *type = kTypeShort;
    }
    std::int32_t GetDataSize() override { return 2; }
    std::int32_t GetLong() override { return value_; }
    void SetLong(std::int32_t v) override;
    // Toggles: 0 becomes 1, 1 and 2 become 0; the pane hears command 251.
    void Click(bool toggling) override;
    void KeyDown(int character, int keyCode) override;
    // The label text.
    std::int32_t SetText(const char* text, std::int32_t length) override;
    std::int32_t GetText(char* buffer, std::int32_t size) override;
    // Key 85 sets the label.
    Result AddExtraData(std::int32_t key, const void* data, std::uint32_t length) override;
    std::int16_t Value() const { return value_; }
    // The first image of the bitmap series the box is drawn from.
    std::int16_t ImageSeries(bool look3D) const;

protected:
    void* PropertyPlace(std::uint32_t id) override;
    void Toggle();
    std::int16_t value_ = 0;
    std::int16_t resourceId_ = 0;
};

}  // namespace tw::forms
