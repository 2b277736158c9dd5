#pragma once
// A small widget that shows one QImage, at half size for double-resolution images.

#include <QImage>
#include <QWidget>

class qtImage : public QWidget {
    Q_OBJECT
public:
    explicit qtImage(QWidget* parent = nullptr);
    ~qtImage() override;  // deletes image when ownsImage

    bool halfSize = false;  // image holds double-resolution pixels: draw at half its size
    bool ownsImage = false;
    QImage* image = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
};
