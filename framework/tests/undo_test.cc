// The undo chain: recording, undo and redo of single actions and groups,
// the redo chain thrown away by a new action, menu texts and purging.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tw/framework/CUndoer.h"

namespace tw::framework {
namespace {

// Logs "u<name>" and "r<name>" as actions are undone and redone; counts live actions.
int gLive = 0;
// The constructor and destructor keep gLive in balance, so a test can tell how many recorded
// actions still exist.
class Step : public CAction {
public:
    Step(std::string name, CAction* prev, CUndoer* owner, std::int32_t kind = kActionTyping)
        : CAction(kind, prev, owner), name(std::move(name)) {
        ++gLive;
    }
    ~Step() override { --gLive; }
    // Writes a string with its length in front: "A" becomes the bytes 1, 'A'. The length has to
    // fit in one byte, so a name may have at most 255 characters.
    void GetMenuText(StringPtr text) override {
        text[0] = std::uint8_t(name.size());
        for (std::size_t i = 0; i < name.size(); ++i) text[1 + i] = std::uint8_t(name[i]);
    }
    std::string name;
};

// The casts to Step hold because Add creates the actions these tests record. An action of another
// class in the chain would break them.
class Log : public CUndoer {
public:
    void UndoAction(std::int32_t, CAction* a) override { log.push_back("u" + static_cast<Step*>(a)->name); }
    void RedoAction(std::int32_t, CAction* a) override { log.push_back("r" + static_cast<Step*>(a)->name); }
    // Boundary 1 ends a group and 0 ties the action to the one added after it. Current() is read
    // before AddAction, while it still gives the predecessor.
    Step* Add(const std::string& name, std::int32_t boundary = 1) {
        auto* s = new Step(name, Current(), this);
        s->SetBoundary(boundary);
        AddAction(s);
        return s;
    }
    std::vector<std::string> log;
};

std::string Text(Log& u, bool redo) {
    std::uint8_t t[256];
    redo ? u.GetRedoText(t) : u.GetUndoText(t);
    return std::string(reinterpret_cast<char*>(t + 1), t[0]);
}

TEST(Undo, AFreshChainHasNothingToUndoOrRedoAndStaysAtItsMarker) {
    Log u;
    EXPECT_FALSE(u.CanUndo());
    EXPECT_FALSE(u.CanRedo());
    EXPECT_EQ(u.Current()->Kind(), kActionFirst);
    u.MoveBack();
    EXPECT_EQ(u.Current()->Kind(), kActionFirst);
    u.Undo();
    u.Redo();
    EXPECT_TRUE(u.log.empty());
    EXPECT_EQ(u.PrevKind(), 0);
    EXPECT_EQ(u.NextKind(), 0);
}

TEST(Undo, RecordingAfterAnUndoDisposesOfWhatCouldHaveBeenRedone) {
    gLive = 0;
    {
        Log u;
        u.Add("A");
        EXPECT_TRUE(u.CanUndo());
        u.Undo();
        // Undo runs the action but leaves the place in the chain alone; MoveBack is what makes A
        // redoable.
        u.MoveBack();
        EXPECT_TRUE(u.CanRedo());
        EXPECT_EQ(u.NextKind(), kActionTyping);
        EXPECT_EQ(Text(u, true), "A");
        u.Add("B");
        EXPECT_EQ(gLive, 1) << "A is gone";
        EXPECT_FALSE(u.CanRedo());
        EXPECT_EQ(u.PrevKind(), kActionFirst);
        EXPECT_EQ(u.log, (std::vector<std::string>{"uA"}));
    }
    EXPECT_EQ(gLive, 0) << "the chain goes with its owner";
}

TEST(Undo, GroupsUndoBackwardsAndRedoForwardsWithOneCall) {
    Log u;
    Step* a = u.Add("A", 0);
    u.Add("B", 0);
    u.Add("C", 1);
    u.Undo();
    EXPECT_EQ(u.log, (std::vector<std::string>{"uC", "uB", "uA"}));
    for (int i = 0; i < 3; ++i) u.MoveBack();
    EXPECT_EQ(Text(u, true), "C") << "the redo text is the group's last action's";
    u.log.clear();
    // Redo starts at the group's first action and runs forward up to C, whose boundary ends the
    // group.
    a->Redo();
    EXPECT_EQ(u.log, (std::vector<std::string>{"rA", "rB", "rC"}));
}

TEST(Undo, LongGroupsNeedNoDeepStack) {
    Log u;
    // Boundary 0 joins all of these to "end", so one Undo must cover 200001 actions. A nested call
    // for each would need as many stack frames.
    for (int i = 0; i < 200000; ++i) u.Add("x", 0);
    u.Add("end", 1);
    u.Undo();
    EXPECT_EQ(u.log.size(), 200001u);
}

TEST(Undo, PurgeKeepsTheMarkerUnlessAllIsAsked) {
    gLive = 0;
    Log u;
    u.Add("A");
    u.Add("B");
    u.Add("C");
    u.MoveBack();  // C waits to be redone
    u.Purge(false);
    // gLive counts Steps and not the marker, so 0 means that A, B and the waiting C are all gone.
    EXPECT_EQ(gLive, 0);
    ASSERT_NE(u.Current(), nullptr);
    EXPECT_EQ(u.Current()->Kind(), kActionFirst);
    EXPECT_FALSE(u.CanRedo());
    u.Purge(false);  // at the marker: nothing to do
    ASSERT_NE(u.Current(), nullptr);
    u.Purge(true);
    EXPECT_EQ(u.Current(), nullptr);
    EXPECT_FALSE(u.CanUndo());
}

}  // namespace
}  // namespace tw::framework
