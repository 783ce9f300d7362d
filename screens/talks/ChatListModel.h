#pragma once

#include "services/talks/Talk.h"

#include "gfx/geometry/Rect.h"
#include "os/core/OwnedPtr.h"
#include "os/text/DateTime.h"
#include "skin/box/SkinBox.h"
#include "ui/lists/ListModel.h"
#include "ui/lists/ListView.h"

#include <cstdint>
#include <vector>

struct ImageKey;

namespace talks {

class TalkManager;

// The messages of one talk as speech bubbles, oldest at the top: the model keeps its own
// copies of the records, merged from the history pages, from what the talk reports and
// from the send results. Consecutive messages of one direction within 600 s share a
// bubble with a time header; incoming bubbles take the left 80 % of a row, outgoing ones
// the right 80 %. Painting that starts above row 11 asks the history for an older page.
// Application thread.
class ChatListModel : public ui::ListModel {
public:
    static constexpr uint32_t groupSeconds = 600;
    static constexpr int32_t pagingRows = 11;
    static constexpr double bubbleShare = 0.8;
    static constexpr uint32_t textFont = 4;
    static constexpr uint32_t headerFont = 1;
    static constexpr uint32_t minimumFont = 46;

    // Which of the nine bubble pictures, in their order.
    enum Bubble : uint32_t {
        headerIncoming,
        headerOutgoing,
        headerPressed,
        middleIncoming,
        middleOutgoing,
        middlePressed,
        bottomIncoming,
        bottomOutgoing,
        bottomPressed,
        bubbleCount
    };

    // The history request is held for the model's life; manager (may be null) hears which
    // shown incoming messages were read.
    ChatListModel(ImageCache& cache, Talk& talk, HistoryRequestRef history, TalkManager* manager);
    ~ChatListModel() override;

    int32_t itemCount() const override { return int32_t(m_records.size()); }
    void beginRows(int32_t index) override;
    int32_t paintRow(os::Canvas& canvas, const gfx::Rect& rect, bool measure) override;
    int32_t measureRow(int32_t width) override;
    int32_t rowHeight(int32_t index) const override;
    int32_t newItemCount() const override { return m_insertedAbove; }
    void acknowledgeNewItems() override { m_insertedAbove = 0; }
    void paintRowBackground(os::Canvas& canvas, gfx::Rect& rect) override;
    void paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly) override;
    const SkinBox& rowBox() const override;
    int32_t contentHeight() const override;
    void onSkinChanged() override;

    // Asks the history for the next, older part.
    void fetchMore()
    {
        if (m_history)
            m_history->fetchMore();
    }
    // Adds each record (or updates the one with its key); the number added. An empty list
    // afterwards shows "Talk is empty.".
    uint32_t mergeRecords(const std::vector<FriendsDataRecord>& records);
    // True when added, false when the record with the same key was overwritten.
    bool addOrUpdate(const FriendsDataRecord& record);
    // Display order: delivered records by time, then the pending ones (with a request id)
    // by time; records the oldest time and marks the model changed.
    void resort();
    // Reports the incoming unread ones among the records as read.
    void reportRead(const std::vector<FriendsDataRecord>& records);
    void clear();
    void setHistoryFailed();
    // Overwrites the record with the request id (the index is re-sorted, the display order
    // not).
    void replaceRecord(int32_t requestId, const FriendsDataRecord& record);
    void removeRecord(int32_t requestId);
    // The record the list made current; false when there is none.
    bool currentRecord(FriendsDataRecord& out) const;
    TalkKey talkKey() const { return m_talk.key(); }

    // The row at the index starts a bubble: the first row, a row past the end, a change of
    // direction, or more than 600 s after the previous record (also when earlier).
    bool startsGroup(int32_t index) const;
    // The part of a row's rectangle that the bubble of the record covers.
    static gfx::Rect bubbleRect(const gfx::Rect& row, bool incoming);
    // The bubble pictures the row is drawn with.
    Bubble headerBubble(int32_t index, bool pressed) const;
    Bubble bodyBubble(int32_t index, bool pressed) const;
    // The header text of a row: its time in local time, "%d %b - %H:%M".
    os::String headerText(int32_t index) const;
    const FriendsDataRecord& recordAt(int32_t index) const { return *m_records[size_t(index)]; }
    const os::DateTime& oldestTime() const { return m_oldest; }

private:
    void loadBubbles();
    bool rowPressed() const;
    // The index position of the record with the key, or the end.
    std::vector<FriendsDataRecord*>::iterator findIndexed(const FriendsDataRecord& key);
    void sortIndex();
    int32_t headerHeight() const;

    Talk& m_talk;
    HistoryRequestRef m_history;
    TalkManager* m_manager;
    // Owned, in display order.
    std::vector<os::OwnedPtr<FriendsDataRecord>> m_records;
    // The same records by lookup key: delivered ones by message id, then pending ones by
    // request id.
    std::vector<FriendsDataRecord*> m_index;
    os::DateTime m_oldest;
    int32_t m_insertedAbove = 0;
    SkinBox m_bubbles[bubbleCount];
    const ImageKey* m_bubbleKeys[bubbleCount] = {};
    int32_t m_bubbleMinimumHeight[bubbleCount] = {};
};

// The message list: a list view that takes the focus also while it has no rows.
class ChatListView : public ui::ListView {
public:
    ChatListView(ui::Control* parent, const ui::ScrollViewContext& context, ChatListModel* model);
    bool acceptsFocus(const ui::Control* control) const override;
    ChatListModel& chatModel() const { return static_cast<ChatListModel&>(model()); }
};

}
