#pragma once
// Colour records: TWRGBColor (floats 0..255, interface and palettes) and ColorRGBAd
// (doubles 0..1, computation), with float HSV conversion on TWRGBColor.

struct TWRGBColor {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 255.0f;

    TWRGBColor() = default;
    TWRGBColor(float red, float green, float blue, float alpha) : r(red), g(green), b(blue), a(alpha) {}

    // Hue in degrees (any value, wrapped into [0, 360)), saturation and value 0..1; alpha is kept.
    void setHsv(float hue, float saturation, float value);
    // Hue in [0, 360), saturation and value 0..1.
    void toHsv(float& hue, float& saturation, float& value) const;
};

// All four components equal (the equality palettes use).
bool operator==(const TWRGBColor& x, const TWRGBColor& y);
bool operator!=(const TWRGBColor& x, const TWRGBColor& y);

struct ColorRGBAd {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
    double a = 0.0;
};

// Components divided by 255.
ColorRGBAd toColorRGBAd(const TWRGBColor& c);
// Components multiplied by 255.
TWRGBColor toTWRGBColor(const ColorRGBAd& c);
