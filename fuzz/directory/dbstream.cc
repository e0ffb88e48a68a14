// What a client's form and an extension's answers can hold: the form's field stream,
// then parts whose states, ids, lengths, indexes and end flags are arbitrary. Every
// record the client gets stays within its packet, and the stream always ends.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tw/directory/DBExtensions.h"
#include "tw/directory/DBResultStream.h"
#include "tw/directory/DBSearch.h"
#include "tw/kernel/ItemRec.h"

using namespace tw;
using namespace tw::directory;

namespace {

const std::uint8_t* gData;
std::size_t gSize, gAt;

std::uint8_t Byte() { return gAt < gSize ? gData[gAt++] : 3; }

// An extension that answers from the input.
void FuzzEntry(TWDBRequest* r) {
    r->result = 0;
    switch (r->message) {
    case TWDB_BEGIN: r->transactionId = 1; return;
    case TWDB_POLL: r->u.poll.state = Byte() % 7; return;
    case TWDB_GET_PART: {
        const std::int32_t room = r->u.part.length;
        r->u.part.partId = std::uint16_t(Byte() << 8 | Byte());
        std::int32_t length = std::int16_t(Byte() << 8 | Byte());
        r->u.part.length = length;
        r->u.part.endFlag = Byte() & 1;
        r->u.part.index = std::uint16_t(Byte() << 8 | Byte());
        if (length > 0) {
            auto* out = static_cast<std::uint8_t*>(r->u.part.data);
            for (std::int32_t i = 0; i < length && i < room; ++i) out[i] = Byte();
        }
        return;
    }
    default: return;
    }
}

class Sink final : public DBReplySink {
public:
    void Record(const std::uint8_t* bytes, std::size_t size) override {
        if (size < kDBReplyHeader || size > kDBReplyHeader + kDBMaxSentPart) __builtin_trap();
        const std::size_t length = std::size_t((bytes[12] & 0x7F) << 8 | bytes[13]);
        if (length != size - kDBReplyHeader) __builtin_trap();
        const bool packed = bytes[6] == 0 && bytes[7] == 20;
        if (packed && length > packLimit) __builtin_trap();
    }
    void EndOfData(std::uint32_t) override { ++ends; }
    void FoundItem(const std::uint8_t*, std::size_t size, std::uint32_t) override {
        if (size < kernel::kItemRecSize) __builtin_trap();
    }
    // A hit the stream announces stands in its list and makes an item record.
    void HitRecord(std::uint32_t index) override {
        kernel::ItemRec rec;
        std::uint32_t size = 0;
        if (!stream) return;
        const bool noItem = DBMakeItemRec(stream->HitList(), index, &rec) == 1020;
        if (noItem != (DBReadHeaderWord(stream->HitList(), index, &size) == 1020)) __builtin_trap();
    }
    const DBResultStream* stream = nullptr;
    std::size_t packLimit = 0;
    int ends = 0;
};

}  // namespace

// Input: u8 packet limit (x4), u8 flags (bit 0 version 2.0), u16 field-stream size, the
// field stream (to the built-in search), then the extension's answers.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4 || size > 65536) return 0;
    const std::size_t limit = std::size_t(data[0]) * 4;
    const bool v2 = data[1] & 1;
    const std::size_t fields = std::min<std::size_t>(std::size_t(data[2] << 8 | data[3]), size - 4);

    DBExtensions().Start(DBSearchEntry);
    std::uint32_t t = 0;
    const std::uint8_t folder[40] = {};
    if (DBRunQuery(*DBExtensions().At(0), 8000, data + 4, fields, true, &t, nullptr, folder) == 0) {
        TWDBRequest r{};
        r.transactionId = t;
        r.message = TWDB_END;
        DBExtensionTable::Call(*DBExtensions().At(0), r);
    }
    DBExtensions().Unload();

    gData = data;
    gSize = size;
    gAt = 4 + fields;
    DBExtension ext;
    ext.entry = FuzzEntry;
    ext.name = "fuzz";
    ext.capabilities = v2 ? TWDB_CAP_V2 : 0;
    Sink sink;
    sink.packLimit = std::min<std::size_t>(kDBPackBuffer, limit > kDBReplyHeader + 8 ? limit - kDBReplyHeader : 8);
    DBResultStream stream(ext, 1, 1, sink, limit, data[1] & 2);
    sink.stream = &stream;
    auto step = DBResultStream::Step::More;
    for (std::size_t round = 0; step == DBResultStream::Step::More; ++round) {
        step = stream.Pump();
        if (round > size + 8) __builtin_trap();  // the input ran out long ago: the stream must end
    }
    if (sink.ends != 1) __builtin_trap();
    return 0;
}
