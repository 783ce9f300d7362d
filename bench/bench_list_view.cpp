// The list view over 10,000 rows of variable height on the built-in skin: painting a
// 480 x 800 list while it scrolls a page at a time ("ListScroll/ours") beside a naive list
// written here that measures every row on each paint and then draws the rows on screen
// with the same model ("ListScroll/naive"); and hit testing 10,000 points
// ("RowHitTest/ours") beside a binary search over the prefix sums of every row's
// height ("RowHitTest/naive", the heights measured once before the timing).

#include "gfx/Canvas.h"
#include "os/io/DeviceRoot.h"
#include "os/io/Path.h"
#include "os/sys/Screen.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "skin/text/ItemTexts.h"
#include "skin/text/TextLayout.h"
#include "ui/lists/ListModel.h"
#include "ui/lists/ListView.h"

#include "BenchSkin.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int32_t rowCount = 10000;

BenchSkin& skin()
{
    static BenchSkin instance("list");
    return instance;
}

// Rows with a title of one to four lines, drawn and measured by the item-text drawer.
class TitleRows : public ui::ListModel {
public:
    explicit TitleRows(ImageCache& cache)
        : ui::ListModel(cache, false)
    {
        const char16_t* words[] = {u"Station ", u"Main Street ", u"Kurfürstendamm ", u"Berlin ", u"a "};
        for (int32_t i = 0; i < rowCount; ++i) {
            std::u16string t;
            const int n = 1 + (i * 7) % 23;
            for (int w = 0; w < n; ++w)
                t += words[(i + w) % 5];
            m_titles.push_back(t);
        }
    }
    int32_t itemCount() const override { return rowCount; }
    void paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly) override
    {
        os::RefPtr<SkinStyle> style = SkinStyle::current();
        ItemTexts texts;
        texts.title = m_titles[size_t(currentRow())].c_str();
        texts.titleFont = style->font(46);
        texts.titlePainter = &m_layout;
        texts.detailFont = style->font(47);
        texts.detailPainter = &m_layout;
        texts.valueFont = style->font(48);
        drawRowText(canvas ? *canvas : *m_measuring, rect, texts, measureOnly, 3);
    }
    std::unique_ptr<os::Canvas> m_measuring = std::make_unique<os::Canvas>(os::format32, 1, 1);

private:
    std::vector<std::u16string> m_titles;
    TextLayout m_layout;
};

// What a list without lazy measuring does each paint: every row measured from the first,
// the top found by walking the heights, the rows on screen painted.
void paintNaive(TitleRows& model, os::Canvas& canvas, int64_t offset, std::vector<int32_t>& heights)
{
    heights.clear();
    model.beginRows(0);
    do
        heights.push_back(model.measureRow(480));
    while (model.nextRow());
    model.endRows();
    int32_t top = 0;
    int64_t y = -offset;
    while (top + 1 < rowCount && y + heights[size_t(top)] <= 0)
        y += heights[size_t(top++)];
    model.beginRows(top);
    for (int32_t row = top; row < rowCount && y < 800; ++row) {
        model.paintRow(canvas, {0, int32_t(y), 480, int32_t(y) + 1}, true);
        y += heights[size_t(row)];
        model.nextRow();
    }
    model.endRows();
}

void listScrollOurs(benchmark::State& state)
{
    BenchSkin& s = skin();
    ui::Control root(nullptr, 5);
    root.setBounds({0, 0}, {480, 800});
    auto* list = new ui::ListView(&root, ui::ScrollViewContext{s.cache, nullptr, nullptr, true}, new TitleRows(s.cache),
                                  true, true);
    list->setBounds({0, 0}, {480, 800});
    list->layout();
    os::Canvas canvas(os::format32, 480, 800);
    list->paint(canvas);
    int pages = 0;
    for (auto _ : state) {
        list->scrollBy(800);
        list->paint(canvas);
        if (++pages == 200) {
            list->scrollTo(0);
            pages = 0;
        }
        benchmark::DoNotOptimize(canvas.row(400));
    }
}

void listScrollNaive(benchmark::State& state)
{
    BenchSkin& s = skin();
    TitleRows model(s.cache);
    os::Canvas canvas(os::format32, 480, 800);
    std::vector<int32_t> heights;
    int64_t offset = 0;
    int pages = 0;
    for (auto _ : state) {
        offset += 800;
        paintNaive(model, canvas, offset, heights);
        if (++pages == 200) {
            offset = 0;
            pages = 0;
        }
        benchmark::DoNotOptimize(canvas.row(400));
    }
}

std::vector<gfx::Point> hitPoints()
{
    std::mt19937 random(11);
    std::vector<gfx::Point> points;
    for (int i = 0; i < 10000; ++i)
        points.push_back({int32_t(random() % 480), int32_t(random() % 800)});
    return points;
}

void rowHitTestOurs(benchmark::State& state)
{
    BenchSkin& s = skin();
    ui::Control root(nullptr, 5);
    root.setBounds({0, 0}, {480, 800});
    auto* list = new ui::ListView(&root, ui::ScrollViewContext{s.cache, nullptr, nullptr, true}, new TitleRows(s.cache),
                                  true, true);
    list->setBounds({0, 0}, {480, 800});
    list->layout();
    os::Canvas canvas(os::format32, 480, 800);
    list->scrollTo(5000 * list->nominalHeight());
    list->paint(canvas);
    const std::vector<gfx::Point> points = hitPoints();
    for (auto _ : state) {
        int64_t sum = 0;
        for (const gfx::Point& p : points)
            sum += list->rowAt(p);
        benchmark::DoNotOptimize(sum);
    }
}

void rowHitTestNaive(benchmark::State& state)
{
    BenchSkin& s = skin();
    TitleRows model(s.cache);
    std::vector<int64_t> bottoms;
    int64_t y = 0;
    model.beginRows(0);
    do {
        y += model.measureRow(480);
        bottoms.push_back(y);
    } while (model.nextRow());
    model.endRows();
    const int64_t offset = bottoms[4999];
    const std::vector<gfx::Point> points = hitPoints();
    for (auto _ : state) {
        int64_t sum = 0;
        for (const gfx::Point& p : points) {
            // The boundary belongs to the upper row, as in the list.
            auto it = std::lower_bound(bottoms.begin(), bottoms.end(), offset + p.y);
            sum += it == bottoms.end() ? -1 : int64_t(it - bottoms.begin());
        }
        benchmark::DoNotOptimize(sum);
    }
}

}  // namespace

BENCHMARK(listScrollOurs)->Name("ListScroll/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(listScrollNaive)->Name("ListScroll/naive")->Unit(benchmark::kMicrosecond);
BENCHMARK(rowHitTestOurs)->Name("RowHitTest/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(rowHitTestNaive)->Name("RowHitTest/naive")->Unit(benchmark::kMicrosecond);
