// Mail through the journalled queue on a real post office: a message made,
// submitted (its journal record pushed to the disk) and delivered to 1 or 10
// mailboxes, and the items read back.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../mta/tests/MailPostOffice.h"

using namespace tw;
using namespace tw::mta;

namespace {

// Each timed step creates a message with its own subject, submits it and delivers it before the
// next begins, so the queue does not build up between steps. Afterwards the first mailbox is read
// back, and its item count must equal the number of messages made.
void BM_SubmitDeliverRead(benchmark::State& state) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "twmail-bench-XXXXXX").string();
    std::string home = mkdtemp(tmpl.data());
    {
        // The inner block ends the post office's life before its directory is removed below.
        MailPostOffice po(home, true);
        const int recipients = int(state.range(0));
        std::vector<NameID> to(static_cast<std::size_t>(recipients));
        bool ok = po.ok() && po.OpenQueue(100) == 0;
        // The loop stops at the first user that cannot be made; user numbers start at 1 while the
        // vector starts at 0.
        for (int u = 0; ok && u < recipients; ++u) ok = po.User(u + 1, true, &to[std::size_t(u)]) == 0;
        if (!ok) {
            state.SkipWithError("no post office");
        } else {
            int n = 0;
            for (auto _ : state) {
                kernel::ObjSpec spec;
                std::string subject = "M" + std::to_string(n++);
                // The conventions differ: the first two calls report failure with a nonzero value,
                // MTADeliver with false.
                if (po.Message(subject.c_str(), to, "A short note.", &spec) ||
                    MTASubmitFile(spec, 0, 1000, 0, nullptr, false, 0, 1, 0, false) || !MTADeliver()) {
                    state.SkipWithError("delivery failed");
                    break;
                }
            }
            std::vector<std::string> subjects;
            if (po.Subjects(to[0], &subjects) || int(subjects.size()) != n) state.SkipWithError("read back");
            state.SetItemsProcessed(state.iterations());
            // Counts deliveries, not messages: 100 iterations with 10 recipients are 1,000 items,
            // shown per second.
            state.counters["items"] = benchmark::Counter(double(state.iterations()) * recipients,
                                                         benchmark::Counter::kIsRate);
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
}
BENCHMARK(BM_SubmitDeliverRead)->Arg(1)->Arg(10)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
