/*
 * Prints the panes of a window on pages with a header, after asking for page range, copies and
 * destination. Run goes through PageLoop once without a printer to count the pages, shows the
 * dialog, then runs it again for each copy. PageLoop asks every printable pane for one page-high
 * slice after another, with StartPage and EndPage around each sheet. The Shared record links the
 * job to the progress box: Cancel sets its abort flag, which the loops check between pages. Run
 * puts the screen's port back before it returns.
 */
#include "tw/framework/CPrint.h"

#include <unistd.h>
#include <pwd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "GrfxState.h"
#include "tw/foundation/DateTime.h"
#include "tw/foundation/Debug.h"
#include "tw/foundation/Messages.h"
#include "tw/foundation/Shell.h"
#include "tw/framework/CPane.h"
#include "tw/framework/Grfx.h"
#include "tw/framework/PrintLayout.h"
#include "tw/platform/Clock.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::framework {

namespace ui = tw::platform::ui;
namespace print = tw::platform::print;

namespace {

ui::WindowSystem& Ws() { return ui::WindowSystem::Get(); }

// State that outlives a single job or must be reached without one: ProgressProc and the static
// functions have no CPrint object to go through.
struct Shared {
    ui::HWND progress = 0;
    bool abort = false;
    std::string banner;
    PrintDialogFn dialog;
    print::PrinterTarget target;
    bool targetSet = false;
    std::vector<gfx::Surface> recorded;
    std::int32_t lastCount = 0;
};
Shared& S() {
    static Shared s;
    return s;
}

constexpr int kDpi = print::PrinterJob::kDpi;

// The string list of the page headers: "Printed by: ", "Page ", " of ", "Title: ".
constexpr int kHeaderStrings = 266;
// Progress box items: the document name and the page being printed.
constexpr int kItemDocument = 3;
constexpr int kItemPage = 5;

std::intptr_t ProgressProc(ui::HWND h, std::uint32_t msg, std::uintptr_t wp, std::intptr_t) {
    auto& ws = Ws();
    switch (msg) {
        case ui::WM_INITDIALOG:
            // With Close greyed out, stopping is left to the Cancel command below, which sets the
            // abort flag.
            if (ui::HMENU sys = ws.GetSystemMenu(h, false)) ws.EnableMenuItem(sys, ui::SC_CLOSE, ui::MF_GRAYED);
            return 1;
        case ui::WM_COMMAND:
            if (ui::LoWord(wp) != ui::IDCANCEL) return 0;
            S().abort = true;
            // The owner is enabled before the box goes, because a disabled window cannot take the
            // activation back. Clearing progress before DestroyWindow keeps StartPage from writing
            // into a dying box.
            if (ui::HWND owner = ws.GetOwner(h)) ws.EnableWindow(owner, true);
            S().progress = 0;
            ws.DestroyWindow(h);
            return 1;
        case ui::WM_DESTROY:
            S().progress = 0;
            return 0;
        default:
            return 0;
    }
}

// The two texts with their own item numbers start empty: Run fills in the document name, StartPage
// the page number.
ui::DialogTemplate ProgressTemplate() {
    ui::DialogTemplate t;
    t.style = ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU;
    t.caption = "Printing";
    t.cx = 180;
    t.cy = 70;
    t.items.push_back({ui::SS_LEFT, 8, 8, 40, 10, 0xFFFF, "STATIC", "Printing"});
    t.items.push_back({ui::SS_LEFT, 50, 8, 122, 10, kItemDocument, "STATIC", ""});
    t.items.push_back({ui::SS_LEFT, 8, 22, 40, 10, 0xFFFF, "STATIC", "Page"});
    t.items.push_back({ui::SS_LEFT, 50, 22, 60, 10, kItemPage, "STATIC", ""});
    t.items.push_back({ui::BS_DEFPUSHBUTTON, 65, 46, 50, 14, ui::IDCANCEL, "BUTTON", "Cancel"});
    return t;
}

// Our print dialog: pages, copies, and a printer queue or a .pdf or .ps file.
bool RunPrintDialog(CWin* window, std::int32_t count, PrintChoice& choice) {
    enum { kFrom = 10, kTo = 11, kCopies = 12, kWhere = 13 };
    ui::DialogTemplate t;
    t.style = ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU;
    t.caption = "Print";
    t.cx = 232;
    t.cy = 100;
    // the labels' column holds its longest label on one line
    auto label = [&](std::int16_t y, const char* text) { t.items.push_back({ui::SS_LEFT, 8, y, 72, 10, 0xFFFF, "STATIC", text}); };
    label(8, "From page");
    t.items.push_back({0, 82, 6, 40, 12, kFrom, "EDIT", std::to_string(choice.first)});
    label(24, "To page");
    t.items.push_back({0, 82, 22, 40, 12, kTo, "EDIT", std::to_string(choice.last)});
    label(40, "Copies");
    t.items.push_back({0, 82, 38, 40, 12, kCopies, "EDIT", std::to_string(choice.copies)});
    label(56, "Printer or file");
    t.items.push_back({0, 82, 54, 142, 12, kWhere, "EDIT", choice.target.path});
    t.items.push_back({ui::BS_DEFPUSHBUTTON, 112, 80, 50, 14, ui::IDOK, "BUTTON", "Print"});
    t.items.push_back({ui::BS_PUSHBUTTON, 172, 80, 50, 14, ui::IDCANCEL, "BUTTON", "Cancel"});
    struct Ctx {
        PrintChoice* choice;
        std::int32_t count;
    } ctx{&choice, count};
    // The dialog procedure captures nothing, so it reaches the choice through this static pointer.
    // It is valid only while DialogBox runs, which allows one such dialog at a time.
    static Ctx* current = nullptr;
    current = &ctx;
    auto proc = [](ui::HWND h, std::uint32_t msg, std::uintptr_t wp, std::intptr_t) -> std::intptr_t {
        if (msg != ui::WM_COMMAND) return 0;
        auto& ws = Ws();
        if (ui::LoWord(wp) == ui::IDOK) {
            // Reads a whole number from 1 to 99999 and otherwise takes the default. "12abc" gives
            // 12, while "0", "-3" and an empty field give def.
            auto num = [&](int id, std::int32_t def) {
                std::string s = ws.GetDlgItemText(h, id);
                char* end = nullptr;
                long v = std::strtol(s.c_str(), &end, 10);
                return end != s.c_str() && v > 0 && v < 100000 ? std::int32_t(v) : def;
            };
            // The choice is written only on Print, so Cancel leaves the caller's values as they
            // were.
            current->choice->first = num(kFrom, 1);
            current->choice->last = num(kTo, current->count);
            current->choice->copies = num(kCopies, 1);
            std::string where = ws.GetDlgItemText(h, kWhere);
            // The match is case-sensitive and needs something before the extension: "out.pdf" is a
            // PDF file, while "out.PDF" and a bare ".pdf" are taken as queue names.
            auto ends = [&](const char* ext) {
                std::string e = ext;
                return where.size() > e.size() && where.compare(where.size() - e.size(), e.size(), e) == 0;
            };
            current->choice->target.path = where;
            current->choice->target.kind = ends(".pdf")  ? print::Destination::kPdfFile
                                           : ends(".ps") ? print::Destination::kPostScriptFile
                                                         : print::Destination::kQueue;
            ws.EndDialog(h, ui::IDOK);
            return 1;
        }
        if (ui::LoWord(wp) == ui::IDCANCEL) {
            ws.EndDialog(h, ui::IDCANCEL);
            return 1;
        }
        return 0;
    };
    std::intptr_t r = Ws().DialogBox(t, window ? window->Hwnd() : 0, proc, 0);
    current = nullptr;
    return r == ui::IDOK;
}

// The date in the regional long form and the time, two blanks between, as the header shows them.
std::string HeaderDate() {
    std::uint32_t now = 0;
    foundation::GetDateTime(&now);
    // Both strings carry their length in the first byte, which is why they are copied by count.
    PString date = {}, time = {};
    foundation::IUDateString(now, foundation::kLongDate, date);
    foundation::IUTimeString(now, 0, time);
    return std::string(reinterpret_cast<const char*>(date + 1), date[0]) + "  " +
           std::string(reinterpret_cast<const char*>(time + 1), time[0]);
}

// Entry n of the page headers' string list; the built-in text where the program has none.
std::string HeaderText(int n, const char* builtIn) {
    char buf[256] = {};
    // The buffer starts out zeroed, so if nothing is written to it the built-in text is used.
    foundation::GetIndCString(buf, kHeaderStrings, n, sizeof buf);
    return buf[0] ? buf : builtIn;
}

}  // namespace

// Clears only what belongs to a running job; the chosen target, the banner name and the dialog
// stay.
void CPrint::InitPrinting() {
    Shared& s = S();
    s.progress = 0;
    s.abort = false;
    Grfx::SetPrinting(false);
}

void CPrint::SetPrintDialog(PrintDialogFn dialog) { S().dialog = std::move(dialog); }

print::PrinterTarget& CPrint::DefaultTarget() {
    Shared& s = S();
    // Filled in on first use. The reference lets PrintSetup and Run store the user's last
    // destination here. With HOME set to /home/me the first default is /home/me/print.pdf.
    if (!s.targetSet) {
        const char* home = std::getenv("HOME");
        s.target = {print::Destination::kPdfFile, std::string(home ? home : "/tmp") + "/print.pdf"};
        s.targetSet = true;
    }
    return s.target;
}

void CPrint::SetBannerName(const std::string& name) { S().banner = name; }

// The first name found wins: the one set by SetBannerName, the ini entry, the login name, USER,
// the host name, and finally "?".
std::string CPrint::BannerName() {
    if (!S().banner.empty()) return S().banner;
    char buf[256] = {};
    foundation::GetAppIniString("TWSetup", "PrintBannerName", "", buf, sizeof buf);
    if (buf[0]) return buf;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name && pw->pw_name[0]) return pw->pw_name;
    if (const char* user = std::getenv("USER"); user && user[0]) return user;
    // One byte is held back because gethostname need not terminate a name it had to cut.
    if (gethostname(buf, sizeof buf - 1) == 0 && buf[0]) return buf;
    return "?";
}

void CPrint::ReportPrintError(Result code) {
    // Cancelling is the user's own choice and raises no alert.
    if (code != 0 && code != kPrintCancelled) foundation::QueueAlert(code, nullptr);
}

ui::HWND CPrint::ProgressBox() { return S().progress; }
const std::vector<gfx::Surface>& CPrint::LastRecordedPages() { return S().recorded; }
// Comes from the counting pass, so it is up to date even when the user then cancels the dialog.
std::int32_t CPrint::LastPageCount() { return S().lastCount; }
bool CPrint::Aborted() { return S().abort; }

// Printing runs without returning to the main message loop, so messages are handled here;
// otherwise a click on Cancel would not be seen before the job ended.
bool CPrint::AbortProc() {
    auto& ws = Ws();
    ui::MSG m;
    while (!S().abort && ws.PeekMessage(m, true)) {
        if (m.message == ui::WM_QUIT) {
            // Taking WM_QUIT off the queue would hide it from the main loop, so it is posted
            // again. The break is needed, or this loop would fetch the same message over and over.
            ws.PostQuitMessage(int(m.wParam));
            break;
        }
        ws.TranslateMessage(m);
        ws.DispatchMessage(m);
    }
    return !S().abort;
}

void CPrint::PrintSetup(CWin* window) {
    // No pages have been counted here, so the dialog gets a count of 1, and only the destination
    // is kept from its answer.
    PrintChoice choice;
    choice.target = DefaultTarget();
    PrintDialogFn dialog = S().dialog ? S().dialog : RunPrintDialog;
    if (dialog(window, 1, choice)) DefaultTarget() = choice.target;
}

Result CPrint::Print(CWin* window, std::int32_t value) {
    // A missing window is answered like a cancelled job, so ReportPrintError stays silent about
    // it.
    if (!window) return kPrintCancelled;
    auto* job = new CPrint(window, value);
    Result r = job->Run();
    job->Dispose();
    return r;
}

void CPrint::PageSetup() {
    // The page is in points: what a pane draws in its own units keeps its proportions.
    const std::int32_t dpiX = pageDC_->GetDeviceCaps(gfx::kCapLogPixelsX), dpiY = pageDC_->GetDeviceCaps(gfx::kCapLogPixelsY);
    // Window and viewport extents together set the scale: at 300 dpi a page 540 points wide maps
    // to 540 * 300 / 72 = 2250 device units. The lower limit of 1 keeps an extent from becoming
    // zero.
    const std::int32_t w = std::max(1, page_rect_.Width()), h = std::max(1, page_rect_.Height());
    pageDC_->SetMapMode(gfx::kMmAnisotropic);
    pageDC_->SetWindowExt(w, h);
    pageDC_->SetViewportExt(std::max(1, w * dpiX / 72), std::max(1, h * dpiY / 72));
    // Text moves the pen along as it is drawn; DrawHeader counts on this to put the bold part
    // right after its label.
    pageDC_->SetTextAlign(gfx::kTaBaseline | gfx::kTaUpdateCp);
    Grfx::UseFont(0, 9, 0);
    Grfx::ForeColor(31);
    pageDC_->SetBkMode(gfx::kTransparent);
    if (const auto& pal = Grfx::ProgramPalette()) pageDC_->SelectPalette(pal);
    pageDC_->RealizePalette();
}

void CPrint::StartPage(print::PrinterJob* job) {
    // Counts pages that are not printed too, so numbers in the header agree with the counting
    // pass.
    ++page_;
    pageDC_ = nullptr;
    if (job && InRange() && job->StartPage() > 0) pageDC_ = job->Page();
    // Also reached when the printer fails to start a page; layout then goes on without output.
    if (!pageDC_) {
        // pages out of range are laid out all the same, on a page nobody sees
        static gfx::DeviceContext* scratch = nullptr;
        static gfx::SurfacePtr surface;
        if (!scratch) {
            surface = std::make_shared<gfx::Surface>(8, 8, 32);
            scratch = new gfx::DeviceContext(surface, true);
            // Set to the printer's resolution, so text measured here breaks into pages as it does
            // on paper. The surface can be tiny because its pixels are not used.
            scratch->SetResolution(kDpi, kDpi);
        }
        pageDC_ = scratch;
    }
    // Grfx draws through gDC, so it must point at the page before PageSetup chooses font and
    // colour.
    gDC = pageDC_;
    PrintMargins m;
    m.top = foundation::GetAppIniInt("TWSetup", "PrintTMargin", 36);
    m.left = foundation::GetAppIniInt("TWSetup", "PrintLMargin", 54);
    m.bottom = foundation::GetAppIniInt("TWSetup", "PrintBMargin", 36);
    m.right = foundation::GetAppIniInt("TWSetup", "PrintRMargin", 36);
    page_rect_ = PrintPageRect(print::PrinterJob::kPageWidth, print::PrinterJob::kPageHeight, kDpi, kDpi, m);
    // The scratch context is reused from page to page, so an origin or clip left by earlier
    // drawing has to go.
    pageDC_->SetWindowOrg(0, 0);
    pageDC_->SelectClipRegion(std::nullopt);
    PageSetup();
    if (S().progress && (!output_ || page_ <= last_))
        Ws().SetDlgItemText(S().progress, kItemPage, std::to_string(page_));
    DrawHeader();
}

void CPrint::EndPage(print::PrinterJob* job) {
    // Closes only a page that was really opened. Messages are handled after every page, printed or
    // not, so callers test the abort flag right after this call.
    if (job && InRange() && job->Page()) job->EndPage();
    AbortProc();
}

void CPrint::DrawHeader() {
    Rect r{page_rect_.left + 2, page_rect_.top + 2, page_rect_.right - 2, page_rect_.bottom - 2};
    FontInfo info;
    std::int32_t lh = Grfx::UseFont(1, 9, 0);
    Grfx::GetFontInfo(info);
    std::int32_t leading = info.leading;
    std::int32_t y = r.top + info.ascent + leading;
    // Only the drawing depends on the range. The positions are worked out for every page, so
    // contentTop_ and with it the page breaks come out the same in both passes.
    bool draw = InRange();
    auto left = [&](const std::string& label, const std::string& bold) {
        Grfx::MoveTo(r.left, y);
        Grfx::TextFace(0);
        Grfx::DrawText(label.data(), std::int32_t(label.size()));
        Grfx::TextFace(1);
        Grfx::DrawText(bold.data(), std::int32_t(bold.size()));
        Grfx::TextFace(0);
    };
    auto right = [&](const std::string& text) {
        // The text is measured first so that it ends at the right edge.
        std::int32_t w = Grfx::TextWidth(text.data(), std::int32_t(text.size()));
        Grfx::MoveTo(r.right - w, y);
        Grfx::DrawText(text.data(), std::int32_t(text.size()));
    };
    std::string title(255, '\0');
    std::uint8_t pt[256] = {};
    window_->GetTitle(pt);
    title.assign(reinterpret_cast<const char*>(pt + 1), pt[0]);
    if (draw) {
        left(HeaderText(1, "Printed by: "), BannerName());
        right(HeaderDate());
    }
    y += lh;
    if (draw) {
        left(HeaderText(4, "Title: "), title);
        right(PrintPageText(HeaderText(2, "Page "), HeaderText(3, " of "), page_, count_));
    }
    // With the page top at 0, ascent 9, descent 3, leading 1 and line height 12, the baselines
    // fall at 12 and 24, the rule at 29 and the content at 31.
    y += info.descent + leading + 1;
    if (draw) {
        Grfx::MoveTo(r.left, y);
        Grfx::LineTo(r.right, y);
    }
    contentTop_ = y + 2;
}

Result CPrint::PageLoop(print::PrinterJob* job) {
    // the printable panes (all of them), top to bottom, then left to right
    std::vector<CPane*> panes;
    for (CView* v = window_->FirstChild(); v; v = v->NextSibling())
        if (auto* p = dynamic_cast<CPane*>(v); p && p->Printable()) panes.push_back(p);
    // The stable sort keeps panes with the same top and left in child order.
    std::stable_sort(panes.begin(), panes.end(), [](CPane* a, CPane* b) {
        if (a->Bounds().top != b->Bounds().top) return a->Bounds().top < b->Bounds().top;
        return a->Bounds().left < b->Bounds().left;
    });
    Result result = 0;
    // A page is begun before any pane is looked at, so a window without printable panes still
    // yields one page with a header.
    StartPage(job);
    for (CPane* pane : panes) {
        current_ = pane;
        std::int32_t offset = 0, more = 0;
        // While counting, last_ has no meaning yet and is ignored; in the real pass nothing is
        // laid out beyond the last wanted page.
        while (more != -1 && (!output_ || page_ <= last_)) {
            if (S().abort) return kPrintCancelled;
            // The previous pane may have used up the page; moving on here keeps the slice height
            // above zero.
            if (contentTop_ >= page_rect_.bottom) {
                EndPage(job);
                if (S().abort) return kPrintCancelled;
                StartPage(job);
            }
            std::int32_t height = page_rect_.bottom - contentTop_;
            Rect rect{0, offset, page_rect_.Width(), offset + height};
            // Repeated for each slice, since the header or another pane may have changed font,
            // colours or mapping.
            PageSetup();
            // Shifts the pane so that its row at offset lands just below what is already printed.
            // With left 54, contentTop_ 80 and offset 700 the origin is (-54, 620), so pane point
            // (0, 700) falls on page point (54, 80).
            pageDC_->SetWindowOrg(-page_rect_.left, offset - contentTop_);
            pageDC_->SelectClipRegion(std::nullopt);
            // The rectangle is in the pane's coordinates, so the clip can be set only after the
            // origin has moved.
            pageDC_->IntersectClipRect(rect);
            pane->SetPrintingMark(true);
            std::int32_t answer = pane->PrintPage(rect, InRange(), &more);
            pane->SetPrintingMark(false);
            pageDC_->SetWindowOrg(0, 0);
            pageDC_->SelectClipRegion(std::nullopt);
            if (more == -1) {
                // The next pane continues on the same page, 4 units lower. A slice from 700 to 900
                // that began at 80 moves contentTop_ to 284.
                contentTop_ += (answer - offset) + 4;
                break;
            }
            if (answer <= offset) {
                // the pane printed nothing on a whole page: it never would
                foundation::DebugPrintf("Print: a pane makes no progress at %d\n", int(offset));
                result = kPrintNoProgress;
                break;
            }
            EndPage(job);
            if (S().abort) return kPrintCancelled;  // no page is started that would go out empty
            StartPage(job);
            // The new page's header has reset contentTop_, while the offset into the pane carries
            // on from the answer.
            offset = answer;
        }
        if (result) break;
    }
    current_ = nullptr;
    EndPage(job);
    return result;
}

Result CPrint::Run() {
    auto& ws = Ws();
    Shared& s = S();
    s.abort = false;
    // The screen's port comes back as it was: no font or colour chosen for the paper stays.
    gfx::DeviceContext* savedPort = gDC;
    const Grfx::detail::PortState savedState = Grfx::detail::SavePort();
    Grfx::SetPrinting(true);
    // Every way out of Run after this point has to call it, or later screen drawing would go to
    // the page.
    auto restore = [&] {
        gDC = savedPort;
        Grfx::detail::RestorePort(savedState);
        Grfx::SetPrinting(false);
    };
    // count the pages without output
    output_ = 0;
    page_ = 0;
    count_ = 0;
    // Without a job every page goes to the scratch context, and page_ ends up as the total.
    Result r = PageLoop(nullptr);
    count_ = page_;
    s.lastCount = count_;
    // Emptied before the dialog, so a cancelled job does not leave the pages of an earlier one
    // behind.
    s.recorded.clear();
    if (r != 0) {
        restore();
        return r;
    }
    PrintChoice choice;
    choice.first = 1;
    choice.last = count_;
    choice.target = DefaultTarget();
    PrintDialogFn dialog = s.dialog ? s.dialog : RunPrintDialog;
    // The dialog appears on the screen, so the screen's port has to be back before it opens;
    // StartPage switches to the paper again.
    gDC = savedPort;
    Grfx::detail::RestorePort(savedState);
    if (!dialog(window_, count_, choice)) {
        restore();
        return kPrintCancelled;
    }
    // The destination is remembered only once the user has confirmed it.
    DefaultTarget() = choice.target;
    first_ = std::max(1, choice.first);
    last_ = choice.last;
    ClampPrintRange(count_, first_, last_);
    ui::HWND owner = ws.TopLevelOf(window_->Hwnd());
    // Messages are still handled while printing, so the owner is disabled to keep the user from
    // working in the window being printed. It must be enabled again at the end.
    ws.EnableWindow(owner, false);
    s.progress = ws.CreateDialog(ProgressTemplate(), owner, ProgressProc, 0);
    std::string title(256, '\0');
    std::uint8_t pt[256] = {};
    window_->GetTitle(pt);
    title.assign(reinterpret_cast<const char*>(pt + 1), pt[0]);
    if (s.progress) ws.SetDlgItemText(s.progress, kItemDocument, title);
    Result result = 0;
    // Each copy is a document of its own with page numbers starting over; a copy count below 1
    // still prints one.
    for (std::int32_t copy = 0; copy < std::max(1, choice.copies) && !s.abort; ++copy) {
        print::PrinterJob job(choice.target);
        output_ = 1;
        page_ = 0;
        int rc = job.StartDoc(title);
        foundation::DebugPrintf("StartDoc: rc:%d GetLastError:%ld\n", rc, 0L);
        result = rc > 0 ? PageLoop(&job) : kPrintStartFailed;
        // the document is ended in every case, so what was printed goes out
        if (job.EndDoc() <= 0 && result == 0) result = kPrintStartFailed;
        s.recorded = job.RecordedPages();
        if (result) break;
    }
    // PageLoop does not test the flag after its final EndPage, so a Cancel during the last page is
    // turned into the cancelled result here.
    if (s.abort && result == 0) result = kPrintCancelled;
    ws.EnableWindow(owner, true);
    // Cancel has already destroyed the box and cleared progress, so only a box still open is
    // closed here.
    if (s.progress && ws.IsWindow(s.progress)) ws.DestroyWindow(s.progress);
    s.progress = 0;
    restore();
    return result;
}

}  // namespace tw::framework
