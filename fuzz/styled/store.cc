// Drives random insert, delete, restyle and styled-insertion sequences on the
// store and checks it against a per-character model after every step.
#include <cstdio>
#include <cstdlib>

#include "../../styled/tests/StoreModel.h"
#include "tw/styled/Diagnostics.h"

namespace {
void Quiet(const std::string&) {}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tw::styled::SetDiagnosticSink(Quiet);
    tw::styled::CStyledText store;
    tw::styled::test::StoreModel model;
    tw::styled::test::ByteSource in{data, size};
    while (!in.Empty()) {
        std::string why = tw::styled::test::StepAndCheck(store, model, in);
        if (!why.empty()) {
            std::fprintf(stderr, "store and model differ: %s\n", why.c_str());
            std::abort();
        }
    }
    return 0;
}
