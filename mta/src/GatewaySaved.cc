/*
 * Writes the gateways to keep as text, one line each, and reads them back. A line holds the
 * gateway's name, the document that defines it and its counters. Names go through Hex and Unhex,
 * so spaces or line ends in them cannot break the fields apart. Reading drops a line that doesn't
 * fit and carries on with the rest.
 */
#include "tw/mta/GatewaySaved.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "GwFormat.h"

namespace tw::mta {

namespace {

// Limits in bytes. As hex they need 46 and 62 characters, which fit the name and doc buffers in
// ParseSavedGateways.
constexpr std::size_t kNameMax = 23;
constexpr std::size_t kDocNameMax = 31;

// Empty input gives "-", since an empty field would vanish between the blanks when scanned.
std::string Hex(const unsigned char* p, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += GwFormat("%02X", p[i]);
    return out.empty() ? "-" : out;
}

// Hex digits back into at most max bytes: false when they are not whole bytes or too many.
bool Unhex(const std::string& hex, std::string* out, std::size_t max) {
    out->clear();
    if (hex == "-") return true;
    if (hex.size() % 2 || hex.size() / 2 > max) return false;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned v = 0;
        // The digit checks are needed besides sscanf, which would also take a sign: "+5" scans as
        // 5.
        if (std::sscanf(hex.c_str() + i, "%2x", &v) != 1 || !std::isxdigit(hex[i]) || !std::isxdigit(hex[i + 1]))
            return false;
        out->push_back(char(v));
    }
    return true;
}

}  // namespace

std::string SavedGatewaysText(const std::vector<SavedGateway>& gateways) {
    std::string text;
    for (const SavedGateway& g : gateways) {
        // The first byte of a document name is its length; a larger value is held to 31.
        std::size_t n = g.document.name[0] < kDocNameMax ? g.document.name[0] : kDocNameMax;
        std::string name = g.name.substr(0, kNameMax);
        text += GwFormat("GW %s %d %lu %d %s %lu %lu %ld\n",
                         Hex(reinterpret_cast<const unsigned char*>(name.data()), name.size()).c_str(),
                         int(g.document.volume), (unsigned long)g.document.fileNumber, int(g.document.kind),
                         Hex(g.document.name + 1, n).c_str(), (unsigned long)g.demandCount,
                         (unsigned long)g.urgentCount, long(g.retryCount));
    }
    return text;
}

std::vector<SavedGateway> ParseSavedGateways(const std::string& text) {
    std::vector<SavedGateway> out;
    if (text.size() > kGatewayTableMax) return out;
    ForEachWholeLine(text, [&out](const std::string& line) {
        char name[64], doc[80];
        int volume = 0, kind = 0, used = 0;
        unsigned long file = 0, demand = 0, urgent = 0;
        long retry = 0;
        // The count of 8 leaves out %n, and used must reach the line's end, so trailing text
        // rejects the line.
        if (std::sscanf(line.c_str(), "GW %63s %d %lu %d %79s %lu %lu %ld%n", name, &volume, &file, &kind, doc,
                        &demand, &urgent, &retry, &used) != 8 ||
            std::size_t(used) != line.size())
            return;
        SavedGateway g;
        std::string docName;
        if (!Unhex(name, &g.name, kNameMax) || g.name.empty() || !Unhex(doc, &docName, kDocNameMax)) return;
        // Ranges are checked while the values are still wide, before the casts below could cut
        // them.
        if (volume < INT16_MIN || volume > INT16_MAX || kind < INT16_MIN || kind > INT16_MAX || file > UINT32_MAX ||
            demand > UINT32_MAX || urgent > UINT32_MAX || retry < 0 || retry > INT32_MAX)
            return;
        g.document.volume = std::int16_t(volume);
        g.document.fileNumber = std::uint32_t(file);
        g.document.kind = std::int16_t(kind);
        g.document.name[0] = std::uint8_t(docName.size());
        std::memcpy(g.document.name + 1, docName.data(), docName.size());
        g.demandCount = std::uint32_t(demand);
        g.urgentCount = std::uint32_t(urgent);
        g.retryCount = std::int32_t(retry);
        out.push_back(g);
    });
    return out;
}

}  // namespace tw::mta
