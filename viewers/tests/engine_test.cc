// The host engine against test extensions built in this tree, copied into a
// scratch folder "Plugins" under chosen names.
#include <dlfcn.h>

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "tw/foundation/Debug.h"
#include "tw/foundation/Messages.h"
#include "tw/platform/gfx/DeviceContext.h"
#include "tw/testsupport/TempFolder.h"
#include "tw/viewers/CCXEngine.h"
#include "ViewerTestUtil.h"

namespace tw::viewers {
namespace {

namespace fs = std::filesystem;

// Notes what reaches an instance's owner, so a test can check that an extension's call-back went
// through the engine. The sent bytes are copied into strings, which keeps the record independent
// of the caller's buffer.
struct RecordingOwner : CCXOwner {
    std::vector<std::string> sent;
    std::vector<int> bounds;
    int kills = 0;
    void KillInstance() override {
        ++kills;
        // The base call must stay: tests expect Instance() to be null after a kill, and this
        // override does not clear it itself.
        CCXOwner::KillInstance();
    }
    Result SendData(std::int16_t, const std::uint8_t* bytes, std::uint32_t count, std::uint32_t, std::int32_t) override {
        sent.emplace_back(reinterpret_cast<const char*>(bytes), count);
        // 42 differs from the usual 0, so a test can tell that the owner's own answer came back as
        // the result of HandlePart.
        return 42;
    }
    Result SetBounds(std::int16_t w, std::int16_t) override {
        bounds.push_back(w);
        return 0;
    }
};

// Gives each test its own folder and engine. Start() must follow the Add() calls, because
// NewInstance() takes its extension from the list that Start() builds.
class EngineTest : public ::testing::Test {
protected:
    // Copies test extension `lib` (testext_<lib>.so, or a path) into Plugins as `name`.
    void Add(const std::string& lib, const std::string& name) {
        // Does nothing when the folder is already there, so Add() can be called repeatedly. The
        // copy below throws if the target exists, so a name can be used once per test.
        fs::create_directories(folder_ / "Plugins");
        // A leading slash marks a full path, as GifView() and BmpView() give; otherwise "basic"
        // becomes testext_basic.so in TW_TESTEXT_DIR.
        std::string from = lib[0] == '/' ? lib : std::string(TW_TESTEXT_DIR) + "/testext_" + lib + ".so";
        fs::copy_file(from, folder_ / ("Plugins/" + name));
    }
    std::string PathOf(const std::string& name) const { return folder_ / ("Plugins/" + name); }
    // True while the dynamic loader holds the library.
    bool Loaded(const std::string& name) const {
        // RTLD_NOLOAD yields a handle only if the library is already in the process, but it also
        // adds a reference. Without the dlclose the check itself would keep the library loaded and
        // spoil later checks.
        void* h = ::dlopen(PathOf(name).c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h) ::dlclose(h);
        return h != nullptr;
    }
    CCXEngine& Start() {
        // ASSERT_EQ needs a function returning void, so a failed start is only recorded here and
        // the test goes on.
        EXPECT_EQ(engine_->Start(folder_.path()), 0);
        return *engine_;
    }
    // A new instance of the first extension for owner (may be null).
    CCXInstance* NewInstance(CCXOwner* owner) {
        // Starts as null so that the caller's ASSERT_NE catches a failed creation. The helper
        // keeps no hold on the instance; closing it is left to the test, its owner or the engine.
        CCXInstance* instance = nullptr;
        EXPECT_EQ(engine_->NewInstance(engine_->Extensions().at(0), 0, owner, &instance), 0);
        return instance;
    }
    // Ends the engine while the scratch folder still exists. A test that has already reset the
    // engine is no problem, as resetting an empty pointer does nothing.
    void TearDown() override { engine_.reset(); }

    // Declared before the engine, so it is destroyed after it and the library files outlive their
    // user.
    tw::testing::TempFolder folder_;
    std::unique_ptr<CCXEngine> engine_ = std::make_unique<CCXEngine>();
};

const std::uint8_t kGif[] = "GIF89a....";

TEST_F(EngineTest, ListsByNameNumbersEveryFileAndDropsTheRefused) {
    Add("basic", "d.so");
    Add("new", "b.so");            // interface version 3501
    Add("noentry", "c.so");        // no CXEntry
    Add("basic", "a.so");
    folder_.Put("Plugins/0-readme.txt", "not a library");
    CCXEngine& e = Start();
    ASSERT_EQ(e.Extensions().size(), 2u);
    EXPECT_EQ(e.Extensions()[0]->Path(), PathOf("a.so"));
    // Files are numbered in name order from 10001 and a refused file still uses up its number:
    // 0-readme.txt takes 10001, a.so 10002, b.so 10003, c.so 10004 and d.so 10005.
    EXPECT_EQ(e.Extensions()[0]->Number(), 10002);
    EXPECT_EQ(e.Extensions()[1]->Number(), 10005);
    // One copy supplies both iterators below. The first byte is not part of the text, so the
    // comparison starts at the second.
    std::vector<std::uint8_t> name(e.Extensions()[0]->Name());
    EXPECT_EQ(std::string(name.begin() + 1, name.end()), "TestExt");
    // Nothing stays loaded after Init.
    EXPECT_FALSE(Loaded("a.so"));
    EXPECT_FALSE(Loaded("b.so"));
}

TEST_F(EngineTest, MissingFolderFailsAndEmptyFolderIsNoError) {
    // The scratch folder has no Plugins yet. The same engine is started again below, so a failed
    // start must leave it usable.
    EXPECT_NE(engine_->Start(folder_.path()), 0);
    fs::create_directories(folder_ / "Plugins");
    EXPECT_EQ(engine_->Start(folder_.path()), 0);
    EXPECT_TRUE(engine_->Extensions().empty());
}

TEST_F(EngineTest, ChoosingTakesTheFirstOfEqualsAndNeverConfidenceZero) {
    // a.so comes first by name but answers with confidence zero. b.so and c.so are copies of one
    // library and so tie, which leaves the order of names to decide for b.so.
    Add("zero", "a.so");
    Add("basic", "b.so");
    Add("basic", "c.so");
    CCXEngine& e = Start();
    CCXExt* chosen = e.ChooseExtension(kGif, 10, 0, 0, 0xFFFF);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->Path(), PathOf("b.so"));
    // The private area comes back: bytes given (at most the 6 wanted), Match calls so far.
    EXPECT_EQ(chosen->Init().privateArea[0], 6);
    EXPECT_EQ(chosen->Init().privateArea[1], 1);
    // The count goes from 1 to 2 over the two choices, so what the extension writes in its private
    // area must survive from one choice to the next.
    EXPECT_EQ(e.ChooseExtension(kGif, 10, 0, 0, 0xFFFF)->Init().privateArea[1], 2);
    // A mask sharing no type bit asks nobody.
    EXPECT_EQ(e.ChooseExtension(kGif, 10, 0, 0, 0x4000), nullptr);
    EXPECT_EQ(e.ChooseExtension(nullptr, 10, 0, 0, 0xFFFF), nullptr);
}

TEST_F(EngineTest, SignatureComparesOnlyTheBytesGivenOrTheFileType) {
    Add("basic", "a.so");
    CCXEngine& e = Start();
    const std::uint8_t gi[] = "GI", gx[] = "GX", other[] = "XYZXYZ";
    // Two bytes are enough when both agree with the signature, while "GX" fails on its second
    // byte. The lengths leave out the closing zero of each array.
    EXPECT_NE(e.ChooseExtension(gi, 2, 0, 0, 0xFFFF), nullptr);
    EXPECT_EQ(e.ChooseExtension(gx, 2, 0, 0, 0xFFFF), nullptr);
    EXPECT_EQ(e.ChooseExtension(other, 6, 0, 0, 0xFFFF), nullptr);
    // The same six bytes were refused just above with type 0, so here the file type alone decides.
    EXPECT_NE(e.ChooseExtension(other, 6, 0x54455354, 0, 0xFFFF), nullptr);
}

// A library must not be unloaded while its own draw code is still running, since that code would
// have nothing to return to. The kill asked for during Draw is therefore put off, and the owner
// hears of it at the next Idle.
TEST_F(EngineTest, KillFromInsideDrawWaitsForIdleWithTheLibraryLoaded) {
    Add("basic", "a.so");
    CCXEngine& e = Start();
    RecordingOwner owner;
    CCXInstance* instance = NewInstance(&owner);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(owner.Instance(), instance);
    EXPECT_TRUE(Loaded("a.so"));
    auto surface = std::make_shared<tw::platform::gfx::Surface>(4, 4, 32);
    tw::platform::gfx::DeviceContext dc(surface);
    tCXRect rect{77, 0, 100, 10};
    EXPECT_EQ(e.Draw(instance, rect, rect, &dc), 0);
    EXPECT_EQ(owner.kills, 0);
    EXPECT_TRUE(Loaded("a.so"));
    // Carries out the waiting kill: the owner is called once and loses its instance, and as no
    // other instance uses the library, it is unloaded.
    e.Idle();
    EXPECT_EQ(owner.kills, 1);
    EXPECT_EQ(owner.Instance(), nullptr);
    EXPECT_FALSE(Loaded("a.so"));
}

TEST_F(EngineTest, CallBacksReachTheOwnerAndRefuseWithoutOne) {
    Add("basic", "a.so");
    CCXEngine& e = Start();
    RecordingOwner owner;
    CCXInstance* instance = NewInstance(&owner);
    ASSERT_NE(instance, nullptr);
    const std::uint8_t send[] = "Send";
    // The extension hands the four bytes back through sendData to the owner, whose 42 then becomes
    // the result of HandlePart.
    EXPECT_EQ(e.HandlePart(instance, kCXPartData, 0, send, 4, 0), 42);
    EXPECT_EQ(owner.sent, std::vector<std::string>{"Send"});
    // Each Idle makes the extension set its bounds once, with width 1 and then 2, so a skipped or
    // doubled call would show in the list.
    e.Idle();
    e.Idle();
    EXPECT_EQ(owner.bounds, (std::vector<int>{1, 2}));
    std::uint16_t w, h;
    EXPECT_TRUE(e.GetBounds(instance, w, h));
    // Checks both values in one number: width 10 and height 20 give 1020.
    EXPECT_EQ(w * 100 + h, 1020);
    // Events reach only an extension whose options ask for them (this one: clicks, which it
    // does not handle).
    EXPECT_EQ(e.Click(instance, 1, 2, 0x100), kCXErrNotHandled);
    // The 0 means the key was not passed on, whereas the click above brought back the extension's
    // own refusal.
    EXPECT_EQ(e.Key(instance, 'a', 0), 0);

    // A block naming no live instance, or an instance without owner, gets 5005 written.
    const tJumpTable* jt = CCXEngine::JumpTable();
    // Its hostInstance is null, so no instance can be found. The refusal must appear both as the
    // return value and in the block, because an extension may look at either.
    tCXParamBlock block{};
    EXPECT_EQ(jt->sendData(&block, 12, send, 4, 0, 0), kCXErrRefused);
    EXPECT_EQ(block.result, kCXErrRefused);
    EXPECT_EQ(jt->killInstance(nullptr), kCXErrRefused);
    CCXInstance* bare = NewInstance(nullptr);
    tCXParamBlock ownerless{};
    ownerless.hostInstance = bare;
    // Each lambda has a type of its own; the unary plus turns them into plain function pointers of
    // one type, which the braced list needs.
    for (auto call : {+[](tCXParamBlock* b) { return CCXEngine::JumpTable()->inviteChat(b); },
                      +[](tCXParamBlock* b) { return CCXEngine::JumpTable()->killInstance(b); },
                      +[](tCXParamBlock* b) { return CCXEngine::JumpTable()->setBounds(b, 1, 1); }}) {
        // Cleared each time so that the code left by the previous call cannot satisfy the check.
        ownerless.result = 0;
        EXPECT_EQ(call(&ownerless), kCXErrRefused);
        EXPECT_EQ(ownerless.result, kCXErrRefused);
    }
    // With no owner, killInstance is refused for this instance, so the test closes it directly.
    bare->Dispose();
}

// Kept outside the test because the hooks are plain function pointers and cannot capture local
// variables.
std::uint16_t gVersionNow = 0;
int gHostIdles = 0;

TEST_F(EngineTest, ExtensionsGetThePlatformDataTheVersionOfTheirMakingAndTheHostsIdle) {
    Add("basic", "a.so");
    // Three different numbers, so a swapped field would show in the answers "3400 11 22 33" and "0
    // 11 22 33".
    const tCXPlatformData platform{11, 22, 33};
    ASSERT_EQ(engine_->Start(folder_.path(), platform), 0);
    CCXEngine& e = *engine_;
    // The version is read when an instance is made: the connection's as it is then.
    e.SetServerVersionSource(+[]() -> std::uint16_t { return gVersionNow; });
    e.SetIdleHook(+[]() -> std::int32_t { return ++gHostIdles; });
    const std::uint8_t ask[] = "V", idle[] = "C";
    RecordingOwner first, second;
    gVersionNow = 3400;
    CCXInstance* a = NewInstance(&first);
    gVersionNow = 0;
    CCXInstance* b = NewInstance(&second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Both are asked while the source gives 0, yet the first still answers 3400: an instance keeps
    // the version it was made with.
    EXPECT_EQ(e.HandlePart(a, kCXPartData, 0, ask, 1, 0), 42);
    EXPECT_EQ(e.HandlePart(b, kCXPartData, 0, ask, 1, 0), 42);
    EXPECT_EQ(first.sent, std::vector<std::string>{"3400 11 22 33"});
    EXPECT_EQ(second.sent, std::vector<std::string>{"0 11 22 33"});
    // Unlike an instance, the command lookup asks the source at each call: 0 gives -1, and 3340
    // makes the same command valid.
    EXPECT_EQ(e.CodeForCommand(10001), -1);
    gVersionNow = 3340;
    EXPECT_EQ(e.CodeForCommand(10001), 0);
    // CXIdle runs the host's idle and answers its value.
    EXPECT_EQ(e.HandlePart(a, kCXPartData, 0, idle, 1, 0), 1);
    // Both instances reach the one hook, so its counter runs on from 1 to 2.
    EXPECT_EQ(e.HandlePart(b, kCXPartData, 0, idle, 1, 0), 2);
    EXPECT_EQ(gHostIdles, 2);
    e.SetServerVersionSource(nullptr);
    e.SetIdleHook(nullptr);
}

TEST_F(EngineTest, CodesAndChatKinds) {
    Add("chat", "a.so");
    Add("basic", "b.so");
    CCXEngine& e = Start();
    std::int16_t codes[4] = {};
    EXPECT_EQ(e.ListChatKinds(codes, 4), 1);
    EXPECT_EQ(codes[0], 77);
    // With room for no codes the answer is 0, not the number that exist.
    EXPECT_EQ(e.ListChatKinds(codes, 0), 0);
    EXPECT_TRUE(e.IsCodeKnown(77));
    // Code 1 is known although the list above, with room for four, held only 77.
    EXPECT_TRUE(e.IsCodeKnown(1));
    EXPECT_FALSE(e.IsCodeKnown(78));
    EXPECT_EQ(e.FindByCode(77), e.Extensions()[0]);
    EXPECT_EQ(e.CodeForCommand(10000), 0);
    EXPECT_EQ(e.CodeForCommand(10001), -1);  // no server yet
    e.SetServerVersion(3340);
    EXPECT_EQ(e.CodeForCommand(10001), 77);
    // Two files take the numbers 10001 and 10002, so 10003 belongs to no extension.
    EXPECT_EQ(e.CodeForCommand(10003), -1);
}

TEST_F(EngineTest, DisposingTheEngineClosesOwnersAndSendsShutDownLoaded) {
    Add("basic", "a.so");
    Start();
    RecordingOwner owner;
    CCXInstance* instance = NewInstance(&owner);
    ASSERT_NE(instance, nullptr);
    std::FILE* log = std::tmpfile();
    std::FILE* oldLog = tw::foundation::DebugLogFile();
    // The extension's shutdown message goes to the debug log, so the log is redirected just around
    // the engine's end and put back before any check can write to it.
    tw::foundation::SetDebugLogFile(log);
    engine_.reset();
    tw::foundation::SetDebugLogFile(oldLog);
    char text[64] = {};
    // C requires a repositioning between writing and reading one stream; this also goes back to
    // the start.
    std::rewind(log);
    // Nine bytes are "ShutDown" and its newline exactly once. Reading one byte less than the
    // buffer holds keeps a closing zero for the string comparison.
    EXPECT_EQ(std::fread(text, 1, sizeof text - 1, log), 9u);
    EXPECT_STREQ(text, "ShutDown\n");
    std::fclose(log);
    EXPECT_EQ(owner.kills, 1);
    EXPECT_EQ(owner.Instance(), nullptr);
    EXPECT_FALSE(Loaded("a.so"));
}

// With the dump switch every instance opens its debugging window through the host's hook: empty
// at first, the dump of its data once the last part is in, closed when the instance goes.
TEST_F(EngineTest, TheDumpSwitchOpensEachInstancesDebuggingWindowThroughTheHook) {
    Add(testing::GifView(), "gifview.so");
    CCXEngine& e = Start();
    struct Shown {
        const CCXInstance* instance;
        std::string title;
        // Null text means the window is closed and empty text means it is open with nothing in it.
        // A string cannot hold that difference, hence the flag.
        bool closed;
        std::string text;
    };
    std::vector<Shown> shown;
    e.SetShowTextHook([&](const CCXInstance* instance, const std::string& title, const char* text) {
        shown.push_back({instance, title, text == nullptr, text ? text : ""});
    });
    // Set before the instance is made, as the window opens during NewInstance.
    e.SetInstanceFlags(kCXFlagDump);
    // Seventeen bytes: sixteen fill the first dump row and the last one starts a second row at
    // offset 0010.
    const testing::Bytes data = {'G', 'I', 'F', '8', '9', 'a', 0, 1, 2, 0x7F, 0x80, 0xFF, 'x', 'y', 'z', '!', 'Q'};
    RecordingOwner owner;
    CCXInstance* instance = nullptr;
    ASSERT_EQ(e.NewInstance(e.Extensions().at(0), 0, &owner, &instance), 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Extension Window");
    EXPECT_FALSE(shown[0].closed);
    EXPECT_EQ(shown[0].text, "");
    ASSERT_EQ(e.HandlePart(instance, kCXPartData, 0, data.data(), std::uint32_t(data.size()), 0), 0);
    ASSERT_EQ(e.HandlePart(instance, kCXPartLast, 0, nullptr, 0, 0), 0);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].instance, instance);
    EXPECT_EQ(shown[1].text,
              "0000  47 49 46 38 39 61 00 01 02 7F 80 FF 78 79 7A 21  |GIF89a......xyz!|\n"
              "0010  51                                               |Q|\n");
    owner.KillInstance();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2].instance, instance);
    EXPECT_TRUE(shown[2].closed);
    // The hook refers to the local list, which ends with this function, while the engine lives
    // until TearDown. It has to be removed first.
    e.SetShowTextHook({});
}

// gifview drawn by the host: at the rectangle's corner, only inside the update area; a
// picture it cannot draw closes its owner and queues the alert.
TEST_F(EngineTest, DrawsIntoTheUpdateAreaAndClosesTheOwnerOnFailure) {
    Add(testing::GifView(), "gifview.so");
    Add(testing::BmpView(), "bmpview.so");
    CCXEngine& e = Start();
    // Every pixel gets an index of its own, 0 to 23, so a shifted row or column cannot go
    // unnoticed. Code size 5 has room for 32.
    testing::Bytes idx(6 * 4);
    for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = std::uint8_t(i);
    testing::Bytes gif = testing::EncodeGif(6, 4, idx, {.codeSize = 5});
    CCXExt* ext = e.ChooseExtension(gif.data(), std::uint32_t(gif.size()), 0, 0, 0xFFFF);
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->Path(), PathOf("gifview.so"));
    RecordingOwner owner;
    CCXInstance* instance = nullptr;
    ASSERT_EQ(e.NewInstance(ext, 0, &owner, &instance), 0);
    ASSERT_EQ(e.HandlePart(instance, kCXPartData, 0, gif.data(), std::uint32_t(gif.size()), 0), 0);
    ASSERT_EQ(e.HandlePart(instance, kCXPartLast, 0, nullptr, 0, 0), 0);
    auto surface = std::make_shared<tw::platform::gfx::Surface>(16, 16, 32);
    surface->Clear(0xFFFFFF);
    tw::platform::gfx::DeviceContext dc(surface);
    ASSERT_EQ(e.Draw(instance, tCXRect{5, 5, 11, 9}, tCXRect{7, 6, 30, 30}, &dc), 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // The overlap of the picture's place (5,5 to 11,9) and the update area (7,6 to 30,30),
            // with right and bottom edges left out.
            bool inside = x >= 7 && x < 11 && y >= 6 && y < 9;
            // The index counts from the picture's corner, not from the update area: surface pixel
            // (7,6) is picture pixel (2,1), index 8, and its expected colour is 0x08F718.
            std::uint32_t i = inside ? idx[(y - 5) * 6 + (x - 5)] : 0;
            std::uint32_t expected = inside ? (i << 16) | ((255 - i) << 8) | (3 * i) : 0xFFFFFF;
            EXPECT_EQ(surface->GetPixel(x, y), expected) << x << "," << y;
        }

    testing::Bytes huge = testing::RawCodeGif(65535, 65535, 8, {{256, 9}, {0, 9}});
    CCXInstance* second = nullptr;
    // The one owner now goes with the second instance. The first stays open without it and is
    // disposed of at the end.
    ASSERT_EQ(e.NewInstance(ext, 0, &owner, &second), 0);
    ASSERT_EQ(e.HandlePart(second, kCXPartData, 0, huge.data(), std::uint32_t(huge.size()), 0), 0);
    ASSERT_EQ(e.HandlePart(second, kCXPartLast, 0, nullptr, 0, 0), 0);
    // The parts were accepted and only drawing needs the memory. Here the owner is already closed
    // when Draw returns, with no Idle in between.
    EXPECT_EQ(e.Draw(second, tCXRect{0, 0, 16, 16}, tCXRect{0, 0, 16, 16}, &dc), kCXErrMemory);
    EXPECT_EQ(owner.kills, 1);
    EXPECT_EQ(owner.Instance(), nullptr);
    int kind = 0;
    Result code = 0;
    std::uint8_t parameter[256];
    ASSERT_TRUE(tw::foundation::TakePendingAlert(&kind, &code, parameter));
    EXPECT_EQ(kind, 4064);
    EXPECT_EQ(code, 4065);
    EXPECT_EQ(parameter[0], 0);
    instance->Dispose();
}

}  // namespace
}  // namespace tw::viewers
