#include "interface/widgets/stackablewidget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QWheelEvent>

#include <memory>

namespace {

// Expected field width from the row's rule, worked from the measured caption width.
int expectedFieldWidth(int rowWidth, int n, int caption)
{
    int f = (rowWidth - n * 6 - caption) / n;
    if (n * (6 + f) > 130)
        f = 130 / n - 6;
    return std::max(f, 0);
}

struct InputCase {
    const char* caption;
    int fields;
    int rowWidth;
    bool capped;  // whether the 130-pixel cap must bind for this caption
};

TEST(StackableWidgetInput, FieldsAreRightAlignedAfterTheCaption)
{
    // clang-format off
    const InputCase cases[] = {
        // A caption about 80 wide: f = 200 - 6 - c, not capped (the Part's 114 at x 86).
        {"Custom start frame:", 1, 200, false},
        // A short caption: the single field is capped at 124.
        {"Fps", 1, 200, true},
        // Two fields after a long caption: (200 - 12 - c) / 2 each.
        {"Custom start frame:", 2, 200, false},
        {"Fps", 2, 200, true},
        {"Size", 3, 400, true},
        // Narrower than the caption: the fields shrink to nothing rather than go negative.
        {"A caption much wider than the row itself", 2, 60, false},
    };
    // clang-format on
    for (const InputCase& c : cases) {
        SCOPED_TRACE(std::string(c.caption) + " x" + std::to_string(c.fields) + " in " + std::to_string(c.rowWidth));
        QWidget host;
        auto* row = new qtStackableWidgetInput(&host, c.caption, c.fields);
        ASSERT_EQ(row->fields.count(), c.fields);
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass == 0 ? "first layout" : "second layout");
            row->layoutToWidth(c.rowWidth);
            const int cw = row->label->width();
            ASSERT_GT(cw, 0);
            const int uncapped = (c.rowWidth - c.fields * 6 - cw) / c.fields;
            EXPECT_EQ(c.fields * (6 + uncapped) > 130, c.capped) << "caption width " << cw;
            const int f = expectedFieldWidth(c.rowWidth, c.fields, cw);
            EXPECT_GE(f, 0);
            // First layout: the caption still has a fresh label's height (30) when measured.
            const int h = pass == 0 ? 30 : std::max(26, row->label->height());
            EXPECT_EQ(row->width(), c.rowWidth);
            EXPECT_EQ(row->height(), h);
            EXPECT_EQ(row->label->pos(), QPoint(0, (h - row->label->height()) / 2));
            for (int i = 0; i < c.fields; ++i) {
                QLineEdit* e = *row->fields.at(i);
                EXPECT_EQ(e->size(), QSize(f, 26)) << "field " << i;
                EXPECT_EQ(e->x(), c.rowWidth - (c.fields - i) * f - (c.fields - 1 - i) * 6);
                EXPECT_EQ(e->y(), (h - 26) / 2);
            }
            // The last field ends at the row's right edge.
            if (f > 0) {
                EXPECT_EQ((*row->fields.at(c.fields - 1))->geometry().right() + 1, c.rowWidth);
            }
        }
    }
}

TEST(StackableWidgetInput, EditingFinishedReportsTheFieldIndex)
{
    QWidget host;
    qtStackableWidgetInput row(&host, "Range", 3);
    QSignalSpy spy(&row, &qtStackableWidgetInput::inputChanged);
    QSignalSpy about(&row, &qtStackableWidgetInput::aboutToChange);
    emit(*row.fields.at(2))->editingFinished();
    emit(*row.fields.at(0))->editingFinished();
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 2);
    EXPECT_EQ(spy.at(1).at(0).toInt(), 0);
    EXPECT_EQ(about.count(), 0);
    EXPECT_EQ(row.label->text(), QString("Range"));
}

TEST(StackableWidgetInputDeathTest, ZeroFieldsIsRefused)
{
    EXPECT_DEATH(
        {
            QWidget host;
            qtStackableWidgetInput row(&host, "None", 0);
        },
        "fieldCount >= 1");
}

TEST(StackableWidgetDropdown, LaysOutCaptionAndComboAndGuardsTheWheel)
{
    QWidget host;
    auto* row = new qtStackableWidgetDropdown(&host);
    row->comboBox->addItems({"Loop", "Ping-pong", "Once"});
    EXPECT_EQ(row->comboBox->focusPolicy(), Qt::StrongFocus);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        row->layoutToWidth(250);
        const int h = pass == 0 ? 30 : std::max(26, row->label->height());
        EXPECT_EQ(row->size(), QSize(250, h));
        EXPECT_EQ(row->label->pos(), QPoint(0, (h - row->label->height()) / 2));
        EXPECT_EQ(row->comboBox->geometry(),
                  QRect(row->label->width() + 10, (h - 26) / 2, 250 - (row->label->width() + 10) - 1, 26));
    }

    QSignalSpy spy(row, &qtStackableWidgetDropdown::choiceChanged);
    row->comboBox->setCurrentIndex(2);
    EXPECT_EQ(spy.count(), 1);

    // A wheel over the unfocused combo box must not change the choice.
    const QPointF at(10, 10);
    QWheelEvent wheel(at, row->comboBox->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(row->comboBox, &wheel);
    EXPECT_EQ(row->comboBox->currentIndex(), 2);
    EXPECT_EQ(spy.count(), 1);
}

// A row of a fixed height, to check the stacking on its own.
class FixedRow : public qtStackableWidget {
public:
    FixedRow(QWidget* parent, int h) : qtStackableWidget(parent), rowHeight(h) {}
    void layoutToWidth(int width) override
    {
        setFixedWidth(width);
        setFixedHeight(rowHeight);
    }
    int rowHeight;
};

TEST(LayoutStackablePopup, RowsThenCentredButtons)
{
    QWidget popup;
    popup.resize(300, 10);
    TWArray<qtStackableWidget*> rows;
    rows.append(new FixedRow(&popup, 26));
    rows.append(new FixedRow(&popup, 30));
    TWArray<QWidget*> buttons;
    for (int i = 0; i < 2; ++i) {
        QWidget* b = new QWidget(&popup);
        b->resize(80, 24);
        buttons.append(b);
    }
    layoutStackablePopup(&popup, rows, buttons);
    EXPECT_EQ((*rows.at(0))->geometry(), QRect(14, 14, 272, 26));
    EXPECT_EQ((*rows.at(1))->geometry(), QRect(14, 50, 272, 30));
    EXPECT_EQ(popup.size(), QSize(300, 138));
    EXPECT_EQ((*buttons.at(0))->pos(), QPoint(65, 100));
    EXPECT_EQ((*buttons.at(1))->pos(), QPoint(155, 100));
}

// The real rows in a popup: positions follow from each row's own height.
TEST(LayoutStackablePopup, RealRowsStackByTheirHeights)
{
    QWidget popup;
    popup.resize(260, 10);
    auto* mode = new qtStackableWidgetDropdown(&popup);
    auto* range = new qtStackableWidgetInput(&popup, "Range", 2);
    TWArray<qtStackableWidget*> rows;
    rows.append(mode);
    rows.append(range);
    QWidget* ok = new QWidget(&popup);
    ok->resize(70, 26);
    TWArray<QWidget*> buttons;
    buttons.append(ok);
    layoutStackablePopup(&popup, rows, buttons);
    EXPECT_EQ(mode->geometry(), QRect(14, 14, 232, mode->height()));
    EXPECT_EQ(range->geometry(), QRect(14, 14 + mode->height() + 10, 232, range->height()));
    const int y = 14 + mode->height() + 10 + range->height() + 10;
    EXPECT_EQ(popup.height(), y + 26 + 24);
    EXPECT_EQ(ok->pos(), QPoint(95, popup.height() - 26 - 14));
}

}  // namespace
