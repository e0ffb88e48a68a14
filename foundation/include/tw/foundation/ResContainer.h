// Building a resource container: the resource file a program embeds as its
// own resources (see CWinResFile.h for the layout of types, names and string
// blocks). The resource compiler and the tests write containers through it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tw/Types.h"

namespace tw::foundation {

class ContainerWriter {
public:
    // Sets string id (replacing an earlier text of the same id).
    void AddString(std::uint32_t id, const std::string& text);
    // Adds a resource of a module type (a number, or a four-character code) with a 16-bit id,
    // or with id 0 and a name (at most 255 characters).
    void Add(std::uint32_t type, std::int32_t id, const std::string& name, const std::string& data);
    // The container; 0 or the resource file's code (4125 for an id outside 0-65535, a long name,
    // or a string id past the last block) with *out emptied.
    Result Finish(std::vector<std::uint8_t>* out) const;

private:
    struct Item {
        std::uint32_t type;
        std::int32_t id;
        std::string name;
        std::string data;
    };
    std::map<std::uint32_t, std::string> strings_;
    std::vector<Item> items_;
};

}  // namespace tw::foundation
