#pragma once
// The program's clickable button: two images (normal, pressed) drawn at half their pixel size,
// push, toggle or radio mode, groups that take the opposite state, a flyout of alternatives that
// opens after a long press, and an optional overlay and caption.

#include <QImage>
#include <QPointF>
#include <QString>
#include <QWidget>

#include "interface/widgets/clock.h"
#include "tarrowind_std_core/data/twarray.h"

class qtImageButton : public QWidget {
    Q_OBJECT
public:
    enum Mode { Push = 0, Toggle = 1, Radio = 2 };

    // Loads both images (converted to 32-bit ARGB so tintImage can work on them) and fixes the
    // size to half the larger width and height. reserved is not read.
    qtImageButton(QWidget* parent, const QString& imagePath, const QString& pressedImagePath, void* reserved, int mode);
    // Deletes image, pressedImage, overlayImage and every alternative.
    ~qtImageButton() override;

    // Every other button of group takes the opposite of this button's state and repaints.
    void syncGroup();
    // Chosen from elsewhere (a menu, a shortcut, the document): state 1, the rest of the group
    // off, repainted; no signal.
    void turnOn();
    // caption := text, both offsets 0; no repaint.
    void setText(const QString& text);

    QImage* image = nullptr;         // owned
    QImage* pressedImage = nullptr;  // owned; shown while state is 1
    QImage* overlayImage = nullptr;  // owned; an owner replacing it deletes the old one
    QString caption;
    int captionOffsetX = 0;
    int captionOffsetY = 0;
    // Parentless, hidden top-level buttons with Qt::ToolTip in their flags; owned (deleted with
    // this button). The owner sets each one's alternativeNumber (i + 1 for the i-th). A long
    // press shows them stacked below the button, the first one right under it.
    TWArray<qtImageButton*> alternatives;
    int alternativeNumber = 0;
    TWArray<qtImageButton*> group;  // siblings, not owned
    bool clickOnPress = false;      // push mode: buttonClicked on the press
    QPointF pressPosition;
    int mode = Push;
    int state = 0;                    // 1 on (pressed image)
    int rightButtonPress = 0;         // 1 when exactly the right button was held at the last press
    ClockTimer longPressTimer{this};  // single shot, 500 ms

signals:
    void buttonClicked();
    void buttonPressed();
    void buttonReleased();

private slots:
    void longPressed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// Sets red, green and blue of every pixel of a 32-bit image to the given values, keeping each
// pixel's alpha (a shape becomes a swatch of that colour). Other formats are converted to ARGB32.
void tintImage(QImage& image, int red, int green, int blue);
// Tints both images of a swatch-like button; a button already tinted with this colour is left
// alone, so a paint that re-applies an unchanged colour costs nothing.
void tintButtonImages(qtImageButton* button, int red, int green, int blue);
