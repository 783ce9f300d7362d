// The licence agreement's layout: the dialog over a 60,000-character text laid out again
// as every frame of its scroll view does, the label's measures answered by the measure
// cache ("LicenceLayout/ours") beside the same dialog whose label measures through the
// plain text layout every time ("LicenceLayout/uncached").
#include "os/core/String.h"
#include "screens/settings/LicenceText.h"
#include "skin/text/TextLayout.h"
#include "ui/controls/Control.h"
#include "ui/widgets/Label.h"

#include "BenchSkin.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

BenchSkin& licenceSkin()
{
    static BenchSkin instance("licence");
    return instance;
}

// Paragraphs of about 600 characters until the text holds 60,000.
os::String licenceBody()
{
    const std::u16string paragraph =
        u"The program shows maps, routes, spoken guidance and road warnings as aids only. Roads, speed limits, turn "
        u"restrictions and the position of road warnings change, and the map data may be incomplete or out of date. "
        u"Always follow the road signs, the traffic rules and the actual conditions on the road. Operating the "
        u"program while you drive distracts you from the road: set your route before you start, and let a "
        u"passenger operate the device while the vehicle moves. The program is provided as is, without warranty of "
        u"any kind; to the extent the law allows, the maker is not liable for any damage that results from its "
        u"use.\r\n\r\n";
    std::u16string text;
    while (text.size() < 60000)
        text += paragraph;
    return os::String(text.c_str());
}

void layoutRuns(benchmark::State& state, bool cached)
{
    licenceSkin();
    settings::LicenseAgreementDialog dialog(licenceBody());
    if (!cached)
        dialog.textLabel()->setTextLayout(new TextLayout);
    dialog.layout(480, 800);
    for (auto _ : state) {
        dialog.root()->layout();
        benchmark::DoNotOptimize(dialog.textLabel()->height());
    }
}

void licenceLayoutOurs(benchmark::State& state)
{
    layoutRuns(state, true);
}

void licenceLayoutUncached(benchmark::State& state)
{
    layoutRuns(state, false);
}

}  // namespace

BENCHMARK(licenceLayoutOurs)->Name("LicenceLayout/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(licenceLayoutUncached)->Name("LicenceLayout/uncached")->Unit(benchmark::kMicrosecond);
