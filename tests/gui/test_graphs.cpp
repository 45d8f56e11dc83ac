// The slope and timing graphs: handles under a point, drags and what they write, one
// host gesture per drag whatever happens meanwhile, degenerate sizes, texts, cursors.
#include "EditorFixture.h"
#include "ViewTestUtil.h"

#include <cmath>
#include <vector>

namespace
{
using viewtest::dragIn;
using viewtest::mouseAt;

// x of a level on the compressor plot.
float compressorX (SlopeView& v, double level)
{
    const auto p = v.plot();
    // Maps a level linearly across the plot width, with -54 dB at the left edge and 0 dB at the
    // right. For example, -27 dB gives plot x plus half the width. The y coordinate is left to the
    // caller.
    return p.getX() + p.getWidth() * static_cast<float> ((level + 54) / 54);
}
} // namespace

// Adds shortcuts to the content's two graph views and a helper that sets a value and refreshes the
// graphs, so each check reads what the graphs show.
class Graphs : public EditorFixture
{
protected:
    SlopeView& slope() { return content().slopeView; }
    TimingView& timing() { return content().timingView; }
    // Sets a parameter and lets the refresh tick copy it into the graphs.
    void setAndTick (const juce::String& id, float v)
    {
        set (id, v);
        // Calling the tick directly copies the value at once, so the next assertion sees it
        // without waiting on the timer or pumping messages.
        content().timerCallback();
    }
};

// pointAt returns a handle index or -1. Each mode decides which handles exist and how near the
// point must be.
TEST_F (Graphs, PointAtByMode)
{
    setMode (0, 0);
    setAndTick ("dig_th", -20);
    auto& v = slope();
    // With a zero-width plot, compressorX would return the same x for every level, and the hit
    // tests below would prove nothing.
    ASSERT_GT (v.plot().getWidth(), 0);
    // The point is at -40 dB and 3 px from the top, far from the -20 dB threshold, yet handle 0 is
    // still found.
    EXPECT_EQ (v.pointAt ({ compressorX (v, -40), 3 }), 0) << "a compressor handle has no distance limit";

    setMode (0, 3);
    EXPECT_EQ (v.pointAt ({ compressorX (v, -20), v.plot().getCentreY() }), -1) << "FET has no slope targets";

    setMode (0, 7);
    setAndTick ("lev_lift_from", -30);
    setAndTick ("lev_compress", -12);
    setAndTick ("lev_floor", -60);
    setAndTick ("lev_lift", 3);
    // The leveler has five handles, indexed 0 to 4. Each must be found at its own position.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (v.pointAt (v.levPoint (i)), i) << "leveler handle " << i;
    // The point is 20 px above handle 2, which is past the distance the leveler hit test accepts,
    // so no handle is found.
    EXPECT_EQ (v.pointAt (v.levPoint (2) + juce::Point<float> (0, -20)), -1) << "beyond 14 pixels";

    // LIFT FROM at or above COMPRESS: the two coincide and LIFT FROM (lower index) wins.
    setAndTick ("lev_lift_from", -5);
    // Raising LIFT FROM (-5) above COMPRESS (-12) puts handles 0 and 1 on the same spot. pointAt
    // then returns 0, so a tie goes to the lower index.
    EXPECT_EQ (v.levPoint (0), v.levPoint (1));
    EXPECT_EQ (v.pointAt (v.levPoint (1)), 0);
}

TEST_F (Graphs, SlopeDragsWriteTheirParameters)
{
    struct Case
    {
        const char* what;
        int mode;
        std::vector<std::pair<const char*, float>> start;
        // When this is 0 or more, the compressor fields fromLevel and toLevel are ignored and the
        // drag is vertical only.
        int handle;         // leveler handle, or -1 for the first compressor handle
        float fromLevel;    // compressor: where the press lands (dB)
        float toLevel;      // compressor: where the drag goes sideways (dB)
        int dy;
        const char* param;
        float expected;
        float tolerance;
    };
    // The first case shows the scale: 40 px down takes ratio 4 to 4·e, about 10.87. That means the
    // ratio grows by exp(dy/40).
    const Case cases[] = {
        { "40 px down multiplies the ratio by e", 0, { { "dig_th", -20 }, { "dig_ratio", 4 } }, -1, -20, -20, 40, "dig_ratio", 4 * std::exp (1.0f), 0.06f },
        { "sideways moves the threshold", 0, { { "dig_th", -20 }, { "dig_ratio", 4 } }, -1, -20, -30, 0, "dig_th", -30, 0.2f },
        { "Opto: level v gives a peak reduction of -2v", 1, { { "opto_pr", 10 } }, -1, -5, -20, 0, "opto_pr", 40, 0.3f },
        { "TAME 50 px down from 20 %", 7, { { "lev_tame", 20 } }, 4, 0, 0, 50, "lev_tame", 40, 0.01f },
        { "LIFT 30 px up from 3 dB", 7, { { "lev_lift", 3 } }, 3, 0, 0, -30, "lev_lift", 6, 0.01f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setMode (0, c.mode);
        for (const auto& [id, v] : c.start)
            setAndTick (id, v);
        auto& v = slope();
        juce::Point<float> from;
        if (c.handle >= 0)
            from = v.levPoint (c.handle);
        else
            from = { compressorX (v, c.mode == 1 ? v.current().settings.threshold : c.fromLevel), v.plot().getCentreY() };
        const auto to = c.handle >= 0 ? from + juce::Point<float> (0, static_cast<float> (c.dy))
                                      : juce::Point<float> (compressorX (v, c.toLevel), from.y + static_cast<float> (c.dy));
        // The ledger keeps counting across loop passes, so only the increase made by this drag is
        // checked.
        const int beginsBefore = ledger.beginsOf (c.param);
        dragIn (v, from, to);
        EXPECT_NEAR (value (c.param), c.expected, c.tolerance);
        EXPECT_EQ (ledger.beginsOf (c.param) - beginsBefore, 1) << "one host gesture per drag";
        // After the release, no handle may stay held.
        EXPECT_EQ (v.dragIndex, -1);
    }
}

TEST_F (Graphs, FetHasNoSlopeHandlesAndVcaAutoBlocksTheRelease)
{
    setMode (0, 3);
    auto& v = slope();
    // The FET attack is read first so the test can show that a press on the slope plot writes
    // nothing.
    const auto before = value ("fet_att");
    v.mouseDown (mouseAt (v, v.plot().getCentre()));
    EXPECT_EQ (v.dragIndex, -1);
    v.mouseUp (mouseAt (v, v.plot().getCentre(), v.plot().getCentre(), false));
    v.mouseMove (mouseAt (v, v.plot().getCentre()));
    EXPECT_TRUE (v.getMouseCursor() == juce::MouseCursor::NormalCursor);
    EXPECT_EQ (value ("fet_att"), before);

    setMode (0, 4);
    set ("vca_auto", 1);
    auto& t = timing();
    // split(w) is the x that divides the attack side from the release side. The handles at x=12
    // and x=w-12 sit on opposite sides of it.
    const float w = static_cast<float> (t.getWidth()), s = TimingView::split (w), y = t.getHeight() / 2.0f;
    const float releaseBefore = value ("vca_rel");
    dragIn (t, { w - 12, y }, { s + 10, y });
    // The drag goes from the release side toward the split. With VCA auto on, the release value is
    // unchanged and no gesture begins.
    EXPECT_EQ (value ("vca_rel"), releaseBefore) << "auto release: the handle is inactive";
    EXPECT_EQ (ledger.beginsOf ("vca_rel"), 0);
    t.mouseMove (mouseAt (t, { w - 12, y }));
    EXPECT_TRUE (t.getMouseCursor() == juce::MouseCursor::NormalCursor);
    t.mouseMove (mouseAt (t, { 12, y }));
    EXPECT_TRUE (t.getMouseCursor() == juce::MouseCursor::LeftRightResizeCursor);
    // Ending at s-2 keeps the attack drag on its own side of the split.
    dragIn (t, { 12, y }, { s - 2, y });
    EXPECT_EQ (ledger.beginsOf ("vca_att"), 1) << "the attack still drags";

    // Compressor handles show the dragging hand.
    setMode (0, 0);
    // y=10 is near the top of the plot, but compressor handles have no distance limit, so the hand
    // cursor still shows.
    v.mouseMove (mouseAt (v, { compressorX (v, -20), 10 }));
    EXPECT_TRUE (v.getMouseCursor() == juce::MouseCursor::DraggingHandCursor);
}

TEST_F (Graphs, TimingDragsToBothEndsReachTheRangeEnds)
{
    setMode (0, 0);
    auto& t = timing();
    const float w = static_cast<float> (t.getWidth()), s = TimingView::split (w), y = t.getHeight() / 2.0f;
    struct Case { juce::Point<float> from, to; const char* param; float expected; };
    // Drags end past each edge or across the split. The expected values are the range limits:
    // attack 0.05 to 100 ms, release 10 to 2000 ms.
    const Case cases[] = {
        { { 10, y }, { -50, y }, "dig_att", 0.05f },
        { { 10, y }, { s - 1, y }, "dig_att", 100 },
        { { s + 10, y }, { s - 40, y }, "dig_rel", 10 },
        { { s + 10, y }, { w + 50, y }, "dig_rel", 2000 },
    };
    for (const auto& c : cases)
    {
        dragIn (t, c.from, c.to);
        EXPECT_NEAR (value (c.param), c.expected, 1e-3) << c.param;
    }
    // Every drag above was released, so no handle may remain selected.
    EXPECT_EQ (t.dragging, nullptr);
}

TEST_F (Graphs, GesturesEndExactlyWhenTargetsChangeMidDrag)
{
    // Timing: the targets are re-assigned between press and release.
    setMode (0, 0);
    auto& t = timing();
    const float y = t.getHeight() / 2.0f;
    t.mouseDown (mouseAt (t, { 20, y }));
    // The drag targets are reassigned while the button is held. The drag must still end the
    // dig_att gesture it began, once only.
    content().assignDragTargets();
    t.mouseDrag (mouseAt (t, { 30, y }, { 20, y }));
    t.mouseUp (mouseAt (t, { 30, y }, { 20, y }, false));
    EXPECT_EQ (ledger.beginsOf ("dig_att"), 1);

    // Timing: VCA AUTO switched on while the release is dragged.
    setMode (0, 4);
    set ("vca_auto", 0);
    const float w = static_cast<float> (t.getWidth());
    t.mouseDown (mouseAt (t, { w - 20, y }));
    // Turning auto on after the press makes the release handle inactive. The gesture begun at the
    // press must still be closed at mouseUp.
    set ("vca_auto", 1);
    t.mouseUp (mouseAt (t, { w - 20, y }, { w - 20, y }, false));
    EXPECT_EQ (ledger.beginsOf ("vca_rel"), 1);

    // Slope: the mode changes from the host during a drag; the tick lays out again.
    setMode (0, 5);
    auto& v = slope();
    const juce::Point<float> at (compressorX (v, v.current().settings.threshold), 20);
    v.mouseDown (mouseAt (v, at));
    // This uses at least 1, not exactly 1: the check is that the press in PWM mode began the ratio
    // gesture.
    EXPECT_GE (ledger.beginsOf ("pwm_ratio"), 1);
    // The mode switch arrives between press and drag, so the drag and release happen with a
    // different layout than the press saw.
    setMode (0, 0);
    v.mouseDrag (mouseAt (v, at + juce::Point<float> (0, 30), at));
    v.mouseUp (mouseAt (v, at + juce::Point<float> (0, 30), at, false));
    // TearDown checks that every begun gesture was ended exactly once.
}

TEST_F (Graphs, DegenerateSizesWriteNothing)
{
    setMode (0, 0);
    const float att = value ("dig_att"), rel = value ("dig_rel"), th = value ("dig_th"), ratio = value ("dig_ratio");
    auto& t = timing();
    auto& v = slope();
    // Each size, down to 0 x 0, leaves little or no room for a plot. Drags and painting must not
    // write any parameter.
    for (auto size : { juce::Point<int> (10, 20), juce::Point<int> (16, 40), juce::Point<int> (0, 0) })
    {
        t.setSize (size.x, size.y);
        v.setSize (size.x, size.y);
        for (auto* view : { static_cast<juce::Component*> (&t), static_cast<juce::Component*> (&v) })
        {
            dragIn (*view, { 0, 0 }, { 5, 30 });
            dragIn (*view, { 8, 10 }, { 3, -30 });
            (void) viewtest::render (*view);
        }
    }
    EXPECT_EQ (value ("dig_att"), att);
    EXPECT_EQ (value ("dig_rel"), rel);
    EXPECT_EQ (value ("dig_th"), th);
    EXPECT_EQ (value ("dig_ratio"), ratio);
    // Lays the controls out again after the views were resized by hand above.
    content().layoutControls();
}

// Every caption and value under the timing graph fits whole at 900 x 640, in every mode,
// with each time at both ends of its range and at values that print widest.
TEST_F (Graphs, TimingTextsFitInEveryModeAndValue)
{
    struct Times { int mode; std::vector<const char*> ids; };
    // Mode 1 lists no times, so only its default texts are checked.
    const Times modes[] = { { 0, { "dig_att", "dig_rel" } }, { 1, {} }, { 2, { "mu_tc" } }, { 3, { "fet_att", "fet_rel" } },
                            { 4, { "vca_att", "vca_rel", "vca_auto" } }, { 5, { "pwm_att", "pwm_rel" } },
                            { 6, { "lim_look", "lim_rel" } }, { 7, { "lev_att", "lev_rel" } } };
    int checked = 0;
    for (const auto& m : modes)
    {
        set ("vca_free", 1.0f);
        setAndTick (pid::id (0, pid::Mode), static_cast<float> (m.mode));
        std::vector<float> ends;
        std::vector<std::pair<const char*, std::vector<float>>> sweeps;
        for (const char* id : m.ids)
        {
            const auto& range = processor.apvts.getParameter (id)->getNormalisableRange();
            // The range ends come first in values, so index 0 is the start and index 1 is the end.
            // The sweep below relies on this order.
            std::vector<float> values { range.start, range.end };
            // The widest prints: just below each change of format.
            for (float v : { 0.99f, 9.94f, 99.4f, 999.4f, 9940.0f })
                if (v > range.start && v < range.end)
                    values.push_back (v);
            // A step of 1 or more is treated as a choice. For example, a range of 0 to 2 with step
            // 1 adds 0, 1 and 2.
            if (range.interval >= 1.0f) // a choice or switch: every value
                for (float v = range.start; v <= range.end; v += range.interval)
                    values.push_back (v);
            sweeps.push_back ({ id, values });
        }
        const auto check = [&] (const juce::String& what)
        {
            for (const auto& t : timing().texts())
            {
                // A text passes only if fittedText returns it whole at the minimum scale,
                // left-aligned and vertically centred in its box.
                EXPECT_EQ (guitest::fittedText (t.font, t.text, t.box.toNearestInt(), TimingView::kMinTextScale,
                                                juce::Justification::centredLeft), t.text)
                    << what << ": " << t.text << " in " << t.box.getWidth() << " px";
                ++checked;
            }
        };
        check ("mode " + juce::String (m.mode));
        // Each time at each value with the others at both ends.
        for (const auto& [id, values] : sweeps)
            for (float v : values)
                for (const bool othersHigh : { false, true })
                {
                    // otherValues[0] and [1] are each other time's range start and end, so every
                    // value is tried against both extremes of its neighbours.
                    for (const auto& [other, otherValues] : sweeps)
                        if (other != id)
                            set (other, othersHigh ? otherValues[1] : otherValues[0]);
                    setAndTick (id, v);
                    check ("mode " + juce::String (m.mode) + " " + id + " = " + juce::String (v));
                }
    }
    // This guards against texts() coming back empty, which would let every loop above pass without
    // checking anything.
    EXPECT_GT (checked, 100);
}

TEST (TimingTexts, FormattedTimesAndAZeroAttack)
{
    struct Case { double ms; const char* text; };
    // 9.96 prints as "10.0 ms", not "10 ms", and 999.6 prints as "1000 ms", not "1.0 s". Rounding
    // can reach a boundary without changing the format picked for the unrounded time.
    const Case cases[] = { { 0.5, "0.50 ms" }, { 5, "5.0 ms" }, { 150, "150 ms" }, { 1500, "1.5 s" }, { 9.96, "10.0 ms" }, { 999.6, "1000 ms" } };
    for (const auto& c : cases)
        EXPECT_EQ (TimingView::formatTime (c.ms), c.text) << c.ms;

    TimingView t;
    TimingSnapshot s;
    // The snapshot is changed step by step and not reset, so each check sees every field set
    // before it. For example, release stays 100 for the last check.
    auto show = [&] { t.update (s); };
    s.attack = 0;
    show();
    // A zero attack must give 1 at time 0, not a curve that never rises.
    EXPECT_EQ (t.attackCurve (0), 1);
    s.isLimiter = true;
    show();
    EXPECT_EQ (t.attackCurve (0), 1);
    s.attack = 5;
    show();
    EXPECT_EQ (t.attackCurve (5), 1) << "the lookahead ramp is complete at its time";
    s.isLimiter = false;
    show();
    // Outside limiter mode the attack is 1 - e^(-t/attack), so t = attack gives 1 - e^-1.
    EXPECT_NEAR (t.attackCurve (5), 1 - std::exp (-1.0), 1e-12);
    s.isLeveler = true;
    s.release = 100;
    show();
    // With the leveler flag, release 100 at t = 100 gives twice e^-1.
    EXPECT_NEAR (t.releaseCurve (100), 2 * std::exp (-1.0), 1e-12);
    s.isLeveler = false;
    s.slowRelease = 1000;
    show();
    // slowRelease 1000 with release 100 averages e^(-100/100) and e^(-100/1000), which is (e^-1 +
    // e^-0.1)/2.
    EXPECT_NEAR (t.releaseCurve (100), (std::exp (-1.0) + std::exp (-0.1)) / 2, 1e-12);
}
