#include "editor/DragTarget.h"

#include <cmath>

void DragTarget::set (double v) const
{
    if (param == nullptr)
        return;
    double x = map ? static_cast<double> (map (v)) : v;
    if (! std::isfinite (x))
        return;

    // The range's own snapping, else its interval; then clamped to it.
    const float legal = param->getNormalisableRange().snapToLegalValue (static_cast<float> (x));
    param->setValueNotifyingHost (param->convertTo0to1 (legal));
}
