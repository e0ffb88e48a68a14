// The field base and the fields that keep their value as bytes in a handle.
#pragma once

#include <string>

#include "tw/forms/CBox.h"

namespace tw::forms {

// A box that shows a value and can be edited in place.
class CField : public CBox {
public:
    const ClassDef& GetPropertyTable() const override { return *FindClass(code::kField); }
};

// A field whose value is bytes in a text handle (property h).
class CVariableDataField : public CField {
public:
    // The bytes as text.
    std::string TextValue() const;
    // Frees the text.
    ~CVariableDataField() override;
    const ClassDef& GetPropertyTable() const override { return *FindClass(code::kVariableDataField); }
    // Replaces the bytes; the length, or -1 (old bytes kept) on failure.
    std::int32_t SetData(const void* data, std::int32_t length) override;
    std::int32_t GetData(void* buffer, std::int32_t size) override;
    void GetDataProperty(std::uint32_t* id, std::uint32_t* type) const override {
        *id = pid::kText, *type = kTypeLBTextHandle;
    }
    std::int32_t SetText(const char* text, std::int32_t length) override { return SetData(text, length); }
    std::int32_t GetText(char* buffer, std::int32_t size) override;
    std::int32_t GetDataSize() override;

protected:
    void* PropertyPlace(std::uint32_t id) override;
    LBHandle h_ = 0;
};

// A field that its form draws.
class COwnerDraw : public CVariableDataField {
public:
    // The form draws it (FormPane::DrawOwnerDraw).
    void Draw(const Rect& r) override;
    const ClassDef& GetPropertyTable() const override { return *FindClass(code::kOwnerDraw); }
};

// A field of the client's own objects; the forms only make and fill it.
class CBlobField : public CVariableDataField {
public:
    const ClassDef& GetPropertyTable() const override { return *FindClass(code::kBlobField); }
};

// Decoration that holds no value: a line, a rectangle, a rounded rectangle, an oval.
class CLineField : public CField {
public:
    void Draw(const Rect& r) override;
    const ClassDef& GetPropertyTable() const override { return *FindClass(code::kLineField); }
};
class CRectField : public CField {
public:
    void Draw(const Rect& r) override;
    const ClassDef& GetPropertyTable() const override { return *FindClass(code::kRectField); }
};
class CRoundRectField : public CField {
public:
    void Draw(const Rect& r) override;
    const ClassDef& GetPropertyTable() const override { return *FindClass(code::kRoundRectField); }
};
class COvalField : public CField {
public:
    void Draw(const Rect& r) override;
    const ClassDef& GetPropertyTable() const override { return *FindClass(code::kOvalField); }
};

}  // namespace tw::forms
