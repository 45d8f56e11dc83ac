/*
 * Draws the attack (or lookahead) and release responses side by side on logarithmic time axes, and
 * lets a drag set each time. update repaints only when the snapshot differs from the one shown.
 * split divides the width, with attack on the left and release on the right. attackCurve and
 * releaseCurve give the share of reduction drawn at each time, and texts lays out the captions and
 * values. A press picks a span by x, begins a gesture on its parameter and keeps it in begun;
 * dragTo maps x back to a time, and endActiveDrag ends the gesture.
 */
#include "editor/TimingView.h"

#include "editor/GraphParts.h"
#include "look/ViewTexts.h"

#include <algorithm>
#include <cmath>

using namespace words;

namespace
{
// Both axes cover a ratio of 30000: attack 0.01 to 300 ms, release 1 to 30000 ms.
const double logSpan = std::log (30000.0);
}

// The attack span gets 42% of the inner width: w = 216 gives o = 200 and a split at 92. Under 16
// px wide, the split stays at 8.
float TimingView::split (float w)
{
    const float o = w - 16;
    return o <= 0 ? 8.0f : 8 + 0.42f * o;
}

// 1500 ms gives "1.5" seconds, 0.25 two decimals, 5.3 one decimal, and 250 a whole number.
juce::String TimingView::formatTime (double ms)
{
    if (ms >= 1000)
        return juce::String (ms / 1000, 1) + kSeconds;
    const int decimals = ms < 1 ? 2 : ms < 10 ? 1 : 0;
    return (decimals > 0 ? juce::String (ms, decimals) : juce::String (juce::roundToInt (ms))) + kMs;
}

void TimingView::update (const TimingSnapshot& s)
{
    if (s == shown)
        return;
    shown = s;
    repaint();
}

double TimingView::attackCurve (double t) const
{
    // An attack of 0 is complete at once (and no 0/0 reaches the path).
    if (! (shown.attack > 0))
        return 1;
    // The limiter's lookahead runs through smoothstep of t / attack. Other modes use 1 -
    // e^(-t/attack), which reaches about 63% at t = attack.
    return shown.isLimiter ? smoothstep (t / shown.attack) : 1 - std::exp (-t / shown.attack);
}

double TimingView::releaseCurve (double t) const
{
    // A zero release drops the reduction at once.
    if (! (shown.release > 0))
        return 0;
    if (shown.isLeveler)
        return (1 + t / shown.release) * std::exp (-t / shown.release);
    if (shown.slowRelease > 0)
        return (std::exp (-t / shown.release) + std::exp (-t / shown.slowRelease)) / 2;
    return std::exp (-t / shown.release);
}

void TimingView::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    const float s = split (w);
    // A and R are the widths of the attack and release spans. v is the plot height, leaving 36 px
    // for the text, or 0 when the view is not taller than that.
    const float A = s - 8, R = w - 12 - s;
    const float v = h <= 36 ? 0.0f : h - 36;
    const auto colour = shown.slot == 1 ? ui::steel : ui::ember;
    // t = 0.01 ms maps to x 8 and 300 ms to 8 + A; releaseX maps 1 ms to s + 4 and 30000 ms to s +
    // 4 + R.
    auto attackX = [&] (double t) { return 8 + A * static_cast<float> (std::log (t / 0.01) / logSpan); };
    auto releaseX = [&] (double t) { return s + 4 + R * static_cast<float> (std::log (t) / logSpan); };

    g.setColour (ui::panel);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
    g.setColour (ui::bg);
    g.fillRect (8.0f, 6.0f, std::max (0.0f, s - 9), v);
    g.fillRect (s + 3, 6.0f, std::max (0.0f, w - 11 - s), v);
    g.setColour (ui::grid);
    for (double t : { 0.1, 1.0, 10.0, 100.0 })
        g.fillRect (attackX (t), 6.0f, 1.0f, v);
    for (double t : { 10.0, 100.0, 1000.0, 10000.0 })
        g.fillRect (releaseX (t), 6.0f, 1.0f, v);

    const auto attackPath = sampledPath (51, [&] (int i)
    {
        const double p = i / 50.0;
        // Sample p in 0..1 is the time 0.01 * 30000^p, matching attackX. Reduction is drawn
        // downward, from 0 at the top to full at the bottom.
        return juce::Point<float> (8 + A * static_cast<float> (p), 6 + v * static_cast<float> (attackCurve (0.01 * std::pow (30000.0, p))));
    });
    const auto releasePath = sampledPath (51, [&] (int i)
    {
        const double p = i / 50.0;
        return juce::Point<float> (s + 4 + R * static_cast<float> (p), 6 + v * static_cast<float> (releaseCurve (std::pow (30000.0, p))));
    });
    g.setColour (colour);
    g.strokePath (attackPath, roundStroke (1.8f));
    g.strokePath (releasePath, roundStroke (1.8f));

    // Times are clamped to the axis ends, so out-of-range values keep a visible handle.
    drawHandle (g, { attackX (std::clamp (shown.attack, 0.01, 300.0)), 6 + v * static_cast<float> (attackCurve (shown.attack)) },
                attackTarget.draggable(), colour);
    // A zero release puts the handle at the bottom instead of at the top, where releaseCurve's 0
    // would place it.
    drawHandle (g, { releaseX (std::clamp (shown.release, 1.0, 30000.0)), shown.release <= 0 ? 6 + v : 6 + v * static_cast<float> (releaseCurve (shown.release)) },
                releaseTarget.draggable(), colour);

    const auto lines = texts();
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const auto& t = lines[i];
        g.setColour (i < 2 ? ui::textDim : ui::text); // captions, then values
        g.setFont (t.font);
        g.drawFittedText (t.text, t.box.toNearestInt(), juce::Justification::centredLeft, 1, kMinTextScale);
    }
}

std::array<TimingView::Text, 4> TimingView::texts() const
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    const float s = split (w);
    // Each column runs from its span's start to the next span (or the view's edge).
    const float attackW = std::max (0.0f, s - 8), releaseW = std::max (0.0f, w - 8 - (s + 4));
    const bool roomy = h >= 36;
    const float rowY = roomy ? h - 30 : 6, rowH = roomy ? 24 : std::max (0.0f, h - 12);
    const float captionH = std::min (11.0f, rowH);
    const auto caption = bold (9.0f), value = regular (10.5f);
    // The caption reads lookahead for the limiter. The release value joins both times with kPlus
    // when a slow stage is set.
    return { { { shown.isLimiter ? kLookahead : kAttack, caption, { 8, rowY, attackW, captionH } },
               { kRelease, caption, { s + 4, rowY, releaseW, captionH } },
               { formatTime (shown.attack), value, { 8, rowY + captionH, attackW, rowH - captionH } },
               { shown.slowRelease > 0 ? formatTime (shown.release) + kPlus + formatTime (shown.slowRelease) : formatTime (shown.release), value,
                 { s + 4, rowY + captionH, releaseW, rowH - captionH } } } };
}

void TimingView::endActiveDrag()
{
    // Ends the gesture on the stored parameter, which may differ from the current target's.
    if (begun != nullptr)
        begun->endChangeGesture();
    begun = nullptr;
    dragging = nullptr;
}

void TimingView::mouseDown (const juce::MouseEvent& e)
{
    endActiveDrag();
    const float w = static_cast<float> (getWidth());
    const float s = split (w);
    // Without room for both time axes a drag would divide by zero.
    if (s - 8 <= 0 || w - 12 - s <= 0)
        return;
    // A press left of the split edits attack, otherwise release, and the value jumps to the
    // pressed point at once.
    auto& target = e.position.x < s ? attackTarget : releaseTarget;
    if (! target.draggable())
        return;
    dragging = &target;
    begun = target.param;
    begun->beginChangeGesture();
    dragTo (e.position.x);
}

void TimingView::mouseDrag (const juce::MouseEvent& e)
{
    if (dragging != nullptr)
        dragTo (e.position.x);
}

// Inverts attackX and releaseX and clamps to the axis: halfway along the attack span gives 0.01 *
// sqrt(30000), about 1.73 ms.
void TimingView::dragTo (float x)
{
    const float w = static_cast<float> (getWidth());
    const float s = split (w);
    const float R = w - 12 - s;
    if (dragging == &attackTarget)
        dragging->set (0.01 * std::pow (30000.0, std::clamp ((x - 8) / (s - 8), 0.0f, 1.0f)));
    else
        dragging->set (std::pow (30000.0, std::clamp ((x - s - 4) / R, 0.0f, 1.0f)));
}

void TimingView::mouseUp (const juce::MouseEvent&)
{
    endActiveDrag();
}

void TimingView::mouseMove (const juce::MouseEvent& e)
{
    const auto& target = e.position.x < split (static_cast<float> (getWidth())) ? attackTarget : releaseTarget;
    // The resize cursor shows only over a span whose target is draggable.
    setMouseCursor (target.draggable() ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
}
