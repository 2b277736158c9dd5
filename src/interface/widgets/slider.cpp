/*
 * The slider maps one float value to a handle position on a track between trackStart and trackEnd.
 * Edits arrive in three ways: dragging (press, move and release), the wheel (deltas collected and
 * applied by a 30 ms timer), or text typed into valueEntry. Each way applies the limits, refreshes
 * and emits sliderChanged, and each edit is opened with editingStarted. In recentring mode the
 * range is shifted afterwards so the value sits at the middle of the track. With displayRemap set,
 * the labels and the entry show the value mapped into displayMinimum to displayMaximum.
 */
#include "interface/widgets/slider.h"

#include "interface/widgets/clock.h"
#include "tarrowind_std_core/data/twstring.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

const char* const kSliderStyle = "background:none;"
                                 "border-image: url(:/img/slider_bg.png) 0 50 0 50;"
                                 "border-top: 0 transparent;"
                                 "border-bottom: 0 transparent;"
                                 "border-right: 25px transparent;"
                                 "border-left: 25px transparent;";

const char* const kEntryStyle = "border-image: url(:/img/text_entry_bg.png) 8 8 8 8;"
                                "border-top: 4px transparent;"
                                "border-bottom: 4px transparent;"
                                "border-right: 4px transparent;"
                                "border-left: 4px transparent;"
                                "color: #ffffff;";

// The ratio of 2 makes a double-resolution image cover half its pixel size in logical units when
// it is drawn.
QPixmap* loadHalfSizePixmap(const char* path)
{
    auto* p = new QPixmap(QString::fromLatin1(path));
    p->setDevicePixelRatio(2.0);
    return p;
}

// Logical width of a pixmap drawn at its device pixel ratio (0 for a missing image).
int logicalWidth(const QPixmap* p)
{
    // Example: a 40-pixel-wide pixmap at ratio 2 is 20 units wide.
    return p->isNull() ? 0 : int(p->width() / p->devicePixelRatio());
}

}  // namespace

qtSlider::qtSlider(QWidget* parent) : QLabel(parent)
{
    setMouseTracking(true);

    // Both timers go into ownedObjects, so the destructor deletes them before anything else and
    // they can no longer fire into members that are being torn down.
    scrollTimer = new ClockTimer(this);
    scrollTimer->setSingleShot(true);
    connect(scrollTimer, &ClockTimer::timeout, this, &qtSlider::scrollTimerFired);
    scrollFinishTimer = new ClockTimer(this);
    scrollFinishTimer->setSingleShot(true);
    connect(scrollFinishTimer, &ClockTimer::timeout, this, &qtSlider::scrollFinishTimerFired);
    ownedObjects.append(scrollTimer);
    ownedObjects.append(scrollFinishTimer);

    setStyleSheet(QString::fromLatin1(kSliderStyle));
    tickPixmap = loadHalfSizePixmap(":/img/slider_tickmark.png");
    handlePixmap = loadHalfSizePixmap(":/img/slider_handle.png");

    minimumLabel = new QLabel(rangeText(minimum), this);
    minimumLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    minimumLabel->setStyleSheet(QStringLiteral("color: #666666;"));
    maximumLabel = new QLabel(rangeText(maximum), this);
    maximumLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    maximumLabel->setStyleSheet(QStringLiteral("color: #666666;"));

    valueEntry = new QLineEdit(this);
    valueEntry->hide();
    valueEntry->setStyleSheet(QString::fromLatin1(kEntryStyle));
    // The negative margins let the text use the space that the 4-pixel border-image edges would
    // otherwise take.
    valueEntry->setTextMargins(-2, -2, -2, -2);
    connect(valueEntry, &QLineEdit::editingFinished, this, &qtSlider::textEdited);

    // This has to run after the pixmaps, labels and entry exist, because setSliderSize reads the
    // handle and tick pixmaps and places all three widgets.
    setSliderSize(200, 22);
    refresh();
}

qtSlider::~qtSlider()
{
    // Stop wheel timers before the members they touch go away.
    for (int i = 0; i < ownedObjects.count(); ++i)
        delete *ownedObjects.at(i);
    // The count is reset so the list no longer holds the pointers that were just deleted.
    ownedObjects.itemCount = 0;
    delete tickPixmap;
    delete handlePixmap;
}

bool qtSlider::mappable() const
{
    // The finiteness test rejects a range whose span overflows, such as minimum -FLT_MAX with
    // maximum FLT_MAX, which would make every mapping infinite.
    return maximum > minimum && trackEnd > trackStart && std::isfinite(maximum - minimum);
}

void qtSlider::applyLimits()
{
    // A limit applies only while its flag is on; setRange turns both flags on at the range ends.
    if (lowerLimitOn && value < lowerLimit)
        value = lowerLimit;
    if (upperLimitOn && value > upperLimit)
        value = upperLimit;
}

QString qtSlider::rangeText(float x) const
{
    return QString::number(double(x), 'g', 6);
}

void qtSlider::setSliderSize(int width, int height)
{
    setFixedSize(width, height);
    sliderWidth = float(width);
    // Example: a width of 200 with trackInset 8 gives a track from 8 to 192, with centre and half
    // width both 100.
    halfWidth = centerX = sliderWidth * 0.5f;
    trackStart = float(trackInset);
    trackEnd = sliderWidth - float(trackInset);

    const double handleHeight =
        handlePixmap->isNull() ? 0.0 : handlePixmap->height() / handlePixmap->devicePixelRatio();
    // The handle is bottom-aligned: its top is the widget height minus the handle's logical
    // height, and the ticks share this y.
    handlePosition.setY(int(double(height) - handleHeight));

    const float half = float(logicalWidth(tickPixmap)) * 0.5f;
    tickPositions.itemCount = 0;
    const int y = handlePosition.y();
    // The two ends come first, then tickCount - 1 interior marks, tickCount + 1 in all. Example:
    // track 8 to 192, tickCount 10 and a 6-unit tick give marks at x 5 and 189, then at 8 + 18.4·i
    // - 3. A tickCount of 1 or less leaves only the ends.
    tickPositions.append(QPoint(int(trackStart - half), y));
    tickPositions.append(QPoint(int(trackEnd - half), y));
    for (int i = 1; i < tickCount; ++i) {
        const float x = trackStart + (float(i) / float(tickCount)) * (trackEnd - trackStart) - half;
        tickPositions.append(QPoint(int(x), y));
    }

    minimumLabel->setFixedSize(60, 20);
    maximumLabel->setFixedSize(60, 20);
    minimumLabel->move(0, height - 20);
    maximumLabel->move(width - 60, height - 20);
    // The range labels stay hidden, though refresh keeps updating their text.
    minimumLabel->hide();
    maximumLabel->hide();
    valueEntry->setFixedSize(70, 18);
    valueEntry->setAlignment(Qt::AlignCenter);
    // The entry is centred above the track's middle: with a width of 200 it sits at x 65, y 5.
    valueEntry->move(int(centerX - float(valueEntry->width()) / 2.0f), 5);

    refresh();
}

void qtSlider::setRange(float min, float max)
{
    // Setting the range also resets both limits to it and turns them on, so later values are
    // clamped into [min, max].
    minimum = lowerLimit = min;
    maximum = upperLimit = max;
    lowerLimitOn = upperLimitOn = true;
    refresh();
    displayRemap = false;
}

void qtSlider::setValue(float v, bool notify)
{
    value = v;
    applyLimits();
    // While recentring, the refresh is left to recenter, which runs after the range has been
    // shifted.
    if (!recentring)
        refresh();
    if (notify)
        emit sliderChanged();
}

void qtSlider::refresh()
{
    // The handle's centre sits on the value's track position; an empty range or track leaves
    // it at the start (nothing is painted then).
    float t = 0.0f;
    if (mappable())
        t = (value - minimum) / (maximum - minimum);
    // Values far outside the range would overflow the integer position.
    if (!std::isfinite(t))
        t = 0.0f;
    // Values outside the range place the handle off the track, but t is clamped to [-4, 5] so the
    // integer position cannot overflow. Example: range 0 to 100, value 50, track 8 to 192 and a
    // 20-unit handle give t = 0.5 and x = 92 + 8 - 10 = 90.
    t = std::min(std::max(t, -4.0f), 5.0f);
    handlePosition.setX(int((trackEnd - trackStart) * t + trackStart - float(logicalWidth(handlePixmap)) * 0.5f));

    if (recentring) {
        // A recentring slider has no fixed ends, so the labels show only the direction signs.
        minimumLabel->setText(QStringLiteral("-"));
        maximumLabel->setText(QStringLiteral("+"));
    } else if (displayRemap) {
        minimumLabel->setText(rangeText(displayMinimum));
        maximumLabel->setText(rangeText(displayMaximum));
    } else {
        minimumLabel->setText(rangeText(minimum));
        maximumLabel->setText(rangeText(maximum));
    }

    float shown = value;
    if (displayRemap) {
        const float span = maximum - minimum;
        // Example: range 0 to 100 mapped to a display of 0 to 1 shows a value of 25 as "0.25". An
        // empty range shows displayMinimum.
        shown = span != 0.0f ? displayMinimum + (value - minimum) / span * (displayMaximum - displayMinimum)
                             : displayMinimum;
    }
    char text[64];
    tw::formatNumber(text, sizeof text, showDecimals == 1 ? "%.2f" : "%.0f", double(shown));
    valueEntry->setText(QString::fromLatin1(text));

    repaint();
}

void qtSlider::recenter()
{
    if (!recentring)
        return;
    const float span = maximum - minimum;
    if (span > 0.0f && std::isfinite(span)) {
        // c is 0.5 minus the value's fraction of the range, and shifting both ends by span·c puts
        // the value at the midpoint. Example: range 0 to 100 with value 80 gives c = -0.3, so the
        // range becomes 30 to 130. The display range moves by the same fraction.
        const float c = 0.5f - (value - minimum) / span;
        minimum -= span * c;
        maximum -= span * c;
        if (displayRemap) {
            const float displaySpan = displayMaximum - displayMinimum;
            displayMinimum -= displaySpan * c;
            displayMaximum -= displaySpan * c;
        }
    }
    refresh();
}

void qtSlider::setValueFromX(int x)
{
    if (!mappable())
        return;
    // The x is shifted by 1 pixel and clamped to the track, so a drag can never leave the range.
    // Example: x 100 on track 8 to 192 gives (99 - 8) / 184 ≈ 0.495, a value of about 49.5 in a 0
    // to 100 range.
    float t = (float(x) - 1.0f - trackStart) / (trackEnd - trackStart);
    t = std::min(std::max(t, 0.0f), 1.0f);
    value = minimum + (maximum - minimum) * t;
    applyLimits();
    if (!recentring)
        refresh();
    emit sliderChanged();
}

void qtSlider::mousePressEvent(QMouseEvent* event)
{
    // A slider that cannot map positions has nothing to edit, so it announces no edit either.
    if (!mappable()) {
        // The press is accepted so it does not reach the parent, but dragging stays false and the
        // later move and release do nothing.
        event->accept();
        return;
    }
    emit editingStarted();
    // A press starts an edit of its own: a wheel turn after it is another one.
    firstScrollStep = true;
    // The finish timer is stopped so it cannot later mark this press edit as over.
    scrollFinishTimer->stop();
    dragging = true;
    pressX = event->pos().x();
    pressY = event->pos().y();
    dragTo(pressX);
}

void qtSlider::mouseMoveEvent(QMouseEvent* event)
{
    // Mouse tracking also delivers moves without a button; only a drag edits.
    if (!dragging)
        return;
    dragTo(event->pos().x());
}

void qtSlider::dragTo(int x)
{
    setValueFromX(x);
    // setValueFromX has already refreshed unless the slider recentres; the handle follows the
    // pointer during the drag either way.
    if (recentring)
        refresh();
}

void qtSlider::mouseReleaseEvent(QMouseEvent*)
{
    // A release with no drag under way (after an ignored press) does not recenter.
    if (!dragging)
        return;
    dragging = false;
    recenter();
}

void qtSlider::wheelEvent(QWheelEvent* event)
{
    const QPoint d = event->angleDelta();
    const bool horizontal = std::abs(d.x()) > std::abs(d.y());
    // The dominant axis wins. Horizontal deltas are negated, so a rightward scroll raises the
    // value like an upward one.
    wheelAccumulator += horizontal ? -float(d.x()) : float(d.y());
    // The timer is started only when it is idle, so every delta within the 30 ms window adds up
    // into a single step.
    if (!scrollTimer->isActive())
        scrollTimer->start(30);
    event->accept();
}

void qtSlider::scrollTimerFired()
{
    // Only the first step after a pause opens an edit; the 1 s finish timer, restarted after each
    // step, marks the end of the pause.
    if (firstScrollStep)
        emit editingStarted();
    if (width() > 0)
        value = value + (maximum - minimum) * wheelAccumulator / (float(width()) * 10.0f);
    applyLimits();
    if (!recentring)
        refresh();
    emit sliderChanged();
    wheelAccumulator = 0.0f;
    recenter();
    firstScrollStep = false;
    scrollFinishTimer->stop();
    scrollFinishTimer->start(1000);
}

void qtSlider::scrollFinishTimerFired()
{
    firstScrollStep = true;
}

void qtSlider::textEdited()
{
    emit editingStarted();
    firstScrollStep = true;
    scrollFinishTimer->stop();
    bool ok = false;
    float typed = valueEntry->text().trimmed().toFloat(&ok);
    if (!ok || !std::isfinite(typed))
        typed = 0.0f;
    if (displayRemap) {
        const float displaySpan = displayMaximum - displayMinimum;
        // This inverts the display mapping. Example: a display of 0 to 1 over a range of 0 to 100
        // turns a typed 0.25 into 25. An empty display range gives minimum.
        typed = displaySpan != 0.0f ? minimum + (typed - displayMinimum) / displaySpan * (maximum - minimum) : minimum;
    }
    // setValue applies the limits and emits sliderChanged; only then does recenter shift the range
    // around the result.
    setValue(typed, true);
    recenter();
}

void qtSlider::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    // An unmappable slider paints only the label's styled background, with no ticks and no handle.
    if (!mappable())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (!tickPixmap->isNull()) {
        for (int i = 0; i < tickPositions.count(); ++i)
            painter.drawPixmap(*tickPositions.at(i), *tickPixmap);
    }
    if (!handlePixmap->isNull())
        painter.drawPixmap(handlePosition, *handlePixmap);
}

void qtSlider::keyPressEvent(QKeyEvent* event)
{
    // Keys stop here so that a slider inside a panel never triggers the panel's own keys.
    event->accept();
}
