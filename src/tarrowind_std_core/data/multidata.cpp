/*
 * Holds one named item's value in an optional variant. The item starts with an empty string array,
 * and each setter builds a fresh alternative, then assigns it over the held value or emplaces it
 * after resetValue. Accessors go through held, which returns null both when the value is empty and
 * when another kind is held; kind reports the variant's index.
 */
#include "tarrowind_std_core/data/multidata.h"

// A new item holds an empty MultiDataStringArray with index 0, so kind() is 0, not -1, until
// resetValue is called.
MultiData::MultiData(const std::string& itemName) : name(itemName), value(MultiDataStringArray()) {}

MultiData::~MultiData()
{
    resetValue();
}

// selectedIndex is stored as given and is never checked against options.size(); likewise no setter
// clamps a value to its limits.
MultiData* MultiData::setStringArray(const std::vector<std::string>& options, int64_t selectedIndex)
{
    MultiDataStringArray v;
    v.options = options;
    v.selectedIndex = selectedIndex;
    // Assigning over a held variant destroys another alternative first. Emplace is needed when the
    // optional is empty, since dereferencing an empty optional is undefined.
    if (value)
        *value = std::move(v);
    else
        value.emplace(std::move(v));
    return this;
}

MultiData* MultiData::setIntWithLimits(int32_t v, int32_t min, int32_t max)
{
    MultiDataIntWithLimits d;
    d.value = v;
    d.min = min;
    d.max = max;
    if (value)
        *value = d;
    else
        value.emplace(d);
    return this;
}

MultiData* MultiData::setDoubleWithLimits(double v)
{
    MultiDataDoubleWithLimits d;
    d.value = v;
    d.min = 0.0;
    d.max = 100.0;
    if (value)
        *value = d;
    else
        value.emplace(d);
    return this;
}

void MultiData::resetValue()
{
    value.reset();
}

int MultiData::kind() const
{
    // The index follows the variant's alternative order; a held std::string, for example, gives 4,
    // which is MULTIDATA_TEXT.
    return value ? static_cast<int>(value->index()) : -1;
}

MultiDataStringArray* MultiData::asStringArray()
{
    return held<MultiDataStringArray>();
}
MultiDataIntWithLimits* MultiData::asIntWithLimits()
{
    return held<MultiDataIntWithLimits>();
}
MultiDataDoubleWithLimits* MultiData::asDoubleWithLimits()
{
    return held<MultiDataDoubleWithLimits>();
}
MultiDataButton* MultiData::asButton()
{
    return held<MultiDataButton>();
}
std::string* MultiData::asText()
{
    return held<std::string>();
}
MultiDataSectionHeader* MultiData::asSectionHeader()
{
    return held<MultiDataSectionHeader>();
}
const MultiDataStringArray* MultiData::asStringArray() const
{
    return held<MultiDataStringArray>();
}
const MultiDataIntWithLimits* MultiData::asIntWithLimits() const
{
    return held<MultiDataIntWithLimits>();
}
const MultiDataDoubleWithLimits* MultiData::asDoubleWithLimits() const
{
    return held<MultiDataDoubleWithLimits>();
}
const MultiDataButton* MultiData::asButton() const
{
    return held<MultiDataButton>();
}
const std::string* MultiData::asText() const
{
    return held<std::string>();
}
const MultiDataSectionHeader* MultiData::asSectionHeader() const
{
    return held<MultiDataSectionHeader>();
}
