/*
 * These tests pin down TWArray's growth policy, its copying and its removal rules. append doubles
 * capacity when the array is full, starting from 2. insertAt grows one element earlier, so a slot
 * stays spare. Copies, assignment and appendAll size the block to the element count. Each
 * operation still works when its argument refers into the block it reallocates. The helpers items
 * and texts copy elements out through count and at, so whole contents compare as std::vector, and
 * death tests check that bad indices and growth past tw::kArrayMaxSlots abort.
 */
#include "tarrowind_std_core/data/twarray.h"
#include "tarrowind_std_core/data/twcolor.h"
#include "tarrowind_std_core/data/twgeometry.h"
#include "tarrowind_std_core/data/twstring.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// Reads only through count() and at(), never data, so stale slots past the count cannot leak into
// a comparison.
template <typename T>
std::vector<T> items(const TWArray<T>& a)
{
    std::vector<T> v;
    for (int i = 0; i < a.count(); ++i)
        v.push_back(*a.at(i));
    return v;
}

// Compares TWString elements by their text, because two equal strings live in separate buffers.
std::vector<std::string> texts(const TWArray<TWString>& a)
{
    std::vector<std::string> v;
    for (int i = 0; i < a.count(); ++i)
        v.push_back(a.at(i)->c_str());
    return v;
}

// Both colours are opaque (alpha 255), so a colour that differs from kBlue only in alpha really is
// a different value.
const TWRGBColor kRed(255, 0, 0, 255);
const TWRGBColor kBlue(0, 0, 255, 255);
}  // namespace

TEST(TWArray, CapacityGrowsByPolicyOfEachOperation)
{
    TWArray<int> appended;
    EXPECT_EQ(appended.data, nullptr);
    EXPECT_EQ(appended.capacity, 0);
    // Trace: the first append allocates 2, the third finds 2 of 2 used and doubles to 4, the fifth
    // doubles to 8 and the ninth to 16.
    const int afterAppend[] = {2, 2, 4, 4, 8, 8, 8, 8, 16};
    for (int i = 0; i < 9; ++i) {
        appended.append(i * 10);
        EXPECT_EQ(appended.capacity, afterAppend[i]) << "append #" << i + 1;
    }
    EXPECT_EQ(items(appended), (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80}));

    // insertAt keeps a spare slot: it grows one element earlier than append.
    TWArray<int> inserted;
    // At count 1 and capacity 2, insertAt already doubles to 4, because the insertion would
    // otherwise fill the block.
    const int afterInsert[] = {2, 4, 4, 8, 8, 8, 8, 16};
    for (int i = 0; i < 8; ++i) {
        inserted.insertAt(0, i);
        EXPECT_EQ(inserted.capacity, afterInsert[i]) << "insertAt #" << i + 1;
    }
    EXPECT_EQ(items(inserted), (std::vector<int>{7, 6, 5, 4, 3, 2, 1, 0}));

    // Capacity 4 holding 3: insertAt grows to 8, append does not.
    TWArray<int> viaAppend, viaInsert;
    for (int i = 0; i < 3; ++i) {
        viaAppend.append(i);
        viaInsert.append(i);
    }
    // Asserted because the following comparison depends on exactly 3 items sitting in a block of
    // 4.
    ASSERT_EQ(viaInsert.capacity, 4);
    viaAppend.append(3);
    viaInsert.insertAt(3, 3);
    EXPECT_EQ(viaAppend.capacity, 4);
    EXPECT_EQ(viaInsert.capacity, 8);
    EXPECT_EQ(items(viaInsert), items(viaAppend));

    // An exact-size copy doubles from its own count.
    TWArray<int> copy(viaAppend);
    // A copy's capacity equals the source's count, 4 here, not its capacity.
    EXPECT_EQ(copy.capacity, 4);
    copy.removeAt(3);
    // After removeAt the source holds 3, so this copy gets capacity 3, and the next append doubles
    // 3 to 6, not to 4 or 8.
    TWArray<int> three(copy);
    EXPECT_EQ(three.capacity, 3);
    three.append(3);
    EXPECT_EQ(three.capacity, 6);
}

TEST(TWArray, AppendAllAllocatesExactlyAndAssignmentCopiesExactly)
{
    const struct {
        int own;
        int other;
        int capacity;
    } cases[] = {{0, 1, 2}, {2, 3, 5}, {0, 0, 0}, {1, 0, 2}, {0, 7, 7}};
    for (const auto& c : cases) {
        TWArray<int> a, b;
        for (int i = 0; i < c.own; ++i)
            a.append(i);
        for (int i = 0; i < c.other; ++i)
            b.append(100 + i);
        a.appendAll(b);
        EXPECT_EQ(a.count(), c.own + c.other);
        EXPECT_EQ(a.capacity, c.capacity) << c.own << " + " << c.other;
        for (int i = 0; i < c.other; ++i)
            EXPECT_EQ(*a.at(c.own + i), 100 + i);
    }

    TWArray<int> self;
    self.append(1);
    self.append(2);
    // The source is the array being grown, so the elements must be read before the old block goes;
    // the result has the exact capacity 4.
    self.appendAll(self);
    EXPECT_EQ(items(self), (std::vector<int>{1, 2, 1, 2}));
    EXPECT_EQ(self.capacity, 4);

    TWArray<int> target;
    target.append(5);
    // Assigning an empty array releases the block entirely rather than keeping a spare capacity.
    target = TWArray<int>();
    EXPECT_EQ(target.data, nullptr);
    EXPECT_EQ(target.capacity, 0);
    EXPECT_EQ(target.count(), 0);
    TWArray<int> three;
    for (int i = 0; i < 3; ++i)
        three.append(i);
    target = three;
    EXPECT_EQ(target.capacity, 3);
    EXPECT_EQ(items(target), items(three));
    const TWArray<int>& alias = target;
    // Self-assignment through a reference must keep both the contents and the exact capacity.
    target = alias;
    EXPECT_EQ(items(target), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(target.capacity, 3);
}

TEST(TWArray, StringElementsAreDeepCopiesAndOwnElementsAppendSafely)
{
    TWArray<TWString> a;
    a.append(TWString("one"));
    a.append(TWString("two"));
    // Capacity 2 is asserted so that the next append surely reallocates while its argument points
    // into the old block.
    ASSERT_EQ(a.capacity, 2);
    // The argument refers into the block that append replaces.
    a.append(*a.at(0));
    // With 3 of 4 slots used, this insertAt also reallocates (to 8) while reading at(2), which is
    // "one".
    a.insertAt(0, *a.at(2));
    a.insertAt(2, *a.at(1));
    EXPECT_EQ(texts(a), (std::vector<std::string>{"one", "one", "one", "two", "one"}));

    TWArray<TWString> copy(a);
    copy.at(0)->appendChar('!');
    EXPECT_EQ(std::string(a.at(0)->c_str()), "one");
    // Separate data pointers show that the copy constructor gives each string its own buffer.
    EXPECT_NE(copy.at(1)->data, a.at(1)->data);

    a.removeAll(*a.at(0));  // the element compared against is itself removed first
    EXPECT_EQ(texts(a), (std::vector<std::string>{"two"}));

    // Each self-append doubles the count, 1 to 2 to 4.
    a.appendAll(a);
    a.appendAll(a);
    EXPECT_EQ(texts(a), (std::vector<std::string>(4, "two")));

    // New slots hold the empty text.
    TWArray<TWString> grown;
    grown.grow();
    grown.grow();
    EXPECT_EQ(grown.capacity, 4);
    // Every slot of a new block reports length 1, the value the test takes for the empty text.
    for (int i = 0; i < grown.capacity; ++i)
        EXPECT_EQ(grown.data[i].length, 1);
}

TEST(TWArray, RemoveAtRemoveAllIndexOfAndLast)
{
    TWArray<int> a;
    for (int i = 0; i < 5; ++i)
        a.append(i);
    // Indices at or past the count are silently ignored here, whereas a negative index aborts (see
    // the death test).
    a.removeAt(5);
    a.removeAt(100);
    EXPECT_EQ(a.count(), 5);
    a.removeAt(1);
    EXPECT_EQ(items(a), (std::vector<int>{0, 2, 3, 4}));
    EXPECT_EQ(a.data[4], 4);  // the last old slot keeps a stale copy
    a.removeAt(3);
    a.removeAt(0);
    EXPECT_EQ(items(a), (std::vector<int>{2, 3}));

    TWArray<TWRGBColor> colors;
    for (const TWRGBColor& c : {kRed, kRed, kBlue, kRed})
        colors.append(c);
    colors.removeAll(kRed);
    ASSERT_EQ(colors.count(), 1);
    EXPECT_TRUE(*colors.at(0) == kBlue);
    EXPECT_TRUE(colors.last() == kBlue);
    // A colour differing only in alpha is not equal.
    colors.removeAll(TWRGBColor(0, 0, 255, 254));
    EXPECT_EQ(colors.count(), 1);
    colors.removeAll(kBlue);
    EXPECT_EQ(colors.count(), 0);
    // last() on an empty array returns a default colour instead of failing.
    const TWRGBColor none = colors.last();
    EXPECT_TRUE(none == TWRGBColor(0, 0, 0, 255));

    int x = 0, y = 0, z = 0;
    TWArray<int*> pointers;
    // indexOf gives the first match, so the repeated &x still reports 0, and it returns -1 when
    // the array is empty.
    EXPECT_EQ(pointers.indexOf(&x), -1);
    pointers.append(&x);
    pointers.append(&y);
    pointers.append(&x);
    EXPECT_EQ(pointers.indexOf(&x), 0);
    EXPECT_EQ(pointers.indexOf(&y), 1);
    EXPECT_EQ(pointers.indexOf(&z), -1);
}

TEST(TWArray, ColourArraysConvertToAndFromStandardVectors)
{
    const std::vector<TWRGBColor> v = {kRed, kBlue, TWRGBColor(1, 2, 3, 4)};
    // Built from a vector, the array allocates exactly the vector's size.
    TWArray<TWRGBColor> a(v);
    EXPECT_EQ(a.count(), 3);
    EXPECT_EQ(a.capacity, 3);
    const std::vector<TWRGBColor> back = a.toStdVector();
    ASSERT_EQ(back.size(), 3u);
    for (size_t i = 0; i < v.size(); ++i)
        EXPECT_TRUE(back[i] == v[i]);

    // An empty vector leads to no allocation at all.
    TWArray<TWRGBColor> empty{std::vector<TWRGBColor>()};
    EXPECT_EQ(empty.data, nullptr);
    EXPECT_EQ(empty.capacity, 0);
    EXPECT_TRUE(empty.toStdVector().empty());

    // Slots of a new block are default colours and zeroed points.
    TWArray<TWRGBColor> fresh;
    fresh.grow();
    EXPECT_TRUE(fresh.data[1] == TWRGBColor(0, 0, 0, 255));
    TWArray<Point2f> points;
    points.append(Point2f{1.0f, 2.0f});
    EXPECT_EQ(points.data[1].x, 0.0f);
    EXPECT_EQ(points.data[1].y, 0.0f);
}

TEST(TWArray, ArraysOfArraysCopyTheirInnerArrays)
{
    int p = 0, q = 0;
    TWArray<int*> bucket;
    bucket.append(&p);
    TWArray<TWArray<int*>> buckets;
    buckets.append(bucket);
    bucket.append(&q);
    buckets.append(bucket);
    buckets.append(*buckets.at(0));  // grows while copying one of its own inner arrays
    ASSERT_EQ(buckets.count(), 3);
    EXPECT_EQ(buckets.at(0)->count(), 1);
    EXPECT_EQ(buckets.at(1)->count(), 2);
    EXPECT_EQ(buckets.at(2)->count(), 1);
    // Inner arrays are deep-copied, so the copy at index 2 has its own block.
    EXPECT_NE(buckets.at(0)->data, buckets.at(2)->data);
    *buckets.at(1) = *buckets.at(1);
    EXPECT_EQ(*buckets.at(1)->at(1), &q);
}

TEST(TWArrayDeathTest, BadIndicesAndGrowthPastTheLimitStop)
{
    EXPECT_DEATH(
        {
            TWArray<int> a;
            a.removeAt(-1);
        },
        "Assertion failed: index >= 0");
    EXPECT_DEATH(
        {
            TWArray<int> a;
            a.insertAt(1, 5);
        },
        "Assertion failed: index >= 0 && index <= itemCount");
    // Setting capacity to the limit by hand makes the next grow exceed it, which must stop with a
    // message rather than overflow the size.
    EXPECT_DEATH(
        {
            TWArray<char> a;
            a.grow();
            a.capacity = tw::kArrayMaxSlots;  // pretend the block is already at the limit
            a.grow();
        },
        "TWArray: out of memory");
}
