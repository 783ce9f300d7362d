// The list model on the built-in skin: which of the eight row backgrounds each row gets,
// the row cursor, measuring with a row painter, fixed-size rows and the empty text.
#include "gfx/Canvas.h"
#include "tests/ui/SkinFixture.h"
#include "ui/lists/ListModel.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/Font.h"
#include "skin/text/ItemTexts.h"
#include "skin/text/TextLayout.h"
#include "ui/lists/RowPainter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace listmodel {

using ui::ListModel;

// Rows whose content is as tall as asked; records what it is asked.
class TallRows : public ListModel {
public:
    TallRows(ImageCache& cache, bool fixed, int32_t count, int32_t contentHeight)
        : ListModel(cache, fixed)
        , count(count)
        , content(contentHeight)
    {
    }
    int32_t itemCount() const override { return count; }
    bool hasMoreItems() const override { return more; }
    // Only measuring changes the rectangle: its bottom becomes minY + content, so a content of 200
    // at minY 10 gives maxY 210. The log tells which pass ran and whether it was given a canvas.
    void paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly) override
    {
        log.push_back(std::string(measureOnly ? "measure " : "paint ") + (canvas ? "canvas" : "none"));
        if (measureOnly)
            rect.maxY = rect.minY + content;
    }
    int32_t count;
    int32_t content;
    // While true, nextRow may step to the index just past the last item.
    bool more = false;
    std::vector<std::string> log;
};

class RecordingPainter : public ui::RowPainter {
public:
    explicit RecordingPainter(std::vector<std::string>& log)
        : m_log(log)
    {
    }
    void paintAfterBackground(ListModel&, os::Canvas*, gfx::Rect& rect, bool measureOnly) override
    {
        m_log.push_back(measureOnly ? "after measure" : "after paint");
        // The 30 pixels come off the right side in both passes, so the content is measured in the
        // same width it is painted in.
        rect.maxX -= 30;
    }
    void paintBeforeBackground(ListModel&, os::Canvas*, gfx::Rect&, bool measureOnly) override
    {
        m_log.push_back(measureOnly ? "before measure" : "before paint");
    }

private:
    std::vector<std::string>& m_log;
};

class ListModelTest : public BuiltInSkinFixture {};

TEST_F(ListModelTest, RowBackgroundsByPlaceAndState)
{
    // Row 5 does not exist in these lists, so a selected value of 5 means that no row is selected.
    // A selected row gets its pressed background if highlight or pressed is set; with both off,
    // row 1 of 3 stays Middle. Without styleLast, the last of two rows counts as Middle.
    struct Case {
        int32_t count, row, selected;
        bool highlight, pressed, styleLast;
        uint32_t box;
    };
    const Case cases[] = {
        {1, 0, 5, true, false, true, ListModel::Single},
        {2, 0, 5, true, false, true, ListModel::First},
        {2, 1, 5, true, false, true, ListModel::Last},
        {3, 1, 5, true, false, true, ListModel::Middle},
        {2, 1, 5, true, false, false, ListModel::Middle},
        {3, 1, 1, true, false, true, ListModel::MiddlePressed},
        {3, 1, 1, false, false, true, ListModel::Middle},
        {3, 1, 1, false, true, true, ListModel::MiddlePressed},
        {1, 0, 0, true, true, true, ListModel::SinglePressed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " " << c.row << " " << c.selected);
        TallRows model(cache, false, c.count, 10);
        model.setSelectedIndex(c.selected);
        model.setHighlightSelected(c.highlight);
        model.setPressed(c.pressed);
        model.setStyleLastRow(c.styleLast);
        model.beginRows(c.row);
        EXPECT_EQ(model.rowBoxIndex(), c.box);
        model.endRows();
    }
}

TEST_F(ListModelTest, CursorWalksTheRowsAndNothingOutsideAnIteration)
{
    TallRows model(cache, false, 3, 10);
    // Before beginRows there is no current row: stepping fails, painting and measuring return 0,
    // and the content is not asked for.
    EXPECT_FALSE(model.nextRow());
    os::Canvas canvas(os::format32, 480, 200);
    EXPECT_EQ(model.paintRow(canvas, {0, 0, 480, 50}, true), 0);
    EXPECT_EQ(model.measureRow(480), 0);
    EXPECT_TRUE(model.log.empty());
    model.beginRows(1);
    EXPECT_TRUE(model.nextRow());
    // Row 2 is the last of three, and the refused step leaves the cursor there. Once more is set,
    // the same step succeeds although there is no item at index 3.
    EXPECT_FALSE(model.nextRow());
    EXPECT_EQ(model.currentRow(), 2);
    model.more = true;
    EXPECT_TRUE(model.nextRow());
    model.endRows();
    EXPECT_EQ(model.currentRow(), -1);
    // The huge model's last index never wraps.
    TallRows huge(cache, false, INT32_MAX, 10);
    huge.beginRows(INT32_MAX - 1);
    // The cursor stands on the last index, INT32_MAX - 1. The next one, INT32_MAX, equals the
    // count and is refused.
    EXPECT_FALSE(huge.nextRow());
}

TEST_F(ListModelTest, MeasureAndPaintRunThePainterAroundTheBackground)
{
    TallRows model(cache, false, 3, 200);
    std::vector<std::string> log;
    RecordingPainter painter(log);
    model.setRowPainter(&painter);
    model.beginRows(1);
    const SkinBox& box = model.box(ListModel::Middle);
    const int32_t measured = model.measureRow(480);
    // The content's 200 pixels grow by the vertical padding of the box behind them.
    EXPECT_EQ(measured, 200 + box.verticalPadding(0));
    os::Canvas canvas(os::format32, 480, 400);
    // With true, paintRow measures the row first and uses that height instead of the rectangle's
    // 50; with false it paints in the 50 it is given. So the log holds two measuring passes, one
    // from measureRow and one from here, ahead of the two painting passes.
    EXPECT_EQ(model.paintRow(canvas, {0, 0, 480, 50}, true), measured);
    EXPECT_EQ(model.paintRow(canvas, {0, 0, 480, 50}, false), 50);
    model.endRows();
    EXPECT_EQ(log, (std::vector<std::string>{"before measure", "after measure", "before measure", "after measure",
                                             "before paint", "after paint", "before paint", "after paint"}));
    EXPECT_EQ(model.log, (std::vector<std::string>{"measure none", "measure none", "paint canvas", "paint canvas"}));

    // Short content still takes the nominal row height; it is what unmeasured rows count.
    TallRows low(cache, false, 3, 1);
    low.beginRows(1);
    EXPECT_EQ(low.measureRow(480), low.rowHeight(1));
    EXPECT_GE(low.rowHeight(1), low.boxMinimumHeight(ListModel::Middle));
    EXPECT_GT(low.rowsPerScreen(), 0);
}

TEST_F(ListModelTest, FixedSizeRowsIgnoreTheirContent)
{
    // Contents of 1 and of 500 must give the same height, the minimum of the Middle box. Even row
    // 7, outside the three rows, gets it.
    for (int32_t content : {1, 500}) {
        TallRows model(cache, true, 3, content);
        model.beginRows(1);
        EXPECT_EQ(model.measureRow(480), model.boxMinimumHeight(ListModel::Middle));
        EXPECT_EQ(model.rowHeight(7), model.boxMinimumHeight(ListModel::Middle));
        EXPECT_GT(model.rowHeight(7), 0);
        model.endRows();
    }
    TallRows model(cache, false, 0, 1);
    EXPECT_EQ(model.emptyText(), os::String(u"List is empty."));
}

// A model that can say it is still searching.
class SearchingRows : public TallRows {
public:
    using TallRows::TallRows;
    bool isSearching() const override { return searching; }
    bool searching = false;
};

// The ink of a canvas as the rows that hold something other than the background.
int32_t inkRows(const os::Canvas& canvas, uint32_t background)
{
    // The scan leaves a row at its first differing pixel, so a row counts once however much ink it
    // holds.
    int32_t rows = 0;
    for (int32_t y = 0; y < canvas.height(); ++y) {
        const uint32_t* row = canvas.row(y);
        for (int32_t x = 0; x < canvas.width(); ++x)
            if (row[x] != background) {
                ++rows;
                break;
            }
    }
    return rows;
}

TEST_F(ListModelTest, EmptyRowAndEmptyTextDrawTheirTexts)
{
    SearchingRows model(cache, false, 0, 1);
    const gfx::Rect rect{0, 0, 480, 120};
    os::Canvas background(os::format32, 480, 120);
    // The single-row box drawn alone is the reference: a canvas that differs from it must hold a
    // text as well.
    drawImageKeyInRect(cache, background, rect, key(NamedImage::np_list_single_item), 255);
    os::Canvas found(os::format32, 480, 120);
    model.paintEmptyRow(found, rect);
    model.searching = true;
    os::Canvas searching(os::format32, 480, 120);
    model.paintEmptyRow(searching, rect);
    // Both draw a text over the single-row box, and not the same one.
    const auto differs = [](const os::Canvas& a, const os::Canvas& b) {
        for (int32_t y = 0; y < a.height(); ++y)
            for (int32_t x = 0; x < a.width(); ++x)
                if (a.row(y)[x] != b.row(y)[x])
                    return true;
        return false;
    };
    EXPECT_TRUE(differs(found, background));
    EXPECT_TRUE(differs(searching, background));
    EXPECT_TRUE(differs(found, searching));

    // The empty text lies centred in the rectangle, inset at both sides.
    os::Canvas text(os::format32, 480, 300);
    Font* font = SkinStyle::current()->font(4);
    model.paintEmptyText(text, {0, 0, 480, 300}, *font);
    // These start values let the first ink pixel set all four edges. top is then left alone,
    // bottom ends as the last inked row because y grows, and left and right take the extremes.
    int32_t top = -1, bottom = -1, left = 480, right = -1;
    for (int32_t y = 0; y < 300; ++y)
        for (int32_t x = 0; x < 480; ++x)
            if (text.row(y)[x] != 0) {
                top = top < 0 ? y : top;
                bottom = y;
                left = std::min(left, x);
                right = std::max(right, x);
            }
    ASSERT_GE(top, 0);
    // The ink of a text need not be centred within its line, hence the tolerance of one line
    // height around the middle, 300 / 2 = 150.
    EXPECT_NEAR((top + bottom) / 2.0, 150.0, font->lineHeight());
    EXPECT_GE(left, 5 * SkinStyle::current()->pixelScale());
    // The inked rows must form one unbroken block, for example 21 rows from 140 to 160. A second
    // line below a blank row would make the count smaller than the span.
    EXPECT_EQ(inkRows(text, 0), bottom - top + 1);
    // Nothing in a rectangle narrower than the insets.
    os::Canvas narrow(os::format32, 480, 300);
    // At a pixel scale of 1 the insets alone take 2 x 5 = 10 pixels, more than the 8 given.
    model.paintEmptyText(narrow, {0, 0, 8, 300}, *font);
    EXPECT_EQ(inkRows(narrow, 0), 0);

    const int32_t scale = SkinStyle::current()->pixelScale();
    // One line of each font plus 9 scaled pixels, which are 18 at a scale of 2.
    EXPECT_EQ(ListModel::baseRowHeight(),
              SkinStyle::current()->font(46)->lineHeight() + font->lineHeight() + 9 * scale);
}

// A title and a detail on every row, through layouts of the row's own or none.
class TextRows : public ListModel {
public:
    TextRows(ImageCache& cache, bool ownLayouts)
        : ListModel(cache, false)
        , own(ownLayouts)
    {
    }
    int32_t itemCount() const override { return 2; }
    void paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly) override
    {
        if (measureOnly || !canvas)
            return;
        ItemTexts texts;
        texts.title = u"Market Road";
        texts.titleFont = SkinStyle::current()->font(46);
        texts.detail = u"Eastbrook, 4 km";
        texts.detailFont = SkinStyle::current()->font(4);
        // texts lives for this call and holds pointers, so the layouts are members of the model.
        // Without own the painters are left unset, and drawRowText has to manage without them.
        if (own) {
            texts.titlePainter = &titleLayout;
            texts.detailPainter = &detailLayout;
        }
        drawRowText(*canvas, rect, texts, false, 0);
    }
    bool own;
    TextLayout titleLayout;
    TextLayout detailLayout;
};

TEST_F(ListModelTest, RowTextsGivenWithoutALayoutAreDrawnAsWithOne)
{
    const gfx::Rect rect{0, 0, 480, 120};
    // row is a copy, since rect is const and paintRowContent takes its rectangle by non-const
    // reference. The background goes first because the content is drawn over it.
    const auto painted = [&](ListModel& model, bool content) {
        auto canvas = std::make_unique<os::Canvas>(os::format32, 480, 120);
        model.beginRows(0);
        gfx::Rect row = rect;
        model.paintRowBackground(*canvas, row);
        if (content)
            model.paintRowContent(canvas.get(), row, false);
        model.endRows();
        return canvas;
    };
    const auto same = [](const os::Canvas& a, const os::Canvas& b) {
        for (int32_t y = 0; y < a.height(); ++y)
            for (int32_t x = 0; x < a.width(); ++x)
                if (a.row(y)[x] != b.row(y)[x])
                    return false;
        return true;
    };
    TextRows given(cache, true);
    TextRows none(cache, false);
    // The background alone, so that the equality below cannot pass on canvases that hold no text.
    const auto background = painted(none, false);
    const auto withLayouts = painted(given, true);
    // Twice: the model's layouts serve again.
    for (int pass = 0; pass < 2; ++pass) {
        const auto withoutLayouts = painted(none, true);
        EXPECT_FALSE(same(*withoutLayouts, *background)) << "the texts were drawn";
        EXPECT_TRUE(same(*withoutLayouts, *withLayouts));
    }
}

}  // namespace listmodel
