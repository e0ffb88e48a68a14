/*
 * Splits a byte stream that arrives in pieces into field entries and decodes a single datum into
 * text, number or raw bytes. AppendReply unwraps a reply and passes its data to Append, which
 * hands complete entries to the sink and keeps a partial one for the next piece; Finish ends the
 * stream.
 */
#include "tw/client/FieldData.h"

#include <algorithm>
#include <cstring>

#include "tw/foundation/Debug.h"

namespace tw::client {

namespace {
std::uint16_t Be16(const std::uint8_t* p) { return std::uint16_t((p[0] << 8) | p[1]); }
}  // namespace

bool DecodeFieldDatum(const std::uint8_t* datum, std::size_t length, FieldDatum& out) {
    out = FieldDatum{};
    if (!datum || length < 2) return false;
    out.type = Be16(datum);
    const std::uint8_t* v = datum + 2;
    const std::size_t n = length - 2;
    switch (out.type) {
        case kDatumText: {
            if (n < 1) return false;
            // a text longer than a length byte counts saturates it and follows whole
            const std::size_t said = v[0] == 255 ? n - 1 : v[0];
            // The length byte never reads past the datum: 10 with only 5 bytes behind it gives 5.
            std::size_t len = std::min<std::size_t>({said, n - 1, kMaxFieldText});
            out.isText = true;
            out.bytes.assign(v + 1, v + 1 + len);
            return true;
        }
        case kDatumRawText:
        case kDatumText2:
            out.isText = true;
            out.bytes.assign(v, v + std::min(n, kMaxFieldText));
            return true;
        case kDatumShort:
        case kDatumShortEnum:
            if (n < 2) return false;
            out.isNumber = true;
            // The cast restores the sign, so FF FE becomes -2.
            out.number = std::int16_t(Be16(v));
            return true;
        case kDatumLong:
        case kDatumControl:
            if (n < 4) return false;
            out.isNumber = true;
            out.number = std::int32_t((std::uint32_t(v[0]) << 24) | (std::uint32_t(v[1]) << 16) | (std::uint32_t(v[2]) << 8) | v[3]);
            return true;
        case kDatumData:
        case kDatumStream:
            break;
        default:
            foundation::DebugPrintf("Form data type %d not handled\n", int(out.type));
            break;
    }
    // Data, stream and unknown types keep their bytes with neither flag set, and still count as
    // decoded.
    out.bytes.assign(v, v + n);
    return true;
}

void FieldDataStream::Append(const std::uint8_t* piece, std::size_t length) {
    if (piece && length) buffer_.insert(buffer_.end(), piece, piece + length);
    // An entry is a two-byte id, a two-byte length and the datum, whose type word the length
    // includes. The sink's pointer leads into buffer_ and holds only during the call.
    while (Pending() >= 4) {
        const std::uint8_t* head = buffer_.data() + start_;
        std::int32_t fieldId = Be16(head);
        std::size_t len = Be16(head + 2);
        if (Pending() - 4 < len) break;
        if (len < 2)
            foundation::DebugPrintf("Field %d: a datum of %zu bytes skipped\n", int(fieldId), len);
        else
            sink_(fieldId, head + 4, len);
        // Skipped entries advance too, which keeps the next header in step.
        start_ += 4 + len;
    }
    // Erasing only once half the buffer is consumed avoids shifting the rest after each entry.
    if (start_ > 0 && start_ * 2 >= buffer_.size()) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(start_));
        start_ = 0;
    }
}

bool FieldDataStream::AppendReply(const std::uint8_t* body, std::size_t length, bool* last) {
    if (!body || length < 10) return false;
    std::uint16_t word;
    std::memcpy(&word, body + 8, 2);  // the link delivers the head and this word in host order
    // The low 15 bits count the bytes and the top bit marks the last reply: 0x8010 means 16 bytes
    // and last.
    std::size_t n = word & 0x7FFF;
    if (length - 10 < n) {
        foundation::DebugPrintf("Field data of %zu bytes in a reply of %zu\n", n, length);
        return false;
    }
    if (last) *last = (word & 0x8000) != 0;
    Append(body + 10, n);
    return true;
}

std::size_t FieldDataStream::Finish() {
    std::size_t left = Pending();
    if (left) foundation::DebugPrintf("Field data: %zu bytes of a cut entry dropped\n", left);
    buffer_.clear();
    start_ = 0;
    return left;
}

}  // namespace tw::client
