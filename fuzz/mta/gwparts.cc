// Message transfer over arbitrary parts in any order: each record of the input is a data
// type, a flags byte (bit 0: last piece, bit 1: end the message here) and a length with
// its bytes. A message is stored or refused; nothing reads past a part.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tw/mta/GWTransfer.h"

namespace {

using tw::directory::NameID;

class Site : public tw::mta::GWTransferServices {
public:
    std::uint32_t SiteId() override { return 1; }
    std::string SiteName() override { return "Home"; }
    std::vector<NameID> LookupName(const std::string& name, int, int max) override {
        std::vector<NameID> out(name.size() % 3 < std::size_t(max) ? name.size() % 3 : 0);
        return out;
    }
    tw::Result FindOrCreateConference(const std::string& name, NameID* entry) override {
        *entry = NameID{};
        entry->kind = 2;
        return name.empty() ? 1039 : 0;
    }
    bool RouteTo(const std::string& site, NameID* entry) override {
        *entry = NameID{};
        return site.size() == 4;
    }
    tw::Result Submit(const tw::mta::GWMessage& m) override {
        if (m.subject.size() > 81 || m.recipients.empty()) std::abort();
        return 0;
    }
    tw::Result SendNotice(const tw::mta::GWNotice& n) override {
        if (n.lines.empty()) std::abort();
        return 0;
    }
    void ReleaseHeld(std::uint32_t) override {}
    void Log(const std::string&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Site site;
    NameID gate{};
    gate.kind = 4;
    tw::mta::GWTransfer transfer(site, gate, "Gate", size % 2 == 1);
    tw::mta::GWLoginInfo info;
    info.siteId = 2;
    info.siteName = "Partner";
    transfer.TreeCreate(info);
    transfer.BeginMessage(3);
    std::size_t at = 0;
    while (at + 3 <= size) {
        int type = data[at];
        int flags = data[at + 1];
        std::size_t n = data[at + 2];
        at += 3;
        if (n > size - at) n = size - at;
        std::vector<std::uint8_t> part(data + at, data + at + n);
        transfer.Part(type, part.data(), int(part.size()), (flags & 1) != 0);
        at += n;
        if (flags & 2) {
            transfer.MessageDone(flags & 4 ? 3006 : 0);
            transfer.BeginMessage(flags & 8 ? '$' : 3);
        }
    }
    transfer.MessageDone(0);
    transfer.Free();
    return 0;
}
