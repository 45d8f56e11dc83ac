/*
 * Shows one module's transfer curve on a plot with a scrolling history beside it: gain reduction
 * for an ordinary module, or before and after levels with a lift and cut meter for a leveler.
 * update() takes each DisplaySnapshot, smooths the readings, writes one history column and counts
 * down the banner timers. It then compares a Shown taken before and after, so it repaints only the
 * regions whose contents changed. curve() keeps the sampled curve and rebuilds it only when the
 * settings change, and its generation tells update() when a rebuild happened. paint() draws
 * everything, but skips the plot and the history where the clip misses them.
 */
#include "editor/Display.h"

#include "editor/GraphParts.h"
#include "look/ViewTexts.h"

#include <algorithm>
#include <cmath>

using namespace words;

// A 12 px margin surrounds everything; the plot is side wide, the smaller of the inner width and
// height. The history takes what is left to its right after a gap of up to 14. For example, W =
// 600 and H = 300 give side 276 and gap 14, so the history starts at x 302 and is 286 wide. All
// sizes clamp at zero for tiny views.
Display::Layout Display::layout (float W, float H, bool leveler)
{
    Layout l;
    const float side = std::max (0.0f, std::min (W - 24, H - 24));
    l.plot = { 12, 12, side, std::max (0.0f, H - 24) };
    const float gap = std::max (0.0f, std::min (14.0f, W - 24 - side));
    l.history = { 12 + side + gap, 12, std::max (0.0f, W - 24 - side - gap), l.plot.getHeight() };
    auto column = l.history;
    if (leveler)
    {
        // A leveler's meter takes up to 66 px at the column's right, with a 12 px gap before it.
        // The header is the top 30 px of what remains, and the graph is the rest after 4 px more.
        l.meter = column.removeFromRight (std::min (l.history.getWidth(), 66.0f));
        column.removeFromRight (std::min (column.getWidth(), 12.0f));
    }
    l.header = column.withHeight (std::min (30.0f, column.getHeight()));
    l.graph = column.withTrimmedTop (l.header.getHeight() + 4);
    return l;
}

// What is drawn outside the history columns, derived from the state. update() compares two of
// these to choose which regions to repaint.
struct Display::Shown
{
    bool leveler = false, active[2] {}, banners = false;
    int slot = 0;
    // The dot's box on the curve (empty without a dot).
    juce::Rectangle<float> dot;
    // The header's reading and, for a leveler, the meter's texts and bars.
    juce::String reading, lift, cut;
    float bars[2] {};
};

// The cache holds while the leveler flag and both settings match. Otherwise curvePoints samples
// are refilled from -60 dB in 0.5 dB steps (i = 120 is 0 dB), and generation is bumped.
const Display::Curve& Display::curve() const
{
    const auto& s = snapshot;
    auto& c = curveCache;
    if (c.valid && c.leveler == s.isLeveler && sameSettings (c.settings, s.settings) && sameSettings (c.levelerSettings, s.levelerSettings))
        return c;
    c.valid = true;
    c.leveler = s.isLeveler;
    c.settings = s.settings;
    c.levelerSettings = s.levelerSettings;
    c.level.resize (curvePoints);
    c.wet.resize (curvePoints);
    for (int i = 0; i < curvePoints; ++i)
    {
        const double x = -60 + 0.5 * i;
        const double wet = wetLevel (s, x);
        c.wet[static_cast<size_t> (i)] = wet;
        c.level[static_cast<size_t> (i)] = curveLevel (s, x);
    }
    ++c.generation;
    return c;
}

// Gathers from the current state everything outside the history that paint() would draw, so that
// update() can compare two of these.
Display::Shown Display::shown() const
{
    Shown s;
    s.leveler = snapshot.isLeveler;
    s.active[0] = snapshot.active[0];
    s.active[1] = snapshot.active[1];
    s.slot = snapshot.slot;
    s.banners = ceilingCount > 0 || safetyOffCount > 0 || safetyActiveCount > 0;
    // The dot exists only while the held marker is above -60 dB. The marker clamps at 0 dB and is
    // placed with the same -60..0 dB mapping as paint(); the 18 px box matches the halo drawn
    // there.
    if (markerLevel > -60)
    {
        const auto plot = layout (static_cast<float> (getWidth()), static_cast<float> (getHeight()), snapshot.isLeveler).plot;
        const double m = std::min (markerLevel, 0.0f);
        const auto x = plot.getX() + plot.getWidth() * static_cast<float> ((m + 60) / 60);
        const auto y = plot.getBottom() - plot.getHeight() * static_cast<float> ((curveLevel (snapshot, m) + 60) / 60);
        s.dot = juce::Rectangle<float> (18, 18).withCentre ({ x, y });
    }
    if (snapshot.isLeveler)
    {
        s.reading = levelerReading (liftValue, grValue);
        s.lift = juce::String (std::max (liftValue, 0.0f), 1);
        // Cut text appears only from 0.05 dB of reduction, so a cut that would print as 0.0 leaves
        // it empty.
        s.cut = grValue <= -0.05f ? juce::String (-grValue, 1) : juce::String();
        // Bars map 0..12 dB to 0..1; for example, a 3 dB lift gives 0.25.
        s.bars[0] = std::clamp (liftValue / 12, 0.0f, 1.0f);
        s.bars[1] = std::clamp (-grValue / 12, 0.0f, 1.0f);
    }
    else
        s.reading = reductionText (grValue);
    return s;
}

// Returns the deepest net value among active modules as a fraction of the 24 dB graph: -6 dB gives
// 0.25, and positive values clamp to 0. This sets how far down a gain history repaint must reach.
float Display::historyDepth() const
{
    float depth = 0;
    for (int m = 0; m < 2; ++m)
        if (snapshot.active[m])
            for (float v : netHistory[m])
                depth = std::max (depth, std::clamp (-v / 24, 0.0f, 1.0f));
    return depth;
}

// The before state is read before anything changes, so that the comparison at the end sees the old
// and new views.
void Display::update (const DisplaySnapshot& s)
{
    const auto before = shown();
    const float depthBefore = historyDepth();
    const auto curveBefore = curve().generation;
    // A peak hold: the marker drops 1.5 dB per update unless the input is higher.
    markerLevel = std::max (markerLevel - 1.5f, s.inputLevel);
    snapshot = s;
    const int slot = std::clamp (s.slot, 0, 1);
    // Any deeper reduction is taken at once; otherwise the value relaxes by 10 % per update toward
    // the new one. For example, -10 followed by zeros gives -9, then -8.1. Lift mirrors this
    // upward.
    grValue = std::min (0.9f * grValue, s.gainReduction[slot]);
    liftValue = std::max (0.9f * liftValue, s.lift[slot]);
    // On the first update the before history is set to -100 dB, which clamps to the graph's bottom
    // edge instead of drawing old zeros.
    if (phase == 0)
        std::fill (std::begin (beforeHistory), std::end (beforeHistory), -100.0f);
    // beforeLevel falls 1 dB per update unless the input is higher.
    beforeLevel = std::max (beforeLevel - 1.0f, s.inputLevel);

    const int i = historyIndex;
    for (int m = 0; m < 2; ++m)
    {
        // An inactive module writes 0, so its columns stay flat.
        netHistory[m][i] = s.active[m] ? s.gainReduction[m] + s.lift[m] : 0.0f;
        liftHistory[m][i] = s.active[m] ? s.lift[m] : 0.0f;
    }
    beforeHistory[i] = beforeLevel;
    // sameColumns counts consecutive updates whose new column equals the previous one. Once it
    // reaches historyLength, every column is identical and scrolling changes nothing on screen.
    const int previous = (i + historyLength - 1) % historyLength;
    bool same = beforeHistory[i] == beforeHistory[previous];
    for (int m = 0; m < 2; ++m)
        same = same && netHistory[m][i] == netHistory[m][previous] && liftHistory[m][i] == liftHistory[m][previous];
    sameColumns = same ? sameColumns + 1 : 0;
    historyIndex = (i + 1) % historyLength;

    // Holds the deepest safety reading, relaxing 5 % per update. Any reading below -0.05 dB keeps
    // the active banner up for 75 more updates.
    safetyValue = std::min (0.95f * safetyValue, s.safetyReading);
    if (s.safetyReading < -0.05f)
        safetyActiveCount = 75;
    else if (safetyActiveCount > 0)
        --safetyActiveCount;

    // The off banner is cleared while safety is on. It is set to 150 updates when safety switches
    // off, or when it is already off at the first update, and otherwise counts down.
    if (s.safetyOn)
        safetyOffCount = 0;
    else if (safetyWasOn || phase == 0)
        safetyOffCount = 150;
    else if (safetyOffCount > 0)
        --safetyOffCount;
    safetyWasOn = s.safetyOn;

    // The ceiling banner is cleared when there is no risk. It is set to 150 when the risk begins,
    // or at the first update, and then counts down even while the risk lasts.
    if (! s.ceilingAtRisk)
        ceilingCount = 0;
    else if (ceilingWasOn && phase != 0)
    {
        if (ceilingCount > 0)
            --ceilingCount;
    }
    else
        ceilingCount = 150;
    ceilingWasOn = s.ceilingAtRisk;

    // Counts updates; the first-update cases above and the banners' pulse in paint() depend on it.
    ++phase;

    // The regions below hold everything the snapshot moves, antialiased edges and strokes
    // included; paint() draws the whole view clipped to them.
    const auto now = shown();
    auto repaintArea = [this] (juce::Rectangle<float> area) { repaint (area.getSmallestIntegerContainer().expanded (2)); };
    // Banners overlay the whole view, and a change of module type, slot or active set changes the
    // layout or the colours, so all of these repaint everything.
    if (now.banners || before.banners || now.leveler != before.leveler || now.slot != before.slot || now.active[0] != before.active[0]
        || now.active[1] != before.active[1])
    {
        repaint();
        return;
    }
    const auto l = layout (static_cast<float> (getWidth()), static_cast<float> (getHeight()), now.leveler);
    // A rebuilt curve changes the whole plot; otherwise only the old and new dot boxes need
    // repainting.
    if (curve().generation != curveBefore)
        repaintArea (l.plot);
    else if (now.dot != before.dot)
    {
        if (! before.dot.isEmpty())
            repaintArea (before.dot);
        if (! now.dot.isEmpty())
            repaintArea (now.dot);
    }
    if (now.reading != before.reading)
        repaintArea (l.header);
    // This is skipped only once every column matches its neighbour, since until then scrolling
    // still moves what is drawn.
    if (sameColumns < historyLength)
    {
        // The gain history draws between the graph's top and its curves: below their
        // deepest point, old or new, nothing moves.
        if (now.leveler)
            repaintArea (l.graph);
        else
            repaintArea (l.graph.withHeight (l.graph.getHeight() * std::max (depthBefore, historyDepth())));
    }
    // Without a leveler the meter is empty and these values stay at their defaults, so nothing
    // repaints there.
    if (now.lift != before.lift || now.cut != before.cut || now.bars[0] != before.bars[0] || now.bars[1] != before.bars[1])
        repaintArea (l.meter);
}

// Without a leveler, the input gain is applied first and the curve's reduction is found at that
// level. The colour gain is taken at the reduced level, and the output gain is added last.
double Display::wetLevel (const DisplaySnapshot& s, double x)
{
    if (s.isLeveler)
    {
        // The leveler holds its lift at zero below the floor, and a level rising from
        // there gets none until it is 3 dB above the floor (the floor's hysteresis).
        auto L = s.levelerSettings;
        if (x < L.floor + 3)
            L.lift = 0;
        return levelerCurve (L, x) + L.output;
    }
    const auto& S = s.settings;
    const double in = x + S.inputGain;
    const double gr = dn::curveGr (S, in);
    return in + gr + dn::colourGain (S, in + gr, gr) + S.outputGain;
}

// For an ordinary module the line is blendedToneLevel's level; for a leveler, wetLevel's level is
// blended with the dry level through blendedLevel.
double Display::curveLevel (const DisplaySnapshot& s, double x)
{
    if (! s.isLeveler)
    {
        const auto& S = s.settings;
        const double in = x + S.inputGain;
        const double gr = dn::curveGr (S, in);
        return dn::blendedToneLevel (S, x, in + gr, gr, S.outputGain);
    }
    return blendedLevel (s, x, wetLevel (s, x));
}

// With mix at 0.5 and wet 6 dB below dry, gain is 0.5 + 0.5 × 0.501 = 0.75, so the level is x -
// 2.5 dB. A mix of 1 or more, or a NaN mix, returns wet unchanged.
double Display::blendedLevel (const DisplaySnapshot& s, double x, double wet)
{
    const double mix = s.isLeveler ? s.levelerSettings.mix : s.settings.mix;
    if (! (mix < 1))
        return wet;
    // The engine adds mix x (wet - dry) to the dry signal; for a steady tone both are in
    // phase, so the amplitudes add.
    const double m = std::max (0.0, mix);
    const double gain = (1 - m) + m * std::pow (10.0, (wet - x) / 20);
    // The 1e-6 floor keeps the logarithm finite, at -120 dB at worst.
    return x + 20 * std::log10 (std::max (gain, 1e-6));
}

// Both values are shown when each is at least 0.05 dB. Otherwise whichever is larger in size is
// shown; for example, lift 2 with cut -0.01 reads "+2.0", and zero for both falls through to the
// reduction text.
juce::String Display::levelerReading (float lift, float cut)
{
    if (lift >= 0.05f && cut <= -0.05f)
        return "+" + juce::String (lift, 1) + " / " + juce::String (cut, 1) + kDb;
    if (lift > -cut)
        return "+" + juce::String (lift, 1) + kDb;
    return reductionText (cut) + kDb;
}

juce::Colour Display::moduleColour() const
{
    return snapshot.slot == 1 ? ui::steel : ui::ember;
}

// The panel comes first, then the plot and the history where the clip reaches them, then the
// banners over everything.
void Display::paint (juce::Graphics& g)
{
    const auto W = static_cast<float> (getWidth());
    const auto H = static_cast<float> (getHeight());
    const auto colour = moduleColour();

    paintOpaquePanel (g, *this);

    const auto parts = layout (W, H, snapshot.isLeveler);
    const auto plot = parts.plot;
    const float side = plot.getWidth();

    // The curve; everything it draws stays inside the plot.
    if (g.clipRegionIntersects (plot.getSmallestIntegerContainer().expanded (1)))
    {
        g.setColour (ui::bg);
        g.fillRect (plot);
        // Maps -60..0 dB across the plot and up it, so -30 dB lands at the middle.
        auto px = [&] (double v) { return plot.getX() + side * static_cast<float> ((v + 60) / 60); };
        auto py = [&] (double v) { return plot.getBottom() - plot.getHeight() * static_cast<float> ((v + 60) / 60); };
        g.setColour (ui::grid);
        for (double v : { -48.0, -36.0, -24.0, -12.0 })
        {
            g.fillRect (px (v), plot.getY(), 1.0f, plot.getHeight());
            g.fillRect (plot.getX(), py (v), side, 1.0f);
        }
        // The clip to the plot lasts until the end of this block; the grid above is drawn without
        // it.
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (plot.toNearestInt());
        g.setColour (ui::textDim.withAlpha (0.4f));
        // The diagonal is the unity line, where output equals input.
        g.drawLine (plot.getX(), plot.getBottom(), plot.getRight(), plot.getY(), 1.0f);
        const auto& levels = curve();
        const auto line = sampledPath (curvePoints, [&] (int i)
        {
            const double x = -60 + 0.5 * i;
            return juce::Point<float> (px (x), py (levels.level[static_cast<size_t> (i)]));
        });
        const double mix = snapshot.isLeveler ? snapshot.levelerSettings.mix : snapshot.settings.mix;
        if (mix < 1)
        {
            // Below 100 % MIX the processed part alone stays as a faint line.
            g.setColour (colour.withAlpha (0.3f));
            g.strokePath (sampledPath (curvePoints, [&] (int i)
            {
                const double x = -60 + 0.5 * i;
                return juce::Point<float> (px (x), py (levels.wet[static_cast<size_t> (i)]));
            }), roundStroke (1.0f));
        }
        g.setColour (colour);
        g.strokePath (line, roundStroke (2.0f));
        if (markerLevel > -60)
        {
            const double m = std::min (markerLevel, 0.0f);
            const juce::Point<float> p (px (m), py (curveLevel (snapshot, m)));
            g.setColour (colour.withAlpha (0.25f));
            g.fillEllipse (juce::Rectangle<float> (18, 18).withCentre (p));
            g.setColour (ui::text);
            g.fillEllipse (juce::Rectangle<float> (7, 7).withCentre (p));
        }
    }

    // The history's strokes reach a pixel beyond its area.
    if (g.clipRegionIntersects (parts.history.getSmallestIntegerContainer().expanded (2)))
    {
        if (snapshot.isLeveler)
            paintLevelerHistory (g, parts);
        else
            paintGainHistory (g, parts);
    }

    // The ceiling banner moves down to 96 when the safety-off banner also occupies 44, so the two
    // stack instead of overlapping.
    if (ceilingCount > 0)
        paintBanner (g, ceilingCount, safetyOffCount > 0 ? 96.0f : 44.0f, kCeilingTitle.text (ui::langEn()), kCeilingSubtitle.text (ui::langEn()));
    if (safetyOffCount > 0)
        paintBanner (g, safetyOffCount, 44.0f, kSafetyOffTitle.text (ui::langEn()), kSafetyOffSubtitle.text (ui::langEn()));
    if (safetyActiveCount > 0)
    {
        // f fades the box over the last 15 updates of the count; a fresh count of 75 stays fully
        // opaque until only 15 are left.
        const float f = std::min (1.0f, static_cast<float> (safetyActiveCount) / 15);
        const float px = W / 2 - 165, py = H - 43;
        g.setColour (ui::bg.withAlpha (0.85f * f));
        g.fillRoundedRectangle ({ px - 3, py - 3, 336, 32 }, 4.0f);
        // The red pulses with phase at 0.35 rad per update.
        g.setColour (ui::red.withAlpha (static_cast<float> (0.82 + 0.18 * std::sin (0.35 * static_cast<double> (phase))) * f));
        g.fillRoundedRectangle ({ px, py, 330, 26 }, 2.0f);
        g.setColour (juce::Colours::white.withAlpha (f));
        g.setFont (bold (11.5f));
        g.drawText (kSafetyActive.text (ui::langEn()) + "   " + reductionText (safetyValue) + kDb, juce::Rectangle<float> (px, py, 330, 26),
                    juce::Justification::centred, false);
    }
}

// Reduction grows downward from the graph's top over 24 dB, with grid lines at 6, 12 and 18.
void Display::paintGainHistory (juce::Graphics& g, const Layout& parts)
{
    const auto colour = moduleColour();
    const int edited = std::clamp (snapshot.slot, 0, 1);
    const auto area = parts.history;
    const auto header = parts.header;
    g.setFont (bold (10.0f));
    g.setColour (ui::textDim);
    g.drawText (kGainReduction.text (ui::langEn()) + (edited == 0 ? kA : kB), header, juce::Justification::centredLeft, false);
    g.setFont (bold (24.0f));
    g.setColour (colour);
    g.drawText (reductionText (grValue) + kDb, header, juce::Justification::centredRight, false);

    const auto graph = parts.graph;
    g.setColour (ui::bg);
    g.fillRect (graph);
    g.setFont (regular (10.0f));
    for (int v : { -6, -12, -18 })
    {
        const float y = graph.getY() + graph.getHeight() * static_cast<float> (-v) / 24;
        g.setColour (ui::grid);
        g.fillRect (graph.getX(), y, graph.getWidth(), 1.0f);
        g.setColour (ui::textDim);
        g.drawText (juce::String (v), juce::Rectangle<float> (area.getX() + 5, y - 13, 30, 12), juce::Justification::centredLeft, false);
    }

    // The other module is drawn first, so the edited one lies on top.
    for (int m : { 1 - edited, edited })
    {
        if (! snapshot.active[m])
            continue;
        juce::Path path;
        // Each path starts and ends at the graph's top corners, so closing it encloses the area
        // between the top and the curve. Columns run oldest to newest from historyIndex, left to
        // right.
        path.startNewSubPath (graph.getTopLeft());
        for (int i = 0; i < historyLength; ++i)
        {
            const int k = (historyIndex + i) % historyLength;
            path.lineTo (area.getX() + static_cast<float> (i) * area.getWidth() / (historyLength - 1),
                         graph.getY() + graph.getHeight() * std::clamp (-netHistory[m][k] / 24, 0.0f, 1.0f));
        }
        path.lineTo (graph.getTopRight());
        path.closeSubPath();
        const auto c = m == 0 ? ui::ember : ui::steel;
        if (m == edited)
        {
            g.setGradientFill (juce::ColourGradient (c.withAlpha (0.1f), 0, graph.getY(), c.withAlpha (0.45f), 0, graph.getBottom(), false));
            g.fillPath (path);
            g.setColour (c);
        }
        else
            g.setColour (c.withAlpha (0.6f));
        g.strokePath (path, juce::PathStrokeType (1.3f));
    }
}

// Levels map -60..0 dB up the graph. The after line is before plus net; the lift band spans before
// plus lift down to before, and the cut band spans before plus lift to before plus net, since net
// is lift plus reduction.
void Display::paintLevelerHistory (juce::Graphics& g, const Layout& parts)
{
    const auto colour = moduleColour();
    const int edited = std::clamp (snapshot.slot, 0, 1);
    const auto column = parts.header.withBottom (parts.graph.getBottom());
    const auto meter = parts.meter;
    const auto header = parts.header;
    g.setFont (bold (10.0f));
    g.setColour (ui::textDim);
    g.drawText (juce::String (kBeforeAfter) + (edited == 0 ? kA : kB), header, juce::Justification::centredLeft, false);
    g.setFont (bold (24.0f));
    g.setColour (colour);
    g.drawText (levelerReading (liftValue, grValue), header, juce::Justification::centredRight, false);

    const auto graph = parts.graph;
    g.setColour (ui::bg);
    g.fillRect (graph);
    auto yOf = [&graph] (float v) { return graph.getBottom() - graph.getHeight() * std::clamp ((v + 60) / 60, 0.0f, 1.0f); };
    g.setFont (regular (10.0f));
    for (int v : { -12, -24, -36, -48 })
    {
        const float y = yOf (static_cast<float> (v));
        g.setColour (ui::grid);
        g.fillRect (graph.getX(), y, graph.getWidth(), 1.0f);
        g.setColour (ui::textDim);
        g.drawText (juce::String (v), juce::Rectangle<float> (graph.getX() + 5, y - 13, 30, 12), juce::Justification::centredLeft, false);
    }

    juce::Path before, after, liftBand, cutBand;
    // x spreads historyLength points over historyLength - 1 intervals across the column, which has
    // the graph's width.
    auto xOf = [&column] (int i) { return column.getX() + static_cast<float> (i) * column.getWidth() / (historyLength - 1); };
    for (int i = 0; i < historyLength; ++i)
    {
        const int k = (historyIndex + i) % historyLength;
        const float b = beforeHistory[k], n = netHistory[edited][k], l = liftHistory[edited][k];
        const juce::Point<float> pb (xOf (i), yOf (b)), pa (xOf (i), yOf (b + n)), pl (xOf (i), yOf (b + l));
        if (i == 0)
        {
            before.startNewSubPath (pb);
            after.startNewSubPath (pa);
            liftBand.startNewSubPath (pl);
            cutBand.startNewSubPath (pl);
        }
        else
        {
            before.lineTo (pb);
            after.lineTo (pa);
            liftBand.lineTo (pl);
            cutBand.lineTo (pl);
        }
    }
    // Walking back over the columns closes each band against its lower edge.
    for (int i = historyLength - 1; i >= 0; --i)
    {
        const int k = (historyIndex + i) % historyLength;
        liftBand.lineTo (xOf (i), yOf (beforeHistory[k]));
        cutBand.lineTo (xOf (i), yOf (beforeHistory[k] + netHistory[edited][k]));
    }
    liftBand.closeSubPath();
    cutBand.closeSubPath();
    {
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (graph.toNearestInt());
        fillHatched (g, liftBand, colour);
        g.setColour (colour.withAlpha (0.85f));
        g.fillPath (cutBand);
        g.setColour (ui::textDim);
        g.strokePath (before, juce::PathStrokeType (1.3f));
        g.setColour (colour);
        g.strokePath (after, juce::PathStrokeType (1.5f));
    }

    // Mirror meter of lift and cut.
    const float Wm = meter.getWidth();
    auto rows = meter;
    g.setColour (colour);
    g.setFont (bold (11.0f));
    g.drawText (juce::String::fromUTF8 (kLiftMark) + "+" + juce::String (std::max (liftValue, 0.0f), 1), rows.removeFromTop (18),
                juce::Justification::centred, false);
    g.drawText (grValue <= -0.05f ? juce::String::fromUTF8 (kTameMark) + "-" + juce::String (-grValue, 1)
                                  : juce::String::fromUTF8 (kTameMark) + juce::String (0.0f, 1),
                rows.removeFromBottom (18), juce::Justification::centred, false);
    g.setColour (ui::textDim);
    g.setFont (bold (8.5f));
    g.drawText (juce::String::fromUTF8 (kLiftRow), rows.removeFromTop (12), juce::Justification::centred, false);
    g.drawText (juce::String::fromUTF8 (kTameRow), rows.removeFromBottom (12), juce::Justification::centred, false);

    const auto body = rows;
    g.setColour (ui::bg);
    g.fillRect (body);
    const float barX = meter.getX() + 22, barW = std::max (0.0f, Wm - 22 - 6);
    const float centre = body.getCentreY(), half = body.getHeight() / 2, perDb = half / 12;
    // Every dB is labelled at 12.5 px per dB or more, otherwise every second one; 12 itself is
    // never labelled.
    const int step = perDb >= 12.5f ? 1 : 2;
    g.setFont (bold (10.5f));
    for (int j = 1; j <= 12; ++j)
    {
        const bool labelled = j % step == 0;
        for (float sign : { -1.0f, 1.0f })
        {
            const float y = centre + sign * static_cast<float> (j) * perDb;
            g.setColour (ui::grid);
            g.fillRect (barX - 3, y, labelled ? 3 + barW : 3.0f, 1.0f);
            if (labelled && j != 12)
            {
                g.setColour (ui::text.withAlpha (0.85f));
                g.drawText (juce::String (j), juce::Rectangle<float> (meter.getX(), y - 7, 18, 14), juce::Justification::centredRight, false);
            }
        }
    }
    const float liftHeight = half * std::clamp (liftValue / 12, 0.0f, 1.0f);
    // A lift under half a pixel draws no bar, which leaves no stray outline at zero.
    if (liftHeight > 0.5f)
    {
        juce::Path bar;
        bar.addRectangle (barX, centre - liftHeight, barW, liftHeight);
        fillHatched (g, bar, colour);
        g.setColour (colour);
        g.strokePath (bar, juce::PathStrokeType (1.2f));
    }
    g.setColour (colour.withAlpha (0.85f));
    g.fillRect (barX, centre, barW, half * std::clamp (-grValue / 12, 0.0f, 1.0f));
    g.setColour (ui::text);
    g.fillRect (meter.getX(), centre - 0.5f, Wm, 1.0f);
}

// The banner is up to 560 px wide, centred horizontally on yc, and fades over the last 15 updates
// of count like the safety box.
void Display::paintBanner (juce::Graphics& g, int count, float yc, const juce::String& title, const juce::String& subtitle)
{
    const float f = std::min (1.0f, static_cast<float> (count) / 15);
    const float W = static_cast<float> (getWidth());
    const float bw = std::max (0.0f, std::min (W - 40, 560.0f));
    const float bx = (W - bw) / 2;
    g.setColour (ui::bg.withAlpha (0.85f * f));
    g.fillRoundedRectangle ({ bx - 3, yc - 25, bw + 6, 50 }, 4.0f);
    g.setColour (ui::red.withAlpha (static_cast<float> (0.85 + 0.15 * std::sin (0.35 * static_cast<double> (phase))) * f));
    g.fillRoundedRectangle ({ bx, yc - 22, bw, 44 }, 2.0f);
    g.setColour (juce::Colours::white.withAlpha (f));
    g.setFont (bold (12.5f));
    g.drawText (title, juce::Rectangle<float> (bx, yc - 22, bw, 24), juce::Justification::centred, false);
    g.setFont (regular (11.5f));
    g.drawText (subtitle, juce::Rectangle<float> (bx, yc - 2, bw, 24), juce::Justification::centred, false);
}
