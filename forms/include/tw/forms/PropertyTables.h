// Property ids, data type codes and the property table of every element
// class, as one constant definition: the resource compiler writes forms with
// it and the forms library reads them with it, so the two cannot disagree.
#pragma once

#include <cstdint>
#include <string_view>

namespace tw::forms {

// Data type codes of a property (one byte in a stream record).
enum DataType : std::uint8_t {
    // These numbers are stored in forms, so an entry keeps its value; a new type takes a free
    // number.
    kTypeNone = 0,
    kTypeByte = 1,
    kTypeShort = 2,
    kTypeLong = 3,
    kTypeShort4 = 4,  // 16-bit, written unchanged
    kTypeShort5 = 5,
    kTypeLong6 = 6,
    kTypePString = 7,
    kTypeCString = 8,
    kTypeLBHandle = 9,
    kTypeStringClass = 10,
    kTypeLong11 = 11,
    kTypeRect = 12,
    kTypeLBTextHandle = 13,
};

// Property ids.
namespace pid {
// An id stands for the same property in every table, but its type is set per class: kValue is a
// short for CCheckBox and a long for CLongField. The table row decides how the value is read.
inline constexpr std::uint16_t kID = 1, kBounds = 2, kAttrs = 3, kChildType = 4, kWidth = 5, kHeight = 6,
                               kHOffset = 7, kVOffset = 8, kText = 9, kEnums = 10, kValue = 11,
                               kResourceID = 12, kMacPicture = 13, kCmd = 14, kFont = 15, kFontSize = 16,
                               kFaceName = 17, kFaceNumber = 18, kDivider = 19, kMultiplier = 20, kMin = 21,
                               kMax = 22, kIncrement = 23, kFormNumber = 24, kFormName = 25, kMaxChars = 26,
                               kSprintfFmt = 27;
// A toolbar's position and button style, stored before its boxes.
inline constexpr std::uint16_t kToolBarPosition = 29, kToolBarStyle = 31;
// Ids of the stream itself.
inline constexpr std::uint16_t kChecksum = 249, kElementType = 250, kListBegin = 251, kListEnd = 252,
                               kVersion = 253, kEnd = 255;
}  // namespace pid

// Element type codes (the factory's).
namespace code {
// The codes run from 10 to 38 without a gap because FindClass turns a code into a row number by
// subtraction. A new code goes after the last one, with kLast raised and its row added at the end
// of kClasses.
inline constexpr std::uint8_t kBox = 10, kGroup = 11, kBoxArray = 12, kPaneBox = 13, kField = 14,
                              kVariableDataField = 15, kOwnerDraw = 16, kStringField = 17,
                              kFloatRightString = 18, kTitledBox = 19, kLongField = 20, kNumeric = 21,
                              kGauge = 22, kLineField = 23, kRectField = 24, kRoundRectField = 25,
                              kOvalField = 26, kCheckBox = 27, kEnum = 28, kDate = 29, kPeriod = 30,
                              kResField = 31, kIconField = 32, kSmallIconField = 33, kPictField = 34,
                              kButton = 35, kBlobField = 36, kFixedList = 37, kStringWithIcon = 38;
// The limits FindClass tests against; they also fix the length of kClasses at 38 - 10 + 1 = 29
// rows.
inline constexpr std::uint8_t kFirst = 10, kLast = 38;
}  // namespace code

// One row of a class's table. A row that leaves out the last member gets an initial value of 0, as
// every row below but vOffset does.
struct PropertyDef {
    const char* name;
    std::uint8_t type;
    std::uint16_t id;
    std::int32_t initial = 0;  // the value a new element holds; a number equal to 0 is never written
};

// What is known of one element class. props points at one of the constant arrays below and count
// is the length of that same array, so rows are built through Def, which takes both from one
// argument.
struct ClassDef {
    const char* name;
    std::uint8_t code;
    bool group;  // holds child elements
    const PropertyDef* props;
    std::uint8_t count;
};

namespace detail {
// The five rows every table begins with; CBox::PropertyPlace has a member for each of them. A
// macro can be spliced into the start of another array's initializer, which a constant array
// cannot. It is undefined after the last table, so including files do not see it.
#define TW_BOX_PROPS                                                                      \
    {"ID", kTypeShort, pid::kID}, {"Bounds", kTypeRect, pid::kBounds}, {"Attrs", kTypeLong, pid::kAttrs}, \
        {"Font", kTypeShort, pid::kFont}, {"FontSize", kTypeShort, pid::kFontSize}
inline constexpr PropertyDef kBoxProps[] = {TW_BOX_PROPS};
inline constexpr PropertyDef kGroupProps[] = {TW_BOX_PROPS, {"ChildType", kTypeShort, pid::kChildType}};
// vOffset starts at 16, the row spacing CFixedList::InsertRow also falls back on when it finds 0,
// so a change here belongs in both places.
inline constexpr PropertyDef kListProps[] = {TW_BOX_PROPS,
                                             {"ChildType", kTypeShort, pid::kChildType},
                                             {"Width", kTypeShort, pid::kWidth},
                                             {"Height", kTypeShort, pid::kHeight},
                                             {"hOffset", kTypeShort, pid::kHOffset},
                                             {"vOffset", kTypeShort, pid::kVOffset, 16},
                                             {"hEnums", kTypeLBTextHandle, pid::kEnums}};
// The text row goes by the name h but has the id kText, so a lookup by name has to ask for h.
inline constexpr PropertyDef kVarProps[] = {TW_BOX_PROPS, {"h", kTypeLBTextHandle, pid::kText}};
inline constexpr PropertyDef kStringProps[] = {TW_BOX_PROPS, {"h", kTypeLBTextHandle, pid::kText},
                                               {"MaxChars", kTypeLong, pid::kMaxChars}};
inline constexpr PropertyDef kStringIconProps[] = {TW_BOX_PROPS, {"h", kTypeLBTextHandle, pid::kText},
                                                   {"MaxChars", kTypeLong, pid::kMaxChars},
                                                   {"ResourceID", kTypeShort, pid::kResourceID}};
inline constexpr PropertyDef kButtonProps[] = {TW_BOX_PROPS, {"h", kTypeLBTextHandle, pid::kText},
                                               {"MaxChars", kTypeLong, pid::kMaxChars},
                                               {"Cmd", kTypeLong, pid::kCmd},
                                               {"ResourceID", kTypeShort, pid::kResourceID}};
inline constexpr PropertyDef kCheckProps[] = {TW_BOX_PROPS, {"h", kTypeLBTextHandle, pid::kText},
                                              {"MaxChars", kTypeLong, pid::kMaxChars},
                                              {"Value", kTypeShort, pid::kValue},
                                              {"ResourceID", kTypeShort, pid::kResourceID}};
// Shared by the number classes and CEnum. The inner TW_BOX_PROPS is expanded where this macro is
// used, so it has to stay defined until the last table that uses either one.
#define TW_LONG_PROPS                                                                              \
    TW_BOX_PROPS, {"hEnums", kTypeLBTextHandle, pid::kEnums}, {"Value", kTypeLong, pid::kValue},    \
        {"Multiplier", kTypeLong, pid::kMultiplier}, {"Min", kTypeLong, pid::kMin},                 \
        {"Max", kTypeLong, pid::kMax}, {"Increment", kTypeLong, pid::kIncrement},                   \
        {"hSprintfFmt", kTypeLBTextHandle, pid::kSprintfFmt}
inline constexpr PropertyDef kLongProps[] = {TW_LONG_PROPS};
// A choice list that also carries a command (the toolbars' pop-up lists).
inline constexpr PropertyDef kEnumProps[] = {TW_LONG_PROPS, {"Cmd", kTypeLong, pid::kCmd}};
inline constexpr PropertyDef kResProps[] = {TW_BOX_PROPS, {"ResourceID", kTypeShort, pid::kResourceID}};
// hMacPicture is a plain handle and not a text handle: the one row with kTypeLBHandle in these
// tables.
inline constexpr PropertyDef kPictProps[] = {TW_BOX_PROPS, {"ResourceID", kTypeShort, pid::kResourceID},
                                             {"hMacPicture", kTypeLBHandle, pid::kMacPicture}};
#undef TW_LONG_PROPS
#undef TW_BOX_PROPS
// Takes the array by reference, so N comes from the table itself and the count cannot drift when a
// row is added: kBoxProps gives 5, kGroupProps 6.
template <std::size_t N>
constexpr ClassDef Def(const char* name, std::uint8_t c, bool group, const PropertyDef (&p)[N]) {
    return ClassDef{name, c, group, p, std::uint8_t(N)};
}
}  // namespace detail

// Indexed by code - code::kFirst.
inline constexpr ClassDef kClasses[] = {
    detail::Def("CBox", code::kBox, false, detail::kBoxProps),
    detail::Def("CGroup", code::kGroup, true, detail::kGroupProps),
    detail::Def("CBoxArray", code::kBoxArray, true, detail::kListProps),
    detail::Def("CPaneBox", code::kPaneBox, true, detail::kGroupProps),
    detail::Def("CField", code::kField, false, detail::kBoxProps),
    detail::Def("CVariableDataField", code::kVariableDataField, false, detail::kVarProps),
    detail::Def("COwnerDraw", code::kOwnerDraw, false, detail::kVarProps),
    detail::Def("CStringField", code::kStringField, false, detail::kStringProps),
    detail::Def("CFloatRightString", code::kFloatRightString, false, detail::kStringProps),
    detail::Def("CTitledBox", code::kTitledBox, false, detail::kStringProps),
    detail::Def("CLongField", code::kLongField, false, detail::kLongProps),
    detail::Def("CNumeric", code::kNumeric, false, detail::kLongProps),
    detail::Def("CGauge", code::kGauge, false, detail::kLongProps),
    detail::Def("CLineField", code::kLineField, false, detail::kBoxProps),
    detail::Def("CRectField", code::kRectField, false, detail::kBoxProps),
    detail::Def("CRoundRectField", code::kRoundRectField, false, detail::kBoxProps),
    detail::Def("COvalField", code::kOvalField, false, detail::kBoxProps),
    detail::Def("CCheckBox", code::kCheckBox, false, detail::kCheckProps),
    detail::Def("CEnum", code::kEnum, false, detail::kEnumProps),
    detail::Def("CDate", code::kDate, false, detail::kLongProps),
    detail::Def("CPeriod", code::kPeriod, false, detail::kLongProps),
    detail::Def("CResField", code::kResField, false, detail::kResProps),
    detail::Def("CIconField", code::kIconField, false, detail::kResProps),
    detail::Def("CSmallIconField", code::kSmallIconField, false, detail::kResProps),
    detail::Def("CPictField", code::kPictField, false, detail::kPictProps),
    detail::Def("CButton", code::kButton, false, detail::kButtonProps),
    detail::Def("CBlobField", code::kBlobField, false, detail::kVarProps),
    detail::Def("CFixedList", code::kFixedList, true, detail::kListProps),
    detail::Def("CStringWithIcon", code::kStringWithIcon, false, detail::kStringIconProps),
};
// Catches a missing or surplus row; it cannot see two rows swapped, which TablesAreSound tests
// further down.
static_assert(sizeof kClasses / sizeof kClasses[0] == code::kLast - code::kFirst + 1);

// The class of an element type code; null outside 10 to 38.
constexpr const ClassDef* FindClass(int c) {
    // The code comes in as an int, so a negative or oversized number is turned away before it
    // becomes an index. Code 10 gives row 0 and code 38 row 28.
    if (c < code::kFirst || c > code::kLast) return nullptr;
    return &kClasses[c - code::kFirst];
}

// The class of that name; null when there is none.
constexpr const ClassDef* FindClassByName(std::string_view name) {
    // The comparison is exact, upper and lower case included: CBox is found, cbox is not.
    for (const auto& c : kClasses)
        if (name == c.name) return &c;
    return nullptr;
}

// The entry of a class's table with that name; null when the class has none.
constexpr const PropertyDef* FindPropertyByName(const ClassDef& c, std::string_view name) {
    // Ids are checked for duplicates at compile time, names are not; the first row of that name is
    // the answer.
    for (std::uint8_t i = 0; i < c.count; ++i)
        if (name == c.props[i].name) return &c.props[i];
    return nullptr;
}

// The entry of a class's table with that id; null when the class has none.
constexpr const PropertyDef* FindPropertyById(const ClassDef& c, int id) {
    // At most one row can match, as TablesAreSound refuses a repeated id. id stays an int in the
    // comparison, so 65537 does not pass for id 1.
    for (std::uint8_t i = 0; i < c.count; ++i)
        if (c.props[i].id == id) return &c.props[i];
    return nullptr;
}

namespace detail {
// Evaluated by the compiler through the static_assert below, so a bad table stops the build. It
// returns at the first mistake it meets.
constexpr bool TablesAreSound() {
    for (std::size_t i = 0; i < sizeof kClasses / sizeof kClasses[0]; ++i) {
        // Row i has to carry code 10 + i; with two rows swapped, FindClass would hand out the
        // wrong class's properties.
        if (kClasses[i].code != code::kFirst + i) return false;
        // b starts after a, so each pair is compared once: 78 comparisons for kEnumProps, the
        // longest table with 13 rows.
        for (std::uint8_t a = 0; a < kClasses[i].count; ++a)
            for (std::uint8_t b = a + 1; b < kClasses[i].count; ++b)
                if (kClasses[i].props[a].id == kClasses[i].props[b].id) return false;
    }
    return true;
}
static_assert(TablesAreSound(), "every class sits at its code and declares each id once");
}  // namespace detail

}  // namespace tw::forms
