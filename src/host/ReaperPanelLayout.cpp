// How the REAPER panel's area is divided: a one-line strip for short panels, a wide row
// and a tall column, enlarged as a whole when REAPER gives more room than they need.
#include "host/ReaperEmbed.h"

#include <algorithm>

using R = juce::Rectangle<float>;

namespace
{
// Clamps a derived size to zero when the area is smaller than the fixed margins.
float atLeast0 (float v) { return std::max (v, 0.0f); }

// Keeps a rectangle's bottom at or above `bottom` (heights reduced where room runs short).
R clipBottom (R r, float bottom)
{
    return r.withHeight (std::min (r.getHeight(), bottom - r.getY()));
}

// One-line layout: the main knob at the left, its name over its value in two half-height rows,
// extra knobs as width allows, then the mode, reduction readout and history in whatever width is
// left.
void strip (ReaperEmbed::Parts& p, R a, int extra)
{
    const float x = a.getX(), y = a.getY(), w = a.getWidth(), h = a.getHeight();
    p.compact = true;
    // Knob side is the height less 4, at least 12: h = 30 gives 26 and h = 14 gives 12, centred
    // vertically either way.
    const float J = h - 4 > 12 ? h - 4 : 12;
    const float inner = atLeast0 (w - 6);
    const float V = std::min (inner, J);
    // When the strip is narrower than the knob, (V - J) / 2 is negative and centres the knob on
    // the narrower slot.
    p.knob[0] = { x + 3 + (V - J) / 2, y + (h - J) / 2, J, J };

    const float topY = y + 1, topH = atLeast0 (h / 2 - 1);
    const float botY = y + h / 2, botH = atLeast0 (h - h / 2 - 1);
    const float gap0 = std::min (inner - V, 5.0f);
    const float x0 = x + 3 + V + gap0;
    const float M = inner - V - gap0;

    // Under 110 there are no extras or history. From 64, 28-wide captions sit left of the value
    // and reduction readouts; below 64 only those two readouts show.
    if (M < 110)
    {
        if (M >= 64)
        {
            p.inlineLabels = true;
            const float c = std::min (M, 28.0f);
            p.label[0] = { x0, topY, c, topH };
            p.value[0] = { x0 + c, topY, M - c, topH };
            p.grCaption = { x0, botY, c, botH };
            p.grValue = { x0 + c, botY, M - c, botH };
        }
        else
        {
            p.value[0] = { x0, topY, M, topH };
            p.grValue = { x0, botY, M, botH };
        }
        return;
    }

    const float col = std::min (M, 46.0f);
    p.label[0] = { x0, topY, col, topH };
    p.value[0] = { x0, botY, col, botH };
    const float gap = std::min (M - col, 6.0f);
    float R0 = x0 + col + gap;
    float P = M - col - gap;

    // All extras stay only when 100 remains after them, each J + 49 wide; else one if that leaves
    // 100. J = 26, P = 200, extra = 2: two would leave 50 and one leaves 125, so one is placed.
    int placed = extra;
    if (P - static_cast<float> (extra) * (J + 49) < 100)
        placed = P - (J + 49) >= 100 ? 1 : 0;
    for (size_t k = 1; k <= static_cast<size_t> (placed); ++k)
    {
        p.knob[k] = { R0, p.knob[0].getY(), J, J };
        p.label[k] = { R0 + J + 3, topY, 40, topH };
        p.value[k] = { R0 + J + 3, botY, 40, botH };
        const float step = std::min (P, J + 49);
        R0 += step;
        P -= step;
    }

    if (P > 0)
    {
        const float m = std::min (0.45f * P, 44.0f);
        const float g = std::min (P - m, 4.0f);
        const float rowH = atLeast0 (h / 2 - 3);
        p.mode = { R0, y + 1.5f, m, rowH };
        p.grValue = { R0 + m + g, y + 1.5f, P - m - g, rowH };
        p.history = { R0, y + h / 2 + 2, P, atLeast0 (h - h / 2 - 4) };
    }
}

void wide (ReaperEmbed::Parts& p, R a, int extra)
{
    const float xs = a.getX() + 4, W = a.getWidth() - 8, ys = a.getY() + 3, N = atLeast0 (a.getHeight() - 6);
    const float bottom = ys + N;

    // The knob takes the height but at most 40 % of the width. It shrinks to W - 50 (floor 12)
    // when less than 44 would remain beside it after a 6 gap: W = 80, N = 60 gives 32, then 30.
    float S = std::min (N, 0.4f * W);
    if (W - S - 6 < 44)
        S = W - 50 > 12 ? W - 50 : 12;
    p.bigKnob = S >= 44;
    p.knob[0] = { xs, ys + (N - S) / 2, S, S };

    const float gapS = std::min (6.0f, W - S);
    const float Q = xs + S + gapS;
    float P = (W - S) - gapS;

    // Under 120 of width no extras, mode, meters or history are placed.
    if (P < 120)
    {
        const float c = std::min (P, 28.0f);
        if (N >= 48)
        {
            // 49 units of column; at 48 the value gives up the missing unit.
            const float squeeze = atLeast0 (49 - N);
            const float top = ys + atLeast0 ((N - 49) / 2);
            p.label[0] = { Q, top, P, 13 };
            p.value[0] = { Q, p.label[0].getBottom(), P, 17 - squeeze };
            const float rowY = p.value[0].getBottom() + 3;
            const R row = clipBottom ({ Q, rowY, P, 16 }, bottom);
            if (P >= 64)
            {
                p.grCaption = row.withWidth (c);
                p.grValue = row.withTrimmedLeft (c);
            }
            else
                p.grValue = row;
        }
        else
        {
            // Rows are 16 high and centred in N above 32, else each takes half of N.
            const float rowH = N > 32 ? 16 : N / 2;
            const float top = N > 32 ? ys + (N - 32) / 2 : ys;
            if (P >= 64)
            {
                p.inlineLabels = true;
                p.label[0] = { Q, top, c, rowH };
                p.value[0] = { Q + c, top, P - c, rowH };
                p.grCaption = { Q, top + rowH, c, rowH };
                p.grValue = { Q + c, top + rowH, P - c, rowH };
            }
            else
            {
                p.value[0] = { Q, top, P, rowH };
                p.grValue = { Q, top + rowH, P, rowH };
            }
        }
        return;
    }

    // The mode goes under the value only when this 13 + 17 + 4 + 15 = 49 column fits; otherwise it
    // goes beside the reduction readout further on.
    if (N >= 49)
    {
        p.label[0] = { Q, ys + (N - 49) / 2, 58, 13 };
        p.value[0] = { Q, p.label[0].getBottom(), 58, 17 };
        p.mode = { Q, p.value[0].getBottom() + 4, 52, 15 };
    }
    else
    {
        p.label[0] = { Q, ys + (N - 30) / 2, 58, 13 };
        p.value[0] = { Q, p.label[0].getBottom(), 58, 17 };
    }

    // The extra knob leaves 22 for its 10-high name and 12-high value, kept within 14 to 34.
    const float K = juce::jlimit (14.0f, 34.0f, N - 22);
    const float gap58 = std::min (P - 58, 8.0f);
    float Z = Q + 58 + gap58;
    P -= 58 + gap58;
    // Extras are 46 wide and all stay only when 46 remains after them; else one if that leaves 46.
    // P = 120, extra = 2: one is placed, leaving 74.
    int placed = extra;
    if (P - static_cast<float> (extra) * 46 < 46)
        placed = P - 46 >= 46 ? 1 : 0;
    for (size_t k = 1; k <= static_cast<size_t> (placed); ++k)
    {
        const float top = ys + (N - (K + 22)) / 2;
        p.label[k] = { Z, top, 40, 10 };
        p.knob[k] = { Z + (40 - K) / 2, top + 10, K, K };
        p.value[k] = { Z, p.knob[k].getBottom(), 40, 12 };
        const float step = std::min (P, 46.0f);
        Z += step;
        P -= step;
    }

    const float Y = P;
    // Narrow remainder: two rows, with the mode or the reduction caption on top and the reduction
    // value below.
    if (Y < 56)
    {
        const float top = ys + (N - 31) / 2;
        if (N < 49)
            p.mode = { Z, top, std::min (atLeast0 (Y), 52.0f), 13 };
        else
            p.grCaption = { Z, top, Y, 14 };
        p.grValue = { Z, top + 16, Y, 15 };
        return;
    }

    const float rowY = N > 52 ? ys + (N - 52) / 2 : ys;
    // The value is right-aligned, 60 % of the width up to 48, with the mode or caption to its left
    // and the band below.
    const float valueW = std::min (0.6f * Y, 48.0f);
    p.grValue = { Z + Y - valueW, rowY, valueW, 14 };
    if (N < 49)
        p.mode = { Z, rowY + 0.5f, std::min (Y - valueW, 52.0f), 13 };
    else
        p.grCaption = { Z, rowY, Y - valueW, 14 };

    const float bandY = rowY + 14 + 3;
    // The band is 35 high inside a centred 52-high block when N > 52, else it takes the rest of N
    // below the 17-high row.
    const float bandH = (N > 52 ? 38.0f : N - 14) - 3;
    // From 64, 4-wide meters flank the history with 3 of gap each side.
    if (Y >= 64)
    {
        p.meterIn = { Z, bandY, 4, bandH };
        p.meterOut = { Z + Y - 4, bandY, 4, bandH };
        p.history = { Z + 7, bandY, atLeast0 (Y - 14), bandH };
    }
    else
        p.history = { Z, bandY, Y, bandH };
}

// Portrait layout: a compact stack under 120 of height; otherwise mode and name on top, then the
// knob, value, an extra-knob row, the reduction readout and the meter band.
void tall (ReaperEmbed::Parts& p, R a, int extra)
{
    const float xs = a.getX() + 4, W = a.getWidth() - 8, ys = a.getY() + 4, F = a.getHeight() - 8;
    const float bottom = ys + F;

    if (F < 120)
    {
        p.compact = true;
        float top = ys;
        // From 72 an 11-high name row goes above the knob: F = 100, W = 80 gives a 64-wide knob.
        if (F >= 72)
        {
            p.label[0] = { xs, ys, W, 11 };
            top += 11;
        }
        // The knob leaves room for the value (13) and the reduction (12) below it, and
        // for the name above it when there is one.
        const float I = std::max (std::min (F - 25 - (top - ys), W), 12.0f);
        p.knob[0] = { xs + (W - I) / 2, top, I, I };
        p.value[0] = clipBottom ({ xs, p.knob[0].getBottom(), W, 13 }, bottom);
        p.grValue = clipBottom ({ xs, p.value[0].getBottom(), W, 12 }, bottom);
        return;
    }

    const float modeW = std::min (60.0f, W);
    p.mode = { xs + (W - modeW) / 2, ys, modeW, 15 };
    p.label[0] = { xs, ys + 18, W, 12 };
    // O is the height under the 30-high header. The knob gets O - 30 (value 16, reduction 14), 22
    // less with the meter band (O >= 150) and 54 less with the extra row (O >= 200), capped by W.
    // F = 300: 270 - 30 - 22 - 54 = 164.
    const float O = F - 30;
    float Zk = O - 30;
    if (O >= 150)
        Zk -= 22;
    if (O >= 200)
        Zk -= 54;
    const float Q = std::min (Zk, W);
    p.bigKnob = Q >= 44;
    p.knob[0] = { xs + (W - Q) / 2, p.label[0].getBottom(), Q, Q };
    p.value[0] = clipBottom ({ xs, p.knob[0].getBottom(), W, 16 }, bottom);
    float next = p.value[0].getBottom();

    if (O >= 200)
    {
        const float rowY = next + 4;
        // Extras share the width in equal columns, each holding a 10-high name, a centred 28 knob
        // and a 12-high value.
        const float colW = W / static_cast<float> (extra);
        for (size_t k = 1; k <= static_cast<size_t> (extra); ++k)
        {
            const float cx = xs + colW * static_cast<float> (k - 1);
            p.label[k] = { cx, rowY, colW, 10 };
            p.knob[k] = { cx + (colW - 28) / 2, rowY + 10, 28, 28 };
            p.value[k] = { cx, rowY + 38, colW, 12 };
        }
        next = rowY + 50;
    }

    p.grValue = clipBottom ({ xs, next, W, 14 }, bottom);
    if (O >= 150)
    {
        const float bandY = p.grValue.getBottom() + 3;
        const float bandH = std::min (16.0f, bottom - bandY);
        p.meterIn = { xs, bandY, 4, bandH };
        p.meterOut = { xs + W - 4, bandY, 4, bandH };
        p.history = { xs + 7, bandY, W - 14, bandH };
    }
}

R scaled (R r, juce::Point<float> origin, float e)
{
    return { origin.x + e * (r.getX() - origin.x), origin.y + e * (r.getY() - origin.y), e * r.getWidth(), e * r.getHeight() };
}
} // namespace

ReaperEmbed::Parts ReaperEmbed::partsAt (R area, int extra, Layout kind)
{
    Parts p;
    p.layout = kind;
    switch (kind)
    {
        case Layout::strip: strip (p, area, extra); break;
        case Layout::wide: wide (p, area, extra); break;
        case Layout::tall: tall (p, area, extra); break;
    }
    return p;
}

// Under 40 high: strip. At least 1.5 times as wide as tall: wide, at scale min(h / 64, w / 300).
// Otherwise tall, at w / 110. A 600 by 128 panel is wide at scale 2; 400 by 60 is wide at 0.94 and
// laid out unscaled.
ReaperEmbed::Parts ReaperEmbed::partsFor (R area, int extra)
{
    const float w = area.getWidth(), h = area.getHeight();
    Layout kind = Layout::strip;
    float e = 1;
    if (h < 40)
        kind = Layout::strip;
    else if (w >= 1.5f * h)
    {
        kind = Layout::wide;
        e = std::min (h / 64, w / 300);
    }
    else
    {
        kind = Layout::tall;
        e = w / 110;
    }

    const R inner { area.getX() + 2, area.getY() + 2, atLeast0 (w - 4), atLeast0 (h - 4) };
    if (e <= 1)
        return partsAt (inner, extra, kind);

    // Above scale 1 the layout is made in an area e times smaller and every rectangle is scaled
    // back up, so all parts grow by the same factor.
    auto p = partsAt (inner.withSize (inner.getWidth() / e, inner.getHeight() / e), extra, kind);
    const auto origin = inner.getPosition();
    for (size_t k = 0; k < 3; ++k)
    {
        p.knob[k] = scaled (p.knob[k], origin, e);
        p.label[k] = scaled (p.label[k], origin, e);
        p.value[k] = scaled (p.value[k], origin, e);
    }
    for (auto* r : { &p.mode, &p.grCaption, &p.grValue, &p.history, &p.meterIn, &p.meterOut })
        *r = scaled (*r, origin, e);
    p.scale = e;
    return p;
}
