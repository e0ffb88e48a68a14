// The built-in search, entry 0 of the extension table ("_TW_DBSearch"): up to 64
// searches at once, each walking a folder (and, when asked, its sub-folders to 20
// levels) and reporting the items whose subject, sender, recipients, attachment
// names or content contain the search text. The folders come from a SearchSource.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tw/Types.h"
#include "tw/directory/TWDBApi.h"
#include "tw/kernel/ItemRec.h"
#include "tw/kernel/ObjSpec.h"

namespace tw::directory {

inline constexpr int kSearchSlots = 64;
inline constexpr int kSearchDepth = 20;
inline constexpr int kSearchPathNames = 40;
inline constexpr std::uint32_t kUnknownPath = 0xFFFF;  // path index of a hit whose folder has no name record
inline constexpr std::size_t kSearchChunk = 5120;

// Search option flags.
enum : std::uint8_t {
    kSearchHierarchical = 1,
    kSearchSubject = 2,
    kSearchContent = 4,
    kSearchAttachNames = 8,
    kSearchAttachments = 16,
    kSearchFromName = 32,
    kSearchToCopyNames = 64,
};

// The texts of a document that the matcher reads besides its body.
struct SearchTexts {
    std::string subject;
    std::vector<std::string> senders;     // the sender, then its expanded names
    std::vector<std::string> recipients;  // To and Cc, each followed by its expanded names
    std::vector<std::string> attachmentNames;
};

// One open folder of a walk.
class SearchFolder {
public:
    virtual ~SearchFolder() = default;
    virtual std::string Name() = 0;
    // Both item counters together.
    virtual std::int32_t Count() = 0;
    virtual bool NewestFirst() = 0;
    // Item record n: 0 or the file layer's code.
    virtual Result ReadItem(std::int32_t n, kernel::ItemRec& rec) = 0;
    // The document's texts: 0 or a code.
    virtual Result Texts(const kernel::ItemRec& rec, SearchTexts* texts) = 0;
    // Up to size bytes of the body from offset into buffer (*got 0 at the end): 0 or a code.
    virtual Result ReadBody(const kernel::ItemRec& rec, std::uint32_t offset, std::uint8_t* buffer, std::size_t size,
                            std::size_t* got) = 0;
};

// Where the walk finds its folders, with the searching user's rights.
class SearchSource {
public:
    virtual ~SearchSource() = default;
    // Opens the folder; *readable when the user may both list and read it: 0 or a code.
    virtual Result Open(const kernel::ObjSpec& folder, std::unique_ptr<SearchFolder>* out, bool* readable) = 0;
    // Lets the other tasks run (before every item and around content reads).
    virtual void Yield() {}
};

// Case-insensitive containment through a 256-byte folding map (null: ASCII case only).
class FoldedText {
public:
    FoldedText(const std::uint8_t* map, const std::uint8_t* text, std::size_t size);
    // True when the folded haystack contains the folded text.
    bool In(const std::uint8_t* haystack, std::size_t size) const;
    bool In(const std::string& s) const { return In(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }
    // Reads the body in chunks of 5120 bytes and searches it, matches across chunk
    // boundaries included: 1 found, 0 not, or the reader's code (1002 no memory).
    Result InBody(SearchFolder& folder, const kernel::ItemRec& rec, SearchSource& source) const;
    std::size_t Size() const { return needle_.size(); }

private:
    std::uint8_t map_[256];
    std::string needle_;
};

// The search's entry, as an extension's.
void DBSearchEntry(TWDBRequest* request);
// The folders the walk reads (null: none; a run then finds no start folder).
void SetSearchSource(SearchSource* source);
// The folding map of the search texts (the directory's character map when null).
void SetSearchFoldMap(const std::uint8_t* map);
// Where the end of a search writes its log line (null: the session log, code 35, through the
// user services, which write it when the session log asks for that code).
void SetSearchLog(std::function<void(const std::string&)> log);

}  // namespace tw::directory
