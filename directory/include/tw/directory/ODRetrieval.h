// The state of one directory search: kept by the caller from the first
// look-up (ODFindFirst, ODParseNameQuery, ...) to ODAbortRetrieval or to a
// search that ended with status 0 or 1. It holds one page image at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "tw/directory/ODEntry.h"

namespace tw::kernel {
class CFIDFile;
}

namespace tw::directory {

struct ODPageIndex;
struct ODPage;
struct ODPageSet;

struct ODRetrieval {
    ODEntry templ{};                      // the template; its tag holds the index type
    unsigned char wholeQuery[42] = {0};   // folded whole query (Pascal, at most 41)
    unsigned char restQuery[42] = {0};    // folded text after the second word
    std::uint16_t kindMask = 0xFFFF;
    bool singleWord = false;
    std::uint8_t key[10] = {0};           // the search key
    ODPageIndex* index = nullptr;         // page index in use
    int indexNumber = 0;                  // 0 "NameIdx", 1 "UserIdx", 2 "CIDIdx"
    std::shared_ptr<const ODPageSet> pageSet;  // the loaded page
    std::shared_ptr<const ODPage> page;   // the run of it walked; null when none
    int pageNumber = 0;
    int run = 0;                          // the run's number in the page
    std::uint32_t position = 0;           // offset of the next packed entry in the run
    bool pending = false;
    ODEntry pendingEntry{};
    ODEntry* out = nullptr;               // the caller's output entry
    int wantedWord = 0;                   // name-word number wanted (0 any)
    bool extended = false;                // hand out the attribute and long texts
    bool exact = false;
    bool forUpdate = false;
    int mode = 0;                         // 0 learn whether more follow, 1 first hit only, 2 any hit
    bool hidden = false;                  // hidden entries pass
    bool filterAttributes = false;        // the template's attribute text filters kinds 1 and 5
    bool nameRules = false;               // the template came from a name query
    std::uint8_t wordKeys[7][10] = {};    // keys of the query's words (name rules)
};

}  // namespace tw::directory
