// Keyword parser throughput over a 10 KB settings text of numbers, quoted
// strings, escapes, comments and unknown keywords.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "tw/foundation/KeyWords.h"

using namespace tw::foundation;

namespace {

// The third column is the byte offset in the record, and the fields lie back to back. A string
// takes a length byte plus its maximum: MNAME at 10 with 255 ends at 266, where MCOMMENTS starts.
// The last field ends at 588, inside the 600-byte record. The parser is given no row count, so the
// row with the empty name must stay last.
const KeyWord kTable[] = {
    {"MBAUD", kKeyInt32, 0, 0, 0},      {"MHWHSBAUD", kKeyInt32, 4, 0, 0},
    {"MAUTOSPEED", kKeyInt16, 8, 0, 0}, {"MNAME", kKeyPString, 10, 255, 0},
    {"MCOMMENTS", kKeyPString, 266, 255, 0}, {"MDMATT", kKeyPString, 522, 61, 1150},
    {"MGTO", kKeyInt16, 584, 0, 1146},  {"MLTO", kKeyInt16, 586, 0, 1147},
    {"", 0, 0, 0, 0},
};

std::string SettingsText() {
    std::string text;
    // The size is tested before a whole entry is added, so the text ends slightly above 10 KiB and
    // never in mid-entry.
    for (int i = 0; text.size() < 10 * 1024; ++i) {
        text += "// modem entry " + std::to_string(i) + "\n";
        text += "MBAUD = " + std::to_string(9600 + i) + "\nMHWHSBAUD 57600\nMAUTOSPEED 1\n";
        text += "MNAME 'Modem number " + std::to_string(i) + "'\n";
        text += "MCOMMENTS \"A comment with blanks, and 'quotes'\"\n";
        text += "MDMATT 'AT&F\\r' MGTO 30 MLTO = 90 UNKNOWN value\n";
    }
    return text;
}

}  // namespace

static void BM_ParseKeywordText_10KB(benchmark::State& state) {
    const std::string text = SettingsText();
    unsigned char record[600];
    std::memset(record, 0, sizeof record);
    for (auto _ : state) {
        ParseKeywordText(text.c_str(), kTable, record, true);
        benchmark::DoNotOptimize(record);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseKeywordText_10KB);
