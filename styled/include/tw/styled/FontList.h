// The system font list as styled text sees it: font numbers against names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tw::styled {

class FontList {
public:
    virtual ~FontList() = default;
    // The number of the font of that name (any case), or -1 when there is none.
    virtual std::int32_t NumberOf(const std::string& name) const = 0;
    // The name of font `number` into name; false when there is none.
    virtual bool NameOf(std::int32_t number, std::string& name) const = 0;
};

// A fixed list of (number, name) pairs.
class FixedFontList : public FontList {
public:
    explicit FixedFontList(std::vector<std::pair<std::int32_t, std::string>> fonts) : fonts_(std::move(fonts)) {}
    std::int32_t NumberOf(const std::string& name) const override;
    bool NameOf(std::int32_t number, std::string& name) const override;

private:
    std::vector<std::pair<std::int32_t, std::string>> fonts_;
};

// The program's font mapper when it has been made, else a fixed list of the two standard faces.
const FontList& SystemFontList();

}  // namespace tw::styled
