// The shape of the dither's noise. Flat is plain TPDF (Chain::dither()). Gentle and Strong
// requantise through error feedback: the error of each sample (TPDF dither plus rounding)
// is filtered and taken off the next samples, which moves the noise to where the ear is
// least sensitive, mostly above 12 kHz. The filters are fitted to the inverse ITU-R 468
// weighting by tools/design_dither_shapes.py (DitherShapes.h, with their figures).
//
// Tables exist for 44.1 and 48 kHz, the rates of 16-bit delivery. At any other rate the
// shaped choices dither flat: at 88.2 kHz and above a fit to the audible band would put
// nearly all the noise above 20 kHz, which the conversion down to a delivery rate takes
// out again before it is requantised (and dithered) once more; and such masters leave at
// 24 bits, whose floor is far below hearing whatever its shape.
#pragma once

#include "DitherShapes.h"

namespace dn
{

enum class DitherShape : int
{
    Flat,
    Gentle,
    Strong
};
constexpr int kNumDitherShapes = 3;

// Whether `shape` shapes its noise at this rate; otherwise the dither is flat TPDF.
bool ditherShapeActive (int shape, double sampleRate);

// legend (per sample, in steps of the output grid, q steps per unit):
//   u = x q - sum h[k] e[n-1-k]    the target, less the filtered past errors
//   w = floor (u + 0.5 + d)         rounded with the TPDF draw d, then held in [-q, q - 1]
//   e = w - u                       this sample's error, held in +-kMaxError for the feedback
// so the output is x + e[n] - sum h[k] e[n-1-k]: the error through 1 - H(z).
class NoiseShaper
{
public:
    // Takes the filter of `shape` at `sampleRate` (none: shapes() is false). A new filter
    // starts from an empty error history.
    void configure (int shape, double sampleRate);
    void reset();
    bool shapes() const { return order > 0; }

    // One sample to a grid of q steps per unit, with the TPDF draw d (-1 < d < 1). The
    // result is on the grid and within [-1, 1 - 1/q] for any x; a non-finite x counts as 0.
    double process (double x, double q, double d);

    // Normal errors stay within 1.5 steps. Only clipping at full scale goes beyond: its
    // error is fed back no further than this, so the loop cannot run away.
    static constexpr double kMaxError = 2.0;

private:
    const double* h = nullptr;
    int order = 0;
    int newest = 0;
    // The last `order` errors twice over, newest at [newest], so that they read in one run.
    double history[2 * shapes::kMaxOrder] = {};
};

} // namespace dn
