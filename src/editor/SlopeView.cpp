/*
 * Draws and edits the static gain curve of the edited module: a compressor curve with one or two
 * threshold handles, or a leveler curve with five handles and a live operating point. update
 * stores each tick's snapshot and repaints only when drawsSame reports a visible change. plot, xOf
 * and yOf map dB levels onto the plot area, with the lowest level at the bottom-left and 0 dB at
 * the top-right. A press picks a handle through pointAt and begins gestures on up to two
 * parameters kept in begun. Drags write levels, ratios or values through DragTarget::set, and
 * endActiveDrag closes the gestures on release, on the next press and on destruction.
 */
#include "editor/SlopeView.h"

#include "editor/GraphParts.h"
#include "look/ViewTexts.h"

#include <algorithm>
#include <cmath>

using namespace words;

// Compares only what the picture shows: compressor snapshots compare their settings alone, and
// leveler snapshots ignore the compressor settings.
bool SlopeView::drawsSame (const SlopeSnapshot& a, const SlopeSnapshot& b)
{
    // A different slot changes the colour, and a different mode changes the whole layout, so
    // either one always differs.
    if (a.slot != b.slot || a.isLeveler != b.isLeveler)
        return false;
    if (! a.isLeveler)
        return sameSettings (a.settings, b.settings);
    // The live point shows only above the plot's bottom level.
    const bool aLive = a.inputLevel > -84, bLive = b.inputLevel > -84;
    // The input is clamped to 0 dB before comparing, so inputs of +2 and +5 dB draw the same point
    // when the net gain matches. When neither snapshot is live, level and gain differences are
    // ignored.
    return sameSettings (a.levelerSettings, b.levelerSettings) && aLive == bLive
           && (! aLive || (std::min (a.inputLevel, 0.0f) == std::min (b.inputLevel, 0.0f) && a.netGain == b.netGain));
}

void SlopeView::update (const SlopeSnapshot& s)
{
    // Handle indices mean different things in the two modes, so a hover carried across a mode
    // switch would highlight the wrong handle.
    if (s.isLeveler != shown.isLeveler)
        hoverIndex = -1;
    // Must compare against the old snapshot before it is overwritten.
    const bool same = drawsSame (s, shown);
    shown = s;
    if (! same)
        repaint();
}

// The leveler fills the view except for a 3 px margin. The compressor keeps 8 px at the sides, 6
// px at the top and 30 px at the bottom for the label row painted below: a 200x100 view gives (8,
// 6, 184, 64).
juce::Rectangle<float> SlopeView::plot() const
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    if (shown.isLeveler)
        return { 3, 3, std::max (0.0f, w - 6), std::max (0.0f, h - 6) };
    return { 8, 6, std::max (0.0f, w - 16), std::max (0.0f, h - 36) };
}

// Maps lowestLevel..0 dB linearly across the plot width. With L = -54 and a plot 184 wide starting
// at x 8, -27 dB lands at 8 + 184 * 0.5 = 100. Levels above 0 dB fall right of the plot.
float SlopeView::xOf (double level) const
{
    const auto p = plot();
    const double L = lowestLevel();
    return p.getX() + p.getWidth() * static_cast<float> ((level - L) / -L);
}

// Uses the same fraction measured up from the bottom, so equal input and output levels lie on the
// diagonal drawn in paint.
float SlopeView::yOf (double level) const
{
    const auto p = plot();
    const double L = lowestLevel();
    return p.getBottom() - p.getHeight() * static_cast<float> ((level - L) / -L);
}

// Handle 0 sits at the lower of compress and liftFrom, 1 at compress, 2 at floor, 3 midway between
// floor (raised to -84) and that top, and 4 at half of compress but no higher than -1 dB.
juce::Point<float> SlopeView::levPoint (int i) const
{
    const auto& L = shown.levelerSettings;
    const double top = std::min (L.compress, L.liftFrom);
    double level = 0;
    switch (i)
    {
        case 0: level = top; break;
        case 1: level = L.compress; break;
        case 2: level = L.floor; break;
        case 3: level = (std::max (-84.0, L.floor) + top) / 2; break;
        // With compress -10 the level is -5; with compress -1, half is -0.5, which is above -1, so
        // -1 is used.
        default: level = L.compress / 2 > -1 ? -1 : L.compress / 2; break;
    }
    // Keeps every handle inside the plot, between -83 and -0.5 dB, so each one stays reachable.
    level = std::clamp (level, -83.0, -0.5);
    // The floor handle rides 6 px above the bottom edge instead of sitting on the curve.
    if (i == 2)
        return { xOf (level), plot().getBottom() - 6 };
    return { xOf (level), yOf (levelerCurve (L, level)) };
}

// Returns the index of the handle under the pointer, or -1.
int SlopeView::pointAt (juce::Point<float> p) const
{
    int best = -1;
    float bestDistance = 0;
    if (shown.isLeveler)
    {
        // Leveler: picks the nearest draggable handle within 14 px by straight-line distance. On
        // equal distance, the lower index wins.
        for (int i = 0; i < 5; ++i)
        {
            // levelerTargets maps handle index to target slot, so handle 2 (floor) edits target 8.
            if (! targets[levelerTargets[i]].draggable())
                continue;
            const float d = levPoint (i).getDistanceFrom (p);
            if (d < 14 && (best < 0 || d < bestDistance))
                best = i, bestDistance = d;
        }
        return best;
    }
    // Compressor: a stage counts when its threshold or its ratio target is draggable. The distance
    // is horizontal only and has no limit, so a press anywhere picks the nearest threshold column.
    for (int i = 0; i < (hasSecondStage() ? 2 : 1); ++i)
    {
        if (! targets[i].draggable() && ! targets[i + 2].draggable())
            continue;
        const float d = std::abs (xOf (i == 0 ? shown.settings.threshold : shown.settings.threshold2) - p.x);
        if (best < 0 || d < bestDistance)
            best = i, bestDistance = d;
    }
    return best;
}

// Ends each begun gesture once and clears its slot, so a second call does nothing.
void SlopeView::endActiveDrag()
{
    for (auto*& p : begun)
    {
        if (p != nullptr)
            p->endChangeGesture();
        p = nullptr;
    }
    dragIndex = -1;
}

void SlopeView::mouseDown (const juce::MouseEvent& e)
{
    // A press whose release was lost would otherwise leave a gesture open.
    endActiveDrag();
    // Without a plot width a drag has no level scale (and would divide by zero).
    if (plot().getWidth() <= 0)
        return;
    dragIndex = pointAt (e.position);
    if (dragIndex < 0)
        return;
    // Keeps the parameter itself, so endActiveDrag ends the gesture that began even if the targets
    // are reassigned mid-drag.
    auto begin = [this] (int n, juce::RangedAudioParameter* p)
    {
        begun[n] = p;
        p->beginChangeGesture();
    };
    if (shown.isLeveler)
    {
        // Start value for the vertical drags: the lift handle (3) starts from lift, and the other
        // handles from tame in percent. Only handles 3 and 4 read it in mouseDrag.
        dragStartValue = dragIndex == 3 ? shown.levelerSettings.lift : 100 * shown.levelerSettings.tame;
        // A leveler handle has one target, so only begun[0] is used; with no param, no gesture
        // begins.
        if (auto* p = targets[levelerTargets[dragIndex]].param)
            begin (0, p);
        return;
    }
    // Stage 1 drags ratio2, stage 0 ratio. begun[0] takes the threshold target (i) and begun[1]
    // the ratio target (i + 2).
    dragStartRatio = dragIndex == 1 ? shown.settings.ratio2 : shown.settings.ratio;
    if (targets[dragIndex].draggable())
        begin (0, targets[dragIndex].param);
    if (targets[dragIndex + 2].draggable())
        begin (1, targets[dragIndex + 2].param);
}

void SlopeView::mouseDrag (const juce::MouseEvent& e)
{
    if (dragIndex < 0)
        return;
    const auto p = plot();
    const double L = lowestLevel();
    // Inverts xOf: with the plot at x 8, width 184 and L = -54, a pointer at x 100 gives 92 / 184
    // * 54 - 54 = -27 dB.
    const double level = (e.position.x - p.getX()) / p.getWidth() * -L + L;
    // Pixels below the press point; negative when dragged up.
    const int dy = e.getDistanceFromDragStartY();
    if (shown.isLeveler)
    {
        const auto& target = targets[levelerTargets[dragIndex]];
        // Handles 0 to 2 follow the pointer sideways. Handle 3 lowers lift by 0.1 per pixel down,
        // and handle 4 raises tame by 0.4 percent per pixel down, so 50 px down takes lift down 5
        // and tame up 20.
        if (dragIndex <= 2)
            target.set (level);
        else if (dragIndex == 3)
            target.set (dragStartValue - 0.1 * dy);
        else
            target.set (dragStartValue + 0.4 * dy);
        return;
    }
    if (targets[dragIndex].draggable())
        targets[dragIndex].set (level);
    // Sideways motion sets the threshold and vertical motion the ratio, both in one drag.
    if (targets[dragIndex + 2].draggable())
        targets[dragIndex + 2].set (dragStartRatio * std::exp (0.025 * dy));
}

void SlopeView::mouseUp (const juce::MouseEvent&)
{
    endActiveDrag();
}

void SlopeView::mouseMove (const juce::MouseEvent& e)
{
    const int index = pointAt (e.position);
    // Only the leveler paint shows a hovered handle, so only it repaints on hover; the cursor
    // changes in both modes.
    if (shown.isLeveler && index != hoverIndex)
    {
        hoverIndex = index;
        repaint();
    }
    setMouseCursor (index >= 0 ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);
}

void SlopeView::mouseExit (const juce::MouseEvent&)
{
    if (hoverIndex >= 0)
    {
        hoverIndex = -1;
        repaint();
    }
}

void SlopeView::paint (juce::Graphics& g)
{
    // Slot 1 is drawn in steel and every other slot in ember.
    const auto colour = shown.slot == 1 ? ui::steel : ui::ember;
    const auto p = plot();
    const double L = lowestLevel();

    g.setColour (ui::panel);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
    {
        // Clips to the plot, so curve points beyond 0 dB do not draw over the frame or the label
        // row. The scope restores the clip before the labels.
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (p.getSmallestIntegerContainer());
        g.setColour (ui::bg);
        g.fillRect (p);
        g.setColour (ui::grid);
        // The leveler gets a grid on both axes every 20 dB; the compressor gets vertical lines
        // only, every 12 dB.
        if (shown.isLeveler)
            for (double v : { -60.0, -40.0, -20.0 })
            {
                g.fillRect (xOf (v), p.getY(), 1.0f, p.getHeight());
                g.fillRect (p.getX(), yOf (v), p.getWidth(), 1.0f);
            }
        else
            for (double v : { -12.0, -24.0, -36.0, -48.0 })
                g.fillRect (xOf (v), p.getY(), 1.0f, p.getHeight());
        g.setColour (ui::textDim.withAlpha (0.4f));
        // The diagonal where output equals input.
        g.drawLine (p.getX(), p.getBottom(), p.getRight(), p.getY(), 1.0f);

        if (shown.isLeveler)
        {
            const auto& S = shown.levelerSettings;
            const double top = std::min (S.compress, S.liftFrom);
            g.setColour (colour.withAlpha (0.1f));
            // Shades the band between the top level and compress, at least 1 px wide so it still
            // shows when the two coincide.
            g.fillRect (xOf (top), p.getY(), std::max (1.0f, xOf (S.compress) - xOf (top)), p.getHeight());

            juce::Path floorLine, dashed;
            // A dashed vertical at the floor level.
            floorLine.startNewSubPath (xOf (S.floor), p.getY());
            floorLine.lineTo (xOf (S.floor), p.getBottom());
            const float dashes[] = { 4.0f, 3.0f };
            juce::PathStrokeType (1.0f).createDashedStroke (dashed, floorLine, dashes, 2);
            g.setColour (ui::textDim.withAlpha (0.8f));
            g.fillPath (dashed);

            // 121 samples 0.7 dB apart run from -84 to exactly 0 dB (120 * 0.7 = 84).
            const auto curve = sampledPath (121, [&] (int i)
            {
                const double x = -84 + 0.7 * i;
                return juce::Point<float> (xOf (x), yOf (levelerCurve (S, x)));
            });
            g.setColour (colour);
            g.strokePath (curve, roundStroke (2.4f));

            // A handle being dragged is shown in preference to the hovered one.
            const int handle = dragIndex >= 0 ? dragIndex : hoverIndex;
            if (handle >= 0 && handle < 5)
            {
                drawHandle (g, levPoint (handle), true, colour);
                // Holds values for handles 0 to 3 only; handle 4 shows tame as a percentage
                // instead.
                const double values[4] = { top, S.compress, S.floor, S.lift };
                const juce::String value = handle == 4 ? juce::String (juce::roundToInt (100 * S.tame)) + " %"
                                                       : oneDecimal (values[handle]) + kDb;
                g.setColour (ui::text);
                g.setFont (bold (9.5f));
                g.drawText (juce::String (kLevelerHandleNames[handle]) + "  " + value,
                            juce::Rectangle<float> (p.getX() + 5, p.getY() + 3, std::max (0.0f, p.getWidth() - 10), 12),
                            juce::Justification::centredLeft, false);
            }
            // The live point shows only above -84 dB. Inputs above 0 dB are pinned to the right
            // edge, and its height adds the net gain to the input.
            if (shown.inputLevel > -84)
            {
                const double m = std::min (shown.inputLevel, 0.0f);
                const juce::Point<float> q (xOf (m), yOf (m + shown.netGain));
                g.setColour (colour.withAlpha (0.3f));
                g.fillEllipse (juce::Rectangle<float> (14, 14).withCentre (q));
                g.setColour (colour);
                g.fillEllipse (juce::Rectangle<float> (8, 8).withCentre (q));
                g.setColour (ui::textDim);
                g.setFont (regular (9.5f));
                // The + sign appears only from 0.05 dB up.
                g.drawText ((shown.netGain >= 0.05f ? "+" : "") + oneDecimal (shown.netGain) + kDb,
                            juce::Rectangle<float> (p.getX() + 5, p.getY() + 3, std::max (0.0f, p.getWidth() - 10), std::max (0.0f, p.getHeight() - 6)),
                            juce::Justification::bottomRight, false);
            }
            // The leveler has no label row, so painting ends here.
            return;
        }

        // 81 samples 0.675 dB apart span -54 to exactly 0 dB (80 * 0.675 = 54). Each point's
        // height adds dn::curveGr's value to the input level.
        const auto curve = sampledPath (81, [&] (int i)
        {
            const double x = L + 0.675 * i;
            return juce::Point<float> (xOf (x), yOf (x + dn::curveGr (shown.settings, x)));
        });
        g.setColour (colour);
        g.strokePath (curve, roundStroke (1.8f));
        const int handles = hasSecondStage() ? 2 : 1;
        for (int i = 0; i < handles; ++i)
        {
            const double t = i == 0 ? shown.settings.threshold : shown.settings.threshold2;
            // Handles whose threshold and ratio targets are both locked are drawn inactive.
            const bool active = targets[i].draggable() || targets[i + 2].draggable();
            drawHandle (g, { xOf (t), yOf (t + dn::curveGr (shown.settings, t)) }, active, colour);
        }
    }

    // The label row: threshold and ratio of each stage.
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    // Under 36 px tall, the row takes the whole height less 6 px margins instead of the bottom 30
    // px.
    const bool roomy = h >= 36;
    const float rowY = roomy ? h - 30 : 6, rowH = roomy ? 24 : std::max (0.0f, h - 12);
    const float captionH = std::min (11.0f, rowH);
    const int columns = hasSecondStage() ? 2 : 1;
    // A second column appears only when ratio2 exceeds ratio, the same test that adds the second
    // handle.
    const float columnW = std::max (0.0f, w - 16) / static_cast<float> (columns);
    for (int i = 0; i < columns; ++i)
    {
        const float x = 8 + columnW * static_cast<float> (i);
        g.setColour (ui::textDim);
        g.setFont (bold (9.0f));
        g.drawText (oneDecimal (i == 0 ? shown.settings.threshold : shown.settings.threshold2) + kDb,
                    juce::Rectangle<float> (x, rowY, columnW, captionH), juce::Justification::centredLeft, false);
        g.setColour (ui::text);
        g.setFont (regular (10.5f));
        // The ratio is shown with one decimal.
        g.drawText (juce::String (i == 0 ? shown.settings.ratio : shown.settings.ratio2, 1) + kRatioMark,
                    juce::Rectangle<float> (x, rowY + captionH, columnW, rowH - captionH), juce::Justification::centredLeft, false);
    }
}
