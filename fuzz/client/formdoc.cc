// A form document's open answer and data replies over any bytes (the first byte picks the data
// type of each reply): nothing is read past a reply, text stays within its bound and rows past
// the last are refused.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tw/client/CFormDoc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tw::client;
    if (size < 2) return 0;
    static const int kTypes[] = {kDataEnvelope, kDataNames1, kDataFields, 1001, kFieldTitle, 7999, 8001, 1};
    const std::size_t answer = std::min<std::size_t>(size - 1, kOpenReplySize);
    std::vector<std::uint8_t> record(data + 1, data + 1 + answer);
    CFormDoc doc;
    doc.Setup(nullptr, 0, record.data(), int(record.size()));
    // the rest in replies of (first byte % 61) + 1 bytes, each with the next data type
    const std::size_t step = std::size_t(data[0] % 61) + 1;
    int turn = data[0];
    for (std::size_t at = 1 + answer; at < size; at += step, ++turn) {
        std::vector<std::uint8_t> reply(data + at, data + std::min(size, at + step));
        if (reply.size() >= 4) {
            const std::int16_t type = std::int16_t(kTypes[turn % 8]);
            std::memcpy(reply.data() + 2, &type, 2);
        }
        doc.Reply(8, reply.data(), int(reply.size()));
    }
    const std::uint8_t end[8] = {0, 0, 24, 0, 0, 0, 0, 0};
    doc.Reply(24, end, sizeof end);
    for (const auto& [key, d] : doc.Fields()) {
        if (key.second > kMaxFieldRow || (d.isText && d.bytes.size() > kMaxFieldText)) std::abort();
    }
    if (doc.Title().size() > kMaxTitleText) std::abort();
    std::string type;
    std::int32_t id = 0;
    doc.Template(type, id);
    return 0;
}
