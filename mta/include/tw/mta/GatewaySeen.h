// The messages this server has taken from its gateway partners, remembered so that a
// message offered again is confirmed without being stored a second time. A partner
// offers a message again when the line broke after the message was stored here but
// before the partner had its confirmation. The transfer carries no number that names a
// message at its partner, so a message is known by a digest of what the partner sends
// of it (its item record without the flags and size that change as it is read, its envelope,
// names, texts, form data and attachments; not its history, which the partner adds to)
// together with the partner's site id and the message's length.
//
// A message is forgotten again once the partner has answered its confirmation, so a
// second message equal to it in every byte is taken as the new message it is. The memory
// is bounded (the oldest are forgotten first) and kept in the file "GWSeen" of the
// server's system folder, one line per message taken or forgotten, appended as it
// happens and rewritten when the file has grown to twice the bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <tuple>

namespace tw::mta {

inline constexpr const char* kGatewaySeenFile = "GWSeen";
// Messages remembered at most: far more than one run's messages in hand at its breaks.
inline constexpr std::size_t kGWSeenMax = 4096;
// The longest file read; a larger one is read from its last kGWSeenMax lines' worth.
inline constexpr std::size_t kGWSeenFileMax = 4 * kGWSeenMax * 48;

struct GWSeenKey {
    std::uint32_t site = 0;     // the partner's site id
    std::uint64_t digest = 0;   // of the parts the partner sent
    std::uint64_t length = 0;   // bytes of those parts
    bool operator<(const GWSeenKey& o) const {
        return std::tie(site, digest, length) < std::tie(o.site, o.digest, o.length);
    }
    bool operator==(const GWSeenKey& o) const { return !(*this < o) && !(o < *this); }
};

// The digest of a message as its parts come: the same parts give the same key whatever
// pieces they come in.
class GWSeenDigest {
public:
    void Reset();
    // Bytes of data type type (a new type marks where the part before it ends).
    void Add(int type, const std::uint8_t* data, std::size_t length);
    GWSeenKey Key(std::uint32_t site) const { return GWSeenKey{site, digest_, length_}; }

private:
    void Byte(std::uint8_t b);
    std::uint64_t digest_ = 0xCBF29CE484222325ull;
    std::uint64_t length_ = 0;
    int type_ = -1;
};

// One line of the file for key ("SEEN site digest length", hex, newline ended), or the line
// that forgets it again ("GONE ...").
std::string GWSeenLine(const GWSeenKey& key, bool gone = false);

class GWSeenMessages {
public:
    // Takes the file's text: every well-formed, whole line in order (a "GONE" line forgets
    // its key); a torn last line and damaged lines are skipped; the newest kGWSeenMax are kept.
    void Load(const std::string& text);
    bool Contains(const GWSeenKey& key) const { return keys_.count(key) != 0; }
    // Adds key (the oldest is forgotten at the bound): true when it was not known.
    bool Add(const GWSeenKey& key);
    // Forgets key: true when it was known.
    bool Remove(const GWSeenKey& key);
    std::size_t Count() const { return order_.size(); }
    // The whole memory as the file's text, oldest first.
    std::string Text() const;
    void Clear();

private:
    std::deque<GWSeenKey> order_;
    std::set<GWSeenKey> keys_;
};

}  // namespace tw::mta
