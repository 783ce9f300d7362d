// The control tree: dispatch and the target rule, disabled and hidden controls, keys for
// the focused control only, the focus chain with its moves, painting, and controls that
// are deleted by their own handlers while an event travels.
#include "gfx/Canvas.h"
#include "ui/controls/Control.h"
#include "ui/controls/ControlEvent.h"
#include "ui/controls/SoundControl.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace controltree {

using ui::Control;
using ui::ControlEvent;

// A leaf or container that logs the handlers that ran, takes the focus when focusable and
// marks what it handles. An action may run inside a handler.
class Probe : public Control {
public:
    // The rectangle is given by its edges, and the log is borrowed: it has to outlive the probe,
    // since handlers and paint write to it without a null check.
    Probe(Control* parent, std::string name, std::vector<std::string>* log, gfx::Rect rect, bool focusable = true)
        : Control(parent, 0)
        , m_name(std::move(name))
        , m_log(log)
        , m_focusable(focusable)
    {
        // Bounds take a position and a size, so the edges are subtracted: {10, 10, 110, 60}
        // becomes a control of 100 x 50 at (10, 10), and reversed edges give a negative size.
        setBounds({rect.minX, rect.minY}, {rect.maxX - rect.minX, rect.maxY - rect.minY});
    }

    // Answers only for the probe itself; a question about another control, or a probe that is not
    // focusable, disabled or hidden, is left to the base class.
    bool acceptsFocus(const Control* control) const override
    {
        if (m_focusable && control == this && !isDisabled() && !isHidden())
            return true;
        return Control::acceptsFocus(control);
    }
    void onClick(ControlEvent& e) override { record("click", e); }
    void onPress(ControlEvent& e) override { record("press", e); }
    void onRelease(ControlEvent& e) override { record("release", e); }
    void onKey(ControlEvent& e) override { record("key", e); }
    void onCommandKey(ControlEvent& e) override { record("command", e); }
    void onMove(ControlEvent& e) override { record("move", e); }
    // Logs before the base class paints, so a container's entry comes ahead of those of its
    // children.
    void paint(os::Canvas& canvas) override
    {
        m_log->push_back(m_name + ":paint");
        Control::paint(canvas);
    }

    // Runs at the end of each recorded handler, also when handles is false. It may delete the
    // probe that holds it.
    std::function<void()> action;
    bool handles = true;

private:
    // The order matters: the log entry, the mark and the notification come first, because the
    // action may delete this probe and no member may be touched after it.
    void record(const char* what, ControlEvent& e)
    {
        m_log->push_back(m_name + ":" + what);
        if (handles) {
            e.handled = 1;
            e.notify(1, this);
        }
        if (action)
            action();
    }

    std::string m_name;
    std::vector<std::string>* m_log;
    bool m_focusable;
};

// Owns the root, and through it the controls made under it, so tests delete nothing that is still
// attached. The log is a member and so is still there while the destructor body deletes the probes
// that point to it.
struct Tree {
    std::vector<std::string> log;
    Control* root = new Control(nullptr, 5);
    ~Tree() { delete root; }
};

TEST(ControlDispatchTest, TargetTravelsOnlyThroughItsContainers)
{
    Tree t;
    t.root->setBounds({0, 0}, {480, 800});
    auto* left = new Probe(t.root, "left", &t.log, {0, 0, 240, 400}, false);
    auto* target = new Probe(left, "target", &t.log, {10, 10, 100, 100});
    auto* overlapping = new Probe(t.root, "overlap", &t.log, {0, 0, 480, 800});
    overlapping->handles = true;

    ControlEvent e(ControlEvent::Click, {50, 50});
    // With the target set beforehand, the point does not decide who gets the click: the
    // overlapping sibling was added later, also holds (50, 50) and would log the click if its
    // handler ran.
    e.target = target;
    t.root->handleEvent(e);
    EXPECT_EQ(t.log, std::vector<std::string>({"target:click"}));
    EXPECT_EQ(e.target, target);
    EXPECT_TRUE(e.handled);
    // The sibling that holds the point is on the path but handles nothing.
    ASSERT_GE(e.path.size(), 2u);
    // The path ends with the target's parent and then the target, so containers come before what
    // they contain.
    EXPECT_EQ(e.path[e.path.size() - 2], left);
    EXPECT_EQ(e.path.back(), target);
}

TEST(ControlDispatchTest, DisabledAndHiddenButtons)
{
    struct Case {
        const char* name;
        bool disabled;
        bool hidden;
        uint32_t type;
        std::vector<std::string> log;
        // Whether the event ends with the button as its target, which is also so for a disabled
        // button that logs nothing.
        bool buttonIsTarget;
    };
    const Case cases[] = {
        {"disabled press", true, false, ControlEvent::Press, {}, true},
        {"disabled click", true, false, ControlEvent::Click, {}, true},
        {"disabled release", true, false, ControlEvent::Release, {}, true},
        {"disabled still takes moves", true, false, ControlEvent::Move, {"button:move"}, true},
        {"hidden press passes", false, true, ControlEvent::Press, {"below:press"}, false},
        {"hidden click passes", false, true, ControlEvent::Click, {"below:click"}, false},
        {"enabled click", false, false, ControlEvent::Click, {"button:click"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t;
        t.root->setBounds({0, 0}, {480, 800});
        // Lies under the button over the whole root, so an event that the button lets through
        // shows up in the log as an entry of this probe.
        new Probe(t.root, "below", &t.log, {0, 0, 480, 800});
        auto* button = new Probe(t.root, "button", &t.log, {10, 10, 110, 60});
        button->setDisabled(c.disabled);
        button->setHidden(c.hidden);
        ControlEvent e(c.type, {20, 20});
        t.root->handleEvent(e);
        EXPECT_EQ(t.log, c.log);
        // This holds for the disabled cases too, where the log is empty: a disabled button
        // swallows press, click and release instead of passing them to the control below, while a
        // hidden one is passed over.
        EXPECT_TRUE(e.handled);
        EXPECT_EQ(e.target == button, c.buttonIsTarget);
    }
}

TEST(ControlDispatchTest, KeysReachOnlyTheFocusedControl)
{
    for (uint32_t type : {uint32_t(ControlEvent::Key), uint32_t(ControlEvent::CommandKey)}) {
        Tree t;
        t.root->setBounds({0, 0}, {480, 800});
        auto* a = new Probe(t.root, "a", &t.log, {0, 0, 100, 100});
        // A container on the way to the focused control. It would log the key if its own handler
        // ran, so the expected log also shows that containers only pass keys on.
        auto* box = new Probe(t.root, "box", &t.log, {0, 200, 480, 400}, false);
        auto* b = new Probe(box, "b", &t.log, {0, 200, 100, 300});
        new Probe(t.root, "c", &t.log, {200, 0, 300, 100});
        ASSERT_TRUE(t.root->setFocus(b));
        ControlEvent e(type);
        e.key = 0x25;
        t.root->handleEvent(e);
        EXPECT_EQ(t.log, std::vector<std::string>({type == ControlEvent::Key ? "b:key" : "b:command"}));
        EXPECT_EQ(e.target, b);
        (void)a;
    }
}

TEST(ControlDispatchTest, EventTypesOutsideTheTableReachNoHandler)
{
    // The point lies inside the probe, so nothing but the type keeps its handlers from running.
    for (uint32_t type : {0u, 15u, 0xFFFFFFFFu}) {
        Tree t;
        t.root->setBounds({0, 0}, {480, 800});
        new Probe(t.root, "a", &t.log, {0, 0, 480, 800});
        ControlEvent e(type, {5, 5});
        t.root->handleEvent(e);
        EXPECT_TRUE(t.log.empty());
        EXPECT_FALSE(e.handled);
    }
}

// One Activate event runs three handlers on the preset target. Each of them notifies, which makes
// three notifications, but the installed feedback is called for the first only.
TEST(ControlDispatchTest, ActivateReplaysPressClickReleaseWithOneFeedback)
{
    struct Counter : ui::PressFeedback {
        int presses = 0;
        void onControlPressed() override { ++presses; }
    } counter;
    ui::SoundControl::install(&counter);
    Tree t;
    t.root->setBounds({0, 0}, {480, 800});
    auto* a = new Probe(t.root, "a", &t.log, {0, 0, 100, 100});
    ControlEvent e(ControlEvent::Activate, {50, 50});
    e.target = a;
    // Zero means that the feedback is still due; notify sets the flag to 1, as the next test
    // shows.
    e.feedbackGiven = 0;
    t.root->handleEvent(e);
    // The installed feedback is a local object, so it is withdrawn before it goes out of scope; a
    // later test also counts on none being installed.
    ui::SoundControl::withdraw(&counter);
    EXPECT_EQ(t.log, std::vector<std::string>({"a:press", "a:click", "a:release"}));
    EXPECT_EQ(e.notifications.size(), 3u);
    EXPECT_EQ(counter.presses, 1);
    EXPECT_TRUE(e.handled);
}

// The flag is set even though no one is there to give the feedback, and notify accepts a null
// sender.
TEST(ControlDispatchTest, WithoutInstalledFeedbackTheHookDoesNothing)
{
    ControlEvent e(ControlEvent::Click);
    e.feedbackGiven = 0;
    e.notify(1, nullptr);
    EXPECT_EQ(e.feedbackGiven, 1);
}

// A handler removes its own control, its parent or the whole tree while the event is on
// its way: the event, the press record and the focus chain forget them.
TEST(ControlDispatchTest, HandlerDeletingControlsDuringDispatch)
{
    enum Victim { Self, Parent, WholeTree };
    for (Victim victim : {Self, Parent, WholeTree}) {
        SCOPED_TRACE(int(victim));
        std::vector<std::string> log;
        // A plain pointer instead of a Tree, whose destructor would delete the root a second time
        // when the handler has already deleted it.
        auto* root = new Control(nullptr, 5);
        root->setBounds({0, 0}, {480, 800});
        auto* panel = new Probe(root, "panel", &log, {0, 0, 480, 400}, false);
        // The panel neither marks nor notifies, so the single notification expected below can only
        // be the button's.
        panel->handles = false;
        auto* button = new Probe(panel, "button", &log, {10, 10, 110, 60});
        auto* other = new Probe(root, "other", &log, {0, 500, 100, 600});
        ASSERT_TRUE(root->setFocus(button));
        // Leaves a press record that points to the button, so that the deletion has something to
        // clear.
        Control::setPressed(root, button);
        button->action = [&] {
            if (victim == Self)
                delete button;
            else if (victim == Parent)
                delete panel;
            else
                delete root;
        };
        ControlEvent e(ControlEvent::Click, {20, 20});
        root->handleEvent(e);
        EXPECT_EQ(e.target, nullptr);
        // The notification outlives its sender: it stays in the list with the sender set to null.
        ASSERT_EQ(e.notifications.size(), 1u);
        EXPECT_EQ(e.notifications[0]->sender, nullptr);
        // The panel may still be on the path only when the button alone was deleted. The entries
        // are compared as pointers and not followed.
        for (Control* c : e.path)
            EXPECT_TRUE(c == root || c == other || (victim == Self && c == panel));
        // Nothing is left to ask or to delete once the root is gone.
        if (victim == WholeTree)
            continue;
        EXPECT_EQ(Control::getPressed(root), nullptr);
        // The focus moves to the one remaining probe that accepts it.
        EXPECT_EQ(root->getFocused(), other);
        // The tree still takes events.
        ControlEvent again(ControlEvent::Click, {20, 550});
        root->handleEvent(again);
        EXPECT_EQ(again.target, other);
        delete root;
    }
}

TEST(ControlTreeTest, ChildrenOfZeroSizeAreNeverPainted)
{
    Tree t;
    t.root->setBounds({0, 0}, {64, 64});
    new Probe(t.root, "flat", &t.log, {0, 0, 10, 0});
    new Probe(t.root, "thin", &t.log, {0, 0, 0, 10});
    // Edges from 10 to 5 make a width and a height of -5.
    new Probe(t.root, "negative", &t.log, {10, 10, 5, 5});
    auto* hidden = new Probe(t.root, "hidden", &t.log, {0, 0, 10, 10});
    hidden->setHidden(true);
    // Has a proper size but starts at 100, beyond the root's 64 x 64.
    new Probe(t.root, "outside", &t.log, {100, 100, 110, 110});
    new Probe(t.root, "shown", &t.log, {0, 0, 10, 10});
    os::Canvas canvas(os::format32, 64, 64);
    t.root->paint(canvas);
    EXPECT_EQ(t.log, std::vector<std::string>({"shown:paint"}));
}

TEST(ControlTreeTest, AddingAControlToItsOwnSubtreeIsRefused)
{
    Tree t;
    auto* a = new Control(t.root, 0);
    auto* b = new Control(a, 0);
    // The parent comes first: this asks to put a under its own child b, and the next call to put a
    // under itself. Either would close a loop in the parent links, so both calls leave the parents
    // as they were.
    Control::addChild(b, a);
    Control::addChild(a, a);
    EXPECT_EQ(a->parent(), t.root);
    EXPECT_EQ(b->parent(), a);
    EXPECT_TRUE(b->isDescendantOf(t.root));
    EXPECT_FALSE(t.root->isDescendantOf(b));
}

TEST(ControlTreeTest, DetachedSubtreeJoinsTheNewRootsChain)
{
    std::vector<std::string> log;
    Tree t;
    auto* sub = new Control(nullptr, 0);
    auto* x = new Probe(sub, "x", &log, {0, 0, 10, 10});
    auto* y = new Probe(sub, "y", &log, {0, 0, 10, 10});
    // A detached root's chain holds its descendants but not itself. Once attached, the subtree's
    // top gets an entry too, so the new chain is first, sub, x, y: four entries.
    EXPECT_EQ(sub->focusChainLength(), 2u);
    auto* first = new Probe(t.root, "first", &log, {0, 0, 10, 10});
    Control::addChild(t.root, sub);
    ASSERT_EQ(t.root->focusChainLength(), 4u);
    EXPECT_EQ(t.root->focusChainEntry(0), first);
    EXPECT_EQ(t.root->focusChainEntry(1), sub);
    EXPECT_EQ(t.root->focusChainEntry(2), x);
    EXPECT_EQ(t.root->focusChainEntry(3), y);
    // Takes x and y out of the root's chain and gives them back to sub's own. Removal hands sub
    // over to the test, which therefore deletes it.
    Control::removeChild(t.root, sub);
    EXPECT_EQ(t.root->focusChainLength(), 1u);
    EXPECT_EQ(sub->focusChainLength(), 2u);
    delete sub;
}

// Focus chain.

struct Chain {
    std::vector<std::string> log;
    Control* root = new Control(nullptr, 5);
    // Not owning, in order of construction, which is also the chain order at the start. A pointer
    // stays here after its probe is deleted, so a test must not use that entry again.
    std::vector<Probe*> entries;
    explicit Chain(const std::vector<gfx::Rect>& rects)
    {
        root->setBounds({0, 0}, {480, 800});
        for (size_t i = 0; i < rects.size(); ++i)
            entries.push_back(new Probe(root, std::string(1, char('A' + i)), &log, rects[i]));
    }
    ~Chain() { delete root; }
};

TEST(FocusChainTest, NoAcceptableEntryGivesNullAndNoFocus)
{
    Chain c({{0, 0, 10, 10}, {20, 0, 30, 10}});
    for (Probe* p : c.entries)
        p->setDisabled(true);
    // The chain has two entries, but both refuse the focus while disabled; the search ends with
    // null instead of circling.
    EXPECT_EQ(c.root->focusNext(c.root), nullptr);
    EXPECT_EQ(c.root->focusPrevious(c.root), nullptr);
    EXPECT_EQ(c.root->getFocused(), nullptr);
    for (Probe* p : c.entries)
        EXPECT_FALSE(p->isFocused());
}

TEST(FocusChainTest, RemovingTheFocusedMiddleEntryFocusesTheFirst)
{
    Chain c({{0, 0, 10, 10}, {20, 0, 30, 10}, {40, 0, 50, 10}});
    ASSERT_TRUE(c.root->setFocus(c.entries[1]));
    delete c.entries[1];
    // The focus goes to A and not to the following neighbour C, and the highlight goes with it.
    EXPECT_EQ(c.root->getFocused(), c.entries[0]);
    EXPECT_TRUE(c.entries[0]->isHighlighted());
    EXPECT_EQ(c.root->focusChainLength(), 2u);
}

TEST(FocusChainTest, NextAndPreviousWrapAndSkipRefusedEntries)
{
    Chain c({{0, 0, 10, 10}, {20, 0, 30, 10}, {40, 0, 50, 10}});
    c.entries[1]->setHidden(true);
    ASSERT_TRUE(c.root->setFocus(c.entries[0]));
    // With the middle entry hidden the focus goes from 0 to 2, then wraps to 0, and backwards
    // wraps to 2 again.
    EXPECT_EQ(c.root->focusNext(c.root), c.entries[2]);
    EXPECT_EQ(c.root->focusNext(c.root), c.entries[0]);
    EXPECT_EQ(c.root->focusPrevious(c.root), c.entries[2]);
    // A refused request returns false and leaves the focus where it was.
    EXPECT_FALSE(c.root->setFocus(c.entries[1]));
    EXPECT_EQ(c.root->getFocused(), c.entries[2]);
}

TEST(FocusChainTest, ChainOfOneHiddenEntry)
{
    Chain c({{0, 0, 10, 10}});
    c.entries[0]->setHidden(true);
    EXPECT_EQ(c.root->focusNext(c.root), nullptr);
    // Unlike focusNext, moveFocus returns the entry although it is hidden, so its result does not
    // prove that the focus was set; getFocused is what tells.
    EXPECT_EQ(c.root->moveFocus(1, c.root), c.entries[0]);
    EXPECT_EQ(c.root->getFocused(), nullptr);
}

TEST(FocusChainTest, DirectionalMoves)
{
    // A 3 x 2 grid of entries of 100 x 50 on a 480 x 800 root, rows at 100 and 600.
    std::vector<gfx::Rect> rects;
    // An entry's index is row * 3 + col: entry 4 is row 1, column 1, with x from 180 to 280 and y
    // from 600 to 650.
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 3; ++col)
            rects.push_back({20 + col * 160, 100 + row * 500, 120 + col * 160, 150 + row * 500});
    // From and to are entry indexes; the directions are 0 left, 1 right, 2 up and 3 down. Sideways
    // wrapping stays in the row: right from entry 2 gives 0, not 3. With two rows, up and down
    // from the same entry meet the same neighbour.
    struct Case {
        uint32_t from;
        uint32_t direction;
        uint32_t to;
    };
    const Case cases[] = {
        {0, 1, 1}, {1, 1, 2}, {2, 1, 0},  // right, wrapping from the rightmost
        {2, 0, 1}, {0, 0, 2},             // left, wrapping from the leftmost
        {0, 3, 3}, {4, 3, 1},             // down, wrapping from the bottom row
        {4, 2, 1}, {1, 2, 4},             // up, wrapping from the top row
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.from << " dir " << k.direction);
        Chain c(rects);
        ASSERT_TRUE(c.root->setFocus(c.entries[k.from]));
        EXPECT_EQ(c.root->moveFocus(k.direction, c.root), c.entries[k.to]);
        EXPECT_EQ(c.root->getFocused(), c.entries[k.to]);
    }
}

TEST(FocusChainTest, ChainPositionsMoveAndRemoveEntries)
{
    Chain c({{0, 0, 10, 10}, {20, 0, 30, 10}, {40, 0, 50, 10}});
    ASSERT_TRUE(c.root->setFocus(c.entries[2]));
    // The chain of entries 0, 1, 2 becomes 2, 0, 1. The focus stays with the control and not with
    // the position, so the focus index follows it to 0.
    EXPECT_EQ(c.root->setChainPosition(c.entries[2], 0), 0);
    EXPECT_EQ(c.root->focusChainEntry(0), c.entries[2]);
    EXPECT_EQ(c.root->focusIndex(), 0u);
    // A position past the end is cut to the last one, 2, and returned; the chain is now 2, 1, 0.
    EXPECT_EQ(c.root->setChainPosition(c.entries[0], 99), 2);
    EXPECT_EQ(c.root->focusChainEntry(2), c.entries[0]);
    EXPECT_EQ(c.root->getFocused(), c.entries[2]);
    // Position -1 takes the entry out of the chain. That leaves 1, 0, and the focus goes to entry
    // 0, the last of the two, so losing the focused entry does not always focus the head of the
    // chain.
    EXPECT_EQ(c.root->setChainPosition(c.entries[2], -1), -1);
    EXPECT_EQ(c.root->focusChainLength(), 2u);
    EXPECT_EQ(c.root->getFocused(), c.entries[0]);
}

}  // namespace controltree
