// The refresh tick repaints only what moved: the content kept in an image of its own as
// a window's back buffer is, with only the areas the tick asked to repaint painted again,
// must equal the content painted whole, tick after tick, while readings move through
// every view; and a tick in which nothing moved asks for no repaint at all.
#include "EditorFixture.h"

#include <cmath>
#include <utility>
#include <vector>

namespace
{
// The content's back buffer: repainted only where invalidated, as a peer repaints its
// window, and a record of the areas asked for since the last look.
struct BackBuffer : juce::CachedComponentImage
{
    explicit BackBuffer (juce::Component& c) : owner (c) {}

    void paint (juce::Graphics& g) override
    {
        const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        const auto bounds = owner.getLocalBounds();
        const auto imageBounds = bounds * scale;
        if (image.isNull() || image.getBounds() != imageBounds)
        {
            image = juce::Image (juce::Image::RGB, imageBounds.getWidth(), imageBounds.getHeight(), true);
            valid.clear();
        }
        if (! valid.containsRectangle (bounds))
        {
            juce::Graphics ig (image);
            auto& context = ig.getInternalContext();
            context.addTransform (juce::AffineTransform::scale (scale));
            for (auto& r : valid)
                context.excludeClipRectangle (r);
            owner.paintEntireComponent (ig, true);
        }
        valid = bounds;
        g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale), false);
    }
    bool invalidateAll() override
    {
        valid.clear();
        asked.add (owner.getLocalBounds());
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        valid.subtract (area);
        asked.add (area);
        return true;
    }
    void releaseResources() override { image = {}; }

    juce::Component& owner;
    juce::Image image;
    juce::RectangleList<int> valid, asked;
};

// Pixels that differ between two images of one size.
int differing (const juce::Image& a, const juce::Image& b)
{
    int n = 0;
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            n += da.getPixelColour (x, y) != db.getPixelColour (x, y) ? 1 : 0;
    return n;
}
} // namespace

class Repaint : public EditorFixture
{
protected:
    // The editor as the back buffer shows it, and the editor painted whole.
    std::pair<juce::Image, juce::Image> pictures (BackBuffer& buffer)
    {
        const auto fromBuffer = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        buffer.invalidateAll();
        const auto whole = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        return { fromBuffer, whole };
    }

    // One tick with readings that move with t: a programme that swells and fades, with
    // the safety limiter acting now and then when safetyActs.
    void feed (int t, float amount, bool safetyActs = true)
    {
        const auto wave = static_cast<float> (0.5 + 0.5 * std::sin (0.37 * t));
        processor.inputPeakLeft = amount * (0.2f + 0.8f * wave);
        processor.inputPeakRight = amount * (0.1f + 0.7f * wave);
        processor.outputPeakLeft = amount * 0.6f * wave;
        processor.outputPeakRight = amount * 0.5f * wave;
        processor.outputTruePeak = amount * (t % 17 == 0 ? 1.05f : 0.6f * wave);
        processor.gainReductionA = -amount * 9 * wave;
        processor.gainReductionB = -amount * 3 * wave;
        processor.liftA = amount * 4 * (1 - wave);
        processor.safetyGainReduction = safetyActs && t % 23 == 0 ? -amount * 0.5f : 0.0f;
        processor.loudnessMomentary = amount > 0 ? -20 + 6 * wave : -100.0f;
        processor.loudnessShortTerm = amount > 0 ? -18 + 2 * wave : -100.0f;
        processor.loudnessIntegrated = amount > 0 ? -16.5f : -100.0f;
        content().timerCallback();
    }
};

TEST_F (Repaint, TheBackBufferEqualsTheWholePictureTickAfterTick)
{
    struct Case
    {
        const char* what;
        int width;
        std::vector<std::pair<const char*, float>> settings; // plain values, in order
    };
    const Case cases[] = {
        { "Digital, compressing", 900, { { "dig_th", -30 } } },
        { "Opto with colour, MIX 50 %, Series", 900, { { "mode", 1 }, { "opto_color", 60 }, { "mix", 50 }, { "routing", 1 } } },
        { "Leveler lifting, twice the size", 1800, { { "mode", 7 }, { "lev_lift", 8 } } },
        { "safety off: the banner comes and goes", 900, { { "guard", 0 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        editor->setSize (c.width, c.width * 640 / 900);
        for (const auto& [id, v] : c.settings)
            set (id, v);
        auto* buffer = new BackBuffer (content());
        content().setCachedComponentImage (buffer);
        for (int t = 0; t < 40; ++t)
        {
            feed (t, t < 30 ? 1.0f : 0.0f);
            if (t == 12)
                set ("guard", 1);
            const auto [fromBuffer, whole] = pictures (*buffer);
            ASSERT_EQ (differing (fromBuffer, whole), 0) << "tick " << t;
        }
        content().setCachedComponentImage (nullptr);
    }
}

TEST_F (Repaint, NothingMovedNothingRepainted)
{
    auto* buffer = new BackBuffer (content());
    content().setCachedComponentImage (buffer);
    for (int t = 0; t < 60; ++t)
        feed (t, 1.0f, false);
    // While audio plays, the tick repaints the moving parts, far from the whole editor.
    buffer->asked.clear();
    feed (61, 1.0f, false);
    const auto whole = static_cast<double> (content().getWidth() * content().getHeight());
    double area = 0;
    for (const auto& r : buffer->asked)
        area += static_cast<double> (r.getWidth() * r.getHeight());
    EXPECT_GT (area, 0.0);
    EXPECT_LT (area, 0.35 * whole);

    // Silence long enough for the meters' fall to reach exactly nothing (about 18 s) and
    // the history to scroll out: then a tick asks for nothing.
    for (int t = 0; t < 700; ++t)
        feed (t, 0.0f);
    buffer->asked.clear();
    feed (0, 0.0f);
    EXPECT_TRUE (buffer->asked.isEmpty()) << buffer->asked.getBounds().toString();
    content().setCachedComponentImage (nullptr);
}
