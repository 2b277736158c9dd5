/*
 * Drives qtImageButton with synthetic mouse events, a signal recorder and a clock the test moves
 * by hand. The tests cover sizing from the button's two images, signal order for each mode, group
 * switching, the long-press flyout of alternatives, painting and tinting, and half-size drawing in
 * qtImage. Every image is written as a PNG into a temporary directory and loaded by path. Images
 * and Flyout bundle these fixtures, so each case builds fresh buttons. The recorder joins signal
 * names in arrival order, so each expected string fixes both which signals fire and their
 * sequence.
 */
#include "interface/widgets/qtimagebutton.h"

#include <QApplication>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "interface/widgets/qtimage.h"
#include "support/manual_clock.h"
#include "support/tempdir.h"
#include "support/ui_harness.h"

namespace {
// Saves a solid-colour ARGB32 PNG and returns its path. A failed save is reported as a test
// failure, but the path is still returned to the caller.
QString writeImage(const TestTempDir& dir, const std::string& name, int w, int h, QColor colour)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(colour);
    const QString path = QString::fromStdString(dir.file(name));
    EXPECT_TRUE(img.save(path, "PNG"));
    return path;
}

// Three 20x20 images, each a different pure colour, so one grabbed pixel shows which image was
// painted. dir is declared first, so it exists before the default member initialisers below write
// files into it.
struct Images {
    TestTempDir dir;
    QString red = writeImage(dir, "red.png", 20, 20, QColor(255, 0, 0));
    QString green = writeImage(dir, "green.png", 20, 20, QColor(0, 255, 0));
    QString blue = writeImage(dir, "blue.png", 20, 20, QColor(0, 0, 255));
};

// Labels the three button signals, so rec.joined() reads as text such as "pressed released
// clicked".
void watchAll(uitest::SignalRecorder& rec, qtImageButton* b)
{
    rec.watch(b, &qtImageButton::buttonClicked, "clicked");
    rec.watch(b, &qtImageButton::buttonPressed, "pressed");
    rec.watch(b, &qtImageButton::buttonReleased, "released");
}
}  // namespace

// Each case expects half the larger width and half the larger height of the two images, rounded
// down. For example, 64x48 and 60x52 give 32x26: the width comes from the first image and the
// height from the second. 35 halves to 17, and 1 halves to 0.
TEST(ImageButton, SizeIsHalfTheLargerImage)
{
    TestTempDir dir;
    const struct {
        int w1, h1, w2, h2, w, h;
    } cases[] = {{64, 48, 60, 52, 32, 26}, {35, 35, 35, 35, 17, 17}, {80, 80, 2, 2, 40, 40}, {1, 1, 1, 1, 0, 0}};
    for (const auto& c : cases) {
        // Both file names are reused in every case. The button is built after both writes, so it
        // reads this case's sizes.
        const QString a = writeImage(dir, "a.png", c.w1, c.h1, Qt::red);
        const QString b = writeImage(dir, "b.png", c.w2, c.h2, Qt::red);
        qtImageButton button(nullptr, a, b, nullptr, 0);
        EXPECT_EQ(button.size(), QSize(c.w, c.h)) << c.w1 << "x" << c.h1;
        EXPECT_EQ(button.image->format(), QImage::Format_ARGB32);
    }
    // A missing image gives an empty image, not a crash.
    qtImageButton missing(nullptr, ":/img/none.png", ":/img/none.png", nullptr, 0);
    EXPECT_TRUE(missing.image->isNull());
    EXPECT_EQ(missing.size(), QSize(0, 0));
}

// Signal order and final state for each mode, with clickOnPress and a release off the button.
TEST(ImageButton, SignalOrderByMode)
{
    Images img;
    const struct {
        int mode;
        bool clickOnPress;
        int startState;
        bool releaseOutside;
        Qt::MouseButton button;
        const char* expected;
        int endState;
    } cases[] = {
        {0, false, 0, false, Qt::LeftButton, "pressed released clicked", 0},
        {0, true, 0, false, Qt::LeftButton, "clicked pressed released", 0},
        {0, false, 0, true, Qt::LeftButton, "pressed released", 0},  // dragged off: cancelled
        {0, true, 0, true, Qt::LeftButton, "clicked pressed released", 0},
        {0, false, 0, false, Qt::RightButton, "pressed released clicked", 0},
        {1, false, 0, false, Qt::LeftButton, "clicked pressed released", 1},
        {1, false, 1, false, Qt::LeftButton, "clicked pressed released", 0},
        {1, false, 0, true, Qt::LeftButton, "clicked pressed released", 1},
        {2, false, 0, false, Qt::LeftButton, "clicked pressed released", 1},
        {2, false, 1, false, Qt::LeftButton, "pressed released", 1},  // already on: no click
    };
    for (const auto& c : cases) {
        // clickOnPress and state are public fields, set directly so a case can start already on
        // without a first click.
        qtImageButton b(nullptr, img.red, img.green, nullptr, c.mode);
        b.clickOnPress = c.clickOnPress;
        b.state = c.startState;
        uitest::SignalRecorder rec;
        watchAll(rec, &b);
        // The button is 10x10, half its 20x20 images. So (5,5) is on it and (50,50) is well off
        // it.
        uitest::press(&b, QPointF(3, 4), c.button);
        const QPointF at = c.releaseOutside ? QPointF(50, 50) : QPointF(5, 5);
        uitest::release(&b, at, c.button);
        const std::string where = "mode " + std::to_string(c.mode) + " case " + c.expected;
        EXPECT_EQ(rec.joined(), c.expected) << where;
        EXPECT_EQ(b.state, c.endState) << where;
        // rightButtonPress must be 1 only after a right-button press. pressPosition must keep the
        // press point, whatever the release point.
        EXPECT_EQ(b.rightButtonPress, c.button == Qt::RightButton ? 1 : 0) << where;
        EXPECT_EQ(b.pressPosition, QPointF(3, 4)) << where;
        // No case holds the button long enough for the flyout, and the release must also leave the
        // long-press timer stopped.
        EXPECT_FALSE(b.longPressTimer.isActive()) << where;
    }
}

TEST(ImageButton, DisabledIgnoresTheMouse)
{
    Images img;
    // In mode 1 a press would flip state. An unchanged state and no signals show that the disabled
    // button ignored both events.
    qtImageButton b(nullptr, img.red, img.green, nullptr, 1);
    b.setEnabled(false);
    uitest::SignalRecorder rec;
    watchAll(rec, &b);
    uitest::press(&b, QPointF(3, 3));
    uitest::release(&b, QPointF(3, 3));
    EXPECT_EQ(rec.joined(), "");
    EXPECT_EQ(b.state, 0);
}

// Grouped toggles act as a two-way switch; syncGroup repaints the others and emits nothing.
TEST(ImageButton, GroupsTakeTheOppositeState)
{
    // The two group lists are filled both ways by hand. A press turns the pressed button on and
    // its partner off. Then b.state is changed directly, so syncGroup must push the opposite state
    // to a; turnOn does the same the other way. Neither of them emits a signal.
    Images img;
    qtImageButton a(nullptr, img.red, img.green, nullptr, 1);
    qtImageButton b(nullptr, img.red, img.green, nullptr, 1);
    a.group.append(&b);
    b.group.append(&a);
    uitest::press(&a, QPointF(1, 1));
    uitest::release(&a, QPointF(1, 1));
    EXPECT_EQ(a.state, 1);
    EXPECT_EQ(b.state, 0);
    uitest::press(&b, QPointF(1, 1));
    EXPECT_EQ(b.state, 1);
    EXPECT_EQ(a.state, 0);
    uitest::SignalRecorder rec;
    watchAll(rec, &a);
    b.state = 0;
    b.syncGroup();
    EXPECT_EQ(a.state, 1);
    b.turnOn();
    EXPECT_EQ(b.state, 1);
    EXPECT_EQ(a.state, 0);
    EXPECT_EQ(rec.joined(), "");
}

namespace {
// A shown window holding a button, plus three alternatives that are hidden, have no parent and
// carry the ToolTip flag. They are numbered 1 to 3. The middle one is green and the others are
// blue, so alts[1] is the distinct choice.
struct Flyout {
    Images img;
    QWidget window;
    qtImageButton* button;
    std::vector<qtImageButton*> alts;

    explicit Flyout(int mode)
    {
        window.resize(100, 100);
        button = new qtImageButton(&window, img.red, img.red, nullptr, mode);
        button->move(10, 10);
        for (int i = 0; i < 3; ++i) {
            auto* alt =
                new qtImageButton(nullptr, i == 1 ? img.green : img.blue, i == 1 ? img.green : img.blue, nullptr, mode);
            alt->setWindowFlags(alt->windowFlags() | Qt::ToolTip);
            alt->alternativeNumber = i + 1;
            alt->hide();
            button->alternatives.append(alt);
            alts.push_back(alt);
        }
        window.show();
        // Waiting for exposure makes mapToGlobal give real screen positions for the checks below.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // A point in the button's coordinates that lies on alternative i.
    QPointF onAlternative(int i) const
    {
        // Maps alternative i's global centre into the button's coordinates. A release there is
        // still sent to the button but lies over the alternative.
        return QPointF(alts[i]->geometry().center() - button->mapToGlobal(QPoint(0, 0)));
    }
};
}  // namespace

// A press held for 500 ms shows the alternatives stacked below the button; releasing over one
// swaps its images and number into the button and emits one click.
TEST(ImageButton, FlyoutChoiceSwapsImagesAndNumber)
{
    // Mode 0 keeps its usual three signals, and the choice adds no click. Mode 2 clicks on the
    // press and clicks again when the choice is made, four signals in all.
    const struct {
        int mode;
        const char* expected;
    } cases[] = {{0, "pressed released clicked"}, {2, "clicked pressed released clicked"}};
    for (const auto& c : cases) {
        Flyout f(c.mode);
        uitest::SignalRecorder rec;
        watchAll(rec, f.button);
        // The image pointers are saved so the swap can be checked as an exchange of pointers, not
        // of pixels.
        QImage* ownImage = f.button->image;
        QImage* altImage = f.alts[1]->image;
        ManualClock clock;
        // The button's timers run on this clock, so the 500 ms hold is reached exactly through
        // advance and not by wall time.
        clock.adopt(f.button);
        uitest::press(f.button, QPointF(5, 5));
        clock.advance(499);
        for (qtImageButton* alt : f.alts)
            EXPECT_FALSE(alt->isVisible()) << "shown before the hold ended";
        // 499 + 1 = 500 ms: the flyout opens now.
        clock.advance(1);
        const QPoint corner = f.button->mapToGlobal(QPoint(0, 0));
        // The alternatives stack straight down from the button's lower-left corner, each one
        // starting where the previous one's height ends.
        int y = corner.y() + f.button->height();
        for (qtImageButton* alt : f.alts) {
            EXPECT_TRUE(alt->isVisible());
            EXPECT_EQ(alt->pos(), QPoint(corner.x(), y));
            y += alt->height();
        }
        uitest::release(f.button, f.onAlternative(1));
        EXPECT_EQ(rec.joined(), c.expected) << c.mode;
        EXPECT_EQ(f.button->image, altImage);
        EXPECT_EQ(f.alts[1]->image, ownImage);
        // The chosen alternative's number moves into the button, and the button's old number 0
        // moves out to that alternative.
        EXPECT_EQ(f.button->alternativeNumber, 2);
        EXPECT_EQ(f.alts[1]->alternativeNumber, 0);
        for (qtImageButton* alt : f.alts)
            EXPECT_FALSE(alt->isVisible());
    }
}

TEST(ImageButton, QuickReleaseNeverOpensTheFlyout)
{
    // A release at 499 ms must cancel the hold. Even 10 s later no alternative shows and nothing
    // is chosen.
    Flyout f(0);
    ManualClock clock;
    clock.adopt(f.button);
    uitest::SignalRecorder rec;
    watchAll(rec, f.button);
    uitest::press(f.button, QPointF(5, 5));
    clock.advance(499);
    uitest::release(f.button, QPointF(5, 5));
    clock.advance(10000);
    for (qtImageButton* alt : f.alts)
        EXPECT_FALSE(alt->isVisible());
    EXPECT_EQ(rec.joined(), "pressed released clicked");
    EXPECT_EQ(f.button->alternativeNumber, 0);

    // Held open but released elsewhere: the flyout closes, nothing is chosen, the push click is
    // only for a release on the button.
    rec.clear();
    uitest::press(f.button, QPointF(5, 5));
    clock.advance(500);
    ASSERT_TRUE(f.alts[0]->isVisible());
    // (-30,-30) lies on neither the button nor any of the alternatives stacked below it.
    uitest::release(f.button, QPointF(-30, -30));
    EXPECT_EQ(rec.joined(), "pressed released");
    for (qtImageButton* alt : f.alts)
        EXPECT_FALSE(alt->isVisible());
}

namespace {
// Fills the background with black, so transparent or dimmed pixels read against a known colour.
// Converting to ARGB32 makes pixel() return QRgb values that can be compared directly.
QImage grabOnBlack(QWidget* w)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, Qt::black);
    w->setPalette(p);
    w->setAutoFillBackground(true);
    return w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}
}  // namespace

// Painted pixels: the pressed image while on, the normal image at 30 % when disabled (also when
// on), the overlay on top, the caption in the palette's text colour.
TEST(ImageButton, PaintsTheCurrentImageAndDisabledAtThirtyPercent)
{
    // In mode 1 with state 1 the green pressed image shows. When disabled, the red normal image
    // shows at 30 % over black: 0.3 * 255 = 76.5, with 1.5 allowed for rounding. There is no
    // green, even though state is still 1.
    Images img;
    qtImageButton b(nullptr, img.red, img.green, nullptr, 1);
    EXPECT_EQ(grabOnBlack(&b).pixel(5, 5), qRgb(255, 0, 0));
    b.state = 1;
    EXPECT_EQ(grabOnBlack(&b).pixel(5, 5), qRgb(0, 255, 0));
    b.setEnabled(false);
    const QRgb dim = grabOnBlack(&b).pixel(5, 5);
    EXPECT_NEAR(qRed(dim), 0.3 * 255, 1.5);
    EXPECT_EQ(qGreen(dim), 0);
    b.setEnabled(true);

    QImage overlay(20, 20, QImage::Format_ARGB32);
    overlay.fill(Qt::transparent);
    overlay.setPixel(19, 19, qRgb(0, 0, 255));
    overlay.setPixel(18, 19, qRgb(0, 0, 255));
    overlay.setPixel(19, 18, qRgb(0, 0, 255));
    overlay.setPixel(18, 18, qRgb(0, 0, 255));
    // The overlay is drawn at half size like the images. Its 2x2 block at (18..19, 18..19) lands
    // on pixel (9,9), while (2,2) still shows the green pressed image through the transparent part
    // of the overlay.
    b.overlayImage = new QImage(overlay);
    const QImage shot = grabOnBlack(&b);
    EXPECT_EQ(shot.pixel(9, 9), qRgb(0, 0, 255));
    EXPECT_EQ(shot.pixel(2, 2), qRgb(0, 255, 0));
}

TEST(ImageButton, TintKeepsAlpha)
{
    // The tint replaces the RGB of every pixel and keeps each alpha, including the fully
    // transparent pixel.
    QImage img(3, 1, QImage::Format_ARGB32);
    img.setPixel(0, 0, qRgba(10, 20, 30, 0));
    img.setPixel(1, 0, qRgba(200, 100, 50, 128));
    img.setPixel(2, 0, qRgba(0, 0, 0, 255));
    tintImage(img, 1, 2, 3);
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
    EXPECT_EQ(img.pixel(1, 0), qRgba(1, 2, 3, 128));
    EXPECT_EQ(img.pixel(2, 0), qRgba(1, 2, 3, 255));

    // A premultiplied image is brought to plain ARGB first, so the colour is not scaled by alpha.
    QImage pre(1, 1, QImage::Format_ARGB32_Premultiplied);
    pre.fill(qRgba(0, 0, 0, 0));
    pre.setPixel(0, 0, qPremultiply(qRgba(90, 90, 90, 64)));
    tintImage(pre, 200, 100, 50);
    EXPECT_EQ(pre.format(), QImage::Format_ARGB32);
    EXPECT_EQ(pre.pixel(0, 0), qRgba(200, 100, 50, 64));
}

// Both images take each new colour; the same colour again leaves them untouched (no rewrite).
TEST(ImageButton, TintButtonImagesRedoesOnlyChangedColours)
{
    Images images;
    qtImageButton button(nullptr, images.red, images.green, nullptr, 0);
    // Checks two opposite corners of both images for the exact colour, fully opaque.
    auto carries = [&button](int r, int g, int b) {
        for (const QImage* img : {button.image, button.pressedImage})
            for (const QPoint p : {QPoint(0, 0), QPoint(19, 19)})
                if (img->pixel(p) != qRgba(r, g, b, 255))
                    return false;
        return true;
    };
    const struct {
        int r, g, b;
        bool rewritten;
    } steps[] = {{1, 2, 3, true}, {1, 2, 3, false}, {1, 2, 4, true}, {1, 2, 3, true}, {0, 0, 0, true}};
    for (const auto& s : steps) {
        // QImage::cacheKey changes when the image data is modified. Comparing keys from before and
        // after shows whether tintButtonImages wrote to each image.
        const qint64 before[2] = {button.image->cacheKey(), button.pressedImage->cacheKey()};
        tintButtonImages(&button, s.r, s.g, s.b);
        EXPECT_TRUE(carries(s.r, s.g, s.b)) << s.r << "," << s.g << "," << s.b;
        EXPECT_EQ(button.image->cacheKey() != before[0], s.rewritten) << s.r << "," << s.g << "," << s.b;
        EXPECT_EQ(button.pressedImage->cacheKey() != before[1], s.rewritten);
    }
}

// qtImage draws double-resolution pixels at half size.
TEST(QtImageWidget, HalfSizeDrawsAtHalfTheImage)
{
    // An 8x8 checker of 4x4 blocks: blue where x/4 + y/4 is even, yellow otherwise. At half size
    // it covers only widget pixels 0..3. (0,0), (1,1) and (3,3) read source (0,0), (2,2) and
    // (6,6), which are blue. (2,0) reads source (4,0), which is yellow. (4,4) and (6,1) lie
    // outside the drawn area, so they show black; at full size (6,1) is yellow.
    QImage src(8, 8, QImage::Format_ARGB32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            src.setPixel(x, y, (x / 4 + y / 4) % 2 ? qRgb(255, 255, 0) : qRgb(0, 0, 255));
    qtImage w;
    w.resize(8, 8);
    w.image = new QImage(src);
    w.ownsImage = true;
    w.halfSize = true;
    const QImage shot = grabOnBlack(&w);
    const struct {
        int x, y;
        QRgb colour;
    } px[] = {{0, 0, qRgb(0, 0, 255)}, {1, 1, qRgb(0, 0, 255)}, {2, 0, qRgb(255, 255, 0)},
              {3, 3, qRgb(0, 0, 255)}, {4, 4, qRgb(0, 0, 0)},   {6, 1, qRgb(0, 0, 0)}};
    for (const auto& p : px)
        EXPECT_EQ(shot.pixel(p.x, p.y), p.colour) << p.x << "," << p.y;
    w.halfSize = false;
    EXPECT_EQ(grabOnBlack(&w).pixel(6, 1), qRgb(255, 255, 0));
}
