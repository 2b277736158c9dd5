#include "interface/panels/animationtimeline.h"

#include "document/documentfile.h"
#include "interface/panels/animationtimeline_support.h"
#include "interface/widgets/qtimagebutton.h"
#include "interface/widgets/stackablewidget.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cmath>

using namespace timelinetest;

namespace {

void type(QLineEdit* field, const char* text)
{
    field->setText(QString::fromUtf8(text));
    QTest::keyClick(field, Qt::Key_Return);  // finishes the edit
}

}  // namespace

TEST(TimelineSettings, FieldsAreCheckedBeforeTheyReachTheDocument)
{
    struct Row {
        int field;  // 0 rate, 1 start, 2 end
        const char* text;
        float fps;
        int start;
        int end;
        const char* shown;  // the field afterwards
    };
    // Each row starts from 4 fps, start 3 (shown "4"), end 6 (shown "7").
    // clang-format off
    const Row rows[] = {
        {0, "0", 4.0f, 3, 6, "4"},
        {0, "abc", 4.0f, 3, 6, "4"},
        {0, "-2", 4.0f, 3, 6, "4"},
        {0, "inf", 4.0f, 3, 6, "4"},
        {0, "nan", 4.0f, 3, 6, "4"},
        {0, "12x", 4.0f, 3, 6, "4"},
        {0, "0.001", 0.01f, 3, 6, "0.01"},
        {0, "5000", 1000.0f, 3, 6, "1000"},
        {0, "12.5", 12.5f, 3, 6, "12.5"},
        {0, " 24 ", 24.0f, 3, 6, "24"},
        {1, "", 4.0f, -1, 6, ""},
        {1, "1", 4.0f, 0, 6, "1"},
        {1, "0", 4.0f, -1, 6, ""},
        {1, "-7", 4.0f, -1, 6, ""},
        {1, "2.9", 4.0f, 1, 6, "2"},
        {1, "9", 4.0f, 8, 6, "9"},  // start after end: stored as entered
        {1, "abc", 4.0f, 3, 6, "4"},
        {1, "inf", 4.0f, 3, 6, "4"},
        {1, "1e20", 4.0f, LAYER_MAX_FRAMES, 6, "100001"},
        {2, "", 4.0f, 3, -1, ""},
        {2, "2", 4.0f, 3, 1, "2"},
        {2, "-1e20", 4.0f, 3, -1, ""},
    };
    // clang-format on
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string("field ") + std::to_string(r.field) + " \"" + r.text + "\"");
        Document doc(64, 48);
        doc.setFramesPerSecond(4.0f);
        doc.customStartFrame = 3;
        doc.customEndFrame = 6;
        Host h(&doc);
        h.timeline->showSettingsPopup();
        QLineEdit* rate = *h.timeline->frameRateRow->fields.at(0);
        QLineEdit* start = *h.timeline->rangeRow->fields.at(0);
        QLineEdit* end = *h.timeline->rangeRow->fields.at(1);
        ASSERT_EQ(rate->text(), "4");
        ASSERT_EQ(start->text(), "4");
        ASSERT_EQ(end->text(), "7");
        QLineEdit* field = r.field == 0 ? rate : r.field == 1 ? start : end;
        type(field, r.text);
        EXPECT_EQ(doc.framesPerSecond, r.fps);
        EXPECT_EQ(doc.customStartFrame, r.start);
        EXPECT_EQ(doc.customEndFrame, r.end);
        EXPECT_EQ(field->text().toStdString(), r.shown);
        // Whatever was typed, the values are ones a document file reads back as they are.
        EXPECT_GE(doc.framesPerSecond, DOCUMENT_MIN_FPS);
        EXPECT_LE(doc.framesPerSecond, DOCUMENT_MAX_FPS);
        EXPECT_GE(doc.customStartFrame, -1);
        EXPECT_LE(doc.customStartFrame, LAYER_MAX_FRAMES);
        EXPECT_EQ(h.log.joined(), "");  // settings are no frame change
        EXPECT_EQ(doc.undoStack.undoList.count(), 0);
    }
}

TEST(TimelineSettings, PlayModeAndRefill)
{
    Document doc(64, 48);
    doc.animationStyle = 1;
    Host h(&doc);
    h.timeline->showSettingsPopup();
    QComboBox* mode = h.timeline->playModeRow->comboBox;
    ASSERT_EQ(mode->count(), 3);
    EXPECT_EQ(mode->currentIndex(), 1);
    mode->setCurrentIndex(2);
    EXPECT_EQ(doc.animationStyle, 2);
    h.timeline->hideSettingsPopup();
    // Changed behind the popup's back: reopening shows the document's values.
    doc.setFramesPerSecond(7.25f);
    doc.customStartFrame = -1;
    doc.customEndFrame = 11;
    doc.animationStyle = 0;
    h.timeline->showSettingsPopup();
    EXPECT_EQ((*h.timeline->frameRateRow->fields.at(0))->text(), "7.25");
    EXPECT_EQ((*h.timeline->rangeRow->fields.at(0))->text(), "");
    EXPECT_EQ((*h.timeline->rangeRow->fields.at(1))->text(), "12");
    EXPECT_EQ(mode->currentIndex(), 0);
    // A rate the 6 significant digits round.
    h.timeline->hideSettingsPopup();
    doc.setFramesPerSecond(1.0f / 3.0f);
    h.timeline->showSettingsPopup();
    EXPECT_EQ((*h.timeline->frameRateRow->fields.at(0))->text(), "0.333333");
}

TEST(TimelineSettings, OpensAboveItsButtonAndTheCatcherSwallowsTheNextPress)
{
    Document doc(64, 48);
    Host h(&doc);
    auto* below = new QPushButton("Below", h.window.get());
    below->setGeometry(420, 150, 120, 30);  // beside where the popup opens
    int clicks = 0;
    QObject::connect(below, &QPushButton::clicked, [&] { ++clicks; });
    h.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.window.get()));
    h.grab();
    QCoreApplication::processEvents();

    uitest::press(h.timeline->settingsButton, QPoint(11, 11));
    uitest::release(h.timeline->settingsButton, QPoint(11, 11));
    QWidget* popup = h.timeline->settingsPopup;
    ASSERT_TRUE(popup->isVisible());
    ASSERT_TRUE(h.timeline->clickCatcher->isVisible());
    EXPECT_EQ(popup->parentWidget(), h.window.get());
    EXPECT_EQ(popup->width(), 330);
    // Its bottom edge 10 px above the settings button, its left edge on the button's.
    const QPoint button = h.timeline->settingsButton->mapTo(h.window.get(), QPoint(0, 0));
    EXPECT_EQ(popup->x(), button.x());
    EXPECT_EQ(popup->y() + popup->height() + 10, button.y());
    // The button under the popup's catcher: a real press through the window closes the popup
    // and does not reach the button.
    const QPoint target = below->geometry().center();
    ASSERT_FALSE(popup->geometry().contains(target));
    QTest::mouseClick(h.window->windowHandle(), Qt::LeftButton, Qt::NoModifier, target);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_FALSE(h.timeline->clickCatcher->isVisible());
    EXPECT_EQ(clicks, 0);
    QTest::mouseClick(h.window->windowHandle(), Qt::LeftButton, Qt::NoModifier, target);
    EXPECT_EQ(clicks, 1);
    // The close button closes it too; presses inside the popup leave it open.
    h.timeline->showSettingsPopup();
    QTest::mouseClick(h.window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      popup->geometry().topLeft() + QPoint(5, 5));
    EXPECT_TRUE(popup->isVisible());
    uitest::press(h.timeline->settingsCloseButton, QPoint(20, 10));
    uitest::release(h.timeline->settingsCloseButton, QPoint(20, 10));
    EXPECT_FALSE(popup->isVisible());
    EXPECT_FALSE(h.timeline->clickCatcher->isVisible());
}
