// The animation settings popup of the timeline: frame rate, custom start and end frame, play
// mode. Values go straight into the document; they are not undo steps.

#include "interface/panels/animationtimeline.h"

#include "document/document.h"
#include "document/documentfile.h"
#include "document/documentlayer.h"
#include "interface/widgets/controls.h"
#include "interface/widgets/qtimagebutton.h"
#include "interface/widgets/stackablewidget.h"
#include "interface/widgets/styles.h"
#include "tarrowind_std_core/data/twstring.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include <cmath>

namespace {

// The whole text as a finite number (surrounding spaces allowed); false for anything else,
// "inf" and "nan" included.
bool parseFinite(const QString& text, double& out)
{
    const QByteArray bytes = text.trimmed().toUtf8();
    if (bytes.isEmpty())
        return false;
    char* end = nullptr;
    const double value = tw::parseNumber(bytes.constData(), &end);
    if (!end || *end != '\0' || !std::isfinite(value))
        return false;
    out = value;
    return true;
}

QString frameText(int frame)
{
    return frame < 0 ? QString() : QString::number(int64_t(frame) + 1);
}

}  // namespace

void qtAnimationTimeline::createSettingsPopup(QWidget* parent)
{
    settingsPopup = new QWidget(parent ? parent : this);
    settingsPopup->resize(330, 300);
    settingsPopup->setStyleSheet(QString("QWidget {") + STYLE_PANEL_BACKGROUND + " border-radius: 4px;}" +
                                 comboBoxStyleSheet() + styleSheet());
    settingsPopup->setAttribute(Qt::WA_StyledBackground, true);

    frameRateRow = new qtStackableWidgetInput(settingsPopup, "Frames per second", 1);
    rangeRow = new qtStackableWidgetInput(settingsPopup, "Custom start/end frame", 2);
    playModeRow = new qtStackableWidgetDropdown(settingsPopup);
    playModeRow->comboBox->addItems({tr("Forward"), tr("Boomerang"), tr("Reverse")});
    settingsCloseButton = makeTextButton(settingsPopup, tr("Close"));
    TWArray<qtStackableWidget*> rows;
    rows.append(frameRateRow);
    rows.append(rangeRow);
    rows.append(playModeRow);
    TWArray<QWidget*> buttons;
    buttons.append(settingsCloseButton);
    layoutStackablePopup(settingsPopup, rows, buttons);
    settingsPopup->hide();

    clickCatcher = new QWidget(parent ? parent : this);
    // A window style sheet would otherwise paint the catcher over the whole window.
    clickCatcher->setStyleSheet("QWidget{background:transparent;}");
    clickCatcher->setAttribute(Qt::WA_NoSystemBackground, true);
    clickCatcher->installEventFilter(new qtLambdaEventFilter(settingsPopup, [this](QObject*, QEvent* e) {
        if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) {
            hideSettingsPopup();
            return true;
        }
        return false;
    }));
    clickCatcher->hide();
    // Escape closes the popup wherever the focus is in its window (a field of the popup, or the
    // canvas it was opened over); the key goes no further.
    qApp->installEventFilter(new qtLambdaEventFilter(settingsPopup, [this](QObject* watched, QEvent* e) {
        if (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride)
            return false;
        const auto* key = static_cast<QKeyEvent*>(e);
        auto* widget = qobject_cast<QWidget*>(watched);
        if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier || !widget ||
            !settingsPopup->isVisible() || widget->window() != settingsPopup->window())
            return false;
        e->accept();
        if (e->type() == QEvent::KeyPress)
            hideSettingsPopup();
        return true;
    }));
    popupGuard = settingsPopup;
    catcherGuard = clickCatcher;

    connect(settingsCloseButton, &qtImageButton::buttonClicked, this, &qtAnimationTimeline::hideSettingsPopup);
    connect(frameRateRow, &qtStackableWidgetInput::inputChanged, this, [this](int) { frameRateEdited(); });
    connect(rangeRow, &qtStackableWidgetInput::inputChanged, this, &qtAnimationTimeline::rangeEdited);
    connect(playModeRow, &qtStackableWidgetDropdown::choiceChanged, this, &qtAnimationTimeline::playModeChosen);
}

void qtAnimationTimeline::fillSettingsFields()
{
    if (!document)
        return;
    (*frameRateRow->fields.at(0))->setText(QString::number(double(document->framesPerSecond), 'g', 6));
    (*rangeRow->fields.at(0))->setText(frameText(document->customStartFrame));
    (*rangeRow->fields.at(1))->setText(frameText(document->customEndFrame));
    if (document->animationStyle >= 0 && document->animationStyle <= 2)
        playModeRow->comboBox->setCurrentIndex(document->animationStyle);
}

void qtAnimationTimeline::showSettingsPopup()
{
    if (!document)
        return;
    // The timeline's own window: a window found under a screen point could be another one
    // (the floating preview, say).
    QWidget* top = window();
    fillSettingsFields();

    clickCatcher->setParent(top);
    clickCatcher->move(-10000, -10000);
    clickCatcher->resize(30000, 30000);
    clickCatcher->raise();
    clickCatcher->show();

    settingsPopup->setParent(top);
    QPoint at = settingsButton->pos() - QPoint(0, settingsPopup->height() + 10);
    at = (top == this) ? at : mapTo(top, at);
    // Kept inside the window so the whole panel can be reached.
    at.setX(std::max(0, std::min(at.x(), top->width() - settingsPopup->width())));
    at.setY(std::max(0, at.y()));
    settingsPopup->move(at);
    settingsPopup->raise();
    settingsPopup->show();
}

void qtAnimationTimeline::hideSettingsPopup()
{
    settingsPopup->hide();
    clickCatcher->hide();
}

void qtAnimationTimeline::frameRateEdited()
{
    if (!document)
        return;
    double value = 0.0;
    if (parseFinite((*frameRateRow->fields.at(0))->text(), value) && value > 0.0)
        document->setFramesPerSecond(float(std::clamp(value, double(DOCUMENT_MIN_FPS), double(DOCUMENT_MAX_FPS))));
    (*frameRateRow->fields.at(0))->setText(QString::number(double(document->framesPerSecond), 'g', 6));
}

void qtAnimationTimeline::rangeEdited(int field)
{
    if (!document || field < 0 || field > 1)
        return;
    int* target = field == 0 ? &document->customStartFrame : &document->customEndFrame;
    const QString text = (*rangeRow->fields.at(field))->text().trimmed();
    double value = 0.0;
    if (text.isEmpty()) {
        *target = -1;
    } else if (parseFinite(text, value)) {
        // Range-checked before the conversion; the same limits as a document file's.
        const double frame = std::trunc(value - 1.0);
        *target = int(std::clamp(frame, -1.0, double(LAYER_MAX_FRAMES)));
    }
    (*rangeRow->fields.at(field))->setText(frameText(*target));
}

void qtAnimationTimeline::playModeChosen()
{
    if (!document)
        return;
    const int index = playModeRow->comboBox->currentIndex();
    if (index >= 0 && index <= 2)
        document->animationStyle = index;
}
