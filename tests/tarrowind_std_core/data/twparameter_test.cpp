/*
 * Tests for TWParameter, a typed value holder with a key, a label, display fields and an optional
 * onChanged callback. A parameter starts untyped (type 0), and one of the init calls gives it a
 * type, a value and, for numbers, limits or, for choices, options. The typed getters and setters
 * work only on a parameter of the matching type and abort with an assertion otherwise. Setters
 * store the value as given and then run the callback, while init calls never run it. Copies carry
 * every field, including the callback.
 */
#include "tarrowind_std_core/data/twparameter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

TEST(TWParameter, ConstructionAndInitialisation)
{
    const TWParameter blank;
    EXPECT_EQ(blank.key, "");
    EXPECT_EQ(blank.getType(), 0);
    EXPECT_EQ(blank.uiHint, 0);
    EXPECT_FALSE(blank.hidden);
    EXPECT_FALSE(static_cast<bool>(blank.onChanged));

    TWParameter p("radius");
    EXPECT_EQ(p.key, "radius");
    EXPECT_EQ(p.label, "radius");
    EXPECT_EQ(p.getType(), 0);

    // As the checks below show, the arguments are value 5, hasMin true, hasMax false, min 1 and
    // max 0; the max is stored even though hasMax is false.
    p.initInt(5, true, false, 1, 0);
    EXPECT_EQ(p.getType(), TYPE_INT);
    EXPECT_EQ(p.getInt(), 5);
    const IntData& limits = p.getIntLimits();
    EXPECT_TRUE(limits.hasMin);
    EXPECT_FALSE(limits.hasMax);
    EXPECT_EQ(limits.min, 1);
    EXPECT_EQ(limits.max, 0);
    p.setInt(-3);  // below min: stored unchanged, never clamped
    EXPECT_EQ(p.getInt(), -3);
    // The limits set at init are not changed by a setter.
    EXPECT_EQ(p.getIntLimits().min, 1);

    TWParameter d("opacity");
    // Only a value, a max flag and a max are passed, yet the limits report a minimum of 0.0.
    d.initDouble(0.5, true, 1.0);
    EXPECT_EQ(d.getType(), TYPE_DOUBLE);
    EXPECT_TRUE(d.getDoubleLimits().hasMin);
    EXPECT_EQ(d.getDoubleLimits().min, 0.0);
    EXPECT_TRUE(d.getDoubleLimits().hasMax);
    EXPECT_EQ(d.getDoubleLimits().max, 1.0);
    // 7.25 lies above the max of 1.0 and is still stored as it is.
    d.setDouble(7.25);
    EXPECT_EQ(d.getDouble(), 7.25);

    TWParameter colors("color");
    colors.initColorList({{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}}, true);
    EXPECT_EQ(colors.getType(), TYPE_COLOR_LIST);
    // initialCount records the size of the list given at init: three colors.
    EXPECT_EQ(colors.getColorList().initialCount, 3);
    colors.setColorList({{0.5, 0.5, 0.5, 1}});
    // initialCount stays 3 after a one-color list is set, so it keeps the size from init rather
    // than following the current list.
    EXPECT_EQ(colors.getColorList().initialCount, 3);
    EXPECT_TRUE(colors.getColorList().resizable);
    ASSERT_EQ(colors.getColorList().colors.size(), 1u);
    EXPECT_EQ(colors.getColorList().colors[0].r, 0.5);

    TWParameter choice("style");
    // The options come first, then the selected index.
    choice.initChoice({"soft", "hard"}, 1);
    EXPECT_EQ(choice.getType(), TYPE_CHOICE);
    EXPECT_EQ(choice.getChoice(), 1);
    EXPECT_EQ(choice.getChoiceOptions(), (std::vector<std::string>{"soft", "hard"}));
    choice.setChoice(9);  // out of range: stored unchanged
    EXPECT_EQ(choice.getChoice(), 9);

    TWParameter flag("enabled");
    flag.initBool();
    EXPECT_EQ(flag.getType(), TYPE_BOOL);
    EXPECT_FALSE(flag.getBool());
    flag.setBool(true);
    EXPECT_TRUE(flag.getBool());

    TWParameter point("direction");
    point.initPoint2D(Point2f{0.6f, -0.8f});
    EXPECT_EQ(point.getType(), TYPE_POINT_2D);
    point.setPoint2D(Point2f{3, 4});
    EXPECT_EQ(point.getPoint2D().x, 3.0f);
    EXPECT_EQ(point.getPoint2D().y, 4.0f);
}

TEST(TWParameter, CallbackRunsOncePerSetAfterStoringAndNeverOnInit)
{
    TWParameter p("style");
    std::vector<int> seen;
    // The callback reads the parameter itself, so seeing the new index shows it runs after the
    // value is stored.
    p.onChanged = [&p, &seen] { seen.push_back(p.getChoice()); };
    p.initChoice({"a", "b", "c"}, 0);
    EXPECT_TRUE(seen.empty());
    p.setChoice(2);
    p.setChoice(1);
    // Setting the same value again still runs the callback: there is no check for a change.
    p.setChoice(1);
    EXPECT_EQ(seen, (std::vector<int>{2, 1, 1}));
    // A second init replaces the options without running the callback, so the count stays at
    // three.
    p.initChoice({"x"}, 0);
    EXPECT_EQ(seen.size(), 3u);

    // Every setter of every type runs it.
    int calls = 0;
    const std::function<void()> count = [&calls] { ++calls; };
    TWParameter b, i, d, c, pt;
    b.initBool();
    i.initInt(0, false, false, 0, 0);
    d.initDouble(0, false, 0);
    c.initColorList({}, false);
    pt.initPoint2D(Point2f{});
    for (TWParameter* q : {&b, &i, &d, &c, &pt})
        q->onChanged = count;
    b.setBool(true);
    i.setInt(1);
    d.setDouble(1);
    c.setColorList({});
    pt.setPoint2D(Point2f{});
    EXPECT_EQ(calls, 5);
}

TEST(TWParameter, CopiesCarryEverythingIncludingTheCallback)
{
    int calls = 0;
    TWParameter p("divisions");
    p.initInt(4, true, true, 1, 64);
    p.uiHint = PARAM_HINT_SLIDER;
    p.hidden = true;
    p.label = "Divisions";
    p.onChanged = [&calls] { ++calls; };

    // Both the copy constructor and assignment are checked, and each copy then calls setInt once.
    TWParameter copy(p);
    TWParameter assigned;
    assigned = p;
    for (TWParameter* q : {&copy, &assigned}) {
        EXPECT_EQ(q->key, "divisions");
        EXPECT_EQ(q->label, "Divisions");
        EXPECT_EQ(q->getType(), TYPE_INT);
        EXPECT_EQ(q->uiHint, PARAM_HINT_SLIDER);
        EXPECT_TRUE(q->hidden);
        EXPECT_EQ(q->getIntLimits().max, 64);
        q->setInt(8);
    }
    // Each copy's setInt runs the copied callback, which updates the same counter, giving 2 calls.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(p.getInt(), 4);  // the value is copied, not shared
}

TEST(TWParameterDeathTest, AccessorsOfAnotherTypeStopWithTheExpectedType)
{
    TWParameter d("opacity");
    d.initDouble(0.5, false, 0);
    TWParameter i("radius");
    i.initInt(1, false, false, 0, 0);
    const TWParameter untyped("fresh");

    // Each check expects the process to die with an assertion message that names the type the
    // accessor needs.
    EXPECT_DEATH(d.getInt(), "Assertion failed: myType == TYPE_INT");
    EXPECT_DEATH(d.getIntLimits(), "Assertion failed: myType == TYPE_INT");
    EXPECT_DEATH(d.setInt(2), "Assertion failed: myType == TYPE_INT");
    EXPECT_DEATH(i.getDouble(), "Assertion failed: myType == TYPE_DOUBLE");
    EXPECT_DEATH(i.setDouble(2), "Assertion failed: myType == TYPE_DOUBLE");
    EXPECT_DEATH(i.getBool(), "Assertion failed: myType == TYPE_BOOL");
    EXPECT_DEATH(i.setBool(true), "Assertion failed: myType == TYPE_BOOL");
    EXPECT_DEATH(i.getString(), "Assertion failed: myType == TYPE_STRING");
    EXPECT_DEATH(i.getColorList(), "Assertion failed: myType == TYPE_COLOR_LIST");
    EXPECT_DEATH(i.setColorList({}), "Assertion failed: myType == TYPE_COLOR_LIST");
    EXPECT_DEATH(i.getChoice(), "Assertion failed: myType == TYPE_CHOICE");
    EXPECT_DEATH(i.getChoiceOptions(), "Assertion failed: myType == TYPE_CHOICE");
    EXPECT_DEATH(i.setChoice(0), "Assertion failed: myType == TYPE_CHOICE");
    EXPECT_DEATH(i.getPoint2D(), "Assertion failed: myType == TYPE_POINT_2D");
    EXPECT_DEATH(i.setPoint2D(Point2f{}), "Assertion failed: myType == TYPE_POINT_2D");
    // An untyped parameter (value false) is not a bool parameter either.
    EXPECT_DEATH(untyped.getBool(), "Assertion failed: myType == TYPE_BOOL");
}
