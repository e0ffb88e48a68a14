// The skeleton both viewer extensions are built from: received data, the
// event dispatcher, bounds, commands and saving. A format supplies its
// description, matching, size and drawing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "tw/viewers/TWCXTYPE.h"

namespace tw::viewers {

// What a format keeps decoded between paints.
struct DecodedCache {
    virtual ~DecodedCache() = default;
};

// One instance of an extension.
struct InstanceRecord {
    std::uint8_t* data = nullptr;
    std::size_t count = 0;
    std::size_t capacity = 0;
    bool allDataIn = false;
    bool error = false;
    bool dump = false;
    void* context = nullptr;
    tCXRect rect{};
    tCXRect update{};
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::unique_ptr<DecodedCache> cache;
};

struct ExtensionFormat {
    const char* signature;
    std::uint32_t sigLength;
    std::uint32_t matchBytes;
    std::uint32_t fileType;
    const std::uint8_t* name;       // Pascal string
    const char* defaultName;        // of a saved file
    const char* filter;             // "text|pattern|" pairs of the save dialog
    bool trace;                     // trace every event through the debug print
    // Confidence for the match record.
    std::int32_t (*match)(const tCXMatch& m);
    // Width and height of the received data; false when they are not known.
    bool (*size)(const InstanceRecord& r, std::uint16_t& width, std::uint16_t& height);
    // Decodes (once, into the cache) and draws; false on a decoding failure.
    bool (*draw)(InstanceRecord& r, tCXParamBlock* block);
    // Commands 5 and 6 save the received data; else every command is refused (5005).
    bool saves;
};

// Handles one call for a format; writes the result into the block (not for Idle) and returns it.
std::int32_t SkeletonMain(const ExtensionFormat& format, tCXParamBlock* block);

// The part of the draw rectangle, clipped by the update area and the picture's size, where
// drawing goes; empty rectangles have right <= left or bottom <= top.
tCXRect DrawClip(const InstanceRecord& r);

}  // namespace tw::viewers
