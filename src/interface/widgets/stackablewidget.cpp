/*
 * Provides popup rows that lay themselves out to a width they are given: one with a captioned
 * combo box and one with a caption and one or more numeric fields. layoutStackablePopup lays out
 * each row to the popup's inner width and stacks the rows from the top. It then grows the popup to
 * fit and centres the buttons in a line along the bottom.
 */
#include "interface/widgets/stackablewidget.h"

#include "interface/widgets/controls.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

namespace {
constexpr int kControlHeight = 26;
constexpr int kPopupMargin = 14;
constexpr int kRowGap = 10;
constexpr int kButtonGap = 10;
constexpr int kPopupBottom = 24;
}  // namespace

qtStackableWidgetDropdown::qtStackableWidgetDropdown(QWidget* parent) : qtStackableWidget(parent)
{
    comboBox = new QComboBox(this);
    comboBox->setFocusPolicy(Qt::StrongFocus);
    // The wheel guard is created with the combo box as its parent, so Qt deletes it together with
    // the box.
    comboBox->installEventFilter(new MouseWheelWidgetAdjustmentGuard(comboBox));
    comboBox->setFixedHeight(kControlHeight);
    // The new index is dropped; listeners read the combo box themselves when choiceChanged
    // arrives.
    connect(comboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int) { emit choiceChanged(); });
    label = new QLabel(tr("Playback mode"), this);
    label->setStyleSheet("background:transparent;");
}

void qtStackableWidgetDropdown::layoutToWidth(int width)
{
    setFixedWidth(width);
    const int h = placeRowCaption(label, comboBox->height());
    // The combo box starts right after the caption and the gap, is centred vertically in the row
    // height h, and stretches to one pixel short of the right edge.
    comboBox->move(label->width() + labelGap, (h - comboBox->height()) / 2);
    comboBox->resize(width - comboBox->x() - 1, comboBox->height());
    setFixedHeight(h);
}

qtStackableWidgetInput::qtStackableWidgetInput(QWidget* parent, const char* caption, int fieldCount)
    : qtStackableWidget(parent)
{
    // At least one field is required, because layoutToWidth reads the first field's height.
    TW_CHECK(fieldCount >= 1);
    for (int i = 0; i < fieldCount; ++i) {
        QLineEdit* field = makeNumberLineEdit(this);
        fields.append(field);
        // Each field reports its own index, captured by value, when its editing finishes.
        connect(field, &QLineEdit::editingFinished, this, [this, i]() { emit inputChanged(i); });
    }
    label = new QLabel(QString::fromUtf8(caption), this);
    label->setStyleSheet("background:transparent;");
}

void qtStackableWidgetInput::layoutToWidth(int width)
{
    setFixedWidth(width);
    const int h = placeRowCaption(label, (*fields.at(0))->height());
    placeRowFields(fields, width, label->width(), fieldGap, maxFieldsWidth, h);
    setFixedHeight(h);
}

void layoutStackablePopup(QWidget* popup, const TWArray<qtStackableWidget*>& rows, const TWArray<QWidget*>& buttons)
{
    int y = kPopupMargin;
    for (int i = 0; i < rows.count(); ++i) {
        qtStackableWidget* row = *rows.at(i);
        // Each row is laid out to the popup width minus both margins before it is placed, so its
        // height is known when the next y is computed.
        row->layoutToWidth(popup->width() - 2 * kPopupMargin);
        row->move(kPopupMargin, y);
        y += row->height() + kRowGap;
    }
    int total = 0;
    int tallest = 0;
    for (int i = 0; i < buttons.count(); ++i) {
        QWidget* b = *buttons.at(i);
        total += b->width() + (i > 0 ? kButtonGap : 0);
        tallest = std::max(tallest, b->height());
    }
    // y already includes the gap after the last row. Example: two 26-high rows put the rows at 14
    // and 50 and leave y at 86; with 30-high buttons the popup becomes 140 high and the buttons
    // sit at y 96.
    popup->resize(popup->width(), y + tallest + kPopupBottom);
    // total includes the gaps between buttons, so the whole line of buttons is centred
    // horizontally.
    int x = int((popup->width() - total) * 0.5);
    for (int i = 0; i < buttons.count(); ++i) {
        QWidget* b = *buttons.at(i);
        b->move(x, popup->height() - b->height() - kPopupMargin);
        x += b->width() + kButtonGap;
    }
}
