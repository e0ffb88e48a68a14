/*
 * Remembers which messages were taken, by site, digest and length. GWSeenDigest builds the digest
 * piece by piece, and GWSeenMessages keeps a bounded set of keys that can be written as lines and
 * replayed. Its order_ gives the age of the keys and keys_ the quick lookup; both must hold the
 * same keys.
 */
#include "tw/mta/GatewaySeen.h"

#include <cinttypes>
#include <cstdio>

#include "GwFormat.h"

namespace tw::mta {

namespace {

constexpr std::uint64_t kDigestPrime = 0x100000001B3ull;

}  // namespace

void GWSeenDigest::Reset() { *this = GWSeenDigest{}; }

void GWSeenDigest::Byte(std::uint8_t b) {
    digest_ = (digest_ ^ b) * kDigestPrime;
}

// Consecutive pieces of one type run together, so adding "ab" equals adding "a" and then "b".
// length_ counts data only, not the marker bytes.
void GWSeenDigest::Add(int type, const std::uint8_t* data, std::size_t length) {
    if (type != type_) {
        // Where one part ends and the next begins is part of the message.
        Byte(0xFF);
        Byte(std::uint8_t(type));
        Byte(std::uint8_t(type >> 8));
        type_ = type;
    }
    for (std::size_t i = 0; i < length; ++i) Byte(data[i]);
    length_ += length;
}

std::string GWSeenLine(const GWSeenKey& key, bool gone) {
    return GwFormat("%s %08" PRIX32 " %016" PRIX64 " %" PRIX64 "\n", gone ? "GONE" : "SEEN", key.site, key.digest,
                    key.length);
}

void GWSeenMessages::Clear() {
    order_.clear();
    keys_.clear();
}

bool GWSeenMessages::Remove(const GWSeenKey& key) {
    if (!keys_.erase(key)) return false;
    for (auto it = order_.begin(); it != order_.end(); ++it)
        if (*it == key) {
            order_.erase(it);
            break;
        }
    return true;
}

// A key already present keeps its age. Past kGWSeenMax the oldest key leaves both containers.
bool GWSeenMessages::Add(const GWSeenKey& key) {
    if (!keys_.insert(key).second) return false;
    order_.push_back(key);
    while (order_.size() > kGWSeenMax) {
        keys_.erase(order_.front());
        order_.pop_front();
    }
    return true;
}

// Replays the lines in order, so a GONE cancels only a SEEN before it.
void GWSeenMessages::Load(const std::string& text) {
    Clear();
    ForEachWholeLine(text, [this](const std::string& line) {
        unsigned int site = 0;
        unsigned long long digest = 0, length = 0;
        char word[5] = {};
        int used = 0;
        if (line.size() > 64 ||
            std::sscanf(line.c_str(), "%4s %8x %16llx %16llx%n", word, &site, &digest, &length, &used) != 4 ||
            std::size_t(used) != line.size())
            return;
        const GWSeenKey key{site, digest, length};
        // Other words count as SEEN here, but then fail the comparison below.
        const bool gone = std::string(word) == "GONE";
        // Only the form this side writes is taken.
        if (line + "\n" != GWSeenLine(key, gone)) return;
        if (gone) Remove(key);
        else Add(key);
    });
}

std::string GWSeenMessages::Text() const {
    std::string text;
    for (const GWSeenKey& k : order_) text += GWSeenLine(k);
    return text;
}

}  // namespace tw::mta
