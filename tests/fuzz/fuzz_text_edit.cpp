/*
 * Each run builds three fresh edits under one root and lets the input drive them: one byte picks
 * the edit, the next the operation, and the operation takes its own arguments from the same
 * cursor. EditInput yields zeros once the data is used up, so an operation begun on the last byte
 * still completes. The skin is loaded once per process by editFixture() and its image cache is
 * shared by all runs. checkEdit() looks at the edit just touched after each step, and a last paint
 * goes through the root.
 */
#include "FuzzCheck.h"
#include "FuzzSupport.h"

#include "gfx/Canvas.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/controls/ControlEvent.h"
#include "ui/forms/TextEdit.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

// The input is a program of UTF-16 texts and edit operations (characters, texts, back,
// carets, selections, maximum lengths, password mode), taps, drags and keys run through a
// single-line, a multi-line and a fixed-lines edit on a small canvas with the built-in skin.
// After every step both selection ends lie in the text, and neither splits a CR LF pair
// or a surrogate pair the edit made.
namespace {

// A read cursor over the input. Reading past the end gives 0 instead of failing, so callers need
// no length checks; only the step loop asks empty().
struct EditInput {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool empty() const { return at >= size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    os::Char character()
    {
        // A quarter of the byte values (0 to 63) land in this table, which makes line breaks and
        // surrogate halves frequent enough to meet each other. The rest become lower-case letters:
        // 100 % 26 is 22, which gives 'w'. An exhausted input gives byte 0 and so the NUL
        // character.
        static constexpr os::Char special[] = {0, u'\r', u'\n', 0xD83D, 0xDE00, 0xFFFF, u' ', 0x0627, 0x2022};
        const uint8_t b = byte();
        if (b < 64)
            return special[b % (sizeof special / sizeof special[0])];
        return os::Char(u'a' + b % 26);
    }
    int64_t position()
    {
        // Takes one byte for the two out-of-range results and a second one for an ordinary
        // position of 0 to 255. 2^31 is one more than an int32_t can hold, so it shows whether the
        // edit clamps before it narrows.
        switch (byte() % 5) {
        case 0:
            return -5;
        case 1:
            return int64_t(1) << 31;
        default:
            return byte();
        }
    }
};

struct EditFixture {
    // Declared before the package, which is given its address, so that it is destroyed after the
    // package.
    ImageCache cache;
    os::OwnedPtr<SkinPackage> package;
    bool ready = false;
};

EditFixture& editFixture()
{
    static EditFixture f;
    // The initialiser of a static runs once, so later calls return the same fixture. A failed load
    // is remembered too: ready stays false and the caller reports it.
    static bool loaded = [] {
        std::ifstream skinFile(KESTRUN_BUILT_IN_SKIN, std::ios::binary);
        const std::vector<uint8_t> skin((std::istreambuf_iterator<char>(skinFile)), std::istreambuf_iterator<char>());
        // The skin has to be on the device before load() below opens it by its device path.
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

class KeyedEdit : public ui::TextEdit {
public:
    using TextEdit::TextEdit;
    // Accepts focus for itself whatever state the edit is in, and for no other control.
    bool acceptsFocus(const ui::Control* control) const override { return control == this; }
};

// Positions count UTF-16 units and may equal the length, which is the place behind the last
// character.
void checkEdit(const ui::TextEdit& edit, bool edited)
{
    const os::String text = edit.text();
    const uint32_t n = text.length();
    if (edit.selectionStart() > n || edit.selectionEnd() > n)
        fuzz::fail("selection ends lie in the text");
    for (uint32_t p : {edit.selectionStart(), edit.selectionEnd()}) {
        // At the two ends of the text there is no character on one side, so no pair can be split,
        // and p - 1 would wrap at 0.
        if (p == 0 || p >= n)
            continue;
        // The units on either side of the position. In "a\r\nb" position 2 has CR before it and LF
        // behind it and fails, while 1 and 3 pass.
        const os::Char a = text.c_str()[p - 1], b = text.c_str()[p];
        if (edited && a == u'\r' && b == u'\n')
            fuzz::fail("no caret between CR and LF");
        if (edited && a >= 0xD800 && a <= 0xDBFF && b >= 0xDC00 && b <= 0xDFFF)
            fuzz::fail("no caret inside a surrogate pair");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    EditFixture& f = editFixture();
    if (!f.ready)
        fuzz::fail("the built-in skin loads");
    EditInput in{data, size};
    ui::Control root(nullptr, 5);
    root.setBounds({0, 0}, {160, 120});
    const ImageKey* background = in.byte() & 1 ? &namedImage(NamedImage::np_editbox) : nullptr;
    // The elements of a braced list are evaluated in order, so the setup bytes go to the
    // single-line, multi-line and fixed-lines edit in turn. The last one starts with a CR LF pair,
    // so caret steps meet one before any text is inserted.
    KeyedEdit* edits[3] = {
        new KeyedEdit(&root, f.cache, os::String(u"start"), ui::TextEdit::SingleLine, in.byte() % 60, true, 10,
                      true, background),
        new KeyedEdit(&root, f.cache, os::String(), ui::TextEdit::FillHeight, 0, in.byte() & 1, 10, false,
                      background),
        new KeyedEdit(&root, f.cache, os::String(u"a\r\nb"), ui::TextEdit::FixedLines, in.byte() % 5, true, 0,
                      false, background),
    };
    edits[2]->setFont(in.byte() % 40, in.byte() & 1, 0, 0);
    for (KeyedEdit* e : edits)
        root.registerFocusable(e);
    os::Canvas canvas(os::format32, 160, 120);
    // At most 200 steps keep a long input from running too long. A step needs one byte left to
    // start and may finish on zeros.
    for (int step = 0; step < 200 && !in.empty(); ++step) {
        KeyedEdit* edit = edits[in.byte() % 3];
        bool edited = true;
        switch (in.byte() % 13) {
        case 0: {
            os::Vector<os::Char> chars;
            // An odd byte gives a length of 0 to 255, an even one a multiple of 40 up to 255 * 40
            // = 10200. A few input bytes can thus make a long text, filled with NULs when the
            // input runs out.
            const uint32_t n = in.byte() % 2 ? in.byte() : uint32_t(in.byte()) * 40;
            for (uint32_t i = 0; i < n; ++i)
                chars.push_back(in.character());
            edit->setText(os::String(chars.begin(), chars.size()));
            break;
        }
        case 1:
            edit->insertChar(in.character());
            break;
        case 2: {
            // The braces fix the order of the four reads. The length is passed explicitly because
            // a NUL may be among the characters.
            os::Char chars[4] = {in.character(), in.character(), in.character(), in.character()};
            edit->insertText(os::String(chars, 4));
            break;
        }
        case 3:
            edit->deleteBack();
            break;
        case 4:
            edit->setCaret(in.position());
            break;
        case 5:
            edit->setSelection(in.position(), in.position());
            break;
        case 6:
            // Gives -2 to 253, so negative limits and zero are tried as well as limits shorter
            // than the present text.
            edit->setMaximumLength(int32_t(in.byte()) - 2);
            break;
        case 7:
            edit->setPassword(in.byte() & 1);
            edit->setHint(in.byte() & 1 ? os::String(u"hint") : os::String());
            break;
        case 8: {
            // Coordinates run from -20 to 235, so a gesture can start or end outside the edit and
            // outside the 160 by 120 root.
            const gfx::Point a{int32_t(in.byte()) - 20, int32_t(in.byte()) - 20};
            const gfx::Point b{int32_t(in.byte()) - 20, int32_t(in.byte()) - 20};
            ui::ControlEvent press(ui::ControlEvent::Press, a);
            press.hasPoint = 1;
            edit->onPress(press);
            // The move keeps the press point as its origin and carries the new place in
            // currentPoint; release and click then follow at b, completing the gesture in its
            // natural order.
            ui::ControlEvent move(ui::ControlEvent::Move, a);
            move.currentPoint = b;
            edit->onMove(move);
            ui::ControlEvent release(ui::ControlEvent::Release, b);
            edit->onRelease(release);
            ui::ControlEvent click(ui::ControlEvent::Click, b);
            edit->onClick(click);
            break;
        }
        case 9: {
            root.setFocus(edit);
            ui::ControlEvent key(ui::ControlEvent::Key);
            key.key = in.character();
            edit->onKey(key);
            ui::ControlEvent back(ui::ControlEvent::CommandKey);
            back.command = uint16_t(in.byte()) << 8 | in.byte();
            edit->onCommandKey(back);
            break;
        }
        case 10:
            // Sizes run from -2 to 253, so empty and negative boxes reach layout() too.
            edit->setBounds({int32_t(in.byte()) - 10, int32_t(in.byte()) - 10},
                            {int32_t(in.byte()) - 2, int32_t(in.byte()) - 2});
            edit->layout();
            break;
        case 11:
            edit->setWidthForChars(in.byte(), os::String(u"mW\r"));
            break;
        // Only the value 12 arrives here. Painting between edits runs the drawing code on
        // intermediate states, not just on the final one.
        default:
            edit->setHighlighted(in.byte() & 1);
            edit->setCaretAlways(in.byte() & 1);
            edit->paint(canvas);
            break;
        }
        checkEdit(*edit, edited);
    }
    root.paint(canvas);
    return 0;
}
