// A refused OK (the size dialog with a size it will not take, the export's loop count outside its
// limits) is drawn dim beside the enabled Cancel, as the X server shows it, in the editor's look.
#include "interface/dialogs/exportdialog.h"
#include "interface/dialogs/form_driver.h"
#include "interface/dialogs/sizedialog.h"
#include "interface/shell/mainwindow_fixture.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

#include "support/ui_harness.h"

namespace {

// The brightest grey of the button's area as the X server shows it: the caption's strokes.
int brightestShown(const QWidget* button)
{
    const QPoint at = button->mapToGlobal(QPoint(0, 0));
    const QImage shot = QGuiApplication::primaryScreen()
                            ->grabWindow(0, at.x(), at.y(), button->width(), button->height())
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
    int best = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            best = std::max(best, qGray(shot.pixel(x, y)));
    return best;
}

struct ShownButtons {
    int ok = 0;
    int cancel = 0;
};

// Waits until the screen shows the dialog's Cancel caption (bright) and OK in the wanted state:
// a bright caption when enabled, one clearly dimmer than Cancel's when refused. What it saw last
// when the deadline passes.
ShownButtons waitForButtons(QDialog* dialog, bool okEnabled)
{
    QPushButton* ok = uitest::buttonNamed(dialog, QStringLiteral("OK"));
    QPushButton* cancel = uitest::buttonNamed(dialog, QStringLiteral("Cancel"));
    EXPECT_TRUE(ok && cancel);
    ShownButtons seen;
    if (!ok || !cancel)
        return seen;
    EXPECT_EQ(ok->isEnabled(), okEnabled);
    uitest::waitFor(
        [&] {
            seen.ok = brightestShown(ok);
            seen.cancel = brightestShown(cancel);
            if (seen.cancel < 180)
                return false;
            return okEnabled ? seen.ok >= seen.cancel - 30 : seen.ok * 3 < seen.cancel * 2;
        },
        20000);
    return seen;
}

}  // namespace

TEST(RefusedOkXvfb, SizeDialogDrawsARefusedOkDimAndAnAcceptedOneBright)
{
    qtSizeDialog dialog(nullptr, 64, 48, 4.0f, 0, -1);
    dialog.widthEdit->setText("0");
    dialog.sizeFieldEdited(dialog.widthEdit);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, 20000));

    const ShownButtons refused = waitForButtons(&dialog, false);
    EXPECT_LT(refused.ok * 3, refused.cancel * 2) << "OK " << refused.ok << ", Cancel " << refused.cancel;

    dialog.widthEdit->setText("64");
    dialog.sizeFieldEdited(dialog.widthEdit);
    const ShownButtons accepted = waitForButtons(&dialog, true);
    EXPECT_GE(accepted.ok, accepted.cancel - 30) << "OK " << accepted.ok << ", Cancel " << accepted.cancel;
}

// The loop count asked over the main window takes the window's style sheet.
TEST(RefusedOkXvfb, LoopCountDrawsARefusedOkDimOverTheMainWindow)
{
    mwtest::Window window;
    TWArray<ExportFormat> formats;
    ExportFormat gif;
    gif.label = "Animated GIF";
    gif.animated = true;
    formats.append(gif);
    ExportDialog exportDialog(formats, 32, 24, 1.0f, false, 0, 3);

    ShownButtons refused, accepted;
    int loopForms = 0;
    const auto isSizeDialog = [](QDialog* d) { return dynamic_cast<qtSizeDialog*>(d) != nullptr; };
    uitest::whenModal(
        [&](QDialog* size) {
            uitest::whenModal(
                [&](QDialog* d) {
                    ++loopForms;
                    ASSERT_TRUE(QTest::qWaitForWindowExposed(d, 20000));
                    QLineEdit* field = formtest::fieldAt(d, 0);
                    ASSERT_TRUE(field);
                    formtest::type(field, "0");
                    refused = waitForButtons(d, false);
                    formtest::type(field, "5");
                    accepted = waitForButtons(d, true);
                    d->accept();
                },
                QDeadlineTimer(30000), [&](QDialog* d) { return !isSizeDialog(d); });
            size->accept();
        },
        QDeadlineTimer(30000), isSizeDialog);
    const std::optional<ExportChoice> choice = exportDialog.ask(window.w.get());
    EXPECT_EQ(loopForms, 1);
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->loopCount, 5);
    EXPECT_LT(refused.ok * 3, refused.cancel * 2) << "OK " << refused.ok << ", Cancel " << refused.cancel;
    EXPECT_GE(accepted.ok, accepted.cancel - 30) << "OK " << accepted.ok << ", Cancel " << accepted.cancel;
}
