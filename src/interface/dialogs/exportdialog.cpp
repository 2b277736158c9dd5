/*
 * Shows the size dialog with a format combo box added, and turns the accepted answer into an
 * ExportChoice. Animated formats ask for a loop count in a second dialog. An empty format list or
 * a cancelled dialog gives nullopt.
 */
#include "interface/dialogs/exportdialog.h"

#include "interface/dialogs/sizedialog.h"
#include "tarrowind_std_core/data/multidata.h"
#include "tarrowind_std_core/qt/qtmultidatawidget.h"

#include <QComboBox>
#include <QLineEdit>

#include <algorithm>

namespace {

// Text that is not a whole number gives 0. Example: " 640 " gives 640, and "12px" gives 0.
int wholeNumber(const QLineEdit* field)
{
    bool ok = false;
    const int n = field->text().trimmed().toInt(&ok);
    return ok ? n : 0;
}

}  // namespace

ExportDialog::ExportDialog(const TWArray<ExportFormat>& formats, int width, int height, float pixelRatio,
                           bool selectionOnly, int row, int loopCount)
    : formats_(formats), width_(width), height_(height), pixelRatio_(pixelRatio), selectionOnly_(selectionOnly),
      row_(row >= 0 && row < formats.count() ? row : 0), loopCount_(loopCount)
{
}

std::optional<ExportChoice> ExportDialog::ask(QWidget* parent) const
{
    if (formats_.count() == 0)
        return std::nullopt;
    qtSizeDialog dialog(parent, width_, height_, pixelRatio_, selectionOnly_ ? 1 : 0, -1);
    TWArray<TWString> labels;
    for (int i = 0; i < formats_.count(); ++i)
        labels.append(formats_.at(i)->label);
    QComboBox* combo = dialog.addComboBox(labels, row_);
    combo->setObjectName(QStringLiteral("exportFormat"));
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;

    ExportChoice choice;
    choice.width = wholeNumber(dialog.widthEdit);
    choice.height = wholeNumber(dialog.heightEdit);
    const int picked = combo->currentIndex();
    // A combo box with nothing chosen reports -1, which falls back to row 0.
    choice.row = picked >= 0 && picked < formats_.count() ? picked : 0;
    choice.pixelRatio = dialog.pixelRatio();
    // Non-animated formats keep the loop count unchanged.
    choice.loopCount = loopCount_;
    if (formats_.at(choice.row)->animated) {
        MultiData item("Animation Loop Count");
        // The field starts at the given count, at least 1, within 1..10000. Cancelling the loop
        // dialog, or getting no value from it, exports with 1 loop.
        item.setIntWithLimits(std::max(1, loopCount_), 1, 10000);
        if (runMultiDataDialog("Animation Loop Count", {&item}, parent) == 1 && item.asIntWithLimits())
            choice.loopCount = item.asIntWithLimits()->value;
        else
            choice.loopCount = 1;
    }
    return choice;
}
