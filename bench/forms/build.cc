// Building a 200-field form from its resource (a version-3 property stream), and writing it back.
#include <benchmark/benchmark.h>

#include <string>

#include "tw/forms/CFormModel.h"
#include "tw/forms/CLongField.h"
#include "tw/forms/CResField.h"
#include "tw/forms/CStringField.h"
#include "tw/framework/Grfx.h"
#include "tw/platform/gfx/System.h"

namespace {

using namespace tw::forms;

// A form of 200 fields of the common kinds, 20 to a group, each with its value.
std::string FormOf200() {
    CPaneBox root;
    root.Attach(nullptr, true);
    for (int g = 0; g < 10; ++g) {
        auto* group = new CGroup;
        // Group ids 1000 to 1009 stay clear of the field ids 1 to 200. Each group is 400 high,
        // which is 20 fields at a pitch of 20.
        group->Init(attr::kActive, std::int16_t(1000 + g), Rect{0, g * 400, 600, g * 400 + 400});
        for (int i = 0; i < 20; ++i) {
            const int id = g * 20 + i + 1;
            const int kinds[] = {code::kStringField, code::kNumeric, code::kEnum, code::kCheckBox, code::kDate};
            // The five kinds take turns, so each group holds four of each and the form forty.
            CBox* f = CBox::CreateByType(kinds[i % 5]);
            f->Init(attr::kActive, std::int16_t(id), Rect{10, i * 20, 300, i * 20 + 18});
            const std::string text = "Field number " + std::to_string(id);
            // Values stay within 0 to 2, as many as the enum list below has names. For example,
            // field 200 gets 2.
            const std::int32_t value = id % 3;
            switch (kinds[i % 5]) {
                case code::kStringField: f->SetData(text.data(), std::int32_t(text.size())); break;
                default: f->SetData(&value, 4); break;
            }
            if (kinds[i % 5] == code::kEnum) {
                const char list[] = "Low;Medium;High";
                // 15 is the length of the list without its terminating zero.
                f->SetProperty(pid::kEnums, list, 15, kTypeLBTextHandle);
            }
            group->InsertChild(f, -1);
        }
        root.InsertChild(group, -1);
    }
    CPropertyStream s;
    root.WriteProperties(s);
    // The end mark has to follow the root's properties and precede the copy. The returned string
    // owns its bytes, so they outlive the local stream.
    s.WriteEnd();
    return std::string(reinterpret_cast<const char*>(s.Bytes()), s.Length());
}

void BM_Build200FieldForm(benchmark::State& state) {
    const std::string form = FormOf200();
    for (auto _ : state) {
        // A new model in each iteration makes every build start from nothing, and its construction
        // and destruction are timed too.
        CFormModel model;
        benchmark::DoNotOptimize(model.IByBytes(form.data(), std::uint32_t(form.size())));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(form.size()));
}
BENCHMARK(BM_Build200FieldForm);

void BM_Write200FieldForm(benchmark::State& state) {
    const std::string form = FormOf200();
    CFormModel model;
    model.IByBytes(form.data(), std::uint32_t(form.size()));
    for (auto _ : state) {
        // A new stream per pass keeps the output from piling up over the iterations. Only the
        // properties are written here, without the end mark that FormOf200 adds.
        CPropertyStream s;
        benchmark::DoNotOptimize(model.Root()->WriteProperties(s));
    }
}
BENCHMARK(BM_Write200FieldForm);

// The anchor: painting the built form headless into a surface. Building should cost no more.
void BM_Paint200FieldForm(benchmark::State& state) {
    namespace gfx = tw::platform::gfx;
    namespace G = tw::framework::Grfx;
    // The font file is chosen before InitFonts runs, and all graphics setup is finished before the
    // timed loop.
    gfx::fonts::UseOnlyFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    gfx::ResetSysColors();
    G::ResetGraphics();
    G::BuildPalette();
    G::InitFonts();
    const std::string form = FormOf200();
    CFormModel model;
    model.IByBytes(form.data(), std::uint32_t(form.size()));
    // Ten groups of 400 need the full height of 4,000, and their width of 600 fits within 640.
    auto surface = std::make_shared<gfx::Surface>(640, 4000, 32);
    gfx::DeviceContext dc(surface);
    tw::framework::gDC = &dc;
    for (auto _ : state) model.Root()->Paint();
    // gDC points at a local device context, so it must be cleared before this function returns and
    // leaves it dangling.
    tw::framework::gDC = nullptr;
    G::ResetGraphics();
}
BENCHMARK(BM_Paint200FieldForm);

}  // namespace
