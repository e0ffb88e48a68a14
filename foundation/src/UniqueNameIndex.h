// The letter names a folder already holds (A-Z, one to seven letters), kept in memory so that
// a unique name is found without trying every taken name in turn. Names count in odometer
// order (A ... Z, AA ... ZZ, AAA ...): the index keeps runs of taken places in that order and
// answers the first free place at or after a start in one look-up. A folder's entries are read
// again whenever its modification time differs from the one the index last saw, so names that
// others made or deleted are never missed.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tw::foundation {

class UniqueNameIndex {
public:
    // Places in odometer order: 1 to 7 letters.
    static constexpr int kMaxLetters = 7;
    // The place of a name of capital letters (lower case counts as upper); -1 for any other.
    static std::int64_t Place(std::string_view name);
    // The name at a place (below End()).
    static std::string NameAt(std::int64_t place);
    // The first place past the seven-letter names.
    static std::int64_t End();

    // The first place at or after start that the folder (its Linux path) does not hold; End()
    // when none is left. Reads the folder's entries when it changed since the last look.
    std::int64_t FirstFree(const std::string& folder, std::int64_t start);
    // Notes a place as taken (made by the caller, or found taken) and the folder's present
    // modification time, so the caller's own change does not make it read the folder again;
    // call it only after FirstFree on the same folder, with no other change in between.
    void Taken(const std::string& folder, std::int64_t place);
    // Forgets every folder.
    void Clear() { folders_.clear(); }

private:
    struct Folder {
        std::int64_t stampSec = -1, stampNsec = -1;  // the modification time last seen
        std::map<std::int64_t, std::int64_t> runs;   // first place -> last place of each run
    };
    void Mark(Folder& f, std::int64_t place);
    Folder& Current(const std::string& folder);
    static bool Stamp(const std::string& folder, std::int64_t* sec, std::int64_t* nsec);

    std::unordered_map<std::string, Folder> folders_;
};

// The process's index.
UniqueNameIndex& UniqueNames();

}  // namespace tw::foundation
