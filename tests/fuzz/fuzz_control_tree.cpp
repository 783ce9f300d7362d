#include "FuzzCheck.h"

#include "gfx/Canvas.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/controls/Control.h"
#include "ui/controls/ControlEvent.h"
#include "ui/layout/GridLayout.h"
#include "ui/layout/LayoutPanel.h"
#include "ui/layout/MarginPanel.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ImageButtonBase.h"
#include "ui/widgets/ImagePanel.h"
#include "ui/widgets/Label.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

// The input is a program of tree edits (add, remove, hide, disable, resize, re-align) and
// events (press, move, release, click, keys, focus moves, any type) run through layout,
// dispatch and a paint on a 64 x 64 canvas. Some controls delete controls from their own
// handlers. After each step every pointer the tree and the event keep must be a live
// control.
namespace {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool empty() const { return at >= size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    int32_t size32()
    {
        switch (byte() % 6) {
        case 0:
            return -1;
        case 1:
            return 0;
        case 2:
            return INT32_MAX;
        default:
            return int32_t(byte()) - 16;
        }
    }
};

class Harness;

// A control whose handlers may delete a control of the tree.
class Deleter : public ui::Control {
public:
    Deleter(ui::Control* parent, Harness& harness, uint8_t victim)
        : ui::Control(parent, 0)
        , m_harness(harness)
        , m_victim(victim)
    {
    }
    bool acceptsFocus(const ui::Control* control) const override { return control == this && !isDisabled(); }
    void onClick(ui::ControlEvent& e) override;
    void onPress(ui::ControlEvent& e) override;
    void onKey(ui::ControlEvent& e) override;

private:
    Harness& m_harness;
    uint8_t m_victim;
};

class Harness {
public:
    Harness()
        : root(new ui::Control(nullptr, 5))
    {
        live.push_back(root);
    }
    ~Harness() { delete root; }

    ui::Control* pick(uint8_t b) { return live[b % live.size()]; }
    bool isLive(const ui::Control* c) const { return std::find(live.begin(), live.end(), c) != live.end(); }

    void forget(ui::Control* c)
    {
        live.erase(std::remove(live.begin(), live.end(), c), live.end());
        for (uint32_t i = 0; i < c->childCount(); ++i)
            forget(c->child(i));
    }
    void destroy(ui::Control* c)
    {
        if (!isLive(c))
            return;
        forget(c);
        if (c == root) {
            root = nullptr;
            delete c;
            root = new ui::Control(nullptr, 5);
            live.push_back(root);
            return;
        }
        delete c;
    }

    void add(Input& in)
    {
        if (live.size() >= 200)
            return;
        ui::Control* parent = pick(in.byte());
        uint32_t alignment = in.byte();
        if (alignment == 0xFF)
            alignment = 0xFFFFFFFF;
        ui::Control* made = nullptr;
        const ImageKey& normal = namedImage(NamedImage(in.byte() % namedImageCount));
        switch (in.byte() % 10) {
        case 0:
            made = new ui::Control(nullptr, alignment);
            break;
        case 1:
            made = new ui::GridLayout(nullptr, in.size32(), in.size32(), alignment);
            break;
        case 2:
            made = new ui::FlowPanel(nullptr, in.size32(), alignment, in.byte() & 1);
            break;
        case 3:
            made = new ui::RowPanel(nullptr, in.size32(), alignment, in.byte() & 1);
            break;
        case 4:
            made = new ui::MarginPanel(nullptr, alignment, in.size32(), in.size32(), in.size32());
            break;
        case 5:
            made = new ui::ImagePanel(nullptr, cache, normal, in.byte() & 1);
            break;
        case 6:
            made = new ui::Button(nullptr, cache, os::String(u"caption"), normal, &normal, in.byte());
            break;
        case 7:
            made = new ui::ImageButtonBase(nullptr, cache, normal, nullptr);
            break;
        case 8: {
            const char16_t odd[] = {u'a', 0xD800, u'\r', 0};
            made = new ui::Label(nullptr, cache, os::String(odd), in.size32(), alignment, in.byte(), 0xFF000000,
                                 in.byte() & 1, nullptr, in.byte() & 1);
            break;
        }
        default:
            made = new Deleter(nullptr, *this, in.byte());
            break;
        }
        live.push_back(made);
        made->setAlignment(alignment);
        if (auto* grid = dynamic_cast<ui::GridLayout*>(parent)) {
            uint32_t column = in.byte() % 8, row = in.byte() % 8;
            uint32_t spans = in.byte();
            ui::GridLayout::addChild(grid, made, column, row, spans & 15, spans >> 4, in.byte() & 1);
        } else if (auto* panel = dynamic_cast<ui::LayoutPanel*>(parent)) {
            ui::LayoutPanel::add(panel, made, in.byte() & 1);
        } else {
            ui::Control::addChild(parent, made);
        }
        if (!made->parent())
            destroy(made);
    }

    void dispatch(ui::ControlEvent& e)
    {
        root->handleEvent(e);
        if (e.target && !isLive(e.target))
            fuzz::fail("the event's target is a deleted control");
        for (ui::Control* c : e.path)
            if (!isLive(c))
                fuzz::fail("the event's path holds a deleted control");
        for (const os::OwnedPtr<ui::ControlNotification>& n : e.notifications)
            if (n->sender && !isLive(n->sender))
                fuzz::fail("a notification names a deleted control");
    }

    void check()
    {
        for (uint32_t i = 0; i < root->focusChainLength(); ++i)
            if (!isLive(root->focusChainEntry(i)))
                fuzz::fail("the focus chain holds a deleted control");
        ui::Control* pressed = ui::Control::getPressed(root);
        if (pressed && !isLive(pressed))
            fuzz::fail("the press record holds a deleted control");
    }

    ImageCache cache;
    ui::Control* root;
    std::vector<ui::Control*> live;
};

void Deleter::onClick(ui::ControlEvent& e)
{
    e.handled = 1;
    e.notify(1, this);
    switch (m_victim % 4) {
    case 0:
        return m_harness.destroy(this);
    case 1:
        return m_harness.destroy(parent());
    case 2:
        return m_harness.destroy(root());
    default:
        return;
    }
}

void Deleter::onPress(ui::ControlEvent& e)
{
    ui::Control::setPressed(this, this);
    onClick(e);
}

void Deleter::onKey(ui::ControlEvent& e)
{
    onClick(e);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in{data, size};
    Harness h;
    os::Canvas canvas(os::format32, 64, 64);
    for (int steps = 0; !in.empty() && steps < 2000; ++steps) {
        uint8_t op = in.byte();
        switch (op % 16) {
        case 0:
            h.add(in);
            break;
        case 1: {
            ui::Control* c = h.pick(in.byte());
            h.destroy(c);
            break;
        }
        case 2:
            h.pick(in.byte())->setHidden(in.byte() & 1);
            break;
        case 3:
            h.pick(in.byte())->setDisabled(in.byte() & 1);
            break;
        case 4: {
            ui::Control* c = h.pick(in.byte());
            int32_t w = in.size32(), hgt = in.size32();
            c->setBounds({int32_t(in.byte()) - 8, int32_t(in.byte()) - 8}, {w, hgt});
            break;
        }
        case 5: {
            uint32_t bits = in.byte();
            h.pick(in.byte())->setAlignment(bits == 0xFF ? 0xFFFFFFFF : bits);
            break;
        }
        case 6:
        case 7:
        case 8:
        case 9: {
            static const uint32_t types[] = {ui::ControlEvent::Press, ui::ControlEvent::Move,
                                             ui::ControlEvent::Release, ui::ControlEvent::Click};
            ui::ControlEvent e(types[op % 16 - 6], {in.byte() % 72 - 4, in.byte() % 72 - 4});
            if (e.type != ui::ControlEvent::Press)
                e.target = ui::Control::getPressed(h.root);
            e.feedbackGiven = 0;
            h.dispatch(e);
            break;
        }
        case 10: {
            ui::ControlEvent e(in.byte() & 1 ? ui::ControlEvent::Key : ui::ControlEvent::CommandKey);
            e.key = in.byte();
            h.dispatch(e);
            break;
        }
        case 11: {
            uint8_t how = in.byte();
            if (how < 64)
                h.root->focusNext(h.root);
            else if (how < 128)
                h.root->focusPrevious(h.root);
            else if (how < 192)
                h.root->moveFocus(how % 5, h.root);
            else
                h.root->setChainPosition(h.pick(in.byte()), int32_t(in.byte()) - 2);
            break;
        }
        case 12:
            h.root->setBounds({0, 0}, {64, 64});
            break;
        case 13:
            canvas.fill(0);
            h.root->paint(canvas);
            break;
        case 14: {
            ui::ControlEvent e(in.byte() % 17, {in.byte() % 64, in.byte() % 64});
            e.hasPoint = in.byte() & 1;
            e.phase = in.byte() & 1;
            if (in.byte() & 1)
                e.target = h.pick(in.byte());
            h.dispatch(e);
            break;
        }
        default:
            h.pick(in.byte())->setFocus(h.pick(in.byte()));
            break;
        }
        h.check();
    }
    return 0;
}
