// The resources the drawing layer reads: Macintosh-style resources ('cicn',
// 'PICT'), device-independent bitmaps and icons. The resource files
// provide the live implementation; MemoryResources holds bytes given to it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tw/platform/gfx/Surface.h"

namespace tw::framework {

using Bytes = std::vector<std::uint8_t>;

// A 32 x 32 icon: the image and a one-bit mask (1 = transparent).
struct Icon {
    tw::platform::gfx::SurfacePtr image;
    tw::platform::gfx::SurfacePtr mask;
};

class GraphicsResources {
public:
    virtual ~GraphicsResources() = default;
    // A resource of the resource chain by type and id, or by name; nothing when absent.
    virtual std::optional<Bytes> Find(std::uint32_t type, std::int32_t id) = 0;
    virtual std::optional<Bytes> FindNamed(std::uint32_t type, const std::string& name) = 0;
    // A device-independent bitmap resource (40-byte header, colours, rows) by id or, with
    // a name, by name: the secondary module first, then the program's own.
    virtual std::optional<Bytes> FindDib(std::int32_t id, const std::string* name) = 0;
    // An icon: the module behind the first resource file, then the program's own.
    virtual std::optional<Icon> FindIcon(std::int32_t id) = 0;
};

// Resources held in memory.
class MemoryResources : public GraphicsResources {
public:
    std::map<std::pair<std::uint32_t, std::int32_t>, Bytes> byId;
    std::map<std::pair<std::uint32_t, std::string>, Bytes> byName;
    std::map<std::int32_t, Bytes> dibs;
    std::map<std::string, Bytes> namedDibs;
    std::map<std::int32_t, Icon> icons;

    std::optional<Bytes> Find(std::uint32_t type, std::int32_t id) override {
        auto it = byId.find({type, id});
        if (it == byId.end()) return std::nullopt;
        return it->second;
    }
    std::optional<Bytes> FindNamed(std::uint32_t type, const std::string& name) override {
        auto it = byName.find({type, name});
        if (it == byName.end()) return std::nullopt;
        return it->second;
    }
    std::optional<Bytes> FindDib(std::int32_t id, const std::string* name) override {
        if (name) {
            auto it = namedDibs.find(*name);
            if (it == namedDibs.end()) return std::nullopt;
            return it->second;
        }
        auto it = dibs.find(id);
        if (it == dibs.end()) return std::nullopt;
        return it->second;
    }
    std::optional<Icon> FindIcon(std::int32_t id) override {
        auto it = icons.find(id);
        if (it == icons.end()) return std::nullopt;
        return it->second;
    }
};

}  // namespace tw::framework
