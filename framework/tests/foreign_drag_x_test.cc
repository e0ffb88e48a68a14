// Drags between our windows and another program's on a real X server (our own
// Xvfb): a GTK 3 window (python3-gi) is the drag source and the drop target,
// the pointer is driven by xdotool; text, RTF and files travel both ways.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "FrameworkTestUtil.h"
#include "tw/foundation/CDiskFile.h"
#include "tw/framework/COleSrcParcel.h"
#include "tw/framework/CView.h"
#include "tw/framework/CWind.h"
#include "tw/framework/DragLoop.h"
#include "tw/framework/ForeignDrags.h"
#include "tw/framework/Grfx.h"
#include "tw/framework/WindowMouse.h"
#include "tw/platform/HostPath.h"
#include "tw/platform/ui/XDisplay.h"
#include "tw/testsupport/LoopCap.h"
#include "tw/testsupport/TempFolder.h"
#include "tw/testsupport/XServerTest.h"

namespace tw::framework {
namespace {

namespace ui = tw::platform::ui;

const std::string kPeer = "/usr/bin/python3 " TW_SOURCE_DIR "/framework/tests/gtk_dnd_peer.py";
constexpr Rect kOurs{50, 50, 450, 350};
constexpr ui::Point kPeerAt{600, 100};  // the peer's 160 x 120 window

std::string At(ui::Point p) { return std::to_string(p.x) + " " + std::to_string(p.y); }

// A view over our window that takes every drag as a copy and keeps what was dropped.
class DropView : public CView {
public:
    void LocalToGlobal(Point&) override {}
    void GlobalToLocal(Point&) override {}
    int DragTrack(int phase, int, std::int32_t, std::int32_t, void* data) override {
        phases.push_back(phase);
        if (phase != kDragDrop) return 1;
        auto* parcel = dynamic_cast<COleSrcParcel*>(static_cast<CParcel*>(data));
        if (!parcel) return 0;
        paths = parcel->DroppedPaths();
        LBHandle h = foundation::NewHandle(0);
        for (auto [type, out] : {std::pair{kParcelText, &text}, std::pair{kParcelRTF, &rtf}}) {
            if (parcel->GetData(0, h, type) != 0) continue;
            out->resize(foundation::GetHandleSize(h));
            std::uint32_t n = std::uint32_t(out->size());
            foundation::GetHandleData(h, out->data(), &n);
        }
        foundation::DisposeHandle(&h);
        return 1;
    }
    std::vector<int> phases;
    std::vector<std::string> paths;
    std::string text, rtf;
};
DropView* gView = nullptr;
CView* ViewInOurs(Point p) { return kOurs.Contains(p.x, p.y) ? gView : nullptr; }

// A parcel of one text item, or of one file item with its record and contents.
class OutParcel : public CParcel {
public:
    std::string text, rtf, name;
    foundation::CFile* file = nullptr;
    std::int32_t GetCount() override { return 1; }
    Result GetData(std::int32_t i, LBHandle h, std::uint32_t type) override {
        if (i != 0) return kParcelNoItem;
        if (type == kParcelText && !text.empty()) return h ? Put(h, text.data(), text.size()) : 0;
        if (type == kParcelRTF && !rtf.empty()) return h ? Put(h, rtf.data(), rtf.size()) : 0;
        if (type == kParcelFileInfo && file) {
            FileInfoRecord rec;
            SetFileInfoName(rec, name);
            return h ? Put(h, &rec, sizeof rec) : 0;
        }
        if (type == kParcelFileContents && file) {
            const std::uint32_t id = RegisterFileRef(file);
            return h ? Put(h, &id, 4) : 0;
        }
        return kParcelNoData;
    }
    static Result Put(LBHandle h, const void* p, std::size_t n) { return test::PutHandle(h, p, n); }
};

class ForeignDragsOnX : public test::FrameworkOnX {
protected:
    void SetUp() override {
        FrameworkOnX::SetUp();
        if (HasFatalFailure()) return;
        Grfx::SetMouseInput(&mouse);
        wind = new CWind();
        ASSERT_EQ(wind->IWind(kOurs, 1), 0);
        wind->Open();
        ASSERT_TRUE(Until([&] { return ws.IsWindowVisible(wind->Hwnd()); }));
        gView = &view;
        ws.SetForeignDropSink(&drops);
    }
    void StopOnX() override {
        ws.SetForeignDropSink(nullptr);
        gView = nullptr;
        SetDragViewFinder(nullptr);
        Grfx::SetMouseInput(nullptr);
        if (wind && WindowAlive(wind->Hwnd())) wind->Dispose();
    }
    std::unique_ptr<ui::test::BackgroundPeer> Peer(const std::string& args) {
        auto peer = std::make_unique<ui::test::BackgroundPeer>(server.name(), kPeer + " " + At(kPeerAt) + " " + args);
        if (peer->WaitFor("ready")) return peer;
        // Where it is stuck: its state, whether the X server answers, and its Python stack.
        const std::string state = peer->State();
        const std::string probe = Run("xdpyinfo | head -n 3", 20);
        const bool dumped = peer->Signal(SIGUSR1) && peer->WaitFor("File ", 20);
        ADD_FAILURE() << "the GTK window did not show; the peer: " << state << "; Xvfb: " << ui::test::ProcessState(server.pid())
                      << "; xdpyinfo: " << probe << "; the peer's output" << (dumped ? " and stack" : "") << ":\n"
                      << peer->Output();
        return peer;
    }
    // A drag from the peer's window into ours, dropped once our view was told it is over it.
    void DragFromPeer() {
        const ui::Point from{kPeerAt.x + 80, kPeerAt.y + 60}, to{250, 200};
        Run("xdotool mousemove " + At(from) + " mousedown 1 mousemove " + At({from.x - 20, from.y}) + " mousemove " +
            At({from.x - 60, from.y}) + " mousemove " + At(to));
        ASSERT_TRUE(Until([&] { return !view.phases.empty(); }, 30)) << "the drag never reached our window";
        Run("xdotool mousemove " + At({to.x + 5, to.y}) + " mouseup 1");
        ASSERT_TRUE(Until([&] { return !view.phases.empty() && view.phases.back() == kDragDrop; }, 30))
            << "nothing was dropped";
    }
    // Our drag of a parcel from our window onto the peer's; the drag loop's result.
    int DragToPeer(CParcel* parcel) {
        const ui::Point from{250, 200}, to{kPeerAt.x + 80, kPeerAt.y + 60};
        SetDragViewFinder(+[](Point) -> CView* { return nullptr; });
        Run("xdotool mousemove " + At(from) + " mousedown 1");
        EXPECT_TRUE(Until([&] { return ws.GetKeyState(ui::VK_LBUTTON) != 0; })) << "the press did not come";
        ws.PumpPending();  // the press handled, as a view's would start the drag
        ui::test::BackgroundPeer pointer(server.name(), "xdotool mousemove " + At({from.x + 150, from.y}) + " mousemove " +
                                                            At({to.x - 20, to.y}) + " mousemove " + At(to) +
                                                            " mousemove " + At({to.x + 5, to.y}) + " mouseup 1");
        tw::testing::LoopCap cap(60, "the release that ends our drag onto the peer's window");
        return DragLoop(wind, parcel, kDragCopyAllowed);
    }

    WindowMouse mouse;
    CWind* wind = nullptr;
    DropView view;
    ForeignDrops drops{&ViewInOurs};
    testing::TempFolder dir;
};

TEST_F(ForeignDragsOnX, TextRtfAndFilesDraggedFromAGtkWindowArriveAsParcels) {
    // Files: a name with a space and one outside ASCII arrive as their paths.
    const std::string a = dir / "my report.txt", b = dir / "caf\xC3\xA9.txt";
    std::ofstream(a) << "a";
    std::ofstream(b) << "b";
    {
        auto peer = Peer("source-uris 'file://" + dir.path() + "/my%20report.txt' 'file://" + dir.path() + "/caf%C3%A9.txt'");
        DragFromPeer();
        // Paths are host text: Windows-1252.
        EXPECT_EQ(view.paths, (std::vector<std::string>{a, dir / "caf\xE9.txt"}));
        EXPECT_TRUE(peer->WaitFor("ended")) << "the peer's drag did not end";
    }
    // Text in UTF-8 arrives in Windows-1252.
    {
        view = DropView{};
        auto peer = Peer("source-text 'Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC'");
        DragFromPeer();
        EXPECT_EQ(view.text, "Gr\xFC\xDF" "e \x80");
        EXPECT_TRUE(view.paths.empty());
    }
    // RTF as it was offered.
    view = DropView{};
    auto peer = Peer("source-rtf '{\\rtf1 \\b bold\\b0}'");
    DragFromPeer();
    EXPECT_EQ(view.rtf, "{\\rtf1 \\b bold\\b0}");
    EXPECT_TRUE(view.text.empty());
}

TEST_F(ForeignDragsOnX, TextRtfAndFilesDraggedOntoAGtkWindowArriveThere) {
    auto peer = Peer("target");
    auto* text = new OutParcel();
    text->text = "Gr\xFC\xDF" "e";
    CParcel* parcel = text;
    EXPECT_EQ(DragToPeer(parcel), kDragCopied);
    ASSERT_TRUE(peer->WaitFor("text ")) << peer->Output();
    EXPECT_NE(peer->Output().find("text \"Gr\\u00fc\\u00dfe\""), std::string::npos) << peer->Output();

    auto* rtf = new OutParcel();
    rtf->rtf = "{\\rtf1 \\i slanted\\i0}";
    parcel = rtf;
    EXPECT_EQ(DragToPeer(parcel), kDragCopied);
    ASSERT_TRUE(peer->WaitFor("rtf ")) << peer->Output();
    EXPECT_NE(peer->Output().find("rtf \"{\\\\rtf1 \\\\i slanted\\\\i0}\""), std::string::npos) << peer->Output();

    // A file: its contents written to the drag's own folder, offered by its name there.
    const std::string source = dir / "notes.txt";
    std::ofstream(source) << "the notes";
    std::string host;
    ASSERT_TRUE(platform::HostPathFromLinux(source, host));
    auto* file = new OutParcel();
    file->name = "Notes 1.txt";
    file->file = foundation::NewDiskFile();
    ASSERT_EQ(file->file->SetPathC(host.c_str()), 0);
    foundation::CFile* disk = file->file;
    parcel = file;
    EXPECT_EQ(DragToPeer(parcel), kDragCopied);
    ASSERT_TRUE(peer->WaitFor("uris ")) << peer->Output();
    const std::string out = peer->Output();
    const std::size_t at = out.find("uris file://");
    ASSERT_NE(at, std::string::npos) << out;
    std::string path = out.substr(at + 12, out.find('\n', at) - at - 12);
    const std::string leaf = "/Notes%201.txt";
    ASSERT_GT(path.size(), leaf.size());
    EXPECT_EQ(path.substr(path.size() - leaf.size()), leaf) << path;
    path.replace(path.size() - leaf.size(), leaf.size(), "/Notes 1.txt");
    std::ifstream copied(path);
    std::stringstream contents;
    contents << copied.rdbuf();
    EXPECT_EQ(contents.str(), "the notes") << path;
    disk->Dispose();
}

}  // namespace
}  // namespace tw::framework
