#pragma once
// Lets Up and Down step the number in a QLineEdit by one, as if the user had typed the new value
// and confirmed it: textEdited and editingFinished follow each step.

#include <QObject>

class qtLineEditIncrementFilter : public QObject {
    Q_OBJECT
public:
    explicit qtLineEditIncrementFilter(QObject* parent = nullptr);
    bool eventFilter(QObject* watched, QEvent* event) override;
};
