#include "interface/widgets/colorchooser.h"

#include "interface/widgets/qtimagebutton.h"
#include "support/manual_clock.h"
#include "support/ui_harness.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include <lcms2.h>

#include <cmath>
#include <string>

namespace colorchooser_test {

using uitest::SignalRecorder;

namespace {

struct Chooser {
    QWidget parent;
    qtColorChooser* chooser = new qtColorChooser(&parent);
    SignalRecorder log;
    explicit Chooser(int width = 210, int height = 200)
    {
        chooser->resize(width, height);
        paint();
        log.watch(chooser, &qtColorChooser::colorChanged, "colorChanged");
        log.watch(chooser, &qtColorChooser::editingStarted, "editingStarted");
        log.watch(chooser, &qtColorChooser::requestDropperInput, "requestDropperInput");
        log.watch(chooser, &qtColorChooser::paletteChanged, "paletteChanged");
    }
    // Paint lays the area and the hue bar out.
    QImage paint() { return chooser->grab().toImage(); }
    std::string take()
    {
        const std::string s = log.joined();
        log.clear();
        return s;
    }
    QPointF areaPoint(float fx, float fy) const
    {
        const QRect& r = chooser->colorAreaRect;
        return QPointF(r.left() + fx * r.width(), r.top() + fy * r.height());
    }
    QPointF huePoint(float fx) const
    {
        const QRect& r = chooser->hueRect;
        return QPointF(r.left() + fx * r.width(), r.center().y());
    }
    // The wheel step reads the cursor, as a real wheel turn under the pointer would.
    void wheelAt(QPointF p, QPoint angle)
    {
        QCursor::setPos(chooser->mapToGlobal(p.toPoint()));
        uitest::wheel(chooser, p, angle);
    }
};

void expectColor(const TWRGBColor& c, float r, float g, float b, float a, const std::string& what)
{
    EXPECT_NEAR(c.r, r, 1e-3f) << what;
    EXPECT_NEAR(c.g, g, 1e-3f) << what;
    EXPECT_NEAR(c.b, b, 1e-3f) << what;
    EXPECT_NEAR(c.a, a, 1e-3f) << what;
}

void typeInto(QLineEdit* field, const char* text)
{
    field->setText(QString::fromUtf8(text));
    emit field->editingFinished();
}

}  // namespace

TEST(ColorChooser, SetColorDerivesHsvAndFields)
{
    Chooser t;
    t.chooser->setColor(TWRGBColor(255, 0, 0, 128), false);
    EXPECT_EQ(t.take(), "");
    EXPECT_FLOAT_EQ(t.chooser->hue, 0.0f);
    EXPECT_FLOAT_EQ(t.chooser->saturation, 1.0f);
    EXPECT_FLOAT_EQ(t.chooser->value, 1.0f);
    EXPECT_NEAR(t.chooser->alpha, 0.502f, 1e-3f);
    EXPECT_EQ(t.chooser->hexField->text(), QStringLiteral("#ff0000"));
    EXPECT_EQ(t.chooser->redField->text(), QStringLiteral("255"));
    EXPECT_EQ(t.chooser->hueField->text(), QStringLiteral("0.0"));
    EXPECT_EQ(t.chooser->saturationField->text(), QStringLiteral("1.00"));

    t.chooser->setColor(TWRGBColor(128, 128, 128, 255), true);
    EXPECT_EQ(t.take(), "editingStarted colorChanged");
    EXPECT_FLOAT_EQ(t.chooser->hue, 0.0f);
    EXPECT_FLOAT_EQ(t.chooser->saturation, 0.0f);
    EXPECT_EQ(t.chooser->hexField->text(), QStringLiteral("#808080"));

    // Stored as given; the hex text shows the channels clamped to bytes.
    t.chooser->setColor(TWRGBColor(300, -20, 64.9f, 255), false);
    expectColor(t.chooser->color, 300, -20, 64.9f, 255, "unclamped");
    EXPECT_EQ(t.chooser->hexField->text(), QStringLiteral("#ff0040"));
    EXPECT_EQ(t.chooser->redField->text(), QStringLiteral("300"));
    for (float m : {t.chooser->hue, t.chooser->saturation, t.chooser->value}) {
        EXPECT_GE(m, 0.0f);
        EXPECT_LE(m, 1.0f);
    }
}

TEST(ColorChooser, TypedEntries)
{
    // Every typed colour is opaque; hex reads pairs from the left, two characters are a grey.
    struct Case {
        int mode;
        const char* r;
        const char* g;
        const char* b;
        float er, eg, eb;
    };
    // clang-format off
    const Case cases[] = {
        {1, "#3", "", "", 0, 0, 0},
        {1, "7f", "", "", 127, 127, 127},
        {1, "12345", "", "", 18, 52, 0},
        {1, "zz0000", "", "", 0, 0, 0},
        {1, "#1A2b3C", "", "", 26, 43, 60},
        {1, "", "", "", 0, 0, 0},
        {1, "#\xc3\xa9" "ff", "", "", 0, 255, 0},  // a two-byte character counts as one pair of zeros
        {0, "300", "12.7", "abc", 255, 12.7f, 0},
        {0, "-5", "1e9", "40", 0, 255, 40},
        // Hue in degrees (clamped to 0..360, 360 wraps to red), saturation and value 0..1.
        {2, "400", "1.00", "1.00", 255, 0, 0},
        {2, "120", "0.5", "1", 127.5f, 255, 127.5f},
        {2, "240", "50", "7", 0, 0, 255},
        {2, "-30", "1", "0.5", 127.5f, 0, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        Chooser t;
        t.chooser->setEntryMode(c.mode);
        t.chooser->setColor(TWRGBColor(1, 2, 3, 100), false);
        if (c.mode == 1) {
            typeInto(t.chooser->hexField, c.r);
        } else {
            QLineEdit* f[3] = {t.chooser->redField, t.chooser->greenField, t.chooser->blueField};
            if (c.mode == 2) {
                f[0] = t.chooser->hueField;
                f[1] = t.chooser->saturationField;
                f[2] = t.chooser->valueField;
            }
            f[0]->setText(QString::fromUtf8(c.r));
            f[1]->setText(QString::fromUtf8(c.g));
            typeInto(f[2], c.b);
        }
        const std::string what = std::string("mode ") + std::to_string(c.mode) + " " + c.r + " " + c.g + " " + c.b;
        expectColor(t.chooser->color, c.er, c.eg, c.eb, 255, what);
        EXPECT_EQ(t.take(), "editingStarted colorChanged") << what;
    }
}

TEST(ColorChooser, LeavingAFieldWithoutAChangeIsNoEdit)
{
    Chooser t;
    t.chooser->setColor(TWRGBColor(10, 20, 30, 255), false);
    emit t.chooser->greenField->editingFinished();
    EXPECT_EQ(t.take(), "");
    typeInto(t.chooser->greenField, "21");
    EXPECT_EQ(t.take(), "editingStarted colorChanged");
}

TEST(ColorChooser, ModeButtonAndFieldsFollowTheWidth)
{
    struct Case {
        int width;
        int redX;
        int modeX;
        bool shown;
    };
    const Case cases[] = {{150, 13, -55, false}, {300, 163, 95, true}};
    for (const Case& c : cases) {
        Chooser t(c.width, 200);
        EXPECT_EQ(t.chooser->redField->x(), c.redX);
        EXPECT_EQ(t.chooser->modeButton->x(), c.modeX);
        EXPECT_EQ(t.chooser->blueField->x(), c.width - 49);
        EXPECT_EQ(t.chooser->greenField->x(), c.width - 93);
        EXPECT_EQ(t.chooser->hexField->x(), c.redX);
        EXPECT_EQ(t.chooser->hexField->width(), 128);
        EXPECT_EQ(t.chooser->dropperButton->x() + t.chooser->dropperButton->width() + 8, 60)
            << "the dropper's right edge + 8";
        EXPECT_EQ(t.chooser->previewRect, QRect(5, 5, 22, 22));
        // RGB, then HSV, then Hex, then RGB again; a narrow chooser shows none of the fields.
        const char* labels[] = {"RGB", "HSV", "Hex", "RGB"};
        // clang-format off
        QLineEdit* const shownFields[][3] = {
            {t.chooser->redField, t.chooser->greenField, t.chooser->blueField},
            {t.chooser->hueField, t.chooser->saturationField, t.chooser->valueField},
            {t.chooser->hexField, t.chooser->hexField, t.chooser->hexField},
            {t.chooser->redField, t.chooser->greenField, t.chooser->blueField},
        };
        // clang-format on
        for (int step = 0; step < 4; ++step) {
            EXPECT_EQ(t.chooser->modeButton->text(), QString::fromLatin1(labels[step]));
            EXPECT_EQ(!t.chooser->modeButton->isHidden(), c.shown);
            int visible = 0;
            for (int i = 0; i < t.chooser->entryFields.count(); ++i)
                visible += (*t.chooser->entryFields.at(i))->isHidden() ? 0 : 1;
            EXPECT_EQ(visible, c.shown ? (step == 2 ? 1 : 3) : 0) << c.width << " step " << step;
            for (QLineEdit* f : shownFields[step])
                EXPECT_EQ(!f->isHidden(), c.shown);
            emit t.chooser->modeButton->pressed();
        }
    }
}

TEST(ColorChooser, PicksInTheAreaAndTheHueBar)
{
    Chooser t;
    t.chooser->setColor(TWRGBColor(0, 0, 255, 77), false);  // hue 240
    const QRect a = t.chooser->colorAreaRect;
    ASSERT_FALSE(a.isEmpty());
    // Far left of the area: value 1; below its bottom edge: saturation 1; alpha is kept.
    uitest::press(t.chooser, QPointF(a.left(), a.top() + 3 + (a.height() - 6) / 2));
    EXPECT_FLOAT_EQ(t.chooser->value, 1.0f);
    EXPECT_NEAR(t.chooser->saturation, 0.5f, 0.01f);
    uitest::move(t.chooser, QPointF(a.left() - 30, a.bottom() + 40), Qt::LeftButton);
    EXPECT_FLOAT_EQ(t.chooser->saturation, 1.0f);
    EXPECT_FLOAT_EQ(t.chooser->value, 1.0f);
    expectColor(t.chooser->color, 0, 0, 255, 77, "pure blue, alpha kept");
    uitest::release(t.chooser, QPointF(a.left() - 30, a.bottom() + 40));
    // Grey picks keep the hue.
    uitest::press(t.chooser, QPointF(a.left(), a.top()));
    uitest::release(t.chooser, QPointF(a.left(), a.top()));
    EXPECT_FLOAT_EQ(t.chooser->saturation, 0.0f);
    expectColor(t.chooser->color, 255, 255, 255, 77, "white");
    EXPECT_NEAR(t.chooser->hue, 240.0f / 360.0f, 1e-6f);

    // The hue bar: its ends, inside the marker inset, are hue 0 and 1; past them the hue holds.
    const QRect h = t.chooser->hueRect;
    uitest::press(t.chooser, QPointF(h.left() + 3 + (h.width() - 7) * 0.5, h.center().y()));
    EXPECT_NEAR(t.chooser->hue, 0.5f, 1e-6f);
    uitest::move(t.chooser, QPointF(h.right() + 50, h.top() - 60), Qt::LeftButton);
    EXPECT_FLOAT_EQ(t.chooser->hue, 1.0f);
    uitest::release(t.chooser, QPointF(h.right() + 50, h.top() - 60));
}

TEST(ColorChooser, OneEditingStartedPerEdit)
{
    Chooser t;
    t.chooser->setColor(TWRGBColor(200, 40, 40, 255), false);

    // Press on the area, drag: one announcement, one change per move, nothing on release.
    uitest::press(t.chooser, t.areaPoint(0.5f, 0.5f));
    uitest::move(t.chooser, t.areaPoint(0.6f, 0.5f), Qt::LeftButton);
    uitest::move(t.chooser, t.areaPoint(0.7f, 0.4f), Qt::LeftButton);
    uitest::release(t.chooser, t.areaPoint(0.7f, 0.4f));
    EXPECT_EQ(t.take(), "editingStarted colorChanged colorChanged colorChanged");

    // A press on the hue bar is another edit.
    uitest::press(t.chooser, t.huePoint(0.3f));
    uitest::release(t.chooser, t.huePoint(0.3f));
    EXPECT_EQ(t.take(), "editingStarted colorChanged");

    // A press that changes nothing (between the preview and the fields) announces nothing.
    uitest::press(t.chooser, QPointF(62, 12));
    uitest::move(t.chooser, QPointF(66, 14), Qt::LeftButton);
    uitest::release(t.chooser, QPointF(66, 14));
    EXPECT_EQ(t.take(), "");

    // Typed entry.
    typeInto(t.chooser->redField, "17");
    EXPECT_EQ(t.take(), "editingStarted colorChanged");

    // A wheel burst is one edit while its 30 ms steps come within a second of each other.
    ManualClock clock;
    clock.adopt(t.chooser);
    t.wheelAt(t.areaPoint(0.5f, 0.5f), QPoint(0, 120));
    clock.advance(29);
    EXPECT_EQ(t.take(), "") << "nothing before the 30 ms step";
    clock.advance(1);
    clock.advance(969);
    t.wheelAt(t.areaPoint(0.5f, 0.5f), QPoint(0, 120));
    clock.advance(30);
    EXPECT_EQ(t.take(), "editingStarted colorChanged colorChanged");
    // A press within the burst's second is an edit of its own, and so is the wheel after it.
    uitest::press(t.chooser, t.areaPoint(0.2f, 0.2f));
    uitest::release(t.chooser, t.areaPoint(0.2f, 0.2f));
    t.wheelAt(t.huePoint(0.5f), QPoint(0, 120));
    clock.advance(30);
    EXPECT_EQ(t.take(), "editingStarted colorChanged editingStarted colorChanged");
    // A second after its last step the burst has ended: the next step is a new edit.
    clock.advance(1000);
    t.wheelAt(t.huePoint(0.5f), QPoint(0, -120));
    clock.advance(30);
    EXPECT_EQ(t.take(), "editingStarted colorChanged");
    // A wheel away from the area and the bar changes nothing.
    clock.advance(1000);
    t.wheelAt(QPointF(62, 12), QPoint(0, 120));
    clock.advance(30);
    EXPECT_EQ(t.take(), "");

    // Every notifying setColor is an edit of its own.
    t.chooser->setColor(TWRGBColor(1, 2, 3, 255), true);
    t.chooser->setColor(TWRGBColor(1, 2, 3, 255), true);
    EXPECT_EQ(t.take(), "editingStarted colorChanged editingStarted colorChanged");

    // The dropper button only asks for the dropper.
    qtImageButton* dropper = t.chooser->dropperButton;
    uitest::press(dropper, QPointF(dropper->width() / 2, dropper->height() / 2));
    uitest::release(dropper, QPointF(dropper->width() / 2, dropper->height() / 2));
    EXPECT_EQ(t.take(), "requestDropperInput");
}

TEST(ColorChooser, WheelStepsOverBarAndArea)
{
    Chooser t(210, 200);
    ASSERT_EQ(t.chooser->hueRect.width(), 200);
    t.chooser->setColor(TWRGBColor(255, 0, 0, 255), false);
    t.chooser->hue = 0.5f;
    // One notch over a 200-pixel hue bar: 120 * 0.3 / 2000 = 1.8 % of the circle.
    t.wheelAt(t.huePoint(0.5f), QPoint(0, 120));
    EXPECT_TRUE(t.chooser->scrollTimer->isActive());
    EXPECT_EQ(t.chooser->scrollTimer->interval(), 30);
    t.chooser->scrollTimerFired();
    EXPECT_NEAR(t.chooser->hue, 0.518f, 1e-5f);
    EXPECT_EQ(t.chooser->scrollFinishTimer->interval(), 1000);
    // A horizontal notch turns it back.
    t.wheelAt(t.huePoint(0.5f), QPoint(120, 0));
    t.chooser->scrollTimerFired();
    EXPECT_NEAR(t.chooser->hue, 0.5f, 1e-5f);

    // Over the area: the vertical wheel lowers saturation by 0.3 / (10 h) per unit, the
    // horizontal wheel raises value by 0.3 / (10 w); both held in 0..1.
    const QRect a = t.chooser->colorAreaRect;
    t.chooser->setColor(TWRGBColor(255, 0, 0, 255), false);
    t.chooser->value = 0.5f;
    t.wheelAt(t.areaPoint(0.5f, 0.5f), QPoint(0, 240));
    t.chooser->scrollTimerFired();
    EXPECT_NEAR(t.chooser->saturation, 1.0f - 0.3f / (10.0f * a.height()) * 240.0f, 1e-5f);
    t.wheelAt(t.areaPoint(0.5f, 0.5f), QPoint(120, 0));
    t.chooser->scrollTimerFired();
    EXPECT_NEAR(t.chooser->value, 0.5f + 0.3f / (10.0f * a.width()) * 120.0f, 1e-5f);
    for (int i = 0; i < 40; ++i) {
        t.wheelAt(t.areaPoint(0.5f, 0.5f), QPoint(0, -1200));
        t.chooser->scrollTimerFired();
    }
    EXPECT_FLOAT_EQ(t.chooser->saturation, 1.0f);
}

TEST(ColorChooser, PaintedAreaFollowsHsv)
{
    Chooser t(210, 200);
    // Hue 0: a pixel of value v and saturation s is (v, v (1 - s), v (1 - s)) * 255.
    t.chooser->setColor(TWRGBColor(255, 255, 255, 255), false);  // marker in the top-left corner
    const QImage shot = t.paint();
    const QRect a = t.chooser->colorAreaRect;
    const int w = a.width(), h = a.height();
    for (int j : {20, w / 2, w - 2}) {
        for (int k : {20, h / 2, h - 1}) {
            const float v = 1.0f - float(j) / float(w);
            const float s = float(k) / float(h);
            const QColor p = shot.pixelColor(a.left() + j, a.top() + k);
            EXPECT_NEAR(p.red(), v * 255.0f, 1.01f) << j << "," << k;
            EXPECT_NEAR(p.green(), v * (1.0f - s) * 255.0f, 1.01f) << j << "," << k;
            EXPECT_NEAR(p.blue(), v * (1.0f - s) * 255.0f, 1.01f) << j << "," << k;
        }
    }
    // The hue bar: column j of 200 has hue j * 1.8 degrees (the marker covers hue 0 at the left).
    const QRect hb = t.chooser->hueRect;
    struct Column {
        int j;
        int r, g, b;
    };
    for (const Column c : {Column{25, 255, 191, 0}, Column{50, 127, 255, 0}, Column{100, 0, 255, 255},
                           Column{150, 127, 0, 255}, Column{175, 255, 0, 191}}) {
        const QColor p = shot.pixelColor(hb.left() + c.j, hb.top() + 2);
        EXPECT_NEAR(p.red(), c.r, 1) << c.j;
        EXPECT_NEAR(p.green(), c.g, 1) << c.j;
        EXPECT_NEAR(p.blue(), c.b, 1) << c.j;
    }
}

TEST(ColorChooser, DisplayProfileChangesThePaintedPreview)
{
    // An Adobe RGB monitor: sRGB red shows as less saturated red; "none" and "display" paint
    // the stored colour.
    uitest::DisplayProfilePin pin(adobeRgbProfileBytes());
    const std::vector<uint8_t> srgb = srgbProfileBytes();
    const std::vector<uint8_t> adobe = adobeRgbProfileBytes();
    cmsHPROFILE in = cmsOpenProfileFromMem(srgb.data(), cmsUInt32Number(srgb.size()));
    cmsHPROFILE out = cmsOpenProfileFromMem(adobe.data(), cmsUInt32Number(adobe.size()));
    cmsHTRANSFORM xf = cmsCreateTransform(in, TYPE_RGB_8, out, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    ASSERT_NE(xf, nullptr);
    uint8_t expected[3] = {200, 30, 10};
    cmsDoTransform(xf, expected, expected, 1);
    cmsDeleteTransform(xf);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    ASSERT_NE(expected[1], 30) << "the two profiles must differ for this test";

    struct Case {
        int profile;
        bool converts;
    };
    for (const Case c :
         {Case{COLOR_PROFILE_NONE, false}, Case{COLOR_PROFILE_DISPLAY, false}, Case{COLOR_PROFILE_SRGB, true}}) {
        Chooser t;
        t.chooser->colorManager.setWorkingProfile(c.profile);
        t.chooser->setColor(TWRGBColor(200, 30, 10, 255), false);
        const QImage shot = t.paint();
        const QColor p = shot.pixelColor(t.chooser->previewRect.center());
        const QColor want = c.converts ? QColor(expected[0], expected[1], expected[2]) : QColor(200, 30, 10);
        EXPECT_EQ(p, want) << "profile " << c.profile;
        EXPECT_EQ(t.chooser->displayColor(t.chooser->color), want);
    }
}

// The area and the hue bar are kept between paints: whatever changed since the last paint (the
// hue, the display transform, the size), a paint shows what a new chooser in that state shows.
TEST(ColorChooser, KeptImagesFollowHueTransformAndSize)
{
    uitest::DisplayProfilePin pin(adobeRgbProfileBytes());
    struct Step {
        const char* what;
        float hue;
        int profile;
        int width;
    };
    Chooser kept;
    for (const Step s :
         {Step{"first paint", 10.0f, COLOR_PROFILE_NONE, 210}, Step{"new hue", 200.0f, COLOR_PROFILE_NONE, 210},
          Step{"transform on", 200.0f, COLOR_PROFILE_SRGB, 210}, Step{"transform off", 200.0f, COLOR_PROFILE_NONE, 210},
          Step{"wider", 200.0f, COLOR_PROFILE_NONE, 240},
          Step{"transform on, new hue", 90.0f, COLOR_PROFILE_SRGB, 240}}) {
        TWRGBColor c;
        c.setHsv(s.hue, 0.7f, 0.8f);
        c.a = 255.0f;
        Chooser fresh(s.width, 200);
        for (Chooser* t : {&kept, &fresh}) {
            t->chooser->colorManager.setWorkingProfile(s.profile);
            t->chooser->resize(s.width, 200);
            t->chooser->setColor(c, false);
        }
        EXPECT_EQ(kept.paint(), fresh.paint()) << s.what;
    }
}

TEST(ColorChooser, DegenerateSizesPaintAndPickNothing)
{
    // Too short for the area (its height goes negative), too narrow for anything, empty.
    const QSize sizes[] = {{0, 0}, {4, 4}, {10, 300}, {200, 40}, {200, 60}, {16, 16}, {12, 90}};
    for (const QSize s : sizes) {
        Chooser t(s.width(), s.height());
        t.chooser->palette.append(TWRGBColor(1, 2, 3, 255));
        t.paint();
        for (const QPointF p : {QPointF(0, 0), QPointF(s.width() / 2.0, s.height() / 2.0),
                                QPointF(s.width() - 1, s.height() - 1), QPointF(5, 35)}) {
            uitest::press(t.chooser, p);
            uitest::move(t.chooser, p + QPointF(3, 3), Qt::LeftButton);
            uitest::release(t.chooser, p + QPointF(3, 3));
            t.wheelAt(p, QPoint(0, 120));
            t.chooser->scrollTimerFired();
        }
        if (t.chooser->colorAreaRect.isEmpty() && t.chooser->hueRect.isEmpty()) {
            EXPECT_EQ(t.take(), "") << s.width() << "x" << s.height();
        }
        EXPECT_GE(t.chooser->paletteRowCount(), 1);
    }
}

TEST(ColorChooser, PaletteRowsShapeTheGeometry)
{
    Chooser t(200, 200);
    // floor((200 - 10 + 3) / 18) = 10 cells a row; the add button is one of them.
    EXPECT_EQ(t.chooser->paletteRowCount(), 1);
    const int oneRowHeight = t.chooser->colorAreaRect.height();
    for (int i = 0; i < 9; ++i)
        t.chooser->palette.append(TWRGBColor(i * 20, 0, 0, 255));
    EXPECT_EQ(t.chooser->paletteRowCount(), 1);
    t.chooser->palette.append(TWRGBColor(0, 0, 99, 255));
    EXPECT_EQ(t.chooser->paletteRowCount(), 2);
    const QImage shot = t.paint();
    EXPECT_EQ(t.chooser->colorAreaRect.height(), oneRowHeight - 18);
    // The add button leads the first row, right under the hue bar; swatch 9 starts the second.
    EXPECT_EQ(t.chooser->addButtonRect, QRect(5, t.chooser->hueRect.bottom() + 4, 15, 15));
    ASSERT_EQ(t.chooser->swatchRects.count(), 10);
    EXPECT_EQ(t.chooser->swatchRects.at(0)->topLeft(), QPoint(23, t.chooser->addButtonRect.top()));
    EXPECT_EQ(t.chooser->swatchRects.at(9)->topLeft(), QPoint(5, t.chooser->addButtonRect.top() + 18));
    EXPECT_EQ(shot.pixelColor(t.chooser->swatchRects.at(9)->center()), QColor(0, 0, 99));
}

TEST(ColorChooser, FloatingChooserIsDraggedByItsTopStrip)
{
    QWidget window;
    window.resize(800, 600);
    auto* chooser = new qtColorChooser(&window);
    chooser->floating = true;
    chooser->setGeometry(100, 100, 210, 200);
    chooser->grab();
    uitest::press(chooser, QPointF(100, 10));
    EXPECT_TRUE(chooser->draggingWindow);
    // The pointer moves by (30, 20): the chooser follows and the grabbed point stays under it.
    uitest::move(chooser, QPointF(130, 30), Qt::LeftButton);
    EXPECT_EQ(chooser->pos(), QPoint(130, 120));
    uitest::move(chooser, QPointF(95, 12), Qt::LeftButton);
    EXPECT_EQ(chooser->pos(), QPoint(125, 122));
    uitest::release(chooser, QPointF(100, 10));
    EXPECT_FALSE(chooser->draggingWindow);

    // Below the strip, or docked, a press does not move the chooser.
    uitest::press(chooser, QPointF(100, 40));
    EXPECT_FALSE(chooser->draggingWindow);
    uitest::release(chooser, QPointF(100, 40));
    chooser->floating = false;
    uitest::press(chooser, QPointF(100, 10));
    EXPECT_FALSE(chooser->draggingWindow);
}

TEST(ColorChooser, KeysStopAtTheChooser)
{
    struct KeyParent : QWidget {
        int keys = 0;
        void keyPressEvent(QKeyEvent*) override { ++keys; }
    } parent;
    auto* chooser = new qtColorChooser(&parent);
    for (int k : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Delete, Qt::Key_B})
        EXPECT_TRUE(uitest::key(chooser, k));
    EXPECT_EQ(parent.keys, 0);
}

}  // namespace colorchooser_test
