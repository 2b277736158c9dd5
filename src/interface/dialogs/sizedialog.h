#pragma once
// The one dialog in which the user enters a size: export size, new project, project resize.
// Callers keep it on the stack, run exec and then read widthEdit, heightEdit and pixelRatio().
//
// Modes: 0 export, 1 export of the selected layer (both with an aspect lock), 2 new project
// (first a choice between standard and dynamic resolution; the ratio follows a width or height
// edit down to maxSize), 3 project resize (the same), 4 new project from an image (aspect lock,
// no ratio field).

#include "tarrowind_std_core/data/twarray.h"
#include "tarrowind_std_core/data/twstring.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class qtSizeDialog : public QDialog {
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
    // The allowed range, shown below each field.
    QLabel* widthRangeLabel = nullptr;
    QLabel* heightRangeLabel = nullptr;
    QLabel* ratioRangeLabel = nullptr;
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
    // The range of ratios that keeps every side between 1 and the maximum: of the initial size in
    // the save-size modes, of the present width and height (when they are acceptable) otherwise.
    double ratioMinimum() const;
    double ratioMaximum() const;
    // Whether a field holds a value the dialog accepts: a whole number from 1 to fieldMaximum for
    // width and height, a number within ratioMinimum..ratioMaximum for the ratio. What the user
    // types is never changed to make it fit: an unacceptable field is marked (its "invalid"
    // property set), the explanation names the allowed range and OK stays disabled.
    bool fieldAcceptable(const QLineEdit* field) const;
    // Every shown field is acceptable.
    bool sizeAcceptable() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Marks each shown field, writes the range labels and enables OK when every field is acceptable.
    void refreshAcceptance();
    // What is wrong with the first unacceptable field, naming its allowed range; empty when none.
    QString problemText() const;
    bool ratioShown() const;
    void setWholeField(QLineEdit* field, double value);
    void setInitialWholeField(QLineEdit* field, double value);
    void setRatioField(double value);
    double fieldNumber(const QLineEdit* field) const;
    QPushButton* makeButton(QWidget* parent, const QString& text);
};
