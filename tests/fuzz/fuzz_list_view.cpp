/*
 * Turns the fuzzer's bytes into at most 400 steps against a list, a tree list and a scroll view
 * that share one root, one image cache and one hand-driven clock. Each step reads an opcode and a
 * point, changes a model or sends an event, then lays out the controls, paints the visible ones
 * and checks the top rows of both lists. The models fail the run themselves when asked for a row
 * they do not hold, so a bad row is caught in the middle of a paint too. The skin is loaded once
 * per process, while controls, models and clock start afresh for each input.
 */
#include "FuzzCheck.h"
#include "FuzzSupport.h"

#include "gfx/Canvas.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/controls/ControlEvent.h"
#include "ui/lists/EditableRowPainter.h"
#include "ui/lists/ListModel.h"
#include "ui/lists/ListView.h"
#include "ui/lists/ScrollView.h"
#include "ui/lists/TreeListModel.h"
#include "ui/lists/TreeListView.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

// The input is a program of model changes (rows inserted, removed and resized, new items,
// the searching and more-to-come flags, edit mode, tree folds), touches (taps, drags,
// flicks), keys, scroll positions and clock steps, run through a list view, a tree list
// view and a scroll view on a small canvas with the built-in skin. No model row is ever
// measured or painted past the model, and the list's top row stays a row of the model.
namespace {

// The clock is a namespace variable because fuzzTicks() has no parameter through which to reach
// it. Only the input moves it, so the same bytes give the same run.
uint32_t fuzzNow = 0;
uint32_t fuzzTicks()
{
    return fuzzNow;
}

// Reading past the end gives zeros instead of failing, so a step cut short by the end of the data
// still runs. With no bytes left, int32() takes selector 0 and returns INT32_MAX, and velocity()
// returns NaN.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool empty() const { return at >= size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    // One selector byte picks the kind of value, so that limits turn up far more often than in raw
    // bytes. Selectors 5 to 7 give small steps of 4 from -200 to 820: a byte of 50 gives 0.
    int32_t int32()
    {
        switch (byte() % 8) {
        case 0:
            return INT32_MAX;
        case 1:
            return INT32_MIN;
        case 2:
            return -1;
        case 3:
            return 0;
        case 4:
            return int32_t(uint32_t(byte()) << 24 | uint32_t(byte()) << 16 | uint32_t(byte()) << 8 | byte());
        default:
            return int32_t(byte()) * 4 - 200;
        }
    }
    // Selectors 3 and 4 give ordinary speeds from -8 to just under 8, where a byte of 128 is
    // exactly 0. The others give NaN or a speed far beyond them.
    float velocity()
    {
        switch (byte() % 5) {
        case 0:
            return std::nanf("");
        case 1:
            return 1e6f;
        case 2:
            return -1e6f;
        default:
            return (float(byte()) - 128.0f) / 16.0f;
        }
    }
};

class FuzzRows : public ui::ListModel {
public:
    explicit FuzzRows(ImageCache& cache)
        : ui::ListModel(cache, false)
    {
    }
    int32_t itemCount() const override { return count; }
    bool hasMoreItems() const override { return more; }
    bool isSearching() const override { return searching; }
    int32_t newItemCount() const override { return added; }
    void acknowledgeNewItems() override { added = 0; }
    // Row count itself is allowed only while more is set, as the extra row after the last item.
    // The count shrinks after the row check, so the row being painted still passes and the list
    // has to ask for the count again before going on. With 3 items, painting rows 0 and 1 leaves
    // 1, and asking for row 2 then fails the run.
    void paintRowContent(os::Canvas*, gfx::Rect& rect, bool measureOnly) override
    {
        const int32_t row = currentRow();
        if (row < 0 || (row >= count && !(more && row == count)))
            fuzz::fail("a row past the model is measured or painted");
        if (measureOnly) {
            auto it = heights.find(row);
            rect.maxY = rect.minY + (it != heights.end() ? it->second : 20);
        }
        // A model that loses items while the list paints (after the row it was asked for).
        if (shrinkDuringPaint && !measureOnly && count > 0)
            --count;
    }
    int32_t count = 0;
    bool more = false;
    bool searching = false;
    bool shrinkDuringPaint = false;
    int32_t added = 0;
    // Heights belong to row numbers, not to items: they stay when the count changes, and apply
    // again if the row comes back. A row without an entry measures 20.
    std::map<int32_t, int32_t> heights;
};

class FuzzTree : public ui::TreeListModel {
public:
    explicit FuzzTree(ImageCache& cache)
        : ui::TreeListModel(cache)
    {
    }
    const ImageKey* indentImage(int32_t) override { return nullptr; }
    const ImageKey* expanderImage(int32_t row, bool) override
    {
        return hasChildren(row) ? &namedImage(NamedImage::np_list_item_arrow) : nullptr;
    }
    const ImageKey& backgroundImage(int32_t, bool) override { return namedImage(NamedImage::poi_filter_bg_cut); }
    const ImageKey* iconImage(int32_t, ImageKey&, bool) override { return nullptr; }
    const ImageKey* rightPartImage(int32_t row, bool) override
    {
        return hasRightPart(row) ? &namedImage(NamedImage::np_list_last_item_arrow) : nullptr;
    }
    const ImageKey* overlayImage(int32_t) override { return nullptr; }
    bool hasRightPart(int32_t row) override { return row % 3 == 1; }
    void paintText(int32_t row, const SkinBox&, os::Canvas*, gfx::Rect& rect, bool measureOnly) override
    {
        if (!itemAt(row))
            fuzz::fail("a tree row past the rows is drawn");
        if (measureOnly)
            rect.maxY = rect.minY + 12;
    }
    // Owns the items. The children lists hold plain pointers into it, so one item can hang under
    // several parents without being freed twice.
    std::vector<std::unique_ptr<ui::TreeItem>> items;
};

class Editor : public ui::EditableRowPainter {
public:
    using ui::EditableRowPainter::EditableRowPainter;
    bool onDelete(int32_t) override { return agree; }
    bool agree = true;
};

struct Fixture {
    ImageCache cache;
    os::OwnedPtr<SkinPackage> package;
    bool ready = false;
};

// The skin file has to be written to the device folder before load() can find it by its device
// path. Both statics are set up on the first call only, so a failed load is not tried again; it
// stays visible in ready, which the caller tests.
Fixture& fixture()
{
    static Fixture f;
    static bool loaded = [] {
        std::ifstream skinFile(KESTRUN_BUILT_IN_SKIN, std::ios::binary);
        const std::vector<uint8_t> skin((std::istreambuf_iterator<char>(skinFile)), std::istreambuf_iterator<char>());
        fuzz::writeDeviceFile("Kestrun.qs2", skin.data(), skin.size());
        SkinStyle::setVariant(true);
        f.package.reset(new SkinPackage(&f.cache));
        f.ready = f.package->load(os::Path(u"\\Kestrun.qs2"), ScreenKey{480, 800, 254}, false) ==
                  SkinPackage::loaded;
        return true;
    }();
    (void)loaded;
    return f;
}

// With an empty model only a negative top row fails, as there is no last row to compare with.
void checkList(const ui::ListView& list, int32_t count)
{
    if (list.topRow() < 0 || (count > 0 && list.topRow() > count - 1 && list.topRow() != 0))
        fuzz::fail("the top row is a row of the model");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fixture& f = fixture();
    if (!f.ready)
        fuzz::fail("the built-in skin loads");
    Input in{data, size};
    fuzzNow = 1000;
    ui::Control root(nullptr, 5);
    root.setBounds({0, 0}, {64, 96});
    // The first two bytes give one flag each, here and in the ListView constructor; the steps
    // begin with the third byte.
    const ui::ScrollViewContext context{f.cache, nullptr, fuzzTicks, (in.byte() & 1) != 0};
    auto* rows = new FuzzRows(f.cache);
    auto* list = new ui::ListView(&root, context, rows, true, (in.byte() & 1) != 0);
    list->setBounds({0, 0}, {64, 48});
    auto* tree = new FuzzTree(f.cache);
    auto* treeView = new ui::TreeListView(&root, context, tree, true, true);
    treeView->setBounds({0, 48}, {64, 48});
    Editor editor(f.cache, true);
    rows->setRowPainter(&editor);
    list->setPainter(&editor);
    auto* view = new ui::ScrollView(&root, context, true, false);
    view->setBounds({0, 0}, {64, 96});
    // The scroll view covers the same area as both lists, so it starts hidden and leaves the
    // touches to them until opcode 15 shows it.
    view->setHidden(true);
    auto* column = new ui::ScrollColumn(view, true);
    os::Canvas canvas(os::format32, 64, 96);
    root.layout();
    list->layout();
    treeView->layout();

    int steps = 0;
    while (!in.empty() && steps++ < 400) {
        const uint8_t op = in.byte();
        // Points run from -8 to 71 across and from -8 to 101 down, so some fall just outside the
        // 64 by 96 root. The braces fix the order of the reads, x first.
        const gfx::Point point{int32_t(in.byte() % 80) - 8, int32_t(in.byte() % 110) - 8};
        // The top bit picks the control and the low four bits pick the action, so each action that
        // uses the target can meet either list.
        ui::Control* target = (op & 0x80) ? static_cast<ui::Control*>(treeView) : list;
        switch (op % 16) {
        case 0:
            // The sum is made in 64 bits and capped before it is narrowed, so it cannot overflow.
            // A byte of 10 adds 370 rows.
            rows->count = int32_t(std::min<int64_t>(int64_t(rows->count) + in.byte() * 37, INT32_MAX));
            break;
        case 1:
            rows->count = (in.byte() & 1) ? 0 : rows->count / 2;
            break;
        case 2:
            // The remainder keeps its sign, so heights may be negative: INT32_MIN becomes
            // -1483648.
            rows->heights[int32_t(in.byte())] = in.int32() % 2000000;
            break;
        case 3:
            rows->added = in.int32();
            rows->setHasNewItems(true);
            break;
        case 4:
            rows->searching = in.byte() & 1;
            rows->more = in.byte() & 1;
            rows->shrinkDuringPaint = in.byte() % 8 == 0;
            break;
        case 5: {
            ui::ControlEvent press(ui::ControlEvent::Press, point);
            ui::Control::offerToTop(&root, press);
            ui::ControlEvent release(ui::ControlEvent::Release, point);
            ui::Control::offerToTop(&root, release);
            ui::ControlEvent click(ui::ControlEvent::Click, point);
            ui::Control::offerToTop(&root, click);
            // The pressed control is cleared so that a tap leaves no press behind for the next
            // step.
            ui::Control::setPressed(&root, nullptr);
            break;
        }
        case 6: {
            ui::ControlEvent press(ui::ControlEvent::Press, point);
            ui::Control::offerToTop(&root, press);
            ui::ControlEvent move(ui::ControlEvent::Move, point);
            move.currentPoint = {point.x, point.y + in.int32() % 4000};
            ui::Control::offerToTop(&root, move);
            // On an even byte the press is kept, so later steps can change the model in the middle
            // of a drag.
            if (in.byte() & 1)
                ui::Control::setPressed(&root, nullptr);
            break;
        }
        case 7: {
            ui::ControlEvent flick(ui::ControlEvent::Flick, point);
            flick.velocityY = in.velocity();
            // Sent straight to the target, not offered through the root, so the flick arrives
            // wherever its point lies.
            target->onFlick(flick);
            break;
        }
        case 8: {
            static const uint8_t codes[] = {13, 37, 38, 39, 40, 0, 255};
            root.setFocus(target);
            ui::ControlEvent key(ui::ControlEvent::CommandKey);
            key.command = uint16_t(codes[in.byte() % 7] << 8);
            ui::Control::offerToTop(&root, key);
            break;
        }
        case 9:
            fuzzNow += in.byte();
            break;
        case 10:
            (op & 0x80 ? static_cast<ui::ListView*>(treeView) : list)->scrollTo(in.int32());
            break;
        case 11:
            list->scrollBy(in.int32());
            break;
        case 12: {
            // Tree edits: a child under a visible item, a second parent, a fold.
            ui::TreeItem* parent = tree->itemAt(in.byte() % std::max(tree->itemCount(), 1));
            // The modulus is at least 1, so an empty tree asks for row 0; when no item is there,
            // the edit goes to the root.
            if (!parent)
                parent = &tree->root();
            const uint8_t what = in.byte() % 4;
            // Until the first item exists there is nothing to share, so the edit adds one whatever
            // the byte says.
            if (what == 0 || tree->items.empty()) {
                tree->items.push_back(std::make_unique<ui::TreeItem>(int32_t(tree->items.size())));
                parent->children.push_back(tree->items.back().get());
            } else if (what == 1) {
                // The item picked may be the parent itself or one of its ancestors, so rebuild()
                // can meet a cycle as well as a shared child.
                parent->children.push_back(tree->items[in.byte() % tree->items.size()].get());
            } else {
                parent->expanded = !parent->expanded;
            }
            tree->setShowRoot(in.byte() & 1);
            // The edits above go straight into the items, so the rows are rebuilt before the next
            // layout or paint uses them.
            tree->rebuild();
            tree->setHasNewItems(true);
            break;
        }
        case 13:
            editor.setEditMode(in.byte() & 1);
            editor.agree = in.byte() & 1;
            break;
        case 14:
            rows->setSelectedIndex(in.int32());
            tree->setSelectedIndex(in.int32());
            break;
        case 15:
            view->setHidden(!view->isHidden());
            // Eight blocks at most, each up to 765 high, keep the column small however long the
            // input is.
            if (column->childCount() < 8) {
                auto* block = new ui::Control(column, ui::Align::FillWidth);
                block->setBounds({0, 0}, {10, int32_t(in.byte()) * 3});
                column->layout();
            }
            view->scrollBy(in.int32());
            break;
        }
        list->layout();
        treeView->layout();
        view->layout();
        // A count that shrinks during the paint is taken up by the next one.
        const int32_t countBefore = rows->itemCount();
        list->paint(canvas);
        treeView->paint(canvas);
        if (!view->isHidden())
            view->paint(canvas);
        checkList(*list, countBefore);
        checkList(*treeView, tree->itemCount());
        if (rows->shrinkDuringPaint)
            rows->count = std::max(rows->count, 0);
    }
    // The editor is declared after the root and so destroyed before it. Both pointers to it are
    // cleared here, while it still exists, so that nothing torn down later can reach it.
    rows->setRowPainter(nullptr);
    list->setPainter(nullptr);
    return 0;
}
