#pragma once
// The program's horizontal value slider: a track with tick marks and a handle holding one float
// value inside a float range, edited by clicking, dragging and the mouse wheel.

#include "tarrowind_std_core/data/twarray.h"

#include <QLabel>
#include <QPoint>

class QLineEdit;
class QPixmap;
class ClockTimer;

class qtSlider : public QLabel {
    Q_OBJECT
public:
    explicit qtSlider(QWidget* parent);
    ~qtSlider() override;

    // Owners write these directly and then call refresh (and recenter).
    int showDecimals = 1;  // 1: value text "%.2f", 0: "%.0f"
    int tickCount = 10;
    float minimum = 0.0f;
    float maximum = 100.0f;
    float lowerLimit = 0.0f;
    float upperLimit = 0.0f;
    bool lowerLimitOn = false;
    bool upperLimitOn = false;
    bool displayRemap = false;
    float displayMinimum = 0.0f;
    float displayMaximum = 1.0f;
    bool recentring = false;
    float value = 0.0f;
    float sliderWidth = 0.0f;
    float halfWidth = 0.0f;
    int trackInset = 8;
    float trackStart = 0.0f;
    float trackEnd = 0.0f;
    float centerX = 0.0f;
    QLineEdit* valueEntry = nullptr;
    QLabel* minimumLabel = nullptr;
    QLabel* maximumLabel = nullptr;
    QPoint handlePosition;
    QPixmap* tickPixmap = nullptr;
    QPixmap* handlePixmap = nullptr;
    int pressY = 0;
    int pressX = 0;
    bool dragging = false;
    ClockTimer* scrollTimer = nullptr;
    ClockTimer* scrollFinishTimer = nullptr;
    float wheelAccumulator = 0.0f;
    bool firstScrollStep = true;
    TWArray<QPoint> tickPositions;
    TWArray<QObject*> ownedObjects;

    void setSliderSize(int width, int height);
    void setRange(float min, float max);
    void setValue(float v, bool notify);
    void refresh();
    void recenter();
    void setValueFromX(int x);

signals:
    void sliderChanged();
    void editingStarted();

public slots:
    void textEdited();
    void scrollTimerFired();
    void scrollFinishTimerFired();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // False when the range is empty or the track has no length: nothing can be mapped then.
    bool mappable() const;
    void applyLimits();
    // A press or drag move at x: sets the value there and moves the handle.
    void dragTo(int x);
    QString rangeText(float x) const;
};
