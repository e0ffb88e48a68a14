// The settings and connection document reader over any text: it never reads past the
// given bytes, and what it keeps fits its fields.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tw/client/SettingsDoc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<char> exact(data, data + size);
    tw::client::SettingsDoc doc;
    tw::Result r = tw::client::ParseSettingsText(exact.data(), exact.size(), doc);
    if (r == 0 && (doc.userId.size() > 15 || doc.password.size() > 12 || doc.retries < 0 || doc.retryDelay < 0))
        std::abort();
    if (r == 0 && doc.connType != -1 && doc.connType != 4 && doc.connType != 8 && doc.connType != 15) std::abort();
    return 0;
}
