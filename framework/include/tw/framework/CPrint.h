// Prints a window: its printable panes one after the other, top to bottom,
// each flowing over as many pages as it needs, every page with a header
// (who printed it, when, the title, "Page k of n"). Pages are counted first
// without output, so that the print dialog can offer the range; a modeless
// progress box with Cancel stays up while the pages go out.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tw/Types.h"
#include "tw/foundation/CRoot.h"
#include "tw/framework/CWin.h"
#include "tw/platform/print/PrinterJob.h"

namespace tw::framework {

class CPane;

// What the print dialog chose.
struct PrintChoice {
    std::int32_t first = 1, last = 1;  // pages
    std::int32_t copies = 1;
    platform::print::PrinterTarget target;
};
// The print dialog: offered pages 1..count; false when cancelled.
using PrintDialogFn = std::function<bool(CWin* window, std::int32_t count, PrintChoice& choice)>;

// Results of a print.
inline constexpr Result kPrintCancelled = 128;
inline constexpr Result kPrintNoProgress = 6010;
inline constexpr Result kPrintStartFailed = 6011;

class CPrint : public foundation::CRoot {
public:
    // Prints the window and disposes of the print object; 0, kPrintCancelled (dialog or progress
    // box), kPrintNoProgress (a pane that printed nothing on a page), or the printer's failure.
    static Result Print(CWin* window, std::int32_t value);
    // A print's failure as a deferred alert with the code; a cancel (128) and 0 show nothing.
    static void ReportPrintError(Result code);
    // Chooses the printer or file later prints go to (the dialog without pages).
    static void PrintSetup(CWin* window);
    // Clears the shared state: no dialog up, not aborting, the default destination.
    static void InitPrinting();
    // Replaces the print dialog (tests, headless runs); null restores ours.
    static void SetPrintDialog(PrintDialogFn dialog);
    // Where the dialog starts: the last destination chosen.
    static platform::print::PrinterTarget& DefaultTarget();
    // The banner name the application sets (empty: none), e.g. who is logged in.
    static void SetBannerName(const std::string& name);
    // The name the application set, else "PrintBannerName", else the user's name, else the
    // host name, else "?".
    static std::string BannerName();
    // The progress box (0 when none) and the Cancel state, as the box's procedure sets it.
    static platform::ui::HWND ProgressBox();
    static bool Aborted();
    // Takes waiting messages while printing, so that Cancel can be pressed; false once aborted.
    static bool AbortProc();

    // The pages counted by the last print, and the pages the recording printer kept of it.
    static std::int32_t LastPageCount();
    static const std::vector<gfx::Surface>& LastRecordedPages();

private:
    CPrint(CWin* window, std::int32_t value) : window_(window), value_(value) {}
    Result Run();
    // Runs the pages of one document against `job` (or, counting, against a scratch page).
    Result PageLoop(platform::print::PrinterJob* job);
    void StartPage(platform::print::PrinterJob* job);
    // The page's mapping (points to printer pixels) and the port as each page and piece starts.
    void PageSetup();
    void EndPage(platform::print::PrinterJob* job);
    void DrawHeader();
    bool InRange() const { return output_ && first_ <= page_ && page_ <= last_; }

    CWin* window_;
    CPane* current_ = nullptr;
    std::int32_t output_ = 0;
    std::int32_t first_ = 1, last_ = 1;
    std::int32_t page_ = 0;
    std::int32_t count_ = 0;
    [[maybe_unused]] std::int32_t value_;  // the caller's value, kept with the job; printing does not read it
    Rect page_rect_;       // points, inside the margins
    std::int32_t contentTop_ = 0;
    gfx::DeviceContext* pageDC_ = nullptr;
};

}  // namespace tw::framework
