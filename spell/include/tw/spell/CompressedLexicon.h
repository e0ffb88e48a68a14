// A compressed lexicon opened for reading: the header and segment table are
// read at open, each segment's data on first use. With a memory budget the
// least recently used segments are let go to keep the loaded data within it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tw/spell/LexFormat.h"

namespace tw::spell {

class CompressedLexicon {
public:
    // Opens path (display: the name for the trace); 0 and the lexicon in out, or -4, -6, -12, -22.
    static int Open(const std::string& path, const std::string& display, std::uint32_t budget,
                    std::unique_ptr<CompressedLexicon>& out);
    // True when path holds a compressed lexicon's header (magic included).
    static bool GetInfo(const std::string& path);

    // 1 when word is in the lexicon (ignoring case unless caseSensitive), 0 when not, or -4, -6, -12 on a segment that fails to load.
    int Find(std::string_view word, bool caseSensitive);

    // Calls visit with every word of the segments that depth chooses for word (0: same two
    // first letters, 1: same first letter, 2 and more: every segment), small words always;
    // 0, or a segment load error.
    int Walk(std::string_view word, int depth, const std::function<void(std::string_view)>& visit);

    // Bytes held: tables and loaded segments.
    std::size_t MemoryBytes() const;
    // Loads every segment; 0 or an error.
    int LoadAll();

    const CLexHeader& header() const { return header_; }

private:
    struct Segment {
        std::uint32_t offset;
        std::uint32_t size;
        std::unique_ptr<std::uint8_t[]> data;
        std::uint32_t lastUse;
        std::uint8_t key[2];
    };
    int loadSeg(Segment& seg);
    Segment* findSegment(std::uint8_t c0, std::uint8_t c1);
    int findInSegment(Segment& seg, std::string_view rest, bool caseSensitive);
    bool findSmall(std::uint16_t entry) const;
    void walkSegment(const Segment& seg, const std::function<void(std::string_view)>& visit) const;

    std::string path_;
    std::uint32_t budget_ = 0;
    std::uint32_t loadedBytes_ = 0;
    std::uint32_t useClock_ = 0;
    CLexHeader header_{};
    std::vector<std::uint16_t> small_;
    std::vector<Segment> segments_;
    std::uint16_t firstIndex_[257] = {};  // first segment of each first character, and the end
};

}  // namespace tw::spell
