#include "tw/platform/print/PrinterJob.h"

#include <cairo-pdf.h>
#include <cairo-ps.h>
#include <cairo.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace tw::platform::print {

using tw::platform::gfx::DeviceContext;
using tw::platform::gfx::Surface;

struct PrinterJob::Impl {
    PrinterTarget target;
    bool inDoc = false;
    int jobs = 0;
    std::string spoolFile;  // the PDF handed to lp
    cairo_surface_t* doc = nullptr;
    std::shared_ptr<Surface> page;
    std::unique_ptr<DeviceContext> dc;
    std::vector<Surface> recorded;
    std::string error;

    bool Fail(const std::string& text) {
        error = text;
        return false;
    }

    void CloseDoc() {
        if (doc) {
            cairo_surface_finish(doc);
            cairo_surface_destroy(doc);
            doc = nullptr;
        }
    }

    // Writes the page as an image of its pixels, one page pixel to 72/300 of a point.
    bool WritePage(Surface& s) {
        if (!doc) return true;
        cairo_surface_t* img = cairo_image_surface_create_for_data(
            s.Data(), CAIRO_FORMAT_RGB24, s.Width(), s.Height(), s.Stride());
        cairo_t* cr = cairo_create(doc);
        cairo_scale(cr, 72.0 / kDpi, 72.0 / kDpi);
        cairo_set_source_surface(cr, img, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_paint(cr);
        cairo_show_page(cr);
        cairo_status_t st = cairo_status(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(img);
        if (st != CAIRO_STATUS_SUCCESS) return Fail(cairo_status_to_string(st));
        return true;
    }
};

PrinterJob::PrinterJob(PrinterTarget target) : d_(std::make_unique<Impl>()) { d_->target = std::move(target); }

PrinterJob::~PrinterJob() {
    if (d_->inDoc) AbortDoc();
}

int PrinterJob::StartDoc(const std::string& name) {
    if (d_->inDoc) return d_->Fail("A document is already being printed."), -1;
    d_->error.clear();
    d_->recorded.clear();
    constexpr double w = kPageWidth * 72.0 / kDpi, h = kPageHeight * 72.0 / kDpi;
    std::string file = d_->target.path;
    switch (d_->target.kind) {
    case Destination::kRecording: break;
    case Destination::kQueue: {
        if (!QueuesAvailable()) return d_->Fail("No print queues: lp is not installed."), -1;
        std::string tmpl = (std::filesystem::temp_directory_path() / "twprint-XXXXXX").string();
        int fd = mkstemp(tmpl.data());
        if (fd < 0) return d_->Fail("Cannot create the spool file."), -1;
        close(fd);
        d_->spoolFile = file = tmpl;
        [[fallthrough]];
    }
    case Destination::kPdfFile:
        d_->doc = cairo_pdf_surface_create(file.c_str(), w, h);
        cairo_pdf_surface_set_metadata(d_->doc, CAIRO_PDF_METADATA_TITLE, name.c_str());
        break;
    case Destination::kPostScriptFile:
        d_->doc = cairo_ps_surface_create(file.c_str(), w, h);
        cairo_ps_surface_dsc_comment(d_->doc, ("%%Title: " + name).c_str());
        break;
    }
    if (d_->doc && cairo_surface_status(d_->doc) != CAIRO_STATUS_SUCCESS) {
        d_->Fail("Cannot create " + file + ": " + cairo_status_to_string(cairo_surface_status(d_->doc)));
        cairo_surface_destroy(d_->doc);
        d_->doc = nullptr;
        return -1;
    }
    d_->inDoc = true;
    return ++d_->jobs;
}

int PrinterJob::StartPage() {
    if (!d_->inDoc || d_->dc) return -1;
    d_->page = std::make_shared<Surface>(kPageWidth, kPageHeight, 32);
    d_->page->Clear(0xFFFFFF);
    d_->dc = std::make_unique<DeviceContext>(d_->page, true);
    return 1;
}

DeviceContext* PrinterJob::Page() const { return d_->dc.get(); }

int PrinterJob::EndPage() {
    if (!d_->dc) return -1;
    d_->dc.reset();
    bool ok = d_->WritePage(*d_->page);
    if (d_->target.kind == Destination::kRecording) d_->recorded.push_back(std::move(*d_->page));
    d_->page.reset();
    return ok ? 1 : -1;
}

int PrinterJob::EndDoc() {
    if (!d_->inDoc) return -1;
    if (d_->dc && EndPage() < 0) {
        AbortDoc();
        return -1;
    }
    bool ok = true;
    if (d_->doc) {
        cairo_surface_finish(d_->doc);
        cairo_status_t st = cairo_surface_status(d_->doc);
        if (st != CAIRO_STATUS_SUCCESS) ok = d_->Fail(cairo_status_to_string(st));
        d_->CloseDoc();
    }
    if (ok && d_->target.kind == Destination::kQueue) {
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_WRONLY);
            if (null >= 0) dup2(null, 1);
            execlp("lp", "lp", "-s", "-d", d_->target.path.c_str(), d_->spoolFile.c_str(), nullptr);
            _exit(127);
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ok = d_->Fail("lp refused the job for queue " + d_->target.path + ".");
    }
    if (!d_->spoolFile.empty()) std::filesystem::remove(d_->spoolFile);
    d_->spoolFile.clear();
    d_->inDoc = false;
    return ok ? 1 : -1;
}

int PrinterJob::AbortDoc() {
    d_->dc.reset();
    d_->page.reset();
    d_->CloseDoc();
    if (!d_->spoolFile.empty()) std::filesystem::remove(d_->spoolFile);
    d_->spoolFile.clear();
    d_->inDoc = false;
    return 1;
}

const std::vector<Surface>& PrinterJob::RecordedPages() const { return d_->recorded; }
const std::string& PrinterJob::LastError() const { return d_->error; }

bool PrinterJob::QueuesAvailable() {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= p.size();) {
        std::size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        if (access((p.substr(start, end - start) + "/lp").c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace tw::platform::print
