// A name dragged from one form document's list into another's on a real X server (our own Xvfb),
// the pointer driven by xdotool: the name goes to the server for the second document and shows
// in its list once the server took it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FakeServer.h"
#include "XWindowFixture.h"
#include "tw/testsupport/XPeers.h"
#include "tw/client/FormDocWindow.h"
#include "tw/client/ObjectWindows.h"
#include "tw/forms/CGroup.h"
#include "tw/forms/CPaneBox.h"
#include "tw/framework/WindowMouse.h"

namespace tw::client {
namespace {

using testing::ClientEnv;
using testing::Get16;
using testing::Put16;

class FormDragOnX : public ObjectWindowsOnX {
protected:
    // The server opens a mail list (form 118) that may be changed as ObjID id, with its members.
    CFormDoc* OpenList(std::int16_t id, const std::vector<std::string>& members) {
        std::vector<std::uint8_t> notice(kOpenReplySize, 0);
        notice[2] = 17;
        Put16(notice.data(), 4, id);
        Put16(notice.data(), 10, 118);
        const std::uint32_t flags = kStateEditable;
        std::memcpy(notice.data() + 30, &flags, 4);
        env.Reply(60, notice);
        std::vector<std::uint8_t> names(10, 0);
        Put16(names.data(), 0, id);
        Put16(names.data(), 2, kDataNames1);
        Put16(names.data(), 8, int(members.size()));
        for (const std::string& m : members) {
            names.insert(names.end(), {1, 0, std::uint8_t(m.size())});
            names.insert(names.end(), m.begin(), m.end());
        }
        env.Reply(8, names);
        std::vector<std::uint8_t> end(8, 0);
        Put16(end.data(), 0, id);
        Put16(end.data(), 2, 24);
        env.Reply(24, end);
        env.IdleUntil([&] {
            auto* d = dynamic_cast<CFormDoc*>(env.app->Objects().Find(id));
            return d && d->Complete();
        }, "the mail list's data");
        return dynamic_cast<CFormDoc*>(env.app->Objects().Find(id));
    }
    // The screen point in the middle of row `row` of list field `field` of the window's form.
    ui::Point RowPoint(CFormDocWindow& w, std::int16_t field, std::int32_t row) {
        forms::CBox* box = w.Form()->Model().FindBox(field, row);
        EXPECT_NE(box, nullptr);
        if (!box) return {};
        const fw::Rect b = box->GetFormBounds(), root = w.Form()->GetRootBox()->GetBounds();
        return ws.ClientToScreen(w.Form()->Hwnd(), {root.left + (b.left + b.right) / 2, root.top + (b.top + b.bottom) / 2});
    }
    std::vector<std::string> Rows(CFormDocWindow& w, std::int16_t field) {
        std::vector<std::string> out;
        auto* group = w.Form()->GetRootBox()->FindGroupByID(field);
        for (std::int32_t i = 0; group && i < group->GetNumChildren(); ++i) {
            char text[256] = {};
            group->GetChild(i)->GetText(text, sizeof text);
            if (text[0]) out.push_back(text);
        }
        return out;
    }
    static std::string At(ui::Point p) { return std::to_string(p.x) + " " + std::to_string(p.y); }

    ClientEnv env;
};

TEST_F(FormDragOnX, ANameDraggedFromOneListIntoAnotherGoesToTheServerAndShows) {
    env.LogIn();
    ASSERT_EQ(env.app->State(), kStateLoggedIn);
    // the program's windows and the pointer as the program has them (put back however the test ends)
    WindowedObjects views;
    fw::WindowMouse mouse;
    struct Installed {
        ObjectViews* views;
        fw::MouseInput* mouse;
        ~Installed() {
            SetObjectViews(views);
            fw::Grfx::SetMouseInput(mouse);
        }
    } installed{SetObjectViews(&views), fw::Grfx::MouseInputSource()};
    fw::Grfx::SetMouseInput(&mouse);
    CFormDoc* source = OpenList(61, {"Alice", "Bob"});
    CFormDoc* target = OpenList(62, {"Carol"});
    ASSERT_TRUE(source && target);
    // the windows the program opened for them, side by side
    auto* from = dynamic_cast<CFormDocWindow*>(views.WindowOf(*source));
    auto* to = dynamic_cast<CFormDocWindow*>(views.WindowOf(*target));
    ASSERT_TRUE(from && to);
    for (auto [w, left] : {std::pair{from, 20}, std::pair{to, 420}}) {
        fw::Rect b;
        w->GetBounds(b);
        w->SetBounds(fw::Rect{left, 20, left + b.Width(), 20 + b.Height()});
    }
    ASSERT_TRUE(Until([&] { return ws.IsWindowVisible(from->Form()->Hwnd()) && ws.IsWindowVisible(to->Form()->Hwnd()); }));
    ASSERT_EQ(Rows(*from, 9), (std::vector<std::string>{"Alice", "Bob"}));
    env.ServerReceive();

    // Bob's row is pressed, moved out with the button held and let go over the other list, as
    // quickly as the pointer can: the program follows the events in the order they came
    const ui::Point bob = RowPoint(*from, 9, 1), carol = RowPoint(*to, 9, 0);
    const std::string gesture = "sh -c 'xdotool mousemove " + At(bob) + " mousedown 1 mousemove " +
                                At({bob.x + 10, bob.y}) + " mousemove " + At({bob.x + 60, bob.y}) + " mousemove " +
                                At({carol.x - 10, carol.y}) + " mousemove " + At(carol) +
                                " mouseup 1; echo gesture-done'";
    ui::test::BackgroundPeer pointer(server.name(), gesture);
    ASSERT_TRUE(pointer.WaitFor("gesture-done", 60)) << "the gesture did not end: " << pointer.Output();
    std::vector<testing::Received> got;
    ASSERT_TRUE(Until([&] {
        env.app->Idle();
        for (auto& m : env.ServerReceive())
            if (m.code == kMsgInsertData) got.push_back(m);
        return !got.empty();
    })) << "no name went to the server";
    EXPECT_EQ(Get16(got[0].body.data(), 0), 62);
    EXPECT_EQ(Get16(got[0].body.data(), 2), kDataNames1);
    const std::string record(got[0].body.begin() + 12, got[0].body.end());
    EXPECT_NE(record.find("Bob"), std::string::npos);
    // the server takes it: the list shows it; the source keeps its own
    std::vector<std::uint8_t> took(4, 0);
    Put16(took.data(), 2, 62);
    env.Reply(10, took);
    ASSERT_TRUE(Until([&] {
        env.app->Idle();
        return Rows(*to, 9) == std::vector<std::string>{"Carol", "Bob"};
    })) << "the target list shows no Bob";
    EXPECT_EQ(Rows(*from, 9), (std::vector<std::string>{"Alice", "Bob"}));
    int width = 0;
    Shot(to, "formdoc-drag-target", &width);
}

}  // namespace
}  // namespace tw::client
