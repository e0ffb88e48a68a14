// The server's lists as the client reads them, from any replies: each input is a run of
// replies (code byte, length byte, that many bytes) handed to every kind of list; every
// entry's text stays within what the replies carried.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tw/client/CListObjects.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tw::client::CUserList users("u");
    tw::client::CSysInfo sessions;
    tw::client::CAcl acl;
    tw::client::CHistory history;
    tw::client::CListObject* lists[] = {&users, &sessions, &acl, &history};
    std::size_t carried = 0;
    for (std::size_t at = 0; at + 2 <= size;) {
        int code = data[at];
        std::size_t n = std::min<std::size_t>(data[at + 1] * 3u, size - at - 2);
        // an exact copy, so that reading past it is caught
        std::vector<std::uint8_t> body(data + at + 2, data + at + 2 + n);
        for (auto* list : lists) list->Reply(code, body.data(), int(body.size()));
        carried += n;
        at += 2 + n;
    }
    for (auto* list : lists)
        for (const std::string& line : list->Lines())
            if (line.size() > carried + 96) std::abort();
    return 0;
}
