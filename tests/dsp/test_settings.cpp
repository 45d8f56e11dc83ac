#include "Settings.h"
#include <gtest/gtest.h>
TEST (CurveGr, HardKneeBelowAndAbove)
{
    dn::Settings s;
    s.threshold = -20;
    s.ratio = 4;
    EXPECT_DOUBLE_EQ (dn::curveGr (s, -30), 0);
    EXPECT_DOUBLE_EQ (dn::curveGr (s, -8), -9);
}
