// One on-demand gateway run taking 1,000 waiting messages (2 KB and 200 KB bodies) from an
// in-process partner through the gateway client into message transfer, beside the anchor
// measured in the same run: the same parts handed to message transfer directly.
#include <benchmark/benchmark.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "tw/mta/GWClient.h"
#include "tw/mta/GWTransfer.h"

namespace {

using tw::Result;
using tw::directory::NameID;
using Bytes = std::vector<std::uint8_t>;

// BM_GatewayRun connects a GWClient to a FeedPartner, which answers requests by queueing replies,
// and pumps that queue into the client until it is empty. The client passes what it receives to a
// GWTransfer, whose finished messages end in CountingSite. BM_TransferOnly drives the same
// GWTransfer class by hand, without client or partner, so the difference between the two is
// roughly the cost of the client side. Both check that all 1,000 messages arrived.
constexpr int kMessages = 1000;

// Stores the low 16 bits in the host's byte order. memcpy allows any alignment, but the caller
// must make sure that at + 2 stays within the buffer.
void W16(Bytes& b, std::size_t at, int v) {
    std::int16_t w = std::int16_t(v);
    std::memcpy(b.data() + at, &w, 2);
}

// A partner whose one view holds count messages with a body of size bytes; every removal
// confirms one, so the next always sits at index 0.
class FeedPartner : public tw::mta::GWLink {
public:
    FeedPartner(int count, std::size_t size) : left_(count), body_(size, 'm') {}
    // Replies are only queued in out, never handed to the client from here, so a request made
    // during Dispatch does not re-enter it. Codes not listed get no reply.
    Result Send(int code, const std::uint8_t* body, int) override {
        std::int16_t objId = 0;
        if (body) std::memcpy(&objId, body, 2);
        if (code == 4) {
            Bytes r(70, 0);
            W16(r, 22, 3500);
            out.emplace_back(4, r);
        } else if (code == 63 || code == 7) {
            Bytes r(34, 0);
            // Object 1 gets the same answer however many messages are left; only requests for
            // other objects depend on left_.
            if (objId == 1) {
                r[2] = 24;
                W16(r, 4, 10);
            } else if (left_ == 0) {
                W16(r, 0, 1020);
            } else {
                r[2] = 3;
                W16(r, 4, 11);
                // The reply has to be queued ahead of the parts Message() adds. The early return
                // keeps the shared emplace_back below from queueing it a second time.
                out.emplace_back(code, r);
                Message();
                return 0;
            }
            out.emplace_back(code, r);
        } else if (code == 11) {
            // Only this step lowers the count, so a message asked for again before its removal is
            // sent again. The run ends because left_ reaches 0 and the next request gets the empty
            // answer.
            --left_;
        } else if (code == 5) {
            out.emplace_back(5, Bytes{});
        }
        return 0;
    }
    std::deque<std::pair<int, Bytes>> out;

private:
    // Puts an 8-byte header, with the part type at offset 2, before the payload; an empty payload
    // sends the header alone.
    void Part(int type, const Bytes& payload) {
        Bytes r(8 + payload.size(), 0);
        W16(r, 0, 11);
        W16(r, 2, type);
        if (!payload.empty()) std::memcpy(r.data() + 8, payload.data(), payload.size());
        out.emplace_back(8, std::move(r));
    }
    void Message() {
        // The name is stored with its length first: 5 at offset 10, then its letters at 11 to 15.
        // The other bytes stay zero.
        Bytes env(18 + 6, 0);
        env[10] = 5;
        std::memcpy(env.data() + 11, "alice", 5);
        Part(3, env);
        Part(9, Bytes{5, 'h', 'e', 'l', 'l', 'o'});
        Part(4, Bytes{1, 0, 1, 0, 0, 3, 'b', 'o', 'b'});
        // Each piece carries its length in a leading word, with the top bit set on the last. A
        // 2,048-byte body makes three pieces of 522 and one of 482, whose word is 0x81E2. An empty
        // body would send no piece and so no end mark.
        for (std::size_t at = 0; at < body_.size(); at += 522) {
            std::size_t n = std::min<std::size_t>(522, body_.size() - at);
            Bytes b(2 + n);
            W16(b, 0, int(n | (at + n == body_.size() ? 0x8000 : 0)));
            std::memcpy(b.data() + 2, body_.data() + at, n);
            Part(6, b);
        }
        Part(24, Bytes{});
    }
    int left_;
    std::string body_;
};

class CountingSite : public tw::mta::GWTransferServices {
public:
    std::uint32_t SiteId() override { return 1; }
    std::string SiteName() override { return "Home"; }
    // Every lookup yields exactly one match, whatever the name.
    std::vector<NameID> LookupName(const std::string&, int, int) override { return {NameID{}}; }
    Result FindOrCreateConference(const std::string&, NameID*) override { return 0; }
    bool RouteTo(const std::string&, NameID*) override { return false; }
    Result Submit(const tw::mta::GWMessage& m) override {
        bytes += m.body.size();
        ++messages;
        return 0;
    }
    Result SendNotice(const tw::mta::GWNotice&) override { return 0; }
    void ReleaseHeld(std::uint32_t) override {}
    void Log(const std::string&) override {}
    std::size_t bytes = 0;
    int messages = 0;
};

void BM_GatewayRun(benchmark::State& state) {
    std::size_t size = std::size_t(state.range(0));
    for (auto _ : state) {
        // left_ runs down to zero, so each iteration needs a new partner, and building these
        // objects is timed. The client is declared last and so destroyed first, while the partner
        // and transfer it points to still exist.
        FeedPartner partner(kMessages, size);
        CountingSite site;
        tw::mta::GWTransfer transfer(site, NameID{}, "Gate", false);
        tw::mta::GWClient client;
        client.Open(&partner, &transfer, "gw", "pw", 0x20000 | 0x8000);
        while (!partner.out.empty()) {
            // The entry is moved out and popped before Dispatch, because the client's requests
            // append to this same queue. The local bytes stay valid for the whole call.
            auto [code, bytes] = std::move(partner.out.front());
            partner.out.pop_front();
            client.Dispatch(code, bytes.data(), int(bytes.size()));
        }
        if (site.messages != kMessages) state.SkipWithError("messages lost");
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
    // Only body bytes count towards throughput, not headers, names or subject.
    state.SetBytesProcessed(state.iterations() * kMessages * std::int64_t(size));
}

// The anchor: message transfer alone, given the same parts in 232-byte pieces.
void BM_TransferOnly(benchmark::State& state) {
    std::size_t size = std::size_t(state.range(0));
    std::string body(size, 'm');
    // The first byte is the length of the text that follows.
    const std::uint8_t subject[] = {5, 'h', 'e', 'l', 'l', 'o'};
    const std::uint8_t from[] = {5, 'a', 'l', 'i', 'c', 'e'};
    const std::uint8_t name[] = {1, 0, 3, 'b', 'o', 'b'};
    for (auto _ : state) {
        CountingSite site;
        tw::mta::GWTransfer transfer(site, NameID{}, "Gate", false);
        tw::mta::GWLoginInfo info;
        transfer.TreeCreate(info);
        for (int i = 0; i < kMessages; ++i) {
            transfer.BeginMessage(3);
            transfer.Part(9, subject, sizeof subject, true);
            transfer.Part(8, from, sizeof from, true);
            transfer.Part(4, name, sizeof name, true);
            // A 2,048-byte body gives eight pieces of 232 and one of 192; the last argument is
            // true only for the piece that reaches the end.
            for (std::size_t at = 0; at < size; at += 232) {
                std::size_t n = std::min<std::size_t>(232, size - at);
                transfer.Part(6, reinterpret_cast<const std::uint8_t*>(body.data() + at), int(n), at + n == size);
            }
            transfer.MessageDone(0);
        }
        if (site.messages != kMessages) state.SkipWithError("messages lost");
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
    state.SetBytesProcessed(state.iterations() * kMessages * std::int64_t(size));
}

// Both benchmarks take the same two body sizes, so their results can be compared pair by pair.
BENCHMARK(BM_GatewayRun)->Arg(2048)->Arg(204800)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransferOnly)->Arg(2048)->Arg(204800)->Unit(benchmark::kMillisecond);

}  // namespace
