/*
 * Tests MultiData, a named item whose value holds one of several kinds: string list, double or int
 * with limits, text, section header or button. kind() reports the kind held, and each as…()
 * accessor gives a pointer for its own kind and null for any other. The setters switch the kind
 * and return the item, resetValue empties it to kind -1, and value can also be assigned directly
 * with a kind's struct.
 */
#include "tarrowind_std_core/data/multidata.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

TEST(MultiData, NewItemHoldsAnEmptyStringList)
{
    const MultiData item("Format");
    EXPECT_EQ(item.name, "Format");
    EXPECT_TRUE(item.sections.empty());
    EXPECT_FALSE(item.hidden);
    EXPECT_EQ(item.kind(), MULTIDATA_STRING_ARRAY);
    ASSERT_NE(item.asStringArray(), nullptr);
    EXPECT_TRUE(item.asStringArray()->options.empty());
    EXPECT_EQ(item.asStringArray()->selectedIndex, 0);
}

TEST(MultiData, SettersSwitchKindsAndReturnTheItem)
{
    MultiData item("Amount");
    item.setStringArray({"png", "gif", "tiff"}, 2);
    EXPECT_EQ(item.asStringArray()->options.size(), 3u);
    EXPECT_EQ(item.asStringArray()->selectedIndex, 2);

    // Without limits the double kind takes min 0 and max 100.
    EXPECT_EQ(item.setDoubleWithLimits(35), &item);
    EXPECT_EQ(item.kind(), MULTIDATA_DOUBLE_WITH_LIMITS);
    EXPECT_EQ(item.asStringArray(), nullptr);
    const MultiDataDoubleWithLimits* d = item.asDoubleWithLimits();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->value, 35.0);
    EXPECT_EQ(d->min, 0.0);
    EXPECT_EQ(d->max, 100.0);

    // The same kind again is overwritten in place, every field.
    item.asDoubleWithLimits()->min = -5;
    item.asDoubleWithLimits()->max = 5;
    item.setDoubleWithLimits(-1);
    // Setting the same kind again keeps the object's address, and the default limits come back,
    // replacing -5 and 5.
    EXPECT_EQ(item.asDoubleWithLimits(), d);
    EXPECT_EQ(d->value, -1.0);
    EXPECT_EQ(d->min, 0.0);
    EXPECT_EQ(d->max, 100.0);

    EXPECT_EQ(item.setIntWithLimits(3, 1, 10000), &item);
    EXPECT_EQ(item.kind(), MULTIDATA_INT_WITH_LIMITS);
    EXPECT_EQ(item.asDoubleWithLimits(), nullptr);
    ASSERT_NE(item.asIntWithLimits(), nullptr);
    EXPECT_EQ(item.asIntWithLimits()->value, 3);
    EXPECT_EQ(item.asIntWithLimits()->min, 1);
    EXPECT_EQ(item.asIntWithLimits()->max, 10000);
    // The value 7 lies outside -2..2 and is kept as given: the setter does not clamp it.
    item.setIntWithLimits(7, -2, 2);
    EXPECT_EQ(item.asIntWithLimits()->value, 7);
    EXPECT_EQ(item.asIntWithLimits()->min, -2);
    EXPECT_EQ(item.asIntWithLimits()->max, 2);

    item.setStringArray({"a"}, 0);
    EXPECT_EQ(item.kind(), MULTIDATA_STRING_ARRAY);
    EXPECT_EQ(item.asIntWithLimits(), nullptr);
}

TEST(MultiData, ResetEmptiesTheValueAndAnySetterRefillsIt)
{
    MultiData item("Loop");
    item.setStringArray({"x", "y"}, 1);
    item.resetValue();
    EXPECT_EQ(item.kind(), -1);
    EXPECT_EQ(item.asStringArray(), nullptr);
    EXPECT_EQ(item.asIntWithLimits(), nullptr);
    EXPECT_EQ(item.asText(), nullptr);
    // Resetting an item that is already empty, then calling a setter, gives a valid kind again.
    item.resetValue();
    item.setIntWithLimits(1, 1, 10000);
    EXPECT_EQ(item.kind(), MULTIDATA_INT_WITH_LIMITS);

    // An item destroyed with an empty value, and one destroyed holding a callable.
    auto emptied = std::make_unique<MultiData>("Gone");
    emptied->resetValue();
    emptied.reset();

    // use_count counts the lambda's captured copies. The copy in b plus the one made by value = b
    // makes 3, and clearing b.onPressed brings it to 2, so only the item holds the callable.
    auto shared = std::make_shared<int>(0);
    auto button = std::make_unique<MultiData>("Pick");
    MultiDataButton b;
    b.text = "pick";
    b.buttonId = 4;
    b.onPressed = [shared] { ++*shared; };
    button->value = b;
    b.onPressed = nullptr;
    EXPECT_EQ(button->kind(), MULTIDATA_BUTTON);
    button->asButton()->onPressed();
    EXPECT_EQ(*shared, 1);
    EXPECT_EQ(shared.use_count(), 2);
    button->setDoubleWithLimits(1);  // the callable and its captures go with the old kind
    EXPECT_EQ(shared.use_count(), 1);
}

TEST(MultiData, TextAndSectionHeaderKindsKeepTheirIndices)
{
    MultiData text("Note");
    text.value = std::string("Frames are exported in order.");
    EXPECT_EQ(text.kind(), MULTIDATA_TEXT);
    ASSERT_NE(text.asText(), nullptr);
    EXPECT_EQ(*text.asText(), "Frames are exported in order.");

    MultiData header("Advanced");
    // The fields are in the order title, sectionName, expanded.
    header.value = MultiDataSectionHeader{"Advanced", "sectionAdvanced", false};
    EXPECT_EQ(header.kind(), MULTIDATA_SECTION_HEADER);
    EXPECT_EQ(header.asSectionHeader()->sectionName, "sectionAdvanced");
    EXPECT_EQ(header.asButton(), nullptr);

    // Reads through a const reference so the const form of asSectionHeader is also exercised.
    const MultiData& constHeader = header;
    EXPECT_FALSE(constHeader.asSectionHeader()->expanded);
}
