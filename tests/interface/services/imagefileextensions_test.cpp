/*
 * Checks that imageFileExtensions returns exactly six lowercase extensions in a fixed order,
 * comparing them as one standard vector.
 */
#include "interface/services/imagefileextensions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(ImageFileExtensions, SixExtensionsInOrder)
{
    const TWArray<TWString> e = imageFileExtensions();
    std::vector<std::string> got;
    for (int i = 0; i < e.count(); ++i)
        got.push_back(e.at(i)->c_str());
    EXPECT_EQ(got, (std::vector<std::string>{"jpg", "jpeg", "png", "tif", "tiff", "gif"}));
}
