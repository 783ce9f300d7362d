/*
 * Checks when progress objects report to the display and which percentage they send. A recorder
 * installs itself as the application link and logs each call, so the tests read the log instead of
 * a screen. Progress objects must be created while the recorder is installed, as its fixture
 * member ensures, and the entry's close is logged when the owning object is destroyed. Time is
 * moved by a global tick offset rather than by waiting.
 */
#include "os/core/Heap.h"
#include "os/sys/Progress.h"
#include "os/sys/ApplicationLink.h"
#include "os/sys/TickCount.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records what the progress objects ask of the display.
class DisplayRecorder : public os::ApplicationLink {
public:
    // One logged call. Fields that a call does not carry hold 0, an empty text or null, so look at
    // what before reading the others.
    struct Call {
        std::string what;
        int32_t id;
        int32_t percent;
        std::u16string text;
        // Kept only to compare addresses; the recorder never reads or writes the flag.
        uint8_t* cancel;
    };

    // The link is global, so the destructor has to withdraw this object; otherwise later tests
    // would call into a destroyed recorder.
    DisplayRecorder() { os::ApplicationLink::install(this); }
    ~DisplayRecorder() override { os::ApplicationLink::withdraw(this); }

    void postMessage(int32_t, uintptr_t) override {}
    int32_t beginProgress(const os::String& title, const os::String&, uint8_t* cancel) override
    {
        calls.push_back({"open", nextId, 0, std::u16string(title.c_str(), title.length()), cancel});
        // The id is logged before it is advanced, so the entry opened first is 7 in the log and
        // for the caller.
        return nextId++;
    }
    void setProgress(int32_t id, int32_t percent, uint8_t* cancel) override
    {
        calls.push_back({"progress", id, percent, u"", cancel});
    }
    void setProgressText(int32_t id, const os::String& text) override
    {
        calls.push_back({"text", id, 0, std::u16string(text.c_str(), text.length()), nullptr});
    }
    void endProgress(int32_t id) override { calls.push_back({"close", id, 0, u"", nullptr}); }

    // Collects the reported percentages in call order, across all entries and without their ids.
    std::vector<int32_t> percents() const
    {
        std::vector<int32_t> result;
        for (const Call& call : calls) {
            if (call.what == "progress")
                result.push_back(call.percent);
        }
        return result;
    }
    int count(const std::string& what) const
    {
        int n = 0;
        for (const Call& call : calls)
            n += call.what == what;
        return n;
    }

    std::vector<Call> calls;
    // Starting at 7 keeps a real id apart from the 0 of an empty field and from the -1 a progress
    // has without an application.
    int32_t nextId = 7;
};

class ProgressTest : public testing::Test {
protected:
    // Moves the tick count on, so that the time throttle lets the next report through.
    void advanceTicks(uint32_t milliseconds)
    {
        // setTickCountOffset takes the total offset, not a step, so repeated advances are summed
        // here.
        m_offset += milliseconds;
        os::setTickCountOffset(m_offset);
    }
    // The offset outlives the fixture and would otherwise shift the clock for the tests that
    // follow.
    void TearDown() override { os::setTickCountOffset(0); }

    // Outlives the progress objects local to a test body, so their closing calls still reach it.
    DisplayRecorder display;

private:
    uint32_t m_offset = 0;
};

}

TEST_F(ProgressTest, OwnerOpensAndClosesTheEntry)
{
    uint8_t cancel = 0;
    {
        // The inner block ends the owner's life while the recorder is still there to log the
        // close.
        os::Progress progress(os::String(u"Indexing"), os::String(u"maps"), 0, 10, &cancel);
        EXPECT_EQ(progress.id(), 7);
        ASSERT_EQ(display.calls.size(), 1u);
        EXPECT_EQ(display.calls[0].what, "open");
        EXPECT_EQ(display.calls[0].text, u"Indexing");
        EXPECT_EQ(display.calls[0].cancel, &cancel);
    }
    ASSERT_EQ(display.calls.size(), 2u);
    EXPECT_EQ(display.calls[1].what, "close");
    EXPECT_EQ(display.calls[1].id, 7);
}

TEST_F(ProgressTest, ReportsOnlyStepsOfFivePointsUnlessForced)
{
    os::Progress progress(os::String(u"Reading"), os::String(), 0, 1000);
    // 40 of 1000 is 4 percent, one point short of the smallest step; 60 is 6 percent and goes out.
    progress.setValue(40);
    EXPECT_TRUE(display.percents().empty());
    progress.setValue(60);
    EXPECT_EQ(display.percents(), std::vector<int32_t>{6});
    // Within 500 ms of the last report only a forced one goes through.
    progress.setValue(500);
    // 50 percent is far enough from 6, so here it is the time throttle alone that holds the report
    // back.
    EXPECT_EQ(display.percents(), std::vector<int32_t>{6});
    progress.setValue(1000, true);
    EXPECT_EQ(display.percents(), (std::vector<int32_t>{6, 100}));
    // The display gets the object's own cancel flag when none was given.
    EXPECT_EQ(display.calls.back().cancel, progress.cancelFlag());
    EXPECT_NE(progress.cancelFlag(), nullptr);
}

TEST_F(ProgressTest, TimeThrottleOpensAfterHalfASecond)
{
    os::Progress progress(os::String(u"Reading"), os::String(), 0, 100);
    progress.setValue(10);
    // The suppressed 20 must not be remembered as reported. The same value is sent again below and
    // has to get through once the interval is over.
    progress.setValue(20);
    EXPECT_EQ(display.percents(), std::vector<int32_t>{10});
    advanceTicks(os::Progress::minimumInterval + 20);
    progress.setValue(20);
    EXPECT_EQ(display.percents(), (std::vector<int32_t>{10, 20}));
    // Values beyond the range count as its ends.
    advanceTicks(os::Progress::minimumInterval + 20);
    progress.setValue(5000);
    EXPECT_EQ(display.percents(), (std::vector<int32_t>{10, 20, 100}));
}

TEST_F(ProgressTest, EmptyTitleShowsNothing)
{
    {
        // The title alone decides: without one no entry is opened, whatever the text says. Force
        // does not override this, and a child inherits it.
        os::Progress progress(os::String(), os::String(u"quiet"), 0, 100);
        EXPECT_TRUE(progress.isHidden());
        progress.setValue(100, true);
        progress.setPercent(50, true);
        progress.setText(os::String(u"still quiet"));
        os::Progress child = os::Progress::child(progress, 0, 50, 0, 10);
        child.setValue(10, true);
    }
    EXPECT_TRUE(display.calls.empty());
}

TEST_F(ProgressTest, ChildCoversItsSliceOfTheParent)
{
    os::Progress parent(os::String(u"Import"), os::String(), 0, 1000);
    // The slice 250 to 500 of the parent's 0 to 1000 becomes 25 to 50 percent, and the child's own
    // values 0 to 10 are spread over it.
    os::Progress child = os::Progress::child(parent, 250, 500, 0, 10);
    EXPECT_EQ(child.percentFrom(), 25);
    EXPECT_EQ(child.percentTo(), 50);
    EXPECT_EQ(child.id(), parent.id());
    EXPECT_EQ(child.cancelFlag(), parent.cancelFlag());

    // Halfway through the slice is 25 + 25 * 5 / 10 = 37.5, which is cut to 37.
    child.setValue(5);
    EXPECT_EQ(display.percents(), std::vector<int32_t>{37});
    // Forced, because the previous report was made within the throttle interval.
    child.setValue(10, true);
    EXPECT_EQ(display.percents(), (std::vector<int32_t>{37, 50}));

    // A slice given backwards is empty, at its start.
    os::Progress backwards = os::Progress::child(parent, 500, 250, 0, 10);
    EXPECT_EQ(backwards.percentFrom(), 50);
    EXPECT_EQ(backwards.percentTo(), 50);
}

TEST_F(ProgressTest, ChildOfAnEmptyRangeKeepsTheParentsRanges)
{
    // A range from 10 to 10 has no width to take a slice of, so the child gets the full 0 to 100
    // percent instead of a computed part.
    os::Progress parent(os::String(u"Import"), os::String(), 10, 10);
    os::Progress child = os::Progress::child(parent, 0, 5, 0, 100);
    EXPECT_EQ(child.percentFrom(), 0);
    EXPECT_EQ(child.percentTo(), 100);
    // The parent's empty value range came along too: nothing is reported.
    child.setValue(100, true);
    EXPECT_TRUE(display.percents().empty());
}

TEST_F(ProgressTest, PercentsMapOntoTheValueRange)
{
    os::Progress progress(os::String(u"Copy"), os::String(), 100, 300);
    // 50 percent of the range 100 to 300 is the value 200, which has to come back as 50 and not as
    // 200 / 300.
    progress.setPercent(50, true);
    EXPECT_EQ(display.percents(), std::vector<int32_t>{50});

    // A fraction of a range that exceeds 32-bit products does not wrap around.
    os::Progress large(os::String(u"Download"), os::String(), 0, 100'000'000);
    // 100,000,000 * 50 is 5,000,000,000, more than an unsigned 32-bit number holds.
    large.setPercent(50, true);
    EXPECT_EQ(display.percents().back(), 50);
    // Shares outside 0 to 100 are held to the ends of the range: 150 gives 100, and -20 gives 0.
    large.setFraction(0, 100'000'000, 150, true);
    EXPECT_EQ(display.percents().back(), 100);
    large.setFraction(0, 100'000'000, -20, true);
    EXPECT_EQ(display.percents().back(), 0);
}

TEST_F(ProgressTest, CopiesAndChildrenNeverCloseTheEntry)
{
    {
        os::Progress owner(os::String(u"Work"), os::String(), 0, 100);
        {
            os::Progress copy(owner);
            os::Progress child = os::Progress::child(owner, 0, 50, 0, 1);
            // Even a child of a child shares the entry by id only. Leaving this block destroys
            // three such objects, and no close may be logged.
            os::Progress grandchild = os::Progress::child(child, 0, 1, 0, 4);
        }
        EXPECT_EQ(display.count("close"), 0);
    }
    EXPECT_EQ(display.count("close"), 1);
    EXPECT_EQ(display.count("open"), 1);
}

TEST_F(ProgressTest, TextGoesToTheEntry)
{
    os::Progress progress(os::String(u"Work"), os::String(u"first"), 0, 100);
    // The first text travels with the opening call, so only this one is logged as a text call.
    progress.setText(os::String(u"second"));
    ASSERT_EQ(display.count("text"), 1);
    EXPECT_EQ(display.calls.back().id, progress.id());
    EXPECT_EQ(display.calls.back().text, u"second");
}

TEST(ProgressWithoutApplicationTest, ReportsAreDroppedSafely)
{
    // A plain TEST has no recorder, and earlier fixtures have withdrawn theirs. This precondition
    // makes the id -1.
    ASSERT_EQ(os::ApplicationLink::current(), nullptr);
    os::Progress progress(os::String(u"Work"), os::String(), 0, 10);
    EXPECT_EQ(progress.id(), -1);
    progress.setValue(10, true);
    progress.setText(os::String(u"x"));
    // The object goes on tracking its own percentage although nobody receives it.
    EXPECT_EQ(progress.lastPercent(), 100);
}
