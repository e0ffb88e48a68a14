/*
 * Translates between font names and numbers, through the global font mapper when there is one and
 * through a small fixed list otherwise. MapperFontList looks the mapper up on each call, so one
 * installed later takes over without rebuilding the shared list from SystemFontList.
 */
#include "tw/styled/FontList.h"

#include <strings.h>

#include <cstring>

#include "tw/framework/CFontMapper.h"

namespace tw::styled {

// Case is ignored, the first match wins and -1 means not found.
std::int32_t FixedFontList::NumberOf(const std::string& name) const {
    for (const auto& [n, s] : fonts_)
        if (strcasecmp(s.c_str(), name.c_str()) == 0) return n;
    return -1;
}

bool FixedFontList::NameOf(std::int32_t number, std::string& name) const {
    for (const auto& [n, s] : fonts_)
        if (n == number) {
            name = s;
            return true;
        }
    return false;
}

namespace {

class MapperFontList : public FontList {
public:
    std::int32_t NumberOf(const std::string& name) const override {
        auto* m = tw::framework::GlobalFontMapper();
        if (!m) return fallback_.NumberOf(name);
        unsigned char p[256];
        // The mapper takes a Pascal string, whose length byte holds 255 at most, so longer names
        // are cut.
        std::size_t n = std::min<std::size_t>(name.size(), 255);
        p[0] = std::uint8_t(n);
        std::memcpy(p + 1, name.data(), n);
        return m->GetFontNumber(tw::framework::CFontMapper::kFirst, p);
    }
    bool NameOf(std::int32_t number, std::string& name) const override {
        auto* m = tw::framework::GlobalFontMapper();
        if (!m) return fallback_.NameOf(number, name);
        unsigned char p[256] = {};
        if (!m->GetFontName(tw::framework::CFontMapper::kFirst, number, p, nullptr)) return false;
        // p[0] is the length, so the text starts at p + 1.
        name.assign(reinterpret_cast<const char*>(p + 1), p[0]);
        return true;
    }

private:
    FixedFontList fallback_{{{0, "MS Sans Serif"}, {1, "Arial"}}};
};

}  // namespace

const FontList& SystemFontList() {
    static MapperFontList list;
    return list;
}

}  // namespace tw::styled
