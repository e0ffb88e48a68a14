// The clipboard as the editor uses it: scraps of several kinds put at once, one kind read back.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace tw::styled {

class TextClipboard {
public:
    virtual ~TextClipboard() = default;
    // Replaces the clipboard's contents by these scraps (kind to bytes).
    virtual void Put(const std::map<std::uint32_t, std::string>& scraps) = 0;
    // The scrap of `kind` into bytes; false when the clipboard has none.
    virtual bool Get(std::uint32_t kind, std::string& bytes) const = 0;
};

// A clipboard in memory (headless use and tests).
class MemoryClipboard : public TextClipboard {
public:
    void Put(const std::map<std::uint32_t, std::string>& scraps) override { scraps_ = scraps; }
    bool Get(std::uint32_t kind, std::string& bytes) const override {
        auto it = scraps_.find(kind);
        if (it == scraps_.end()) return false;
        bytes = it->second;
        return true;
    }
    std::map<std::uint32_t, std::string> scraps_;
};

}  // namespace tw::styled
