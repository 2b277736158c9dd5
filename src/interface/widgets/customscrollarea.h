#pragma once
// A scroll area that tells its owner when the viewport changed size, so the owner can lay its
// rows out to the new width.

#include <QScrollArea>

class qtCustomScrollArea : public QScrollArea {
    Q_OBJECT
public:
    using QScrollArea::QScrollArea;

signals:
    void resizedViewport();

protected:
    void resizeEvent(QResizeEvent* event) override;
};
