// A mail server's core without its sessions, for the crash test: it submits
// messages to the journalled queue and delivers them on a real post office,
// printing "ACK n" once message n is accepted; a later run takes the queue up
// again and reports what every mailbox holds.
//
//   mail_crash HOME make USERS            a new post office with USERS users
//   mail_crash HOME send FROM COUNT USERS   messages FROM.. to every user; each
//                                          submission is followed by one delivery
//   mail_crash HOME check USERS           takes the journal up, delivers what is
//                                          open, prints "user subject count" lines
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "../MailPostOffice.h"

using namespace tw;
using namespace tw::mta;

namespace {

int Fail(const char* what, Result r) {
    std::printf("FAIL %s %d\n", what, int(r));
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: mail_crash HOME make|send|check ...\n");
        return 2;
    }
    std::string home = argv[1], verb = argv[2];
    MailPostOffice po(home, verb == "make");
    if (!po.ok()) return Fail("post office", 0);
    int users = std::atoi(argv[argc - 1]);
    std::vector<NameID> to(static_cast<std::size_t>(users));
    for (int u = 0; u < users; ++u)
        if (Result r = po.User(u + 1, verb == "make", &to[std::size_t(u)])) return Fail("user", r);
    if (verb == "make") {
        std::printf("MADE\n");
        return 0;
    }
    if (Result r = po.OpenQueue(100)) return Fail("journal", r);
    if (verb == "send") {
        int from = std::atoi(argv[3]), count = std::atoi(argv[4]);
        std::printf("OPEN %d\n", ServerQueue().Count());
        std::fflush(stdout);
        for (int i = from; i < from + count; ++i) {
            char subject[16];
            std::snprintf(subject, sizeof subject, "M%05d", i);
            kernel::ObjSpec spec;
            if (Result r = po.Message(subject, to, "Body of " + std::string(subject), &spec)) return Fail("message", r);
            // Sent as a user sends: the journal's grouped sync before the answer.
            Result r = MTASubmitSent(spec, 1000);
            while (r == kQueueFull && MTADeliver()) r = MTASubmitSent(spec, 1000);
            if (r) return Fail("submit", r);
            std::printf("ACK %d\n", i);
            std::fflush(stdout);
            // Deliveries in batches of a few, as the server's maintenance task makes them, so a
            // kill also falls between a batch's deliveries and its sync.
            if (i % 3 == 2) MTADeliverBatch(3);
        }
        while (MTADeliverBatch(8)) {
        }
        std::printf("SENT\n");
        return 0;
    }
    // check
    std::printf("OPEN %d\n", ServerQueue().Count());
    MTADeliverQueued();
    for (const NameID& u : to) {
        std::vector<std::string> subjects;
        if (Result r = po.Subjects(u, &subjects)) return Fail("mailbox", r);
        std::map<std::string, int> counts;
        for (auto& s : subjects) ++counts[s];
        for (auto& [s, n] : counts) std::printf("%u %s %d\n", unsigned(u.id), s.c_str(), n);
    }
    std::printf("CHECKED\n");
    return kernel::FidSaveAll() == 0 ? 0 : 2;
}
