/*
 * Holds the messages of one talk and paints each as a bubble, incoming ones on the left and
 * outgoing ones on the right. The records are owned by one list in display order, while a second
 * list of bare pointers to the same objects, ordered by id, serves lookups, so both must change
 * together. Merging adds or overwrites records but leaves the display order alone until resort()
 * runs. Painting takes the base class's current row, draws the background, which shrinks the
 * rectangle to the text area, and then puts the content into what is left.
 */
#include "screens/talks/ChatListModel.h"

#include "services/talks/TalkManager.h"

#include "os/text/Translator.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/Font.h"
#include "skin/text/TextPainter.h"
#include "ui/lists/BoxMinimum.h"

#include <algorithm>
#include <climits>

namespace talks {

namespace {

// Indexed by Bubble, so the order here must match the values of that enumeration.
constexpr NamedImage bubbleImages[ChatListModel::bubbleCount] = {
    NamedImage::np_chat_header_incoming, NamedImage::np_chat_header_outgoing, NamedImage::np_chat_header_p,
    NamedImage::np_chat_middle_incoming, NamedImage::np_chat_middle_outgoing, NamedImage::np_chat_middle_p,
    NamedImage::np_chat_bottom_incoming, NamedImage::np_chat_bottom_outgoing, NamedImage::np_chat_bottom_p,
};

// Gives 0 without a skin or font, so heights built on it shrink to padding and image minimums.
int32_t fontLineHeight(uint32_t font)
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    if (!style || style->fontCount() == 0)
        return 0;
    Font* f = style->font(font);
    return f ? f->lineHeight() : 0;
}

bool hasRequest(const FriendsDataRecord& record)
{
    return record.requestId != -1;
}

// Delivered records by message id, then pending ones by request id (both unsigned).
bool indexLess(const FriendsDataRecord* a, const FriendsDataRecord* b)
{
    // Sorting and binary search both rely on this order, so it must stay strict. Cast to unsigned,
    // a request id of -2 becomes 4294967294 and sorts after 5.
    if (hasRequest(*a) != hasRequest(*b))
        return !hasRequest(*a);
    if (!hasRequest(*a))
        return a->messageId < b->messageId;
    return uint32_t(a->requestId) < uint32_t(b->requestId);
}

// The order on screen: delivered records first, pending ones below them whatever their time, and
// each part by time.
bool displayLess(const os::OwnedPtr<FriendsDataRecord>& a, const os::OwnedPtr<FriendsDataRecord>& b)
{
    if (hasRequest(*a) != hasRequest(*b))
        return !hasRequest(*a);
    return os::DateTime::compare(a->time, b->time) < 0;
}

}  // namespace

ChatListModel::ChatListModel(ImageCache& cache, Talk& talk, HistoryRequestRef history, TalkManager* manager)
    : ui::ListModel(cache, false)
    , m_talk(talk)
    , m_history(std::move(history))
    , m_manager(manager)
{
    setEmptyText(os::Translator::instance().translate(u"No messages found."));
    setHighlightSelected(false);
    loadBubbles();
}

ChatListModel::~ChatListModel() = default;

void ChatListModel::onSkinChanged()
{
    ui::ListModel::onSkinChanged();
    loadBubbles();
}

// Runs again after a skin change, because the boxes and minimum heights are taken from the skin's
// images. Each box starts afresh, so nothing of the previous skin stays in it.
void ChatListModel::loadBubbles()
{
    for (uint32_t i = 0; i < bubbleCount; ++i) {
        m_bubbleKeys[i] = &namedImage(bubbleImages[i]);
        m_bubbles[i] = SkinBox(ImageSize {1, 1});
        imageKeyBox(cache(), m_bubbles[i], *m_bubbleKeys[i], {1, 1});
        m_bubbleMinimumHeight[i] = ui::boxMinimumSize(cache(), *m_bubbleKeys[i]).height;
    }
}

// Asks for older messages once drawing starts within the first pagingRows rows, before the user
// reaches the very top.
void ChatListModel::beginRows(int32_t index)
{
    ui::ListModel::beginRows(index);
    // The history decides whether an older page is still to come.
    if (index < pagingRows && m_history)
        m_history->fetchMore();
}

// Only the ids of the key count. lower_bound gives the first record not below the key, so the
// second comparison is needed to tell an equal one from the next larger one. Works only while
// m_index is sorted.
std::vector<FriendsDataRecord*>::iterator ChatListModel::findIndexed(const FriendsDataRecord& key)
{
    auto at = std::lower_bound(m_index.begin(), m_index.end(), &key, indexLess);
    if (at != m_index.end() && !indexLess(&key, *at))
        return at;
    return m_index.end();
}

void ChatListModel::sortIndex()
{
    std::sort(m_index.begin(), m_index.end(), indexLess);
}

// Returns true only for a new record. A known one is overwritten in place, which keeps the pointer
// in m_index valid and, as its id is equal, the index order too.
bool ChatListModel::addOrUpdate(const FriendsDataRecord& record)
{
    auto found = findIndexed(record);
    if (found != m_index.end()) {
        **found = record;
        return false;
    }
    os::OwnedPtr<FriendsDataRecord> copy(new FriendsDataRecord(record));
    // The pointer is taken before the move; the object itself stays where it is, so later growth
    // or sorting of m_records does not disturb the index.
    m_index.push_back(copy.get());
    m_records.push_back(std::move(copy));
    sortIndex();
    // Counts new records that belong at or above the oldest one known at the last resort(). With
    // no valid oldest time nothing is counted.
    if (m_oldest.isValid() && os::DateTime::compare(record.time, m_oldest) <= 0)
        ++m_insertedAbove;
    return true;
}

// Counts only additions, not updates. New records stay at the end of the list until resort() puts
// them in place.
uint32_t ChatListModel::mergeRecords(const std::vector<FriendsDataRecord>& records)
{
    uint32_t added = 0;
    for (const FriendsDataRecord& record : records)
        added += addOrUpdate(record) ? 1 : 0;
    if (m_records.empty())
        setEmptyText(os::Translator::instance().translate(u"Talk is empty."));
    return added;
}

void ChatListModel::resort()
{
    // Stable, so records with the same time keep their relative order. The index needs no update,
    // since only the owners move and not the records.
    std::stable_sort(m_records.begin(), m_records.end(), displayLess);
    if (!m_records.empty())
        m_oldest = m_records.front()->time;
    setHasNewItems(true);
}

// Gathers the incoming unread messages into one call, and makes no call when there are none.
void ChatListModel::reportRead(const std::vector<FriendsDataRecord>& records)
{
    std::vector<uint64_t> ids;
    for (const FriendsDataRecord& record : records) {
        if (record.isIncoming() && record.isUnread())
            ids.push_back(record.messageId);
    }
    if (!ids.empty() && m_manager)
        m_manager->markRead(m_talk.key(), ids);
}

void ChatListModel::clear()
{
    // The index points into the records, so both are emptied together.
    m_index.clear();
    m_records.clear();
}

void ChatListModel::setHistoryFailed()
{
    setEmptyText(os::Translator::instance().translate(u"Failed to get messages."));
    setHasNewItems(true);
}

// Finds the pending record by its request id and overwrites it in place; an unknown id changes
// nothing. The row keeps its position until the next resort().
void ChatListModel::replaceRecord(int32_t requestId, const FriendsDataRecord& record)
{
    FriendsDataRecord key;
    key.requestId = requestId;
    auto found = findIndexed(key);
    if (found == m_index.end())
        return;
    **found = record;
    // The new content can carry another key. A record that had request 7 and now has message id
    // 120 and no request moves from the pending part of the index to the delivered one.
    sortIndex();
}

void ChatListModel::removeRecord(int32_t requestId)
{
    FriendsDataRecord key;
    key.requestId = requestId;
    auto found = findIndexed(key);
    if (found == m_index.end())
        return;
    FriendsDataRecord* record = *found;
    // The pointer leaves the index before its record is destroyed. The owner is then searched one
    // by one, because m_records is in display order and not by id.
    m_index.erase(found);
    auto shown = std::find_if(m_records.begin(), m_records.end(),
                              [&](const os::OwnedPtr<FriendsDataRecord>& r) { return r.get() == record; });
    if (shown != m_records.end())
        m_records.erase(shown);
}

bool ChatListModel::currentRecord(FriendsDataRecord& out) const
{
    const int32_t index = selectedIndex();
    if (index < 0 || index >= itemCount())
        return false;
    // The caller gets a copy, which stays usable after the record is replaced or removed.
    out = *m_records[size_t(index)];
    return true;
}

bool ChatListModel::startsGroup(int32_t index) const
{
    // Indexes outside the list count as a start too. bodyBubble() relies on this: asking for the
    // row after the last one closes the last bubble.
    if (index <= 0 || index >= itemCount())
        return true;
    const FriendsDataRecord& record = recordAt(index);
    const FriendsDataRecord& previous = recordAt(index - 1);
    if (record.isIncoming() != previous.isIncoming())
        return true;
    // Taken unsigned: a record earlier than the one before it starts a group too.
    return uint32_t(os::DateTime::secondsBetween(record.time, previous.time)) > groupSeconds;
}

// Keeps the row's height and gives the bubble bubbleShare of its width. With a share of 150
// pixels, a row from 10 to 210 yields 10 to 160 for an incoming message and 60 to 210 for an
// outgoing one.
gfx::Rect ChatListModel::bubbleRect(const gfx::Rect& row, bool incoming)
{
    const int64_t width = std::max<int64_t>(int64_t(row.maxX) - row.minX, 0);
    const int32_t share = int32_t(bubbleShare * double(width));
    gfx::Rect bubble = row;
    if (incoming)
        bubble.maxX = int32_t(int64_t(row.minX) + share);
    else
        bubble.minX = int32_t(int64_t(row.maxX) - share);
    return bubble;
}

bool ChatListModel::rowPressed() const
{
    const uint32_t state = rowState();
    // Bit 2 of the state is enough alone; the model's own pressed flag counts only together with a
    // state that is not 0.
    return (isPressed() && state != 0) || (state & 2) != 0;
}

ChatListModel::Bubble ChatListModel::headerBubble(int32_t index, bool pressed) const
{
    if (pressed)
        return headerPressed;
    return recordAt(index).isIncoming() ? headerIncoming : headerOutgoing;
}

// A bubble gets its bottom picture when the next row starts a new group, so a row's look depends
// on its neighbour and can change when a message is added after it.
ChatListModel::Bubble ChatListModel::bodyBubble(int32_t index, bool pressed) const
{
    const bool last = startsGroup(index + 1);
    if (pressed)
        return last ? bottomPressed : middlePressed;
    const bool incoming = index >= 0 && index < itemCount() && recordAt(index).isIncoming();
    if (last)
        return incoming ? bottomIncoming : bottomOutgoing;
    return incoming ? middleIncoming : middleOutgoing;
}

os::String ChatListModel::headerText(int32_t index) const
{
    return recordAt(index).time.toLocal().format(u"%d %b - %H:%M");
}

// Outside the rows the base class's box serves. Inside, the box follows side, group position and
// press, and paintRowContent() takes its text colours from it.
const SkinBox& ChatListModel::rowBox() const
{
    const int32_t row = currentRow();
    if (row < 0 || row >= itemCount())
        return ui::ListModel::rowBox();
    return m_bubbles[bodyBubble(row, rowPressed())];
}

// The incoming picture stands for every header, so the height does not depend on side or press.
// With a minimum of 24, a line of 14 and padding of 6 the result is max(24, 20) = 24.
int32_t ChatListModel::headerHeight() const
{
    const SkinBox& box = m_bubbles[headerIncoming];
    return std::max(m_bubbleMinimumHeight[headerIncoming], fontLineHeight(headerFont) + box.verticalPadding(0));
}

int32_t ChatListModel::contentHeight() const
{
    return fontLineHeight(minimumFont);
}

// The same for every row, from one line and the padding; measureRow() works out the height for the
// actual text.
int32_t ChatListModel::rowHeight(int32_t) const
{
    return contentHeight() + m_bubbles[middlePressed].verticalPadding(0);
}

int32_t ChatListModel::measureRow(int32_t width)
{
    const int32_t row = currentRow();
    if (row < 0 || row >= itemCount())
        return 0;
    const Bubble body = bodyBubble(row, rowPressed());
    const SkinBox& box = m_bubbles[body];
    const int32_t bubbleWidth = int32_t(bubbleShare * double(std::max(width, 0)));
    // The text wraps at the bubble's inner width, kept at 1 or more when the padding is wider than
    // the bubble.
    gfx::Rect probe {0, 0, std::max(bubbleWidth - box.horizontalPadding(0), 1), 1};
    paintRowContent(nullptr, probe, true);
    int64_t h = std::max<int64_t>(int64_t(probe.maxY) - probe.minY, 0);
    h = std::max<int64_t>(h, contentHeight());
    // The picture's minimum includes the padding, which is added below, so it is taken off here.
    // Text of 20, a line of 16, a minimum of 40 and padding of 10 give max(20, 16, 30) + 10 = 40;
    // a header of 24 makes it 64.
    h = std::max<int64_t>(h, int64_t(m_bubbleMinimumHeight[body]) - box.verticalPadding(0));
    h += box.verticalPadding(0);
    if (startsGroup(row))
        h += headerHeight();
    return int32_t(std::min<int64_t>(h, INT32_MAX));
}

int32_t ChatListModel::paintRow(os::Canvas& canvas, const gfx::Rect& rect, bool measure)
{
    const int32_t row = currentRow();
    if (row < 0 || row >= itemCount())
        return 0;
    int32_t height = rect.height();
    gfx::Rect bubble = bubbleRect(rect, recordAt(row).isIncoming());
    // When measuring, the height of the given rectangle is replaced by the computed one, and the
    // row is still drawn.
    if (measure) {
        height = measureRow(rect.width());
        bubble.maxY = int32_t(std::min<int64_t>(int64_t(bubble.minY) + height, INT32_MAX));
    }
    // Must come before the content: it moves the bubble's top below the header and its edges in by
    // the padding.
    paintRowBackground(canvas, bubble);
    paintRowContent(&canvas, bubble, false);
    return height;
}

void ChatListModel::paintRowBackground(os::Canvas& canvas, gfx::Rect& rect)
{
    const int32_t row = currentRow();
    if (row < 0 || row >= itemCount())
        return;
    const bool pressed = rowPressed();
    if (startsGroup(row)) {
        const Bubble header = headerBubble(row, pressed);
        gfx::Rect strip = rect;
        // The header never reaches past the bubble's lower edge, even in a row too short for it.
        strip.maxY = int32_t(std::min<int64_t>(int64_t(rect.minY) + headerHeight(), rect.maxY));
        drawImageKeyInRect(cache(), canvas, strip, *m_bubbleKeys[header], 255);
        if (Font* font = styleFont(headerFont)) {
            gfx::Rect textBox = strip;
            m_bubbles[header].applyPadding(textBox, 0);
            const os::String text = headerText(row);
            TextPainter painter;
            const TextSpan span {text.c_str(), text.c_str() + text.length()};
            drawTextDefault(painter, canvas, textBox, *font, m_bubbles[header].colours[0].corner, span, 0);
        }
        rect.minY = strip.maxY;
    }
    const Bubble body = bodyBubble(row, pressed);
    drawImageKeyInRect(cache(), canvas, rect, *m_bubbleKeys[body], 255);
    m_bubbles[body].applyPadding(rect, 0);
}

void ChatListModel::paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly)
{
    const int32_t row = currentRow();
    Font* font = styleFont(textFont);
    if (row < 0 || row >= itemCount() || !font) {
        // Without a font or a valid row, measuring still reports one line of height.
        if (measureOnly)
            rect.maxY = int32_t(std::min<int64_t>(int64_t(rect.minY) + contentHeight(), INT32_MAX));
        return;
    }
    const FriendsDataRecord& record = recordAt(row);
    // The position marker at the top left, the text beside it 3 pixels away.
    const ImageKey& markerKey = namedImage(NamedImage::np_chat_location);
    int32_t markerWidth = 0, markerHeight = 0;
    if (record.hasPosition) {
        // When the picture is missing the width stays 0, so the text uses the full width and no
        // marker is drawn.
        if (ImageRef marker = cache().get(markerKey)) {
            markerWidth = marker.canvas()->bitmap().width();
            markerHeight = marker.canvas()->bitmap().height();
        }
    }
    gfx::Rect textRect = rect;
    if (markerWidth > 0)
        textRect.minX = int32_t(std::min<int64_t>(int64_t(rect.minX) + markerWidth + 3, rect.maxX));
    const TextSpan text {record.text.c_str(), record.text.c_str() + record.text.length()};
    TextPainter painter;
    // The width is fixed for wrapping, while the height of 1048576 leaves room for long texts.
    Size size {std::max(textRect.maxX - textRect.minX, 1), 1 << 20};
    if (!text.isEmpty())
        painter.measure(text, *font, size, 0);
    else
        size = {0, font->lineHeight()};
    // The taller of text and marker decides, so a short text does not cut the marker off.
    const int64_t height = std::max<int64_t>(size.height, markerHeight);
    if (measureOnly) {
        rect.maxY = int32_t(std::min<int64_t>(int64_t(rect.minY) + height, INT32_MAX));
        return;
    }
    if (!canvas)
        return;
    if (markerWidth > 0) {
        const gfx::Rect markerRect {rect.minX, rect.minY, int32_t(std::min<int64_t>(int64_t(rect.minX) + markerWidth, INT32_MAX)),
                                    int32_t(std::min<int64_t>(int64_t(rect.minY) + markerHeight, INT32_MAX))};
        drawImageKeyInRect(cache(), *canvas, markerRect, markerKey, 255);
    }
    // The text colours: the second state record while sending, the third when failed.
    const uint32_t state = (record.flags & FriendsDataRecord::sending) ? 1
                           : (record.flags & FriendsDataRecord::failed) ? 2
                                                                        : 0;
    const SkinBoxColours& colours = rowBox().colours[state];
    if (!text.isEmpty())
        painter.draw(*canvas, textRect, *font, colours.corner, colours.column, colours.row, text, 0);
}

ChatListView::ChatListView(ui::Control* parent, const ui::ScrollViewContext& context, ChatListModel* model)
    : ui::ListView(parent, context, model, false, false)
{
    setShowFocusMark(false);
}

// Only the list itself can take the focus, not a control inside it, and only while it is
// focusable, visible and enabled.
bool ChatListView::acceptsFocus(const ui::Control* control) const
{
    return isFocusable() && !isHidden() && !isDisabled() && control == this;
}

}
