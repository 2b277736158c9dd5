#pragma once
// MultiData: one named, editable value of a small closed set of kinds, the parameter record of
// the image adjustments and the row item of the generic parameter form. It lives in the data
// layer so that the image engine can use it without the widget layer.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct MultiDataStringArray {
    std::vector<std::string> options;
    int64_t selectedIndex = 0;
};

struct MultiDataIntWithLimits {
    int32_t value = 0;
    int32_t min = 0;
    int32_t max = 0;
};

struct MultiDataDoubleWithLimits {
    double value = 0.0;
    double min = 0.0;
    double max = 0.0;
};

struct MultiDataButton {
    std::string text;                 // not shown by the form
    int32_t buttonId = 0;             // not read by the form
    std::function<void()> onPressed;  // may be empty
};

struct MultiDataSectionHeader {
    std::string title;
    std::string sectionName;
    bool expanded = false;
};

// The index of the held alternative is the item's kind; the form dispatches on it, so the order
// must not change.
enum MultiDataKind : int {
    MULTIDATA_STRING_ARRAY = 0,
    MULTIDATA_INT_WITH_LIMITS = 1,
    MULTIDATA_DOUBLE_WITH_LIMITS = 2,
    MULTIDATA_BUTTON = 3,
    MULTIDATA_TEXT = 4,
    MULTIDATA_SECTION_HEADER = 5,
};

using MultiDataValue = std::variant<MultiDataStringArray, MultiDataIntWithLimits, MultiDataDoubleWithLimits,
                                    MultiDataButton, std::string, MultiDataSectionHeader>;

class MultiData {
public:
    std::string name;
    std::vector<std::string> sections;  // names of the collapsible sections the item belongs to
    bool hidden = false;
    std::optional<MultiDataValue> value;  // empty after resetValue

    explicit MultiData(const std::string& itemName);
    ~MultiData();

    // Each setter replaces the held value (another kind is destroyed first) and returns the item.
    MultiData* setStringArray(const std::vector<std::string>& options, int64_t selectedIndex);
    MultiData* setIntWithLimits(int32_t v, int32_t min, int32_t max);
    MultiData* setDoubleWithLimits(double v);  // limits always 0 and 100
    void resetValue();

    // The held kind, -1 when the value is empty.
    int kind() const;

    // A pointer to the held alternative when the item holds that kind, null otherwise.
    MultiDataStringArray* asStringArray();
    MultiDataIntWithLimits* asIntWithLimits();
    MultiDataDoubleWithLimits* asDoubleWithLimits();
    MultiDataButton* asButton();
    std::string* asText();
    MultiDataSectionHeader* asSectionHeader();
    const MultiDataStringArray* asStringArray() const;
    const MultiDataIntWithLimits* asIntWithLimits() const;
    const MultiDataDoubleWithLimits* asDoubleWithLimits() const;
    const MultiDataButton* asButton() const;
    const std::string* asText() const;
    const MultiDataSectionHeader* asSectionHeader() const;

private:
    template <typename T>
    T* held()
    {
        return value ? std::get_if<T>(&*value) : nullptr;
    }
    template <typename T>
    const T* held() const
    {
        return value ? std::get_if<T>(&*value) : nullptr;
    }
};
