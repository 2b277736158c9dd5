// Views of the widget kit: text buttons, number fields, toggles, the image-button flyout, the
// message box and a question with a default button.
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

#include "interface/services/largefiles.h"
#include "interface/widgets/messagebox.h"
#include "interface/widgets/controls.h"
#include "interface/widgets/qtimagebutton.h"
#include "interface/widgets/styles.h"
#include "showcase/showcase.h"

namespace views_widget_kit {

namespace {
// Not resized here, since every caption goes into a layout.
QLabel* caption(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setStyleSheet(QStringLiteral("color:#bdbdbd;"));
    return l;
}

QLabel* heading(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setStyleSheet(QStringLiteral("color:#ffffff;font-weight:bold;"));
    return l;
}

// Accepts whole numbers from 1 to 100000. The validator is parented to the field, so it is deleted
// with the field.
QLineEdit* numberField(QWidget* parent, const QString& text)
{
    QLineEdit* e = makeNumberLineEdit(parent);
    e->setValidator(new QIntValidator(1, 100000, e));
    e->setText(text);
    e->setFixedSize(56, 24);
    return e;
}

// A tool button of the tools panel (radio mode).
qtImageButton* toolButton(QWidget* parent, const char* name)
{
    // Images come from the resources ":/img/button_<name>_up.png" and "_down.png".
    const QString base = QStringLiteral(":/img/button_") + QLatin1String(name);
    return new qtImageButton(parent, base + "_up.png", base + "_down.png", nullptr, qtImageButton::Radio);
}

// Each button's group gets every other button, so n buttons give n - 1 entries each. Then
// buttons[on] is pressed and the group is synced. on must be a valid index.
void groupRadio(const std::vector<qtImageButton*>& buttons, int on)
{
    for (qtImageButton* b : buttons)
        for (qtImageButton* o : buttons)
            if (o != b)
                b->group.append(o);
    buttons[on]->state = 1;
    buttons[on]->syncGroup();
}
}  // namespace

TG_SHOWCASE_VIEW(widgetKit, "widget-kit")
{
    auto* window = new QWidget;
    window->setObjectName("kit");
    window->setStyleSheet(QStringLiteral("QWidget#kit{") + STYLE_PANEL_BACKGROUND + "}" + comboBoxStyleSheet());
    window->resize(560, 300);
    auto* grid = new QGridLayout(window);
    grid->setContentsMargins(20, 18, 20, 18);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(12);

    int row = 0;
    grid->addWidget(heading("Canvas size", window), row++, 0, 1, 4);
    grid->addWidget(caption("Pixels", window), row, 0);
    auto* size = new QHBoxLayout;
    size->setSpacing(8);
    size->addWidget(numberField(window, "320"));
    size->addWidget(caption("x", window));
    size->addWidget(numberField(window, "180"));
    size->addStretch();
    grid->addLayout(size, row++, 1, 1, 3);
    grid->addWidget(caption("Frames", window), row, 0);
    auto* frames = new QHBoxLayout;
    frames->addWidget(numberField(window, "12"));
    auto* mode = new QComboBox(window);
    mode->addItems({"Loop", "Once", "Ping-pong"});
    mode->setFixedHeight(24);
    mode->setMinimumWidth(120);
    frames->addSpacing(8);
    frames->addWidget(mode);
    frames->addStretch();
    grid->addLayout(frames, row++, 1, 1, 3);

    grid->addWidget(caption("Preview", window), row, 0);
    auto* toggles = new QHBoxLayout;
    toggles->setSpacing(6);
    auto* pixel = new qtImageButton(window, ":/img/button_pixel_preview_up.png", ":/img/button_pixel_preview_down.png",
                                    nullptr, qtImageButton::Toggle);
    auto* hd = new qtImageButton(window, ":/img/button_hd_preview_up.png", ":/img/button_hd_preview_down.png", nullptr,
                                 qtImageButton::Toggle);
    // The two preview toggles list each other, so pressing one can release the other. Pixel starts
    // on.
    pixel->group.append(hd);
    hd->group.append(pixel);
    pixel->state = 1;
    pixel->syncGroup();
    toggles->addWidget(pixel);
    toggles->addWidget(hd);
    toggles->addSpacing(24);
    std::vector<qtImageButton*> tools;
    for (const char* n : {"pointer", "area", "paint", "pencil", "fill", "erase"}) {
        tools.push_back(toolButton(window, n));
        toggles->addWidget(tools.back());
    }
    // Index 2 is "paint".
    groupRadio(tools, 2);
    toggles->addStretch();
    grid->addLayout(toggles, row++, 1, 1, 3);

    grid->addWidget(caption("Layer", window), row, 0);
    auto* flags = new QHBoxLayout;
    flags->setSpacing(4);
    for (const char* n : {"mask", "fxchild", "reference"}) {
        const QString base = QStringLiteral(":/img/button_layer_") + n;
        auto* b = new qtImageButton(window, base + "_up.png", base + "_down.png", nullptr, qtImageButton::Toggle);
        // Only "fxchild" starts on. These toggles share no group, so their states are set without
        // syncGroup.
        b->state = QLatin1String(n) == QLatin1String("fxchild") ? 1 : 0;
        flags->addWidget(b);
    }
    flags->addSpacing(16);
    auto* check = new qtImageButton(window, ":/img/button_checkbox_off.png", ":/img/button_checkbox_on.png", nullptr,
                                    qtImageButton::Toggle);
    check->state = 1;
    flags->addWidget(check);
    flags->addWidget(caption("Enabled", window));
    flags->addStretch();
    grid->addLayout(flags, row++, 1, 1, 3);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch();
    qtImageButton* exportButton = makeTextButton(window, "Export");
    // Disabled, to show the disabled look next to the normal buttons.
    exportButton->setEnabled(false);
    buttons->addWidget(exportButton);
    buttons->addWidget(makeTextButton(window, "Cancel"));
    qtImageButton* ok = makeTextButton(window, "OK");
    ok->state = 1;  // shown held down
    buttons->addWidget(ok);
    // The stretch row takes the spare height, which pushes the button row to the bottom.
    grid->setRowStretch(row++, 1);
    grid->addLayout(buttons, row++, 0, 1, 4);
    return window;
}

TG_SHOWCASE_VIEW(buttonFlyout, "button-flyout")
{
    auto* window = new QWidget;
    window->setObjectName("panel");
    window->setStyleSheet(QStringLiteral("QWidget#panel{") + STYLE_PANEL_BACKGROUND + "}");
    window->resize(200, 330);
    auto* column = new QGridLayout(window);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);
    std::vector<qtImageButton*> tools;
    const char* names[] = {"pointer",   "area",  "transform",  "erase",  "fill",
                           "rectangle", "paint", "mask_paint", "pencil", "curves"};
    for (int i = 0; i < 10; ++i) {
        tools.push_back(toolButton(window, names[i]));
        column->addWidget(tools.back(), i / 2, i % 2);
    }
    // Index 6 of names is "paint", placed by i / 2 and i % 2.
    groupRadio(tools, 6);
    // The paint button (third row, first column) carries three alternatives.
    qtImageButton* paint = tools[6];
    paint->overlayImage = new QImage(QStringLiteral(":/img/button_dropdown_overlay.png"));
    int number = 1;
    for (const char* n : {"pencil", "mask_paint", "erase"}) {
        // Each alternative has no parent and carries the ToolTip flag, so it is a hidden top-level
        // popup until shown. They are numbered 1 to 3 in order.
        qtImageButton* alt = toolButton(nullptr, n);
        alt->setWindowFlags(alt->windowFlags() | Qt::ToolTip);
        alt->alternativeNumber = number++;
        alt->hide();
        paint->alternatives.append(alt);
    }
    // Row 5 and column 2 take the spare space, which keeps the 5 x 2 button grid packed in the
    // top-left corner.
    column->setRowStretch(5, 1);
    column->setColumnStretch(2, 1);
    return window;
}

// A backdrop like the main window (its style sheet carries the text-button look into its boxes)
// that asks its box once shown.
QWidget* boxBackdrop(const std::function<void(QWidget*)>& ask)
{
    auto* window = new QWidget;
    window->setObjectName("backdrop");
    window->setStyleSheet(QStringLiteral("QWidget#backdrop{") + STYLE_PANEL_BACKGROUND + "}" + textButtonStyleSheet());
    window->resize(720, 420);
    // ask is copied into the lambda, because the reference parameter is gone by the time the timer
    // fires 300 ms later.
    QTimer::singleShot(300, window, [window, ask] { ask(window); });
    return window;
}

TG_SHOWCASE_VIEW(messageBox, "message-box")
{
    return boxBackdrop([](QWidget* window) {
        TWArray<TWString> captions;
        captions.append("Cancel");
        captions.append("Don't save");
        captions.append("Save");
        // The name is escaped because the message is rich text with <b>, and "<night>" would
        // otherwise be read as a tag.
        const std::string name = htmlEscape(std::string("Forest <night>.tgf"));
        MessageBoxes boxes;
        // The buttons are captioned, in order, Cancel, Don't save and Save.
        boxes.show(window, TWString(("Save the changes to <b>" + name + "</b> before closing?").c_str()), captions);
    });
}

// The question a large file asks: Cancel is the default (Return presses it) and looks it.
TG_SHOWCASE_VIEW(largeFileQuestion, "large-file-question")
{
    return boxBackdrop([](QWidget* window) {
        MessageBoxes boxes;
        // The two sizes are 700 MiB and 512 MiB in bytes: 700 << 20 = 734,003,200 and 512 << 20 =
        // 536,870,912.
        askToOpenLargeFile(boxes, window, "Forest night.tgf", 700LL << 20, 512LL << 20);
    });
}

}  // namespace views_widget_kit
