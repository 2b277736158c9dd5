/*
 * Implements TWParameter as a variant value paired with a type code, myType. Each init function
 * stores one alternative and sets the matching code. Each getter and setter checks both with
 * TW_CHECK before touching the alternative. Setters write in place and then call changed(); the
 * init functions do not. No setter checks a new value against the stored limits or the number of
 * options.
 */
#include "tarrowind_std_core/data/twparameter.h"

#include "tarrowind_std_core/data/twcheck.h"

// The callback fires only when one is set, so with an empty onChanged a setter just stores the
// value.
void TWParameter::changed()
{
    if (onChanged)
        onChanged();
}

void TWParameter::initBool()
{
    value = false;
    myType = TYPE_BOOL;
}

void TWParameter::initInt(int32_t v, bool hasMin, bool hasMax, int32_t min, int32_t max)
{
    // Bounds are stored as given, with hasMin and hasMax saying whether min and max apply; v is
    // not clamped to them.
    IntData d;
    d.value = v;
    d.hasMin = hasMin;
    d.hasMax = hasMax;
    d.min = min;
    d.max = max;
    value = d;
    myType = TYPE_INT;
}

void TWParameter::initDouble(double v, bool hasMax, double max)
{
    // A double always gets the lower bound 0.0 with hasMin true; only the upper bound is optional.
    // For example, initDouble(2.5, false, 0) holds 2.5 with min 0 and no max.
    DoubleData d;
    d.value = v;
    d.hasMin = true;
    d.hasMax = hasMax;
    d.min = 0.0;
    d.max = max;
    value = d;
    myType = TYPE_DOUBLE;
}

void TWParameter::initColorList(const std::vector<ColorRGBAd>& colors, bool resizable)
{
    ColorListData d;
    d.colors = colors;
    d.resizable = resizable;
    // initialCount keeps the list's size at init; later setColorList calls change neither this
    // count nor resizable.
    d.initialCount = static_cast<int32_t>(colors.size());
    value = d;
    myType = TYPE_COLOR_LIST;
}

void TWParameter::initChoice(const std::vector<std::string>& options, int32_t selected)
{
    ChoiceData d;
    d.options = options;
    // selected is kept as given, even -1 or an index past the end of options.
    d.selected = selected;
    value = d;
    myType = TYPE_CHOICE;
}

void TWParameter::initPoint2D(const Point2f& point)
{
    value = point;
    myType = TYPE_POINT_2D;
}

// The type code and the held alternative are both checked: a caller that set myType directly
// without a matching value must not read the wrong alternative.
bool TWParameter::getBool() const
{
    TW_CHECK(myType == TYPE_BOOL);
    const bool* b = std::get_if<bool>(&value);
    TW_CHECK(b != nullptr);
    return *b;
}

void TWParameter::setBool(bool v)
{
    TW_CHECK(myType == TYPE_BOOL);
    bool* b = std::get_if<bool>(&value);
    TW_CHECK(b != nullptr);
    *b = v;
    changed();
}

int32_t TWParameter::getInt() const
{
    // Reading through getIntLimits gives getInt the same two checks.
    return getIntLimits().value;
}

const IntData& TWParameter::getIntLimits() const
{
    TW_CHECK(myType == TYPE_INT);
    const IntData* d = std::get_if<IntData>(&value);
    TW_CHECK(d != nullptr);
    return *d;
}

void TWParameter::setInt(int32_t v)
{
    TW_CHECK(myType == TYPE_INT);
    IntData* d = std::get_if<IntData>(&value);
    TW_CHECK(d != nullptr);
    // Only value changes; min, max and both flags stay as they were.
    d->value = v;
    changed();
}

double TWParameter::getDouble() const
{
    return getDoubleLimits().value;
}

const DoubleData& TWParameter::getDoubleLimits() const
{
    TW_CHECK(myType == TYPE_DOUBLE);
    const DoubleData* d = std::get_if<DoubleData>(&value);
    TW_CHECK(d != nullptr);
    return *d;
}

void TWParameter::setDouble(double v)
{
    TW_CHECK(myType == TYPE_DOUBLE);
    DoubleData* d = std::get_if<DoubleData>(&value);
    TW_CHECK(d != nullptr);
    d->value = v;
    changed();
}

const std::string& TWParameter::getString() const
{
    TW_CHECK(myType == TYPE_STRING);
    const std::string* s = std::get_if<std::string>(&value);
    TW_CHECK(s != nullptr);
    return *s;
}

const ColorListData& TWParameter::getColorList() const
{
    TW_CHECK(myType == TYPE_COLOR_LIST);
    const ColorListData* d = std::get_if<ColorListData>(&value);
    TW_CHECK(d != nullptr);
    return *d;
}

void TWParameter::setColorList(const std::vector<ColorRGBAd>& colors)
{
    TW_CHECK(myType == TYPE_COLOR_LIST);
    ColorListData* d = std::get_if<ColorListData>(&value);
    TW_CHECK(d != nullptr);
    // The whole list is replaced with colors of any length; resizable and initialCount are neither
    // consulted nor updated.
    d->colors = colors;
    changed();
}

int32_t TWParameter::getChoice() const
{
    TW_CHECK(myType == TYPE_CHOICE);
    const ChoiceData* d = std::get_if<ChoiceData>(&value);
    TW_CHECK(d != nullptr);
    return d->selected;
}

const std::vector<std::string>& TWParameter::getChoiceOptions() const
{
    TW_CHECK(myType == TYPE_CHOICE);
    const ChoiceData* d = std::get_if<ChoiceData>(&value);
    TW_CHECK(d != nullptr);
    return d->options;
}

void TWParameter::setChoice(int32_t index)
{
    TW_CHECK(myType == TYPE_CHOICE);
    ChoiceData* d = std::get_if<ChoiceData>(&value);
    TW_CHECK(d != nullptr);
    // The index is stored without comparing it with the size of options.
    d->selected = index;
    changed();
}

Point2f TWParameter::getPoint2D() const
{
    TW_CHECK(myType == TYPE_POINT_2D);
    const Point2f* p = std::get_if<Point2f>(&value);
    TW_CHECK(p != nullptr);
    return *p;
}

void TWParameter::setPoint2D(const Point2f& point)
{
    TW_CHECK(myType == TYPE_POINT_2D);
    Point2f* p = std::get_if<Point2f>(&value);
    TW_CHECK(p != nullptr);
    *p = point;
    changed();
}
