// A print job: a document of pages, each drawn through a printer device
// context on a 300-dpi Letter page, then written as one page of a PDF or
// PostScript file (cairo), handed to a CUPS queue through lp, or kept in
// memory by the recording printer (headless runs, tests).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tw/platform/gfx/DeviceContext.h"
#include "tw/platform/gfx/Surface.h"

namespace tw::platform::print {

enum class Destination { kRecording, kPdfFile, kPostScriptFile, kQueue };

struct PrinterTarget {
    Destination kind = Destination::kRecording;
    std::string path;  // the file for kPdfFile and kPostScriptFile, the queue name for kQueue
};

class PrinterJob {
public:
    static constexpr int kDpi = 300;
    static constexpr int kPageWidth = 2550;   // 8.5 in
    static constexpr int kPageHeight = 3300;  // 11 in

    explicit PrinterJob(PrinterTarget target);
    ~PrinterJob();
    PrinterJob(const PrinterJob&) = delete;
    PrinterJob& operator=(const PrinterJob&) = delete;

    // Starts a document named name. Returns a positive job number, or -1 when a document is
    // already open or the output cannot be created.
    int StartDoc(const std::string& name);
    // Starts a page: a white page and a printer context on it. > 0, or -1 outside a document
    // or inside a page.
    int StartPage();
    // The current page's context; null outside a page.
    tw::platform::gfx::DeviceContext* Page() const;
    // Ends the page, writing it to the output. > 0, or -1 when no page is open or writing fails.
    int EndPage();
    // Ends the document (an open page is ended first) and, for a queue, sends it with lp.
    // > 0, or -1 when no document is open, the output fails or lp refuses the job.
    int EndDoc();
    // Drops the document: nothing more is written and nothing is sent. Always > 0.
    int AbortDoc();

    // Pages the recording printer has kept since StartDoc; empty for the other destinations.
    const std::vector<tw::platform::gfx::Surface>& RecordedPages() const;
    // The last error's text; empty when none.
    const std::string& LastError() const;
    // True when lp is on PATH, so that queue destinations can work.
    static bool QueuesAvailable();

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace tw::platform::print
