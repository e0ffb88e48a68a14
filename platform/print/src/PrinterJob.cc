/*
 * Turns drawing into printed pages. Each page is a white bitmap drawn through a device context;
 * when the page ends, the bitmap is kept in memory or written to a cairo PDF or PostScript surface
 * as cropped images, with uncovered text written as real text. For a file or queue the context
 * reports each text run as it is drawn, and writing the page lifts those runs out of the bitmap
 * before the images are made. A queue job is a PDF in a temporary file that lp receives when the
 * document ends. Calls must nest: StartDoc, then StartPage and EndPage for each page, then EndDoc
 * or AbortDoc.
 */
#include "tw/platform/print/PrinterJob.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo-ps.h>
#include <cairo.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "tw/platform/gfx/Charset.h"

namespace tw::platform::print {

using tw::platform::gfx::DeviceContext;
using tw::platform::gfx::Surface;
using tw::platform::gfx::TextRun;

namespace {

// Also used as a mask: it keeps the three colour bytes of a pixel and drops the unused top byte,
// which may differ between equal colours.
constexpr std::uint32_t kWhite = 0xFFFFFF;

// True when the page's pixels in `box` are exactly `pixels`.
bool BoxHolds(const Surface& s, const tw::platform::gfx::Rect& box, const std::vector<std::uint32_t>& pixels) {
    // pixels holds the box row by row without padding, so k is the index where row y starts: 0,
    // 10, 20 for a box 10 wide. The box must lie inside the page, as nothing is clipped here.
    std::size_t w = std::size_t(box.Width()), k = 0;
    for (std::int32_t y = box.top; y < box.bottom; ++y, k += w) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(s.Data() + std::ptrdiff_t(y) * s.Stride()) + box.left;
        for (std::size_t x = 0; x < w; ++x)
            if ((row[x] & kWhite) != (pixels[k + x] & kWhite)) return false;
    }
    return true;
}

// The counterpart of BoxHolds, with the same row layout. The caller has already skipped empty
// boxes, so there is a pixel to take the address of.
void PutBox(Surface& s, const tw::platform::gfx::Rect& box, const std::vector<std::uint32_t>& pixels) {
    std::size_t w = std::size_t(box.Width()), k = 0;
    for (std::int32_t y = box.top; y < box.bottom; ++y, k += w)
        std::memcpy(s.Data() + std::ptrdiff_t(y) * s.Stride() + std::ptrdiff_t(box.left) * 4, &pixels[k], w * 4);
}


}  // namespace

// The state of a job across documents. dc is set exactly while a page is open, and doc is null for
// the recording printer and outside a document; the public methods test these two and inDoc to
// refuse calls that come out of order.
struct PrinterJob::Impl {
    PrinterTarget target;
    bool inDoc = false;
    // Documents started so far; it is not reset, so job numbers do not repeat within one
    // PrinterJob.
    int jobs = 0;
    std::string spoolFile;  // the PDF handed to lp
    cairo_surface_t* doc = nullptr;
    // Shared with dc while the page is open.
    std::shared_ptr<Surface> page;
    std::unique_ptr<DeviceContext> dc;
    std::vector<Surface> recorded;
    std::vector<TextRun> runs;  // text drawn on the open page, in order
    // Owned references, kept until the job is destroyed. A file that failed to load is stored as
    // null, so it is not tried again for each run.
    std::map<std::string, cairo_font_face_t*> faces;
    std::string error;

    ~Impl() {
        for (auto& [path, face] : faces) cairo_font_face_destroy(face);
    }

    // The cairo face of a font file, loaded once per job; null when it cannot be.
    cairo_font_face_t* FaceOf(const std::string& path) {
        auto it = faces.find(path);
        if (it != faces.end()) return it->second;
        FcPattern* pat = FcPatternCreate();
        FcPatternAddString(pat, FC_FILE, reinterpret_cast<const FcChar8*>(path.c_str()));
        // Index 0 picks the first face in the file.
        FcPatternAddInteger(pat, FC_INDEX, 0);
        cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(pat);
        FcPatternDestroy(pat);
        // cairo reports failure through an error object rather than null, so the status has to be
        // asked.
        if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
            cairo_font_face_destroy(face);
            face = nullptr;
        }
        return faces[path] = face;
    }

    // Takes out of the page image, last first, the text that nothing has covered
    // since it was drawn and that its face's outlines show as drawn; answers those runs.
    std::vector<const TextRun*> TakeOutText(Surface& s) {
        std::vector<const TextRun*> out;
        // Going backwards matters where runs overlap. If B was drawn over A, B's saved "before"
        // pixels contain A, so putting them back makes A's box match its "after" pixels again.
        // Going forwards, A would look covered and stay an image.
        for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
            const TextRun& r = *it;
            const auto& f = *r.font;
            // Runs without a usable outline face stay in the bitmap and are printed as pixels.
            if (r.box.IsEmpty() || f.FilePath().empty() || f.Synthesized() || f.EmX() <= 0 || !FaceOf(f.FilePath()))
                continue;
            if (!BoxHolds(s, r.box, r.after)) continue;
            PutBox(s, r.box, r.before);
            out.push_back(&r);
        }
        // Back to drawing order, so that later text is again painted over earlier text. The
        // pointers refer into runs, which must not change until the page is written.
        std::reverse(out.begin(), out.end());
        return out;
    }

    // Draws one run in page pixels; WritePage has already set the scale to points.
    void ShowText(cairo_t* cr, const TextRun& r) {
        cairo_save(cr);
        // All the rectangles go into one path, so the clip is their union. The save and restore
        // around the run keep it from narrowing the next one.
        for (const auto& c : r.clip) cairo_rectangle(cr, c.left, c.top, c.Width(), c.Height());
        cairo_clip(cr);
        cairo_set_source_rgb(cr, ((r.color >> 16) & 0xFF) / 255.0, ((r.color >> 8) & 0xFF) / 255.0, (r.color & 0xFF) / 255.0);
        cairo_set_font_face(cr, FaceOf(r.font->FilePath()));
        cairo_matrix_t m;
        cairo_matrix_init_scale(&m, r.font->EmX(), r.font->EmY());
        cairo_set_font_matrix(cr, &m);
        cairo_font_options_t* opts = cairo_font_options_create();
        // The glyphs are placed one by one below, so hinting must not reshape the outlines or
        // round their metrics.
        cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
        cairo_set_font_options(cr, opts);
        cairo_font_options_destroy(opts);
        std::string utf8;
        std::vector<cairo_glyph_t> glyphs;
        std::vector<cairo_text_cluster_t> clusters;
        for (std::size_t i = 0; i < r.text.size(); ++i) {
            // The text is one byte per character in code page 1252, while cairo wants UTF-8 beside
            // the glyphs to keep the text readable in the output.
            std::string one = tw::platform::gfx::Cp1252ToUtf8(std::string_view(r.text).substr(i, 1));
            utf8 += one;
            // The outline's left edge goes where the drawn glyph's first column is.
            const auto& g = r.font->GlyphOf(static_cast<unsigned char>(r.text[i]));
            // With pen 100, left 3 and outlineLeft 2.5 the origin is 100.5, and the outline then
            // starts at 103, the column where the bitmap glyph started.
            glyphs.push_back({g.index, r.pens[i] + g.left - g.outlineLeft, double(r.baseline)});
            // One cluster ties the bytes of one character to one glyph: {1, 1} for "e", {2, 1} for
            // "é". The clusters together must cover all of utf8 and all of glyphs.
            clusters.push_back({int(one.size()), 1});
        }
        cairo_show_text_glyphs(cr, utf8.data(), int(utf8.size()), glyphs.data(), int(glyphs.size()), clusters.data(),
                               int(clusters.size()), cairo_text_cluster_flags_t(0));
        if (!r.underline.IsEmpty()) {
            cairo_rectangle(cr, r.underline.left, r.underline.top, r.underline.Width(), r.underline.Height());
            cairo_fill(cr);
        }
        cairo_restore(cr);
    }

    // Returns false so that a caller can store the text and give its own failure result in one
    // statement.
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

    // Writes the page: what is not white as images of its pixels (one page pixel to
    // 72/300 of a point), in bands of rows cut into the stretches that hold drawing,
    // then the text taken out of the image as text in the faces it was drawn in.
    bool WritePage(Surface& s) {
        // The recording printer stops here, so its bitmap keeps its text.
        if (!doc) return true;
        // Must come before the images are made, or the text would be printed twice, as pixels and
        // as glyphs.
        std::vector<const TextRun*> text = TakeOutText(s);
        cairo_t* cr = cairo_create(doc);
        cairo_scale(cr, 72.0 / kDpi, 72.0 / kDpi);
        std::vector<cairo_surface_t*> images;
        constexpr int kBand = 32, kGap = 32, kOverlap = 2;
        std::vector<char> inked(std::size_t(s.Width()));
        for (int top = 0; top < s.Height(); top += kBand) {
            // 3300 rows make 103 full bands and a last one of 4 rows.
            int rows = std::min(kBand, s.Height() - top);
            std::fill(inked.begin(), inked.end(), 0);
            for (int y = top; y < top + rows; ++y) {
                const auto* row = reinterpret_cast<const std::uint32_t*>(s.Data() + std::ptrdiff_t(y) * s.Stride());
                for (int x = 0; x < s.Width(); ++x) inked[std::size_t(x)] |= char((row[x] & kWhite) != kWhite);
            }
            for (int x = 0; x < s.Width();) {
                if (!inked[std::size_t(x)]) {
                    ++x;
                    continue;
                }
                int end = x + 1, last = x;
                // Joins ink across short white gaps to keep the number of images down. With the
                // last ink at column 110, ink at 142 still joins (142 - 110 = 32), while ink at
                // 143 starts a new piece.
                while (end < s.Width() && end - last <= kGap) {
                    if (inked[std::size_t(end)]) last = end;
                    ++end;
                }
                // Each piece reaches a few pixels into its neighbours (the same pixels twice),
                // so that no renderer's rounding leaves a seam between pieces.
                int x0 = std::max(0, x - kOverlap), x1 = std::min(s.Width(), last + 1 + kOverlap);
                // The band at row 32 covers rows 30 to 65; the clamps keep the first and last
                // bands inside the page.
                int y0 = std::max(0, top - kOverlap), y1 = std::min(s.Height(), top + rows + kOverlap);
                cairo_surface_t* img = cairo_image_surface_create_for_data(
                    s.Data() + std::ptrdiff_t(y0) * s.Stride() + std::ptrdiff_t(x0) * 4, CAIRO_FORMAT_RGB24, x1 - x0,
                    y1 - y0, s.Stride());
                // The image surfaces use the page's own memory without copying it, so they are
                // kept until the page has been shown.
                images.push_back(img);
                cairo_set_source_surface(cr, img, x0, y0);
                cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
                cairo_paint(cr);
                // last is at least x, so the scan always moves on; the white columns after it are
                // simply passed over.
                x = last + 1;
            }
        }
        for (const TextRun* r : text) ShowText(cr, *r);
        cairo_show_page(cr);
        cairo_status_t st = cairo_status(cr);
        cairo_destroy(cr);
        for (cairo_surface_t* img : images) cairo_surface_destroy(img);
        if (st != CAIRO_STATUS_SUCCESS) return Fail(cairo_status_to_string(st));
        return true;
    }
};

PrinterJob::PrinterJob(PrinterTarget target) : d_(std::make_unique<Impl>()) { d_->target = std::move(target); }

// An open document is dropped rather than finished, which also removes its spool file.
PrinterJob::~PrinterJob() {
    if (d_->inDoc) AbortDoc();
}

int PrinterJob::StartDoc(const std::string& name) {
    // Checked before anything is cleared, so a refused second call leaves the pages recorded so
    // far in place.
    if (d_->inDoc) return d_->Fail("A document is already being printed."), -1;
    d_->error.clear();
    d_->recorded.clear();
    // 2550 * 72 / 300 = 612 and 3300 * 72 / 300 = 792 points, the Letter size.
    constexpr double w = kPageWidth * 72.0 / kDpi, h = kPageHeight * 72.0 / kDpi;
    std::string file = d_->target.path;
    switch (d_->target.kind) {
    case Destination::kRecording: break;
    case Destination::kQueue: {
        if (!QueuesAvailable()) return d_->Fail("No print queues: lp is not installed."), -1;
        std::string tmpl = (std::filesystem::temp_directory_path() / "twprint-XXXXXX").string();
        // mkstemp creates the file and writes its final name into tmpl. The descriptor is closed
        // because cairo opens the file by name.
        int fd = mkstemp(tmpl.data());
        if (fd < 0) return d_->Fail("Cannot create the spool file."), -1;
        close(fd);
        d_->spoolFile = file = tmpl;
        // A queue job is from here on an ordinary PDF, written to the spool file.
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
    // Set only once the output exists, so a failed start leaves no open document and uses up no
    // job number.
    d_->inDoc = true;
    return ++d_->jobs;
}

int PrinterJob::StartPage() {
    if (!d_->inDoc || d_->dc) return -1;
    d_->page = std::make_shared<Surface>(kPageWidth, kPageHeight, 32);
    d_->page->Clear(0xFFFFFF);
    d_->dc = std::make_unique<DeviceContext>(d_->page, true);
    d_->runs.clear();
    // Only cairo output needs the runs. The raw pointer holds because Impl stays at one address
    // and owns the context.
    if (d_->doc) d_->dc->SetTextCapture([impl = d_.get()](TextRun&& run) { impl->runs.push_back(std::move(run)); });
    return 1;
}

DeviceContext* PrinterJob::Page() const { return d_->dc.get(); }

int PrinterJob::EndPage() {
    if (!d_->dc) return -1;
    // The context goes first, giving up its share of the surface before the pixels are altered or
    // moved out.
    d_->dc.reset();
    bool ok = d_->WritePage(*d_->page);
    if (d_->target.kind == Destination::kRecording) d_->recorded.push_back(std::move(*d_->page));
    d_->page.reset();
    d_->runs.clear();
    // The page is closed even when writing failed, so the caller may start another or end the
    // document.
    return ok ? 1 : -1;
}

int PrinterJob::EndDoc() {
    if (!d_->inDoc) return -1;
    if (d_->dc && EndPage() < 0) {
        // AbortDoc leaves the error text alone, so LastError still tells why the page failed.
        AbortDoc();
        return -1;
    }
    bool ok = true;
    if (d_->doc) {
        // Finishing writes out what cairo still holds, so the status is read after it, and before
        // CloseDoc lets the surface go.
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
            // Reached only when lp could not be started. _exit skips the exit handlers and buffers
            // inherited from the parent, and the nonzero code makes the parent report a failure.
            _exit(127);
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ok = d_->Fail("lp refused the job for queue " + d_->target.path + ".");
    }
    // Comes after the wait, since lp must find the file while it runs.
    if (!d_->spoolFile.empty()) std::filesystem::remove(d_->spoolFile);
    d_->spoolFile.clear();
    d_->inDoc = false;
    return ok ? 1 : -1;
}

// Works in any state, also with no document open. Recorded pages stay until the next StartDoc.
int PrinterJob::AbortDoc() {
    d_->dc.reset();
    d_->runs.clear();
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
    // For "/usr/bin:/bin" this tries /usr/bin/lp, then /bin/lp, and ends when start reaches 14,
    // past the 13 characters.
    for (std::size_t start = 0; start <= p.size();) {
        std::size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        if (access((p.substr(start, end - start) + "/lp").c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace tw::platform::print
