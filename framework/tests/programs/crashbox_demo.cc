// A program whose guarded call divides by zero: the crash box is shown by a fresh
// process of this program; prints what the guarded call returned.
#include <cstdio>

#include "tw/foundation/Crash.h"
#include "tw/foundation/DialogProvider.h"
#include "tw/framework/ScreenDialogs.h"

namespace {
// The processor's own division, so that no sanitizer check stands before the fault.
int Divide(void*) {
#if defined(__x86_64__)
    int q = 10, d = 0;
    asm volatile("cltd\n\tidivl %2" : "+a"(q) : "a"(q), "r"(d) : "rdx");
    return q;
#else
    volatile int zero = 0;
    return 10 / zero;
#endif
}
}  // namespace

int main(int argc, char** argv) {
    tw::framework::RunBoxProcessIfAsked(argc, argv);
    static tw::framework::ScreenDialogs screen;
    tw::foundation::SetDialogProvider(&screen);
    tw::foundation::InstallCrashHandler();
    int r = tw::foundation::GuardedCall(Divide, nullptr, nullptr);
    std::printf("guarded call returned %d\n", r);
    return 0;
}
