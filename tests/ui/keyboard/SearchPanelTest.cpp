// The keyboard-bound search panel over a list model that filters its own texts: the
// keyboard filter from the next characters, the counter, the automatic and the chosen
// page, hardware keys on the list page and the drag that opens the list.
#include "map/MapTypes.h"
#include "tests/ui/keyboard/KeyboardFixture.h"
#include "ui/forms/PageSwitcher.h"
#include "ui/keyboard/MultiLayoutKeyboard.h"
#include "ui/keyboard/SearchPanel.h"
#include "ui/lists/ListModel.h"
#include "ui/lists/ListView.h"
#include "ui/widgets/Label.h"

#include <gtest/gtest.h>

namespace keyboardtest {

using ui::ControlEvent;
namespace KeyKind = ui::KeyKind;

// Texts filtered by the pattern; the counts the panel reads can be forced.
class TextsModel : public ui::ListModel, public ui::PatternFilter {
public:
    TextsModel(ImageCache& cache, std::vector<std::u16string> texts)
        : ui::ListModel(cache, true)
        , m_texts(std::move(texts))
    {
        setPattern(CharPattern());
    }
    void setPattern(const CharPattern& pattern) override
    {
        m_pattern = pattern;
        *m_info = SearchResultInfo();
        m_shown.clear();
        for (const std::u16string& t : m_texts)
            if (matchText(os::String(t.c_str())))
                m_shown.push_back(t);
        m_info->normalise();
    }
    int32_t itemCount() const override { return forcedCount >= 0 ? forcedCount : int32_t(m_shown.size()); }
    bool hasMoreItems() const override { return more; }
    bool isSearching() const override { return searching; }
    void paintRowContent(os::Canvas*, gfx::Rect&, bool) override {}

    int32_t forcedCount = -1;
    bool more = false;
    bool searching = false;

private:
    std::vector<std::u16string> m_texts;
    std::vector<std::u16string> m_shown;
};

class SearchPanelTest : public KeyboardFixture {
protected:
    void SetUp() override
    {
        KeyboardFixture::SetUp();
        top.setBounds({0, 0}, {480, 800});
        // Six towns and enough others that the first results do not fit on one page.
        std::vector<std::u16string> texts = {u"Berlin", u"Bern", u"Basel", u"Aachen", u"Bad Ems", u"Ulm"};
        for (int i = 0; i < 34; ++i)
            texts.push_back(u"Zell " + std::u16string(1, char16_t(u'0' + i % 10)));
        model = new TextsModel(cache, texts);
        panel = new ui::ListSearchPanel(&top, cache, model, *model);
        panel->setBounds({0, 0}, {480, 800});
    }
    std::string counter() const { return utf8Of(panel->keyboardRow()->counter()->text()); }
    Typed typeKey(const char16_t* text)
    {
        ui::MultiLayoutKeyboard* k = panel->keyboard();
        const int32_t index = findKey(*k, KeyKind::character, text);
        EXPECT_GE(index, 0);
        const gfx::Point p = centreOf(k->keyRect(uint32_t(index)));
        ControlEvent press(ControlEvent::Press, p);
        top.handleEvent(press);
        ControlEvent release(ControlEvent::Release, p);
        top.handleEvent(release);
        return typedBy(release);
    }
    bool enabled(const char16_t* text) const
    {
        const int32_t index = findKey(*panel->keyboard(), KeyKind::character, text);
        return index >= 0 && panel->keyboard()->isKeyEnabled(uint32_t(index));
    }

    TextsModel* model = nullptr;
    ui::ListSearchPanel* panel = nullptr;
};

TEST_F(SearchPanelTest, NextCharactersBecomeTheKeyboardFilter)
{
    // Word starts of every text: a, b, e, u, z, the digits (and the capitals).
    ASSERT_TRUE(panel->isKeyboardPageShown());
    EXPECT_TRUE(enabled(u"b"));
    EXPECT_TRUE(enabled(u"u"));
    EXPECT_FALSE(enabled(u"x"));
    SearchResultInfo info;
    info.nextCharacters.push_back(u'a');
    info.nextCharacters.push_back(u'B');
    panel->applyAllowedCharacters(&info, false);
    const os::Vector<os::Char>& allowed = panel->keyboard()->allowedCharacters();
    EXPECT_EQ(std::u16string(allowed.begin(), allowed.end()), u"ABab");
    EXPECT_TRUE(enabled(u"a"));
    EXPECT_TRUE(enabled(u"b"));
    EXPECT_FALSE(enabled(u"u"));
    // Only the end of the texts can follow: nothing can be typed.
    SearchResultInfo end;
    end.nextCharacters.push_back(0);
    panel->applyAllowedCharacters(&end, false);
    EXPECT_FALSE(panel->keyboard()->canTypeAnything());
    EXPECT_FALSE(enabled(u"a"));
    panel->applyAllowedCharacters(nullptr, false);
    EXPECT_TRUE(enabled(u"x"));
}

TEST_F(SearchPanelTest, TypingNarrowsTheListAndItsKeys)
{
    EXPECT_EQ(counter(), ">30");
    EXPECT_EQ(typeKey(u"b"), (Typed{{1, "b"}}));
    EXPECT_EQ(utf8Of(panel->pattern().firstLetters()), "b");
    EXPECT_EQ(utf8Of(panel->keyboardRow()->edit()->text()), "b");
    EXPECT_EQ(model->itemCount(), 4);
    EXPECT_EQ(counter(), "4");
    EXPECT_TRUE(enabled(u"e"));
    EXPECT_TRUE(enabled(u"a"));
    EXPECT_FALSE(enabled(u"u"));
    // Four results fit on one page: the panel went to the list page by itself, where the
    // hardware keys type what the filter allows.
    EXPECT_FALSE(panel->isKeyboardPageShown());
    EXPECT_FALSE(panel->pageChosenByUser());
    ControlEvent e(ControlEvent::Key);
    e.key = u'E';
    top.handleEvent(e);
    EXPECT_EQ(model->itemCount(), 2);
    EXPECT_EQ(utf8Of(panel->listRow()->edit()->text()), "bE");
    // Backspace twice: every town again, and the keyboard page once the results no longer fit.
    panel->removeLastPosition(nullptr);
    panel->removeLastPosition(nullptr);
    panel->removeLastPosition(nullptr);
    EXPECT_EQ(model->itemCount(), 40);
    EXPECT_TRUE(panel->isKeyboardPageShown());
}

TEST_F(SearchPanelTest, Counter)
{
    struct Case {
        int32_t count;
        bool more;
        bool searching;
        const char* text;
        bool empty;
    };
    const Case cases[] = {
        {31, false, false, ">30", false},
        {12, true, false, ">12", false},
        {0, false, false, "0", true},
        {5, false, true, "...", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        model->forcedCount = c.count;
        model->more = c.more;
        model->searching = c.searching;
        panel->updateCounter();
        EXPECT_EQ(counter(), c.text);
        EXPECT_EQ(utf8Of(panel->listRow()->counter()->text()), c.text);
        EXPECT_EQ(panel->quickList()->emptyFlag(), c.empty);
    }
}

TEST_F(SearchPanelTest, ABackspaceKeepsThePageTheUserChose)
{
    panel->showList(false);
    ASSERT_FALSE(panel->isKeyboardPageShown());
    ControlEvent b(ControlEvent::Key);
    b.key = u'b';
    top.handleEvent(b);
    ASSERT_EQ(panel->pattern().length(), 1u);
    ControlEvent back(ControlEvent::CommandKey);
    back.command = 8;
    top.handleEvent(back);
    EXPECT_TRUE(panel->pattern().isEmpty());
    EXPECT_FALSE(panel->isKeyboardPageShown()) << "the user's page stays";
    EXPECT_EQ(model->itemCount(), 40);
    // A hardware character the filter allows is typed on the list page; one it refuses
    // is not taken.
    ControlEvent x(ControlEvent::Key);
    x.key = u'x';
    top.handleEvent(x);
    EXPECT_TRUE(panel->pattern().isEmpty());
    ControlEvent u(ControlEvent::Key);
    u.key = u'u';
    top.handleEvent(u);
    EXPECT_EQ(panel->pattern().length(), 1u);
    EXPECT_FALSE(panel->pageChosenByUser());
    EXPECT_EQ(model->itemCount(), 1);
}

TEST_F(SearchPanelTest, ADragOfMoreThanThirtyPixelsOpensTheList)
{
    model->forcedCount = 40;
    panel->updateCounter();
    ASSERT_TRUE(panel->isKeyboardPageShown());
    const gfx::Rect r = panel->quickList()->getRect();
    ASSERT_GT(r.maxY - r.minY, 70);
    const gfx::Point start{240, (r.minY + r.maxY) / 2};
    auto drag = [&](int32_t dy) {
        ControlEvent press(ControlEvent::Press, start);
        top.handleEvent(press);
        ControlEvent move(ControlEvent::Move, start);
        move.currentPoint = {start.x, start.y - dy};
        move.target = panel->quickList();
        top.handleEvent(move);
    };
    drag(30);
    EXPECT_TRUE(panel->isKeyboardPageShown());
    drag(31);
    EXPECT_FALSE(panel->isKeyboardPageShown());
    EXPECT_TRUE(panel->pageChosenByUser());
}

TEST_F(SearchPanelTest, QuickListTaps)
{
    ASSERT_TRUE(panel->isKeyboardPageShown());
    const gfx::Rect r = panel->quickList()->getRect();
    ControlEvent tap(ControlEvent::Click, {240, r.minY + 1});
    top.handleEvent(tap);
    ASSERT_NE(tap.lastNotification(), nullptr);
    EXPECT_EQ(tap.lastNotification()->code, ui::QuickResultList::rowTappedNotification);
    EXPECT_EQ(tap.lastNotification()->sender, panel->list());
    model->forcedCount = 0;
    ControlEvent empty(ControlEvent::Click, {240, r.minY + 1});
    top.handleEvent(empty);
    ASSERT_NE(empty.lastNotification(), nullptr);
    EXPECT_EQ(empty.lastNotification()->code, ui::QuickResultList::emptyTappedNotification);
}

}  // namespace keyboardtest

namespace keyboardtest {

// On both pages the search row stands at the top across the width and the results begin
// right under it: a tap just below the row lands on the first result, and the full list
// takes the rest of the page.
TEST_F(SearchPanelTest, TheResultsBeginUnderTheSearchRowOnBothPages)
{
    ASSERT_TRUE(panel->isKeyboardPageShown());
    const gfx::Rect keyboardRow = panel->keyboardRow()->getRect();
    EXPECT_EQ(keyboardRow.minY, 0);
    EXPECT_EQ(keyboardRow.maxX - keyboardRow.minX, 480);
    EXPECT_EQ(panel->quickList()->getRect().minY, keyboardRow.maxY);

    panel->showList(false);
    ASSERT_FALSE(panel->isKeyboardPageShown());
    panel->layout();
    const gfx::Rect row = panel->listRow()->getRect();
    const gfx::Rect list = panel->list()->getRect();
    EXPECT_EQ(row, keyboardRow);
    EXPECT_EQ(list.minY, row.maxY);
    EXPECT_EQ(list.maxY, 800);
    EXPECT_EQ(panel->list()->rowAt({240, row.maxY + 1}), 0);
}

}  // namespace keyboardtest
