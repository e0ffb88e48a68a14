// twviewhost: draws a picture through the viewer extensions into a PNG,
// without windows. The extensions come from the folder "Plugins" beside the
// program (or in the folder given by --program-folder).
//
//   twviewhost [--program-folder DIR] [--save FILE] [--dump] [--part BYTES] PICTURE OUT.PNG
//
// Exit codes: 0 drawn, 1 bad arguments or unreadable picture, 2 no extension
// takes it, 3 its size is not known, 4 drawing or writing failed, 5 saving failed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tw/foundation/Debug.h"
#include "tw/foundation/FileDialog.h"
#include "tw/platform/gfx/DeviceContext.h"
#include "tw/platform/gfx/Png.h"
#include "tw/viewers/CCXEngine.h"

namespace {

namespace gfx = tw::platform::gfx;
using namespace tw::viewers;

std::string ProgramFolder() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    // readlink adds no terminating zero, so the string is built from the returned length.
    std::string path(buf, std::size_t(n));
    // Cuts at the last slash: /opt/viewer/twviewhost gives /opt/viewer.
    return path.substr(0, path.rfind('/'));
}

int Usage() {
    std::fprintf(stderr,
                 "usage: twviewhost [--program-folder DIR] [--save FILE] [--dump] [--part BYTES] PICTURE OUT.PNG\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder = ProgramFolder(), save;
    std::vector<std::string> files;
    std::uint16_t flags = 0;
    std::size_t part = 65536;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // An option that lacks its value fails this test and, since it starts with a dash, ends in
        // Usage.
        if (a == "--program-folder" && i + 1 < argc) {
            folder = argv[++i];
        } else if (a == "--save" && i + 1 < argc) {
            save = argv[++i];
        } else if (a == "--part" && i + 1 < argc) {
            part = std::strtoul(argv[++i], nullptr, 10);
        } else if (a == "--dump") {
            flags |= kCXFlagDump;
        } else if (!a.empty() && a[0] != '-') {
            files.push_back(a);
        } else {
            return Usage();
        }
    }
    // A part size of 0, which strtoul also gives for text that is no number, would keep the
    // feeding loop from ever advancing.
    if (files.size() != 2 || part == 0) return Usage();
    std::ifstream in(files[0], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "twviewhost: cannot read %s\n", files[0].c_str());
        return 1;
    }
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (flags & kCXFlagDump) tw::foundation::SetDebugLevel(1);

    auto* engine = new CCXEngine;
    int rc = 0;
    CCXOwner owner;
    CCXInstance* instance = nullptr;
    // Runs once; a break from any step lands on the shared cleanup below, where the instance is
    // ended before the engine.
    do {
        if (tw::Result r = engine->Start(folder); r != 0) {
            std::fprintf(stderr, "twviewhost: no folder Plugins in %s (%d)\n", folder.c_str(), r);
            rc = 2;
            break;
        }
        CCXExt* ext = engine->ChooseExtension(data.data(), std::uint32_t(data.size()), 0, 0, 0xFFFF);
        if (!ext || engine->NewInstance(ext, flags, &owner, &instance) != 0) {
            std::fprintf(stderr, "twviewhost: no extension takes %s\n", files[0].c_str());
            rc = 2;
            break;
        }
        // With the default part size, 150000 bytes go in as 65536, 65536 and 18928.
        for (std::size_t at = 0; at < data.size(); at += part) {
            std::size_t n = std::min(part, data.size() - at);
            if (engine->HandlePart(instance, kCXPartData, 0, data.data() + at, std::uint32_t(n), 0) != 0) {
                rc = 4;
                break;
            }
        }
        // The break inside the loop leaves only the loop, so the failure is passed on here.
        if (rc) break;
        // The skeleton gives no bounds and draws nothing until this part arrives. Its result is
        // not needed here: an unknown size shows up in GetBounds.
        engine->HandlePart(instance, kCXPartLast, 0, nullptr, 0, 0);
        std::uint16_t w, h;
        if (!engine->GetBounds(instance, w, h)) {
            std::fprintf(stderr, "twviewhost: the size of %s is not known\n", files[0].c_str());
            rc = 3;
            break;
        }
        auto surface = std::make_shared<gfx::Surface>(w, h, 32);
        // Pixels the extension leaves unpainted, such as rows that were not decoded, keep this
        // white.
        surface->Clear(0xFFFFFF);
        gfx::DeviceContext dc(surface);
        // The same rectangle serves as draw and update area, so the whole picture is painted at
        // its own size.
        tCXRect rect{0, 0, w, h};
        // The PNG is written only when drawing succeeded.
        if (engine->Draw(instance, rect, rect, &dc) != 0 || !gfx::WritePng(*surface, files[1])) {
            std::fprintf(stderr, "twviewhost: %s could not be drawn\n", files[0].c_str());
            rc = 4;
            break;
        }
        if (!save.empty()) {
            tw::foundation::ScriptedFileDialog dialog;
            // The scripted dialog supplies the path that a user would otherwise choose, so saving
            // runs without a window.
            dialog.answers.push_back(save);
            tw::foundation::SetFileDialogProvider(&dialog);
            bool saved = engine->DoCommand(owner.Instance(), 5);
            // The provider points to a local object and must be withdrawn before this block ends.
            tw::foundation::SetFileDialogProvider(nullptr);
            if (!saved) {
                std::fprintf(stderr, "twviewhost: %s could not be saved\n", save.c_str());
                // OUT.PNG is already written at this point, so code 5 concerns the saved copy
                // alone.
                rc = 5;
                break;
            }
        }
    } while (false);
    owner.KillInstance();
    engine->Dispose();
    return rc;
}
