#include "interface/widgets/colordropper.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPixmap>

#include <string>
#include <vector>

namespace {

// Fails the test on any Qt warning (QImage complains about reads outside an image).
struct QtWarningTrap {
    static std::vector<std::string>& messages()
    {
        static std::vector<std::string> m;
        return m;
    }
    QtMessageHandler previous;
    QtWarningTrap()
    {
        messages().clear();
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type != QtDebugMsg && type != QtInfoMsg)
                messages().push_back(text.toStdString());
        });
    }
    ~QtWarningTrap()
    {
        qInstallMessageHandler(previous);
        for (const std::string& m : messages())
            ADD_FAILURE() << "Qt warning: " << m;
    }
};

QRgb magnifierPixel(const qtColorDropper& d, int x, int y)
{
    return d.magnifierLabel->pixmap(Qt::ReturnByValue).toImage().pixel(x, y);
}

TEST(ColorDropper, RedBackgroundReadsAsRed)
{
    QtWarningTrap trap;
    QWidget source;
    source.resize(40, 30);
    source.setStyleSheet("background-color:#ff0000;");
    QWidget host;
    host.resize(200, 200);
    qtColorDropper dropper(&host);
    dropper.resize(host.size());
    dropper.grabWidget(&source);
    ASSERT_EQ(dropper.grabbedImage.size(), QSize(40, 30));

    dropper.updateMagnifier(QPoint(20, 15));
    EXPECT_EQ(dropper.readoutLabel->text(), QString("RGB: 255 0 0"));
    EXPECT_EQ(magnifierPixel(dropper, 15, 15), qRgb(255, 0, 0));
    EXPECT_EQ(magnifierPixel(dropper, 0, 0), qRgb(255, 255, 255));  // the frame
    EXPECT_EQ(magnifierPixel(dropper, 1, 15), qRgb(255, 255, 255));
    EXPECT_EQ(magnifierPixel(dropper, 2, 15), qRgb(255, 0, 0));
    // Centred on the point, readout centred 5 pixels below the magnifier.
    EXPECT_EQ(dropper.magnifierLabel->geometry(), QRect(5, 0, 30, 30));
    const QRect r = dropper.readoutLabel->geometry();
    EXPECT_EQ(r.top(), 29 + 5);
    EXPECT_LE(std::abs((r.left() + r.right()) - (5 + 34)), 1);
    EXPECT_TRUE(dropper.magnifierLabel->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(dropper.readoutLabel->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(dropper.hasMouseTracking());
}

// A source of distinct known pixels: every block of the magnifier must come from the pixel at
// the same offset, and blocks whose pixel lies outside the image must be the neutral fill.
TEST(ColorDropper, BlocksMatchTheNeighbourhoodAtEdgesAndOutside)
{
    QtWarningTrap trap;
    const int w = 5, h = 4;
    QImage pattern(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pattern.setPixel(x, y, qRgb(10 + 40 * x, 20 + 50 * y, 200 - 30 * x));
    QLabel source;
    source.setContentsMargins(0, 0, 0, 0);
    source.setStyleSheet("QLabel{border:0px;padding:0px;margin:0px;}");
    source.setPixmap(QPixmap::fromImage(pattern));
    source.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    source.resize(w, h);

    qtColorDropper dropper(nullptr);
    dropper.grabWidget(&source);
    ASSERT_EQ(dropper.grabbedImage.size(), QSize(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(dropper.grabbedImage.pixel(x, y), pattern.pixel(x, y)) << x << "," << y;

    const QPoint positions[] = {{0, 0}, {w - 1, h - 1}, {2, 1}, {w - 1, 0}, {-1, -1}, {w, h}, {-20, 2}, {2, 1000}};
    QRgb neutral = 0;
    bool haveNeutral = false;
    for (QPoint p : positions) {
        SCOPED_TRACE(std::to_string(p.x()) + "," + std::to_string(p.y()));
        dropper.updateMagnifier(p);
        const bool inside = p.x() >= 0 && p.y() >= 0 && p.x() < w && p.y() < h;
        const QRgb c = inside ? pattern.pixel(p) : qRgb(0, 0, 0);
        EXPECT_EQ(dropper.readoutLabel->text(), QString("RGB: %1 %2 %3").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c)));
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const QPoint s(p.x() + dx, p.y() + dy);
                // Sample inside the block, away from the frame.
                const int mx = (dx + 1) * 10 + 5, my = (dy + 1) * 10 + 5;
                const QRgb got = magnifierPixel(dropper, mx, my);
                if (s.x() >= 0 && s.y() >= 0 && s.x() < w && s.y() < h) {
                    EXPECT_EQ(got, pattern.pixel(s)) << "block " << dx << "," << dy;
                } else {
                    // One neutral grey for every outside block.
                    EXPECT_EQ(qRed(got), qGreen(got));
                    EXPECT_EQ(qGreen(got), qBlue(got));
                    if (haveNeutral) {
                        EXPECT_EQ(got, neutral);
                    }
                    neutral = got;
                    haveNeutral = true;
                }
                // Every block is a flat 10 x 10 square: both inner corners agree.
                EXPECT_EQ(magnifierPixel(dropper, (dx + 1) * 10 + 2, (dy + 1) * 10 + 2),
                          magnifierPixel(dropper, (dx + 1) * 10 + 7, (dy + 1) * 10 + 7));
            }
        }
    }
    EXPECT_TRUE(haveNeutral);
}

TEST(ColorDropper, NullSourceReadsBlack)
{
    QtWarningTrap trap;
    QWidget source;
    source.resize(10, 10);
    source.setStyleSheet("background-color:#00ff00;");
    qtColorDropper dropper(nullptr);
    dropper.grabWidget(&source);
    ASSERT_FALSE(dropper.grabbedImage.isNull());
    dropper.grabWidget(nullptr);
    EXPECT_TRUE(dropper.grabbedImage.isNull());
    dropper.updateMagnifier(QPoint(5, 5));
    EXPECT_EQ(dropper.readoutLabel->text(), QString("RGB: 0 0 0"));
    EXPECT_EQ(dropper.grabbedPixel(QPoint(5, 5)), qRgb(0, 0, 0));
}

// With a display profile in place the magnifier shows what the screen will show, while the
// readout keeps reporting the values that a click would pick.
TEST(ColorDropper, DisplayMappingChangesTheMagnifierOnly)
{
    QtWarningTrap trap;
    setDisplayColorProfileSource(&adobeRgbProfileBytes);
    struct Restore {
        ~Restore() { setDisplayColorProfileSource(nullptr); }
    } restore;

    QWidget source;
    source.resize(20, 20);
    source.setStyleSheet("background-color:#ff0000;");
    qtColorDropper dropper(nullptr);
    dropper.grabWidget(&source);

    dropper.updateMagnifier(QPoint(10, 10));
    EXPECT_EQ(magnifierPixel(dropper, 15, 15), qRgb(255, 0, 0));

    dropper.colorManager.setWorkingProfile(COLOR_PROFILE_SRGB);
    ASSERT_TRUE(dropper.colorManager.valid);
    dropper.updateMagnifier(QPoint(10, 10));
    EXPECT_EQ(dropper.readoutLabel->text(), QString("RGB: 255 0 0"));
    // sRGB's red lies inside Adobe RGB's gamut: about (219, 0, 0) there.
    const QRgb shown = magnifierPixel(dropper, 15, 15);
    EXPECT_NEAR(qRed(shown), 219, 4);
    EXPECT_LE(qGreen(shown), 3);
    EXPECT_LE(qBlue(shown), 3);
    // The frame is drawn after the mapping and stays white.
    EXPECT_EQ(magnifierPixel(dropper, 0, 0), qRgb(255, 255, 255));

    // The display scheme leaves the pixels as grabbed.
    dropper.colorManager.setWorkingProfile(COLOR_PROFILE_DISPLAY);
    dropper.updateMagnifier(QPoint(10, 10));
    EXPECT_EQ(magnifierPixel(dropper, 15, 15), qRgb(255, 0, 0));
}

// The dropper covers the whole window: apart from its two labels, the window stays visible
// through it, also under a window style sheet that gives every widget a background.
TEST(ColorDropper, WindowShowsThroughOutsideTheLabels)
{
    QWidget window;
    window.resize(120, 80);
    window.setStyleSheet("QWidget{background-color:#282828;}");
    auto* red = new QWidget(&window);
    red->setGeometry(0, 0, 120, 40);
    red->setStyleSheet("background-color:#ff0000;");
    auto* dropper = new qtColorDropper(&window);
    dropper->resize(window.size());
    dropper->grabWidget(&window);
    dropper->updateMagnifier(QPoint(100, 60));
    // The window's own grab has device pixels; the dropper works in logical ones.
    const QImage shown = window.grab().toImage();
    const qreal dpr = window.devicePixelRatioF();
    auto at = [&](int x, int y) { return shown.pixel(int(x * dpr), int(y * dpr)); };
    EXPECT_EQ(at(10, 10), qRgb(255, 0, 0));
    EXPECT_EQ(at(10, 70), qRgb(40, 40, 40));
    // The magnifier's frame where it was placed.
    EXPECT_EQ(at(85, 45), qRgb(255, 255, 255));
}

// Run a second time by ctest with QT_SCALE_FACTOR=2: the grab keeps the logical size, so a
// pointer position indexes it directly.
TEST(ColorDropper, GrabIsInLogicalPixels)
{
    QWidget source;
    source.resize(30, 20);
    source.setStyleSheet("background-color:#0000ff;");
    if (qEnvironmentVariable("QT_SCALE_FACTOR") == "2") {
        EXPECT_EQ(source.devicePixelRatioF(), 2.0);
    }
    qtColorDropper dropper(nullptr);
    dropper.grabWidget(&source);
    EXPECT_EQ(dropper.grabbedImage.size(), QSize(30, 20));
    dropper.updateMagnifier(QPoint(29, 19));
    EXPECT_EQ(dropper.readoutLabel->text(), QString("RGB: 0 0 255"));
    dropper.updateMagnifier(QPoint(30, 20));
    EXPECT_EQ(dropper.readoutLabel->text(), QString("RGB: 0 0 0"));
}

}  // namespace
