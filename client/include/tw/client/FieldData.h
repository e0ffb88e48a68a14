// Form field data as the server streams it: pieces of a run of entries, each
// a field id and a length (big-endian words) followed by a typed datum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tw::client {

// Datum types of field data.
enum FieldDatumType : std::int32_t {
    kDatumText = 0,        // a length byte (255 for a longer text), then the text
    kDatumShort = 6,
    kDatumShortEnum = 7,
    kDatumLong = 14,
    kDatumRawText = 80,    // text without a length byte
    kDatumText2 = 100,     // text without a length byte
    kDatumData = 101,
    kDatumControl = 114,   // a 32-bit value for the field's control itself
    kDatumStream = 118,    // a property stream
};

// Most text bytes a datum puts into a field: what a stored field holds.
inline constexpr std::size_t kMaxFieldText = 65535;
// Most text bytes a document's title takes.
inline constexpr std::size_t kMaxTitleText = 532;

// One datum, decoded: its type, an integer (types 6, 7, 14, 114) or its bytes (text in the
// exchange character set, or raw data).
struct FieldDatum {
    std::int32_t type = -1;
    std::int32_t number = 0;
    bool isNumber = false;
    bool isText = false;
    std::vector<std::uint8_t> bytes;
};

// Decodes one datum of `length` bytes (type word first); false when it is shorter than its
// type word or than the value its type needs. Text is cut at its length byte and at the datum's
// end (a length byte of 255 followed by more text is a long text's: all of it counts), and to
// kMaxFieldText bytes; an unknown type is logged and kept as raw data.
bool DecodeFieldDatum(const std::uint8_t* datum, std::size_t length, FieldDatum& out);

// Reassembles entries from pieces of any size and hands each complete one on, in order.
class FieldDataStream {
public:
    using Sink = std::function<void(std::int32_t fieldId, const std::uint8_t* datum, std::size_t length)>;
    explicit FieldDataStream(Sink sink) : sink_(std::move(sink)) {}

    // Appends a piece; every entry it completes goes to the sink. An entry whose length is
    // shorter than a type word is skipped with a log line.
    void Append(const std::uint8_t* piece, std::size_t length);
    // The body of a field-data reply (offset 8: a host-order word whose low 15 bits are the piece's length
    // and bit 15 marks the last piece, then the piece); false when the body is shorter than it
    // says, with nothing appended.
    bool AppendReply(const std::uint8_t* body, std::size_t length, bool* last = nullptr);
    // Ends the stream: bytes left over (an entry cut short) are dropped with a log line; the
    // count of bytes dropped.
    std::size_t Finish();
    std::size_t Pending() const { return buffer_.size() - start_; }

private:
    Sink sink_;
    std::vector<std::uint8_t> buffer_;
    std::size_t start_ = 0;
};

}  // namespace tw::client
