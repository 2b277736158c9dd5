#pragma once
// The one dialog in which the user enters a size: export size, new project, project resize.
// Callers keep it on the stack, run exec and then read widthEdit, heightEdit and pixelRatio().
//
// Modes: 0 export, 1 export of the selected layer (both with an aspect lock), 2 new project
// (first a choice between standard and dynamic resolution; the ratio is clamped to maxSize),
// 3 project resize (ratio clamp), 4 new project from an image (aspect lock, no ratio field).

#include "tarrowind_std_core/data/twarray.h"
#include "tarrowind_std_core/data/twstring.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class qtSizeDialog : public QDialog
{
public:
    qtSizeDialog(QWidget* parent, int width, int height, float pixelRatio, int mode, int maxSize);
    ~qtSizeDialog() override;

    const int margin = 20;
    const int spacing = 10;
    const int fieldWidth = 90;
    const int fieldHeight = 25;
    const int labelGap = 5;
    const int defaultMaximum = 100000;
    const int ratioDecimals = 5;
    const int dialogWidth = 500;
    const int dialogHeight = 250;
    const int explanationGap = 20;
    const int comboExtraWidth = 6;
    const int choiceButtonSize = 130;

    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* backButton = nullptr;
    QPushButton* standardButton = nullptr;
    QPushButton* dynamicButton = nullptr;
    QLineEdit* widthEdit = nullptr;
    QLineEdit* heightEdit = nullptr;
    QLineEdit* ratioEdit = nullptr;
    QLabel* widthLabel = nullptr;
    QLabel* heightLabel = nullptr;
    QLabel* ratioLabel = nullptr;
    QLabel* explanationLabel = nullptr;
    TWArray<QComboBox*> comboBoxes;
    bool dynamicResolution = true;
    QWidget* container = nullptr;
    int initialWidth = 0;
    int initialHeight = 0;
    float initialRatio = 1.0f;
    int maxSize = 0;
    int mode = 0;

    // Adds a combo box after the fields (the export's format list) and returns it; read its
    // current index after exec.
    QComboBox* addComboBox(const TWArray<TWString>& items, int current);
    // 1.0 in mode 4 and for a standard-resolution new project, else the ratio field's number.
    float pixelRatio() const;

    void showResolutionChoice();
    void buttonClicked(QPushButton* button);
    void sizeFieldEdited(QLineEdit* field);
    void updateSizeExplanation();
    void layoutControls();

    // The largest value a field may hold (maxSize when given, else defaultMaximum).
    int fieldMaximum() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void setWholeField(QLineEdit* field, double value);
    void setRatioField(double value);
    double fieldNumber(const QLineEdit* field) const;
    QPushButton* makeButton(QWidget* parent, const QString& text);
};
