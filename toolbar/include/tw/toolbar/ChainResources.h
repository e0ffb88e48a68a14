// The drawing layer's resources read from the program's chain of resource
// files: colour icons, pictures and bitmaps by type and id or name, and the
// icons that stand in for system icons, made from colour icons of that id.
#pragma once

#include "tw/framework/GraphicsResources.h"

namespace tw::toolbar {

class ChainResources : public framework::GraphicsResources {
public:
    // A copy of the resource's bytes from the chain; nothing when it is missing.
    std::optional<framework::Bytes> Find(std::uint32_t type, std::int32_t id) override;
    std::optional<framework::Bytes> FindNamed(std::uint32_t type, const std::string& name) override;
    // A bitmap resource (type 2) by id or name; nothing when missing.
    std::optional<framework::Bytes> FindDib(std::int32_t id, const std::string* name) override;
    // The colour icon of that id as a 32 x 32 icon (image black and mask set outside it, the icon at
    // the top left); nothing when there is none or it is malformed.
    std::optional<framework::Icon> FindIcon(std::int32_t id) override;
};

}  // namespace tw::toolbar
