#include "interface/dialogs/sizedialog.h"

#include "interface/widgets/styles.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleValidator>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {
QString text(const char* source)
{
    return QCoreApplication::translate("SizeDialog", source);
}

// Numbers typed into the fields follow the C convention whatever the desktop's locale: a
// decimal point, no group separators ("2,5" is not a ratio, "1,000" not a width).
QLocale fieldLocale()
{
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator | QLocale::OmitGroupSeparator);
    return c;
}

QString ratioText(double r)
{
    return QString::number(r, 'g', 6);
}

// A product of a field and a ratio as a whole number for the explanation; fields and ratios
// are bounded by the validators, so the range of int64 is never reached, but the value is
// clamped anyway rather than converted out of range.
qint64 wholePart(double v)
{
    if (!std::isfinite(v) || v <= 0.0)
        return 0;
    return qint64(std::min(v, 1e15));
}

QString sizeText(double w, double h)
{
    return QString::number(wholePart(w)) + "x" + QString::number(wholePart(h));
}

const QString kButtonStyle = QString("QPushButton{") + STYLE_ROUNDED_BUTTON +
                             ";padding:4px 18px;color:#e6e6e6;}"
                             "QPushButton:pressed{background-color:#3c3c3c;}"
                             "QPushButton:default{border:1px solid #4F9CCC;}"
                             "QPushButton:focus{border:1px solid #4F9CCC;}";
}

qtSizeDialog::qtSizeDialog(QWidget* parent, int width, int height, float pixelRatio, int mode_,
                           int maxSize_)
    : QDialog(parent), initialWidth(width), initialHeight(height), initialRatio(pixelRatio),
      maxSize(maxSize_), mode(mode_)
{
    setStyleSheet(styleSheet() + "QWidget {" + STYLE_WINDOW_BACKGROUND + "}");
    resize(dialogWidth, dialogHeight);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    if (mode <= 1)
        setWindowTitle(text("Save size"));
    else if (mode == 3)
        setWindowTitle(text("Resize project"));
    else
        setWindowTitle(text("New project"));

    okButton = makeButton(this, text("OK"));
    cancelButton = makeButton(this, text("Cancel"));
    backButton = makeButton(this, text("Back"));
    backButton->hide();
    okButton->setDefault(true);
    okButton->setObjectName(QStringLiteral("okButton"));
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    backButton->setObjectName(QStringLiteral("backButton"));

    container = new QWidget(this);
    container->setStyleSheet("background:transparent;");
    const int F = fieldMaximum();
    const QLocale locale = fieldLocale();
    widthEdit = new QLineEdit(container);
    heightEdit = new QLineEdit(container);
    ratioEdit = new QLineEdit(container);
    widthEdit->setObjectName(QStringLiteral("widthField"));
    heightEdit->setObjectName(QStringLiteral("heightField"));
    ratioEdit->setObjectName(QStringLiteral("ratioField"));
    for (QLineEdit* e : {widthEdit, heightEdit}) {
        auto* v = new QIntValidator(1, F, e);
        v->setLocale(locale);
        e->setValidator(v);
    }
    auto* rv = new QDoubleValidator(0.0, double(F), ratioDecimals, ratioEdit);
    rv->setLocale(locale);
    ratioEdit->setValidator(rv);

    const double r0 = std::isfinite(initialRatio) ? double(initialRatio) : 1.0;
    if (mode <= 1) {
        setWholeField(widthEdit, double(initialWidth) * r0);
        setWholeField(heightEdit, double(initialHeight) * r0);
    } else {
        setWholeField(widthEdit, initialWidth);
        setWholeField(heightEdit, initialHeight);
    }
    setRatioField(r0);
    if (mode == 4)
        ratioEdit->hide();

    for (QLineEdit* e : {widthEdit, heightEdit, ratioEdit}) {
        e->setAlignment(Qt::AlignCenter);
        e->setFocusPolicy(Qt::StrongFocus);
        e->setStyleSheet("background-color:#505050;border-radius:3px");
        e->setTextMargins(-2, -2, -2, -2);
        e->setFixedSize(fieldWidth, fieldHeight);
        // No meta-object here: functor connections only.
        connect(e, &QLineEdit::textEdited, this, [this, e](const QString&) { sizeFieldEdited(e); });
    }

    if (mode <= 1) {
        widthLabel = new QLabel(text("Frame width"), container);
        heightLabel = new QLabel(text("Frame height"), container);
        ratioLabel = new QLabel(text("Pixel ratio"), container);
    } else {
        widthLabel = new QLabel(text("Width"), container);
        heightLabel = new QLabel(text("Height"), container);
        ratioLabel = new QLabel(text("Scale"), container);
    }
    if (mode == 4)
        ratioLabel->hide();

    explanationLabel = new QLabel(this);
    explanationLabel->setWordWrap(true);
    explanationLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    explanationLabel->setStyleSheet("color:#808080;");

    updateSizeExplanation();
    if (mode == 2)
        showResolutionChoice();
    else
        widthEdit->setFocus();
    layoutControls();
}

qtSizeDialog::~qtSizeDialog() = default;

QPushButton* qtSizeDialog::makeButton(QWidget* parent, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setStyleSheet(kButtonStyle);
    connect(b, &QPushButton::clicked, this, [this, b]() { buttonClicked(b); });
    return b;
}

int qtSizeDialog::fieldMaximum() const
{
    return maxSize >= 1 ? maxSize : defaultMaximum;
}

// setText bypasses the validator: every value is brought into the field's range first.
void qtSizeDialog::setWholeField(QLineEdit* field, double value)
{
    double v = std::isfinite(value) ? std::trunc(value) : 1.0;
    v = std::clamp(v, 1.0, double(fieldMaximum()));
    field->setText(QString::number(int(v)));
}

void qtSizeDialog::setRatioField(double value)
{
    double v = std::isfinite(value) ? value : 1.0;
    v = std::clamp(v, 0.0, double(fieldMaximum()));
    ratioEdit->setText(ratioText(v));
}

double qtSizeDialog::fieldNumber(const QLineEdit* field) const
{
    bool ok = false;
    const double v = fieldLocale().toDouble(field->text(), &ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

QComboBox* qtSizeDialog::addComboBox(const TWArray<TWString>& items, int current)
{
    auto* combo = new QComboBox(container);
    for (int i = 0; i < items.count(); ++i)
        combo->addItem(QString::fromUtf8(items.at(i)->c_str()));
    combo->setCurrentIndex(current);
    combo->setStyleSheet(comboBoxStyleSheet());
    comboBoxes.append(combo);
    layoutControls();
    return combo;
}

float qtSizeDialog::pixelRatio() const
{
    if (mode == 4 || (mode == 2 && !dynamicResolution))
        return 1.0f;
    return float(fieldNumber(ratioEdit));
}

void qtSizeDialog::showResolutionChoice()
{
    for (QWidget* w : {static_cast<QWidget*>(widthEdit), static_cast<QWidget*>(heightEdit),
                       static_cast<QWidget*>(ratioEdit), static_cast<QWidget*>(widthLabel),
                       static_cast<QWidget*>(heightLabel), static_cast<QWidget*>(ratioLabel),
                       static_cast<QWidget*>(explanationLabel), static_cast<QWidget*>(okButton),
                       static_cast<QWidget*>(backButton)})
        w->hide();
    for (int i = 0; i < comboBoxes.count(); ++i)
        (*comboBoxes.at(i))->hide();
    if (!standardButton) {
        standardButton = makeButton(container, text("Standard\nresolution"));
        standardButton->setFixedSize(choiceButtonSize, choiceButtonSize);
        standardButton->setObjectName(QStringLiteral("standardButton"));
        standardButton->setToolTip(text("One fixed pixel size"));
        standardButton->show();
    }
    if (!dynamicButton) {
        dynamicButton = makeButton(container, text("Dynamic\nresolution"));
        dynamicButton->setFixedSize(choiceButtonSize, choiceButtonSize);
        dynamicButton->setObjectName(QStringLiteral("dynamicButton"));
        dynamicButton->setToolTip(text("A pixel size and a scale to a larger HD size"));
        dynamicButton->show();
    }
    cancelButton->setDefault(false);
    // Return takes the choice the dialog would use anyway; with Cancel first in the focus chain
    // it would close the dialog instead.
    (dynamicResolution ? dynamicButton : standardButton)->setFocus();
}

void qtSizeDialog::buttonClicked(QPushButton* button)
{
    if (!button)
        return;
    if (button == okButton) {
        accept();
        return;
    }
    if (button == cancelButton) {
        reject();
        return;
    }
    if (button == backButton) {
        showResolutionChoice();
        layoutControls();
        return;
    }
    if (button != standardButton && button != dynamicButton)
        return;

    const bool dynamic = button == dynamicButton;
    // This runs inside the clicked button's own signal: the buttons go later, and no pointer to
    // them is left behind.
    QPushButton* choices[2] = {standardButton, dynamicButton};
    standardButton = nullptr;
    dynamicButton = nullptr;
    for (QPushButton* b : choices) {
        b->hide();
        b->deleteLater();
    }

    backButton->show();
    widthEdit->show();
    heightEdit->show();
    widthLabel->show();
    heightLabel->show();
    okButton->show();
    okButton->setDefault(true);
    for (int i = 0; i < comboBoxes.count(); ++i)
        (*comboBoxes.at(i))->show();
    dynamicResolution = dynamic;
    ratioEdit->setVisible(dynamic);
    ratioLabel->setVisible(dynamic);
    updateSizeExplanation();
    explanationLabel->show();
    widthEdit->setFocus();
    layoutControls();
}

void qtSizeDialog::sizeFieldEdited(QLineEdit* field)
{
    if ((mode == 2 || mode == 3) && maxSize > 0) {
        const float w = float(fieldNumber(widthEdit));
        const float h = float(fieldNumber(heightEdit));
        float r = float(fieldNumber(ratioEdit));
        const float m = float(maxSize);
        bool changed = false;
        // An empty field reads 0, which can never exceed the maximum: no division by it.
        if (w > 0.0f && r * w > m) {
            r = m / w;
            changed = true;
        }
        if (h > 0.0f && r * h > m)
            setRatioField(double(m / h));
        else if (changed)
            setRatioField(double(r));
    }

    if (mode == 0 || mode == 1 || mode == 4) {
        // The aspect ratio as a quotient of the two integers, applied as a product first: 64 /
        // (32 / 24) in floating point need not give exactly 48. A degenerate initial size
        // counts as 1.
        const double iw = std::max(initialWidth, 1);
        const double ih = std::max(initialHeight, 1);
        if (field == widthEdit) {
            const double w = fieldNumber(widthEdit);
            setWholeField(heightEdit, w * ih / iw);
            setRatioField(w / iw);
        } else if (field == heightEdit) {
            const double h = fieldNumber(heightEdit);
            setWholeField(widthEdit, h * iw / ih);
            setRatioField(h / ih);
        } else if (field == ratioEdit) {
            const double r = fieldNumber(ratioEdit);
            setWholeField(widthEdit, iw * r);
            setWholeField(heightEdit, ih * r);
        }
    }
    updateSizeExplanation();
}

void qtSizeDialog::updateSizeExplanation()
{
    const double W = fieldNumber(widthEdit);
    const double H = fieldNumber(heightEdit);
    const double ratio = pixelRatio();
    const double hd = std::max(ratio, 1.0);
    QString s;
    if (mode == 2 && dynamicResolution) {
        s = text("The HD base size will be %1 with a pixelated size of %2")
                .arg(sizeText(W * hd, H * hd), sizeText(W, H));
        if (maxSize > 0)
            s += " " + text("(largest allowed HD side: %1)").arg(maxSize);
    } else if (mode == 2 || mode == 4) {
        s = text("The base size will be %1; the resolution slider can change it later")
                .arg(sizeText(W, H));
        if (maxSize > 0)
            s += " " + text("(largest allowed side: %1)").arg(maxSize);
    } else if (mode == 3) {
        s = text("The HD base size changes from %1 to %2 with a pixelated size of %3")
                .arg(sizeText(double(initialWidth) * double(initialRatio),
                              double(initialHeight) * double(initialRatio)),
                     sizeText(W * hd, H * hd), sizeText(W, H));
        if (maxSize > 0)
            s += " " + text("(largest allowed HD side: %1)").arg(maxSize);
    } else {
        if (mode == 1)
            s = text("Frame images of %1 made only from the selected layer's pixels over the "
                     "full document size")
                    .arg(sizeText(W, H));
        else
            s = text("Frame images of %1").arg(sizeText(W, H));
        if (ratio != 1.0)
            s += ", " + text("pixelated to %1").arg(sizeText(initialWidth, initialHeight));
        else
            s += ", " + text("the native pixelated resolution");
    }
    explanationLabel->setText(s + ".");
}

void qtSizeDialog::layoutControls()
{
    const int W = width();
    const int H = height();
    for (QPushButton* b : {okButton, cancelButton, backButton})
        b->resize(std::max(80, b->sizeHint().width()), 26);

    const bool choice = standardButton != nullptr;
    int buttonsTop = H - margin - cancelButton->height();
    if (choice) {
        cancelButton->move(W - margin - cancelButton->width(), buttonsTop);
        standardButton->move(0, 0);
        dynamicButton->move(choiceButtonSize + spacing, 0);
        container->resize(2 * choiceButtonSize + spacing, choiceButtonSize);
        container->move((W - container->width()) / 2, (buttonsTop - container->height()) / 2);
        return;
    }

    int x = W - margin;
    x -= okButton->width();
    okButton->move(x, buttonsTop);
    x -= spacing + cancelButton->width();
    cancelButton->move(x, buttonsTop);
    if (!backButton->isHidden()) {
        x -= spacing + backButton->width();
        backButton->move(x, buttonsTop);
    }

    // Labels in one line above their fields, the fields and combo boxes in one row below.
    struct Column {
        QWidget* field;
        QLabel* label;
    };
    Column columns[3] = {{widthEdit, widthLabel}, {heightEdit, heightLabel}, {ratioEdit, ratioLabel}};
    int labelsHeight = 0;
    for (const Column& c : columns) {
        c.label->adjustSize();
        if (!c.label->isHidden())
            labelsHeight = std::max(labelsHeight, c.label->height());
    }
    const int rowY = labelsHeight + labelGap;
    int rx = 0;
    for (const Column& c : columns) {
        if (c.field->isHidden() || c.label->isHidden())
            continue;
        if (rx > 0)
            rx += spacing;
        c.field->move(rx, rowY);
        c.label->move(rx + (fieldWidth - c.label->width()) / 2, 0);
        rx += fieldWidth;
    }
    for (int i = 0; i < comboBoxes.count(); ++i) {
        QComboBox* combo = *comboBoxes.at(i);
        if (combo->isHidden())
            continue;
        combo->resize(combo->sizeHint().width() + comboExtraWidth, fieldHeight);
        if (rx > 0)
            rx += spacing;
        combo->move(rx, rowY);
        rx += combo->width();
    }
    int containerHeight = rowY + fieldHeight;
    const bool explained = !explanationLabel->isHidden();
    if (explained) {
        const int ew = W - 2 * margin;
        explanationLabel->resize(ew, explanationLabel->heightForWidth(ew));
        containerHeight += explanationGap + explanationLabel->height();
    }
    container->resize(rx, containerHeight);
    container->move((W - container->width()) / 2, std::max(0, (buttonsTop - containerHeight) / 2));
    if (explained) {
        explanationLabel->move(margin, container->geometry().bottom() + 1 -
                                           explanationLabel->height());
        explanationLabel->raise();
    }
}

void qtSizeDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    layoutControls();
}

void qtSizeDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    layoutControls();
}
