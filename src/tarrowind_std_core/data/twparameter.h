#pragma once
// TWParameter: a named value of one of seven types with limits or options, a display hint and
// a change callback. Effects describe their settings as ordered lists of these.

#include "tarrowind_std_core/data/twcolor.h"
#include "tarrowind_std_core/data/twgeometry.h"

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

constexpr int32_t TYPE_BOOL = 1;
constexpr int32_t TYPE_INT = 2;
constexpr int32_t TYPE_DOUBLE = 3;
constexpr int32_t TYPE_STRING = 4;
constexpr int32_t TYPE_COLOR_LIST = 6;
constexpr int32_t TYPE_CHOICE = 7;
constexpr int32_t TYPE_POINT_2D = 8;

constexpr int32_t PARAM_HINT_SLIDER = 2;
constexpr int32_t PARAM_HINT_UNIT_DIRECTION = 5;
constexpr int32_t PARAM_HINT_COLOR_PAIRS = 6;

// The limits are for the editing controls; the parameter never clamps.
struct IntData {
    int32_t value = 0;
    bool hasMin = false;
    bool hasMax = false;
    int32_t min = 0;
    int32_t max = 0;
};

struct DoubleData {
    double value = 0.0;
    bool hasMin = false;
    bool hasMax = false;
    double min = 0.0;
    double max = 0.0;
};

struct ChoiceData {
    std::vector<std::string> options;
    int32_t selected = 0;
};

struct ColorListData {
    std::vector<ColorRGBAd> colors;
    bool resizable = false;
    int32_t initialCount = 0;  // the control keeps at least this many colours when > 1
};

class TWParameter {
public:
    std::variant<bool, IntData, DoubleData, std::string, ChoiceData, ColorListData, Point2f> value = false;
    std::string key;
    std::string label;
    int32_t myType = 0;
    int32_t uiHint = 0;
    std::function<void()> onChanged;  // run after every set operation
    bool hidden = false;

    TWParameter() = default;
    explicit TWParameter(const std::string& name) : key(name), label(name) {}

    int32_t getType() const { return myType; }

    // Initialisation replaces value and type and runs no callback.
    void initBool();
    void initInt(int32_t value, bool hasMin, bool hasMax, int32_t min, int32_t max);
    void initDouble(double value, bool hasMax, double max);  // min 0.0
    void initColorList(const std::vector<ColorRGBAd>& colors, bool resizable);
    void initChoice(const std::vector<std::string>& options, int32_t selected);
    void initPoint2D(const Point2f& point);

    bool getBool() const;
    void setBool(bool v);
    int32_t getInt() const;
    const IntData& getIntLimits() const;
    void setInt(int32_t v);
    double getDouble() const;
    const DoubleData& getDoubleLimits() const;
    void setDouble(double v);
    const std::string& getString() const;
    const ColorListData& getColorList() const;
    void setColorList(const std::vector<ColorRGBAd>& colors);  // keeps resizable and initialCount
    int32_t getChoice() const;
    const std::vector<std::string>& getChoiceOptions() const;
    void setChoice(int32_t index);
    Point2f getPoint2D() const;
    void setPoint2D(const Point2f& point);

private:
    void changed();
};
