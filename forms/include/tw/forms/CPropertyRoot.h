// An object whose settings are read and written by property id and data
// type (the class's table), plus dynamic properties its table does not name.
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/foundation/CRoot.h"
#include "tw/forms/CPropertyStream.h"
#include "tw/forms/PropertyTables.h"

namespace tw::forms {

// Result codes of the property operations.
inline constexpr Result kErrNoProperty = 4801;
inline constexpr Result kErrPropertyMemory = 4802;
inline constexpr Result kErrPropertyType = 4803;

// A property of one object that its class's table does not declare.
class CDynamicProperty : public foundation::CRoot {
public:
    explicit CDynamicProperty(std::uint32_t id) : id_(id) {}
    // Frees the data.
    ~CDynamicProperty() override;
    CDynamicProperty(const CDynamicProperty&) = delete;
    CDynamicProperty& operator=(const CDynamicProperty&) = delete;
    // Stores type, length and a copy of the bytes; 0 or the copy's error.
    Result Set(const void* value, std::uint32_t length, std::uint32_t type);
    // Writes one record; nothing without data. 0 or the stream's error.
    Result Write(CPropertyStream& stream) const;

    std::uint32_t id_;
    CDynamicProperty* next_ = nullptr;
    LBHandle data_ = 0;
    std::uint32_t length_ = 0;
    std::uint32_t type_ = 0;
};

class CPropertyRoot : public foundation::CRoot {
public:
    CPropertyRoot() = default;
    // Destroys the dynamic properties.
    ~CPropertyRoot() override;
    CPropertyRoot(const CPropertyRoot&) = delete;
    CPropertyRoot& operator=(const CPropertyRoot&) = delete;

    // Sets a property from a value of that type (0: the property's own); 0, 4801, 4802 or 4803.
    // Ids 249 to 255 belong to the stream and are refused with 4803.
    virtual Result SetProperty(std::uint32_t id, const void* value, std::uint32_t length, std::uint32_t type);
    // Reads a property into dest (*length bytes of room, set to the bytes given); 0, 4801 or 4803.
    // A length of 0 on a dynamic property only reports its length.
    virtual Result GetProperty(std::uint32_t id, void* dest, std::uint32_t* length, std::uint32_t type);
    // Writes record 250 with the class code, every non-empty table property, then the dynamic ones; 0
    // or the first stream error.
    virtual Result WriteProperties(CPropertyStream& stream);
    // The class's property table.
    virtual const ClassDef& GetPropertyTable() const = 0;

    // The table entry of id, or null.
    const PropertyDef* FindProperty(std::uint32_t id) const;
    // The element type code of the class.
    int GetBoxType() const { return GetPropertyTable().code; }
    const char* GetClassName() const { return GetPropertyTable().name; }
    // 0 when the table has an entry at index, else 4801.
    Result HasProperty(int index) const;
    CDynamicProperty* FindDynamicProperty(std::uint32_t id) const;
    // A new dynamic property at the head of the list; null when memory runs out.
    CDynamicProperty* AddDynamicProperty(std::uint32_t id);
    // Unlinks and destroys it; nothing when it is not this object's.
    void RemoveDynamicProperty(CDynamicProperty* prop);

protected:
    // Where the object keeps a table property: std::int16_t* (byte, short), std::int32_t* (long),
    // framework::Rect* (Rect) or LBHandle* (handles); null when it keeps none.
    virtual void* PropertyPlace(std::uint32_t id) { return nullptr; }

private:
    CDynamicProperty* dynamic_ = nullptr;
};

}  // namespace tw::forms
