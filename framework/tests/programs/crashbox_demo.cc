// A program whose guarded call divides by zero: the crash box is shown by a fresh
// process of this program; prints what the guarded call returned.
#include <cstdio>

#include "tw/foundation/Crash.h"
#include "tw/foundation/DialogProvider.h"
#include "tw/framework/ScreenDialogs.h"

namespace {
volatile int gZero = 0;
int Divide(void*) { return 10 / gZero; }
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
