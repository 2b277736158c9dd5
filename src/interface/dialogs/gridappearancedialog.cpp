/*
 * Builds a two-field form for the grid's line spacing and opacity, hands each edit to the caller's
 * preview, and returns the edited settings only when the dialog is accepted.
 */
#include "interface/dialogs/gridappearancedialog.h"

#include "tarrowind_std_core/data/twparameter.h"
#include "tarrowind_std_core/qt/qtmultidatawidget.h"

#include <algorithm>
#include <memory>

GridAppearanceDialog::GridAppearanceDialog(const CanvasGridSettings& current) : current_(current) {}

std::optional<CanvasGridSettings>
GridAppearanceDialog::ask(QWidget* parent, const std::function<void(const CanvasGridSettings&)>& preview) const
{
    auto spacing = std::make_unique<TWParameter>("GridLineSpacing");
    spacing->label = "Line spacing (cells)";
    spacing->initInt(current_.gridLineSpacing, true, false, 1, 0);
    spacing->myType = TYPE_INT;
    auto opacity = std::make_unique<TWParameter>("GridLineAlpha");
    opacity->label = "Opacity (0 to 100)";
    // The stored opacity is a fraction; the field shows it as a whole percent, truncated, so 0.5
    // shows as 50.
    opacity->initInt(int(current_.gridLineAlpha * 100.0f), true, true, 0, 100);
    opacity->myType = TYPE_INT;

    auto form = std::make_unique<qtMultiDataWidget>(parent, std::vector<MultiData*>{});
    form->buildParameterRows({spacing.get(), opacity.get()});
    CanvasGridSettings edited = current_;
    TWParameter* s = spacing.get();
    TWParameter* o = opacity.get();
    // edited and preview are captured by reference; they are read only while runWidgetDialog runs
    // below.
    QObject::connect(form.get(), &qtMultiDataWidget::paramEdited, form.get(), [&edited, &preview, s, o](TWParameter*) {
        // Spacing is kept at 1 or more, and opacity is clamped to 0..100 before it becomes a
        // fraction again, so 50 becomes 0.5.
        edited.gridLineSpacing = std::max(1, s->getInt());
        edited.gridLineAlpha = float(std::clamp(o->getInt(), 0, 100)) * 0.01f;
        if (preview)
            preview(edited);
    });
    if (runWidgetDialog("Grid appearance", form.get(), parent) == 0)
        return std::nullopt;
    return edited;
}
