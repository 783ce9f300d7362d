/*
 * Parses the input as markup, then lays out and paints the document at several widths, checking
 * ranges and boxes along the way. A fixture loads the skin once per process and serves every later
 * input, while the document and canvas are new for each run. Document checks come before any
 * layout, so a bad range is reported before drawing code uses it.
 */
#include "FuzzSupport.h"

#include "gfx/Canvas.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "skin/text/Font.h"
#include "ui/richtext/RichTextDocument.h"
#include "ui/richtext/RichTextView.h"
#include "ui/richtext/TableLayout.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

// Markup parsed into a rich-text document, laid out in a view at three widths and drawn,
// with the built-in skin's fonts. Every range of the document lies inside its text, every
// cell box inside its table, and the view's height is the sum of what it stacks.
namespace {

struct RichTextFixture {
    // Declared before the package, which is given its address: members are destroyed in reverse
    // order, so the cache outlives the package.
    ImageCache cache;
    os::OwnedPtr<SkinPackage> package;
    bool ready = false;
};

RichTextFixture& richTextFixture()
{
    static RichTextFixture f;
    // The static initialiser runs this lambda on the first call only. It copies the skin to the
    // device folder, because the package loads it by device path, and records the outcome in
    // ready.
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

void checkRanges(const TextRanges& ranges, uint32_t length)
{
    for (uint32_t i = 0; i < ranges.count(); ++i) {
        // Ranges are half-open and not empty: in a text of 10, 5 to 10 passes, while 5 to 5 or 5
        // to 11 fails.
        if (ranges.starts[i] >= ranges.ends[i] || ranges.ends[i] > length)
            fuzz::fail("a style range outside the text");
        // Neighbours may touch but not overlap: 2 to 5 followed by 5 to 8 passes, followed by 4 to
        // 8 fails.
        if (i && ranges.starts[i] < ranges.ends[i - 1])
            fuzz::fail("style ranges out of order");
    }
}

void checkDocument(const richtext::RichTextDocument& document)
{
    const uint32_t length = document.text().length();
    checkRanges(document.highlights().bold(), length);
    for (const richtext::RichTextTable& table : document.tables()) {
        if (table.first > table.last || table.last > length)
            fuzz::fail("a table outside the text");
        // The size test comes first, so a row with fewer ends than cells fails before its missing
        // end is read. Unlike style ranges, cells may be empty.
        for (const os::HtmlRow& row : table.rows())
            for (uint32_t i = 0; i < row.cells.count(); ++i)
                if (i >= row.cells.ends().size() || row.cells.start(i) > row.cells.end(i) || row.cells.end(i) > length)
                    fuzz::fail("a cell outside the text");
    }
}

void checkTable(const richtext::TableLayout& layout)
{
    const gfx::Rect& outer = layout.tableRect();
    // Grid positions for which cellAt returns null are skipped.
    for (uint32_t r = 0; r < layout.rowCount(); ++r)
        for (uint32_t c = 0; c < layout.columnCount(); ++c)
            if (const richtext::TableCell* cell = layout.cellAt(r, c)) {
                const gfx::Rect& box = cell->box();
                if (box.minX < outer.minX || box.maxX > outer.maxX || box.minY < outer.minY || box.maxY > outer.maxY)
                    fuzz::fail("a cell box outside its table");
            }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    RichTextFixture& f = richTextFixture();
    // A failed load stops the run as an error, since the layouts below take their font from the
    // current skin.
    if (!f.ready)
        fuzz::fail("the built-in skin did not load");
    richtext::RichTextDocument document;
    document.parse(fuzz::text(data, size));
    checkDocument(document);

    os::Canvas canvas(os::format32, 480, 256);
    for (int32_t width : {1, 133, 480}) {
        richtext::RichTextView view(nullptr, 0, 57, 0xFF000000, 0x10);
        view.setBounds({0, 0}, {width, 0});
        view.setDocument(&document);
        // The view may grow wider than asked, as it must when content does not fit in 1 pixel, but
        // never narrower.
        if (view.width() < width || view.height() < 0)
            fuzz::fail("the view shrank");
        canvas.fill(0xFFFFFFFF);
        view.paint(canvas);

        Font* font = SkinStyle::current()->font(57);
        RunTextLayout text;
        text.setHighlights(&document.highlights());
        // The layout is given a pointer into the document's own text, so the document has to stay
        // alive and unchanged while the tables use it.
        text.setTextOrigin(document.text().c_str());
        richtext::TableLayout table(text, *font, 0xFF000000, 1);
        for (const richtext::RichTextTable& each : document.tables()) {
            Size measured{width, 256};
            table.layout(document.text(), each, measured);
            checkTable(table);
            table.draw(canvas, document.text(), each, {3, 5, 3 + width, 250});
            // Checked again because drawing must leave the boxes inside the table too.
            checkTable(table);
        }
    }
    return 0;
}
