// The client's object windows' data paths, each beside its anchor in the same run: filling a
// mailbox of 10,000 items against 1,000 (goal: under 12 times as long), and opening a body of
// 1 MB with its style data against the same body without (goal: under 2 times as long).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "tw/client/CMessage.h"
#include "tw/client/ItemStore.h"
#include "tw/client/StyleData.h"
#include "tw/foundation/Handles.h"
#include "tw/framework/Grfx.h"

namespace {

using namespace tw;
using namespace tw::client;

std::vector<std::vector<std::uint8_t>> MailboxItems(int count) {
    std::vector<std::vector<std::uint8_t>> items;
    std::uint32_t seed = 12345;
    for (int i = 0; i < count; ++i) {
        std::vector<std::uint8_t> w(kItemWireSize, 0);
        std::uint16_t key = std::uint16_t(i);
        std::memcpy(w.data() + 4, &key, 2);
        seed = seed * 1103515245u + 12345u;
        // dates rise with the index, one item in eight arrives out of date order
        std::uint32_t date = std::uint32_t(i) * 100 + ((seed >> 16) % 8 == 0 ? (seed >> 8) % 50000 : 0);
        if ((seed >> 16) % 8 == 0) date = (seed >> 4) % (std::uint32_t(i) * 100 + 1);
        std::memcpy(w.data() + 8 + 2, &date, 4);
        w[8] = 1;
        std::string name = "Sender " + std::to_string(i % 97);
        w[8 + 16] = std::uint8_t(name.size());
        std::memcpy(w.data() + 8 + 17, name.data(), name.size());
        items.push_back(std::move(w));
    }
    return items;
}

void BM_FillMailbox(benchmark::State& state) {
    auto items = MailboxItems(int(state.range(0)));
    FLOwner owner;
    for (auto _ : state) {
        FLItemStore store(owner);
        store.SetSortKey(kSortDate);
        for (const auto& w : items) store.InsertItem(w.data(), w.size());
        benchmark::DoNotOptimize(store.Count());
        if (store.Count() != items.size()) state.SkipWithError("items were dropped");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FillMailbox)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

struct Body {
    std::string text;
    std::vector<std::uint8_t> styles;
};

const Body& MegabyteBody() {
    static Body body = [] {
        framework::Grfx::ResetGraphics();
        framework::Grfx::InitFonts();
        Body b;
        const std::string words = "The quick brown fox jumps over the lazy dog. ";
        while (b.text.size() < (1u << 20)) b.text += words;
        b.text.resize(1u << 20);
        // a style change every 100 characters among bold, italic, red and plain
        std::vector<framework::StyleRun> runs;
        for (std::uint32_t at = 0; at < b.text.size(); at += 100) runs.push_back({at, std::int16_t((at / 100) % 4)});
        std::vector<framework::StyleEntry> styles = {{1, 0, 12}, {1, 1, 12}, {1, 2, 12}, {1, 0, 12, 255, 0, 0}};
        LBHandle h = BuildCmpStyles(runs, styles);
        b.styles.resize(foundation::GetHandleSize(h));
        std::uint32_t cap = std::uint32_t(b.styles.size());
        foundation::GetHandleData(h, b.styles.data(), &cap);
        foundation::DisposeHandle(&h);
        return b;
    }();
    return body;
}

// The data replies that carry a part: 500 bytes each, the last one marked.
std::vector<std::vector<std::uint8_t>> Replies(int type, const std::uint8_t* data, std::size_t size) {
    std::vector<std::vector<std::uint8_t>> out;
    for (std::size_t at = 0; at < size; at += 500) {
        std::size_t n = std::min<std::size_t>(500, size - at);
        std::vector<std::uint8_t> r(10 + n, 0);
        std::int16_t head[5] = {30, std::int16_t(type), 0, 0, std::int16_t(n | (at + n == size ? 0x8000 : 0))};
        std::memcpy(r.data(), head, sizeof head);
        std::memcpy(r.data() + 10, data + at, n);
        out.push_back(std::move(r));
    }
    return out;
}

void BM_OpenBody(benchmark::State& state) {
    const Body& b = MegabyteBody();
    bool styledIn = state.range(0) != 0;
    auto replies = Replies(kDataBody, reinterpret_cast<const std::uint8_t*>(b.text.data()), b.text.size());
    if (styledIn) {
        auto more = Replies(kDataStyles, b.styles.data(), b.styles.size());
        replies.insert(replies.end(), more.begin(), more.end());
    }
    std::int16_t end[4] = {30, 24, 0, 0};
    for (auto _ : state) {
        CMessage message;
        for (const auto& r : replies) message.Reply(8, r.data(), int(r.size()));
        message.Reply(24, reinterpret_cast<const std::uint8_t*>(end), sizeof end);
        if (message.BodyStyled() != styledIn || message.Body().nText() != std::int32_t(b.text.size()))
            state.SkipWithError("the body did not open as asked");
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(b.text.size()));
}
// A message whose 1 MB body arrives in 500-byte data replies. 0: the anchor, without style
// data; 1: with a style run every 100 characters.
BENCHMARK(BM_OpenBody)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
