/*
 * TW_CHECK returns normally when its condition holds, and otherwise stops, printing "Assertion
 * failed: " and the condition's source text.
 */
#include "tarrowind_std_core/data/twcheck.h"

#include <gtest/gtest.h>

namespace {
int checkedValue(int type)
{
    const int myType = type;
    TW_CHECK(myType == 2);
    return myType;
}
}  // namespace

TEST(TwCheck, PassingConditionReturns)
{
    EXPECT_EQ(checkedValue(2), 2);
}

TEST(TwCheckDeathTest, FailingConditionPrintsItsTextAndStops)
{
    EXPECT_DEATH(checkedValue(3), "Assertion failed: myType == 2");
}
