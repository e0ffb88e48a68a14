/*
 * Carries gateway activity to a client's screen: a progress record of a number and two texts, and
 * a status window of text lines. GatewayStatusData and GatewayDisplayData pack an event into
 * notice bytes; the two Run functions unpack such bytes, build the client's packets and send them.
 * The progress texts stay in gProgress between notices, so one notice can change a single text.
 * Status lines are not kept; each goes out as numbered parts.
 */
#include "tw/sessions/GatewayStatus.h"

#include <algorithm>
#include <cstring>

#include "WireFields.h"
#include "tw/comm/Charset.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/SessionNotices.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/sessions/Chat.h"
#include "tw/sessions/Dispatcher.h"
#include "tw/sessions/ObjectOpen.h"
#include "tw/sessions/SendQueue.h"

namespace tw::sessions {

namespace {

constexpr int kBadData = 1017;
// Added to a block's length word to mark the final block, leaving the low 15 bits for the byte
// count.
constexpr std::uint16_t kLastBlock = 0x8000;
// The record goes out in one block of the smallest packet.
static_assert(2 + 2 * (1 + kGatewayStatusTextMax) <= 232, "the progress record fits one block");

// The progress display's record: one for the server, as every watching session shows the
// same gateways.
struct ProgressRecord {
    std::int16_t value = 0;
    std::string first, second;
};
ProgressRecord gProgress;

void PutText(std::vector<std::uint8_t>& out, const std::string& text) {
    // Cutting the text here keeps its count within one byte and the record within the block size
    // asserted above.
    std::size_t n = std::min(text.size(), kGatewayStatusTextMax);
    out.push_back(std::uint8_t(n));
    out.insert(out.end(), text.begin(), text.begin() + std::ptrdiff_t(n));
}

// The Pascal text at *at of data (size bytes), at most kGatewayStatusTextMax long: false when
// it does not lie whole in the data.
bool TakeText(const std::uint8_t* data, std::size_t size, std::size_t* at, std::string* text) {
    if (*at >= size) return false;
    std::size_t n = data[*at];
    // The check above guarantees *at < size, so this subtraction cannot wrap. With 5 bytes left
    // including the count, a count of 4 passes and 5 fails.
    if (n > kGatewayStatusTextMax || size - *at - 1 < n) return false;
    text->assign(reinterpret_cast<const char*>(data + *at + 1), n);
    *at += 1 + n;
    return true;
}

}  // namespace

// The number is stored in the machine's own byte order. Each text follows as a count byte and its
// characters, so "ab" and an empty text make 2 + 3 + 1 = 6 bytes.
std::vector<std::uint8_t> GatewayStatusData(std::int16_t value, const std::string& first, const std::string& second) {
    std::vector<std::uint8_t> out(2);
    std::memcpy(out.data(), &value, 2);
    PutText(out, first);
    PutText(out, second);
    return out;
}

int RunGatewayStatusNotice(const std::uint8_t* data, std::size_t size) {
    std::string first, second;
    std::size_t at = 2;
    // Both texts are parsed before gProgress is touched, so a malformed notice leaves the
    // display's record as it was.
    if (!data || size < 2 || !TakeText(data, size, &at, &first) || !TakeText(data, size, &at, &second))
        return kBadData;
    std::memcpy(&gProgress.value, data, 2);
    // A text equal to kGatewayStatusSame keeps the one already held. The number has no such marker
    // and is replaced every time.
    if (first != kGatewayStatusSame) gProgress.first = first;
    if (second != kGatewayStatusSame) gProgress.second = second;

    // The 0 only reserves two bytes. The next lines fill them high byte first, so 0x0102 goes out
    // as 01 02.
    std::vector<std::uint8_t> record = GatewayStatusData(0, gProgress.first, gProgress.second);
    record[0] = std::uint8_t(std::uint16_t(gProgress.value) >> 8);
    record[1] = std::uint8_t(gProgress.value);
    std::uint8_t body[kBodySize] = {};
    Put16(body, kGatewayProgressObjID);
    Put16(body + 2, kGatewayProgressData);
    Put16(body + 4, 0);
    Put16(body + 6, 0);
    // A record of 20 bytes gives 0x8014: its length with the last-block mark.
    Put16(body + 8, std::int32_t(record.size()) | kLastBlock);
    std::memcpy(body + kDataHeadSize, record.data(), record.size());
    return SendUnmapped(kReplyData, body, kDataHeadSize + int(record.size()));
}

// Laid out like an open reply: the result word at 0 stays zero, the type is at 2, the ObjID at 4
// and the flags at 30.
std::vector<std::uint8_t> GatewayWindowRequest(bool progress) {
    std::vector<std::uint8_t> body(kOpenReplySize);
    body[2] = std::uint8_t(progress ? kernel::kObjFormDoc : kernel::kObjText);
    body[3] = progress ? std::uint8_t('W') : 0;
    Put16(body.data() + 4, progress ? kGatewayProgressObjID : kGatewayStatusObjID);
    Put16(body.data() + 6, -1);
    Put32(body.data() + 30, kGatewayDisplayFlags);
    return body;
}

std::vector<std::vector<std::uint8_t>> GatewayStatusParts(const std::string& line) {
    std::string text = line;
    for (char& c : text) {
        // Both replacements swap one byte for one, so the length is unchanged when the text is cut
        // up below.
        if (c == '\n') c = '\r';
        c = char(comm::HostToWireChar(std::uint8_t(c)));
    }
    std::vector<std::vector<std::uint8_t>> parts;
    std::size_t at = 0;
    // The loop runs at least once, so an empty line still gives one part, of length 0 and marked
    // last. A text one byte over the limit gives parts 0 and 1, the second holding a single byte.
    do {
        std::size_t n = std::min(text.size() - at, kGatewayStatusPieceMax);
        bool last = at + n == text.size();
        std::vector<std::uint8_t> body(std::size_t(kDataHeadSize) + n);
        Put16(body.data(), kGatewayStatusObjID);
        Put16(body.data() + 2, kGatewayStatusText);
        Put16(body.data() + 4, std::int32_t(parts.size()));
        Put16(body.data() + 8, std::int32_t(n) | (last ? kLastBlock : 0));
        std::memcpy(body.data() + kDataHeadSize, text.data() + at, n);
        parts.push_back(std::move(body));
        at += n;
    } while (at < text.size());
    return parts;
}

std::vector<std::uint8_t> GatewayDisplayData(GatewayDisplayOp op, const std::string& line) {
    std::vector<std::uint8_t> out(1, op);
    // One byte is taken by the op, so the line is cut to keep the whole notice within
    // kNoticeDataMax.
    out.insert(out.end(), line.begin(), line.begin() + std::ptrdiff_t(std::min(line.size(), kernel::kNoticeDataMax - 1)));
    return out;
}

int RunGatewayDisplayNotice(const std::uint8_t* data, std::size_t size) {
    if (!data || size < 1) return kBadData;
    comm::CTWP* link = kernel::currentSession ? LinkOf(*kernel::currentSession) : nullptr;
    auto window = [&](bool progress) {
        std::vector<std::uint8_t> request = GatewayWindowRequest(progress);
        std::uint8_t body[kBodySize] = {};
        std::memcpy(body, request.data(), request.size());
        return SendReplyLength(link, kReplyUnsolicitedOpen, int(request.size()), body);
    };
    // The ObjID has to be the one GatewayWindowRequest gave the window when it opened.
    auto close = [&](std::int16_t objId) {
        std::uint8_t body[kBodySize] = {};
        Put16(body, 0);
        Put16(body + 2, objId);
        return SendReplyLength(link, comm::kMsgClose, 4, body);
    };
    switch (data[0]) {
        case kDisplayStatusOpen:
            return window(false);
        case kDisplayProgressOpen:
            return window(true);
        case kDisplayProgressClose:
            return close(kGatewayProgressObjID);
        case kDisplayStatusClose:
            return close(kGatewayStatusObjID);
        case kDisplayStatusLine: {
            // The line has no terminator; its length comes from size, and an op byte alone means
            // an empty line.
            const std::string line(reinterpret_cast<const char*>(data + 1), size - 1);
            // Parts go in order, and the first failed send ends the line and returns its code, so
            // the part marked last is then not sent.
            for (const std::vector<std::uint8_t>& part : GatewayStatusParts(line))
                if (Result r = SendUnmapped(kReplyData, part.data(), int(part.size()))) return r;
            return 0;
        }
        default:
            return kBadData;
    }
}

}  // namespace tw::sessions
