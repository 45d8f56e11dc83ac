// The REAPER panel inside the processor: its meter ballistics on a clock of our own,
// fine edits with Shift, the knobs each mode offers, and what a paint puts where.
#include "host/ReaperEmbed.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using reaper::TPtrInt;

// The return value the tests expect from the panel for each mouse message it handles.
constexpr TPtrInt kRedraw = 0x1000001;

// Counts gestures per parameter index, so every test can check they balance.
struct GestureLedger : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    // A begin raises the open count of its parameter index and the total; an end lowers only the
    // open count. So begun counts gestures ever started, and balanced holds when every started
    // gesture was ended.
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override { ++open[i]; ++begun; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int i) override { --open[i]; }
    bool balanced() const
    {
        // An index left at -1, by an end without a begin, also fails.
        return std::all_of (open.begin(), open.end(), [] (auto& e) { return e.second == 0; });
    }
    std::map<int, int> open;
    int begun = 0;
};

// Each test gets its own processor and its ReaperEmbed. The clock and the Shift state are fed from
// the fixture's fields, so a test sets time and keys directly.
class Panel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The clock reads now, in milliseconds from 1000; only a test's own assignments move it.
        embed.clock = [this] { return now; };
        embed.shiftQuery = [this] { return shift; };
        processor.addListener (&ledger);
        // Every test begins with one panel already created, which the test of a second panel
        // relies on.
        send (reaper::embedCreate);
    }
    void TearDown() override
    {
        // Run after each test: every drag or wheel step must have ended its gestures.
        EXPECT_TRUE (ledger.balanced());
        processor.removeListener (&ledger);
    }

    TPtrInt send (int msg, reaper::DrawInfo* info = nullptr)
    {
        // The DrawInfo pointer travels as the integer third argument; the second is always 0.
        return embed.embeddedUI.embed_message (msg, 0, reinterpret_cast<TPtrInt> (info));
    }
    // Every mouse message carries a 300 by 60 panel, so hit tests use that reference layout;
    // coordinates are rounded to whole pixels.
    TPtrInt mouse (int msg, float x, float y, int wheel = 0)
    {
        reaper::DrawInfo info {};
        info.width = 300;
        info.height = 60;
        info.mouse_x = juce::roundToInt (x);
        info.mouse_y = juce::roundToInt (y);
        info.mousewheel_amt = wheel;
        return send (msg, &info);
    }
    juce::RangedAudioParameter& param (const char* id) { return *processor.apvts.getParameter (id); }
    // These helpers read and write in the parameter's own units through its 0-to-1 range.
    // setValueNotifyingHost begins no gesture, so the ledger counts only gestures the panel
    // starts.
    float plain (const char* id) { return param (id).convertFrom0to1 (param (id).getValue()); }
    void setPlain (const char* id, float v) { param (id).setValueNotifyingHost (param (id).convertTo0to1 (v)); }

    // Declared before embed, which is bound from it, so the processor exists when the reference is
    // taken.
    DorneoAudioProcessor processor;
    ReaperEmbed& embed = processor.getReaperEmbed();
    GestureLedger ledger;
    double now = 1000;
    bool shift = false;
};

// Knob 0 and knob 1 of a 300 by 60 panel (the reference layout).
const juce::Point<float> kKnob0 { 31, 30 }, kKnob1 { 148, 29 };
} // namespace

TEST_F (Panel, ExtensionsAreOneObjectForTheProcessorsLife)
{
    EXPECT_EQ (&processor.getReaperEmbed(), &embed);
    void* a = nullptr;
    // A query for the embed interface returns 0 and hands out the embed's own object. The count of
    // 2 is read after this one query, and the release below balances it.
    ASSERT_EQ (processor.queryIEditController (reaper::IReaperUIEmbedInterface::iid, &a), 0);
    EXPECT_EQ (a, &embed.embeddedUI);
    EXPECT_EQ (embed.embeddedUI.refCount.load(), 2);
    embed.embeddedUI.release();
    const Steinberg::TUID other {};
    // Any other interface id gives -1 and clears the out pointer.
    EXPECT_EQ (processor.queryIEditController (other, &a), -1);
    EXPECT_EQ (a, nullptr);
}

// A 6 dB reduction is held from 1000 to 1300 ms, then falls at 20 dB/s: 4 dB at 1400, 2 at 1500,
// and 0 at 1600.
TEST_F (Panel, GainReductionHoldsThenFalls)
{
    processor.panelGainReductionA = -6.0f;
    struct Step { double t; float low, high; };
    // Held 300 ms, then falling at 20 dB per second: gone 300 ms later.
    const Step steps[] = {
        { 1000, 6, 6 }, { 1100, 6, 6 }, { 1300, 6, 6 }, { 1400, 3.9f, 4.1f }, { 1500, 1.9f, 2.1f }, { 1600, 0, 0.01f }, { 1700, 0, 0 },
    };
    // Readings are taken every 20 ms and checked only at the listed times.
    for (double t = 1000; t <= 1700; t += 20)
    {
        now = t;
        const auto r = embed.readings();
        for (const auto& s : steps)
            if (s.t == t)
            {
                EXPECT_GE (r.gr, s.low) << t;
                EXPECT_LE (r.gr, s.high) << t;
            }
    }
    // A larger reduction is shown at once, a smaller one waits for the fall.
    processor.panelGainReductionA = -3.0f;
    now += 20;
    EXPECT_FLOAT_EQ (embed.readings().gr, 3);
    processor.panelGainReductionA = -1.0f;
    now += 20;
    EXPECT_FLOAT_EQ (embed.readings().gr, 3);
}

TEST_F (Panel, LevelsFallThirtyDbPerSecondAndUpdateAtMostEvery15Ms)
{
    // A peak of 0.5 reads as 20·log10(0.5), which is -6.02 dB, and 1.0 reads as 0 dB.
    processor.panelInputPeak = 0.5f;
    processor.panelOutputPeak = 1.0f;
    auto r = embed.readings();
    EXPECT_NEAR (r.in, -6.02, 0.01);
    EXPECT_NEAR (r.out, 0.0, 0.01);

    processor.panelInputPeak = 1.0f;
    now += 10;
    // Ten ms after the last reading nothing is read, and the stored peak is left in place; at 15
    // ms it is taken.
    EXPECT_NEAR (embed.readings().in, -6.02, 0.01) << "within 15 ms nothing is taken";
    EXPECT_FLOAT_EQ (processor.panelInputPeak.load(), 1.0f);
    now += 5;
    EXPECT_NEAR (embed.readings().in, 0.0, 0.01);

    // The input peak is taken at 1015, then 25 readings of 20 ms run to 1515: 500 ms at 30 dB/s is
    // -15 dB.
    for (int i = 0; i < 25; ++i)
    {
        now += 20;
        r = embed.readings();
    }
    EXPECT_NEAR (r.in, -15.0, 0.01);
    EXPECT_NEAR (r.out, -15.45, 0.01) << "0 dB at 1000 ms, 515 ms of falling";
    // 500 more readings are 10 s, far past the floor.
    for (int i = 0; i < 500; ++i)
    {
        now += 20;
        r = embed.readings();
    }
    EXPECT_FLOAT_EQ (r.in, -100) << "floored at -100 dB";

    // Silence and denormal peaks leave the level falling.
    processor.panelInputPeak = 1e-30f;
    now += 20;
    EXPECT_FLOAT_EQ (embed.readings().in, -100);
}

TEST_F (Panel, HistoryTakesTheLargestReductionOfEach60MsCell)
{
    embed.readings(); // t = 1000 starts the first cell
    const float perUpdate[] = { 2, 5, 1 }; // at 1020, 1040, 1060
    for (float g : perUpdate)
    {
        processor.panelGainReductionA = -g;
        now += 20;
        embed.readings();
    }
    // The updates at 1020, 1040 and 1060 fill the cell begun at 1000. It keeps its largest value,
    // 5, and the count is one.
    EXPECT_FLOAT_EQ (embed.history.back(), 5);
    EXPECT_EQ (embed.historyCount, 1);
    // Three more updates, to 1120, close a second cell, which records 0. The 5 moves one slot
    // toward the front, to index 46.
    for (int i = 0; i < 3; ++i)
    {
        now += 20;
        embed.readings();
    }
    EXPECT_FLOAT_EQ (embed.history.back(), 0);
    EXPECT_FLOAT_EQ (embed.history[46], 5);
}

// SetUp created the first panel, so this create is a second one and the 9 dB reading carries on.
TEST_F (Panel, CreatingTheFirstPanelStartsTheReadingsFromRest)
{
    processor.panelGainReductionA = -9.0f;
    embed.readings();
    send (reaper::embedCreate); // a second panel: nothing restarts
    now += 20;
    EXPECT_FLOAT_EQ (embed.readings().gr, 9);
    // Two destroys close both panels, so the next create is a first one and starts from rest. The
    // stored input peak is cleared, the reduction is 0 and the input sits at the -100 dB floor.
    send (reaper::embedDestroy);
    send (reaper::embedDestroy);
    processor.panelInputPeak = 1.0f;
    send (reaper::embedCreate);
    EXPECT_FLOAT_EQ (processor.panelInputPeak.load(), 0.0f) << "a stale peak is dropped";
    now += 20;
    const auto r = embed.readings();
    EXPECT_FLOAT_EQ (r.gr, 0);
    EXPECT_FLOAT_EQ (r.in, -100);
}

// 200 px of travel is the whole range, so 50 px up from 0.25 gives 0.5. With Shift, 50 more px add
// a tenth of that, 0.025, reaching 0.525. Without Shift, 20 px add 0.1, reaching 0.625, and the
// rest clamps at 1. Changing Shift alone moves nothing, and the whole drag is one gesture.
TEST_F (Panel, ShiftContinuesADragAtATenthWithoutAJump)
{
    auto& th = param ("dig_th");
    th.setValueNotifyingHost (0.25f);
    EXPECT_EQ (mouse (reaper::embedLButtonDown, kKnob0.x, kKnob0.y), kRedraw);
    EXPECT_EQ (mouse (reaper::embedMouseMove, kKnob0.x, kKnob0.y - 50), kRedraw);
    EXPECT_NEAR (th.getValue(), 0.5, 1e-3) << "100 units is half the range, so 50 a quarter";
    shift = true;
    mouse (reaper::embedMouseMove, kKnob0.x, kKnob0.y - 50);
    EXPECT_NEAR (th.getValue(), 0.5, 1e-3) << "pressing Shift moves nothing";
    mouse (reaper::embedMouseMove, kKnob0.x, kKnob0.y - 100);
    EXPECT_NEAR (th.getValue(), 0.525, 1e-3);
    shift = false;
    mouse (reaper::embedMouseMove, kKnob0.x, kKnob0.y - 100);
    EXPECT_NEAR (th.getValue(), 0.525, 1e-3) << "nor does letting go of it";
    mouse (reaper::embedMouseMove, kKnob0.x, kKnob0.y - 120);
    EXPECT_NEAR (th.getValue(), 0.625, 1e-3);
    mouse (reaper::embedMouseMove, kKnob0.x, kKnob0.y - 1000);
    EXPECT_FLOAT_EQ (th.getValue(), 1.0f);
    EXPECT_EQ (mouse (reaper::embedLButtonUp, kKnob0.x, 0), kRedraw);
    EXPECT_EQ (ledger.begun, 1);
}

// The threshold moves 0.5 dB per 120 of amount, so 240 gives 1 dB, or 0.1 dB with Shift. A choice
// moves one entry per message whatever the amount. The opto knob moves 2 % of a range 100 wide, 50
// to 52, or 0.2 with Shift. Each message is one gesture: eight in all.
TEST_F (Panel, WheelStepsByKindOfKnob)
{
    struct Case { int mode; juce::Point<float> at; const char* id; float from; int amount; bool fine; float to; };
    const Case cases[] = {
        { 0, kKnob0, "dig_th", -15, 120, false, -14.5f },
        { 0, kKnob0, "dig_th", -15, -120, true, -15.1f },
        { 0, kKnob0, "dig_th", -15, 240, false, -14.0f },
        { 0, kKnob0, "dig_th", -0.2f, 120, false, 0.0f }, // held at the range's end
        { 3, kKnob1, "fet_ratio", 1, 480, false, 2 },       // a choice: one per message
        { 3, kKnob1, "fet_ratio", 1, -120, true, 0 },
        { 1, kKnob0, "opto_pr", 50, 120, false, 52 },       // no dB: 2 % of the range
        { 1, kKnob0, "opto_pr", 50, -120, true, 49.8f },
    };
    for (const auto& c : cases)
    {
        // Mode is set first, because which parameter a knob edits depends on it.
        setPlain ("mode", static_cast<float> (c.mode));
        setPlain (c.id, c.from);
        shift = c.fine;
        EXPECT_EQ (mouse (reaper::embedMouseWheel, c.at.x, c.at.y, c.amount), kRedraw) << c.id << " " << c.amount;
        EXPECT_NEAR (plain (c.id), c.to, 1e-4) << c.id << " from " << c.from << " by " << c.amount;
    }
    EXPECT_EQ (ledger.begun, 8);
}

TEST_F (Panel, OptoOffersTwoKnobsOnly)
{
    setPlain ("mode", 1);
    // Opto offers knob indices 0 and 1; asking for 2 or 3 yields null.
    EXPECT_NE (embed.knobParam (1), nullptr);
    EXPECT_EQ (embed.knobParam (2), nullptr);
    EXPECT_EQ (embed.knobParam (3), nullptr);
    // Where Digital has its third knob, Opto has its history: a click there edits nothing.
    const auto before = ledger.begun;
    // (194, 29) is the centre of knob 2 in the 300 by 60 reference layout (180 + 28 / 2, 15 + 28 /
    // 2). None of the down, wheel or up messages starts a gesture.
    mouse (reaper::embedLButtonDown, 194, 29);
    mouse (reaper::embedMouseWheel, 194, 29, 120);
    mouse (reaper::embedLButtonUp, 194, 29);
    EXPECT_EQ (ledger.begun, before);

    // The mode read from its raw value, truncated and limited.
    struct Case { float raw; const char* knob0; };
    // Raw modes 0, 6 and 7 put dig_th, lim_gain and lev_compress on knob 0.
    for (const auto& c : { Case { 0, "dig_th" }, { 6, "lim_gain" }, { 7, "lev_compress" } })
    {
        setPlain ("mode", c.raw);
        EXPECT_EQ (embed.knobParam (0), &param (c.knob0));
    }
}
