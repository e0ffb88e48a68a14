#include <benchmark/benchmark.h>

#include "tw/platform/EventLoop.h"
#include "tw/platform/ui/WindowSystem.h"

using namespace tw::platform;
using namespace tw::platform::ui;

namespace {
std::uint64_t gSum = 0;
std::intptr_t Proc(HWND h, std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) {
    if (msg == WM_USER) {
        gSum += wp;
        return 0;
    }
    return WindowSystem::Get().DefWindowProc(h, msg, wp, lp);
}
}  // namespace

// The anchor: 100,000 messages posted to a bare event-loop target and dispatched.
static void BM_BareLoop100k(benchmark::State& state) {
    EventLoop& loop = EventLoop::Main();
    WindowHandle w = loop.AddWindow([](const Message& msg) {
        gSum += msg.wParam;
        return 0;
    });
    Message m;
    for (auto _ : state) {
        for (int i = 0; i < 100000; ++i) loop.Post(w, kMsgUser, std::uintptr_t(i));
        while (loop.PeekMessage(m, PeekMode::kRemove)) loop.Dispatch(m);
    }
    loop.RemoveWindow(w);
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_BareLoop100k)->Unit(benchmark::kMillisecond);

// The same through a window: PostMessage, the window system's PeekMessage, TranslateMessage and
// DispatchMessage to the window procedure. Goal: within 2x of the anchor.
static void BM_WindowProcedure100k(benchmark::State& state) {
    auto& ws = WindowSystem::Get();
    ws.Reset();
    ws.RegisterClass("Bench", Proc);
    HWND h = ws.CreateWindowEx(0, "Bench", "", WS_OVERLAPPED, Rect{0, 0, 100, 100}, 0, 0);
    ws.PumpPending();
    MSG m;
    for (auto _ : state) {
        for (int i = 0; i < 100000; ++i) ws.PostMessage(h, WM_USER, std::uintptr_t(i));
        while (ws.PeekMessage(m, true)) {
            ws.TranslateMessage(m);
            ws.DispatchMessage(m);
        }
    }
    ws.Reset();
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_WindowProcedure100k)->Unit(benchmark::kMillisecond);
