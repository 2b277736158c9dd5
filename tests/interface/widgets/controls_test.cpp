// Style constants, the small controls, the program's palette and the drawn images.
#include <QApplication>
#include <QComboBox>
#include <QDirIterator>
#include <QImage>
#include <QIntValidator>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "interface/widgets/colorscheme.h"
#include "interface/widgets/controls.h"
#include "interface/widgets/qtimagebutton.h"
#include "interface/widgets/styles.h"
#include "support/ui_harness.h"
#include "tarrowind_std_core/graphics/colormanager.h"

TEST(Styles, ConstantsAndMenuStyle)
{
    EXPECT_EQ(QString(STYLE_PANEL_BACKGROUND), "background-color:#282828;");
    EXPECT_EQ(QString(STYLE_WINDOW_BACKGROUND), "background-color:#303030;");
    EXPECT_EQ(QString(STYLE_LINE_EDIT), "background-color:#3c3c3c;border-radius:3px");
    EXPECT_EQ(QString(STYLE_ROUNDED_BUTTON), "background-color:#505050;border-radius:3px");
    EXPECT_EQ(STYLE_COLOR_PANEL, QColor(40, 40, 40));
    EXPECT_EQ(STYLE_COLOR_WINDOW, QColor(48, 48, 48));
    EXPECT_EQ(STYLE_COLOR_HIGHLIGHT, QColor(0x4F, 0x9C, 0xCC));
    EXPECT_EQ(menuStyleSheet(), "QWidget{background-color:#515151;}QMenu::item::selected {background-color: "
                                "#4F9CCC;}QMenu::item::disabled {color: #222222; }");
}

// Every image a style sheet names is compiled in.
TEST(Styles, StyleSheetImagesExist)
{
    const QRegularExpression url(QStringLiteral("url\\((:/img/[a-z_0-9]+\\.png)\\)"));
    int found = 0;
    for (const QString& sheet : {comboBoxStyleSheet(), textButtonStyleSheet()}) {
        auto it = url.globalMatch(sheet);
        while (it.hasNext()) {
            const QString path = it.next().captured(1);
            EXPECT_FALSE(QImage(path).isNull()) << path.toStdString();
            ++found;
        }
    }
    EXPECT_EQ(found, 4);  // the combo arrow, the button up and down, down again when default
}

TEST(Controls, NumberLineEditStepsWithTheArrowKeys)
{
    QWidget parent;
    QLineEdit* edit = makeNumberLineEdit(&parent);
    EXPECT_EQ(edit->parent(), &parent);
    EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_EQ(edit->alignment(), Qt::AlignCenter);
    EXPECT_EQ(edit->styleSheet(), QString(STYLE_LINE_EDIT));
    edit->setValidator(new QIntValidator(1, 100000, edit));
    edit->setText("7");
    int finished = 0;
    QObject::connect(edit, &QLineEdit::editingFinished, [&] { ++finished; });
    uitest::key(edit, Qt::Key_Up);
    uitest::key(edit, Qt::Key_Up);
    EXPECT_EQ(edit->text(), "9");
    EXPECT_EQ(finished, 2);
}

TEST(Controls, TextButtonIsAPushButtonOverTheTextImages)
{
    QWidget parent;
    qtImageButton* b = makeTextButton(&parent, "Apply");
    EXPECT_EQ(b->mode, 0);
    EXPECT_EQ(b->caption, "Apply");
    EXPECT_EQ(b->captionOffsetX, 0);
    EXPECT_EQ(b->captionOffsetY, 0);
    const QImage up(":/img/text_button_bg_up.png");
    EXPECT_EQ(b->size(), up.size() / 2);
    EXPECT_EQ(*b->image, up.convertToFormat(QImage::Format_ARGB32));
}

TEST(Controls, LambdaEventFilterForwardsOrFiltersNothing)
{
    QObject target;
    QEvent e(QEvent::User);
    qtLambdaEventFilter empty(nullptr, {});
    EXPECT_FALSE(empty.eventFilter(&target, &e));

    QObject* seenObject = nullptr;
    QEvent* seenEvent = nullptr;
    qtLambdaEventFilter f(&target, [&](QObject* o, QEvent* ev) {
        seenObject = o;
        seenEvent = ev;
        return true;
    });
    EXPECT_EQ(f.parent(), &target);
    EXPECT_TRUE(f.eventFilter(&target, &e));
    EXPECT_EQ(seenObject, &target);
    EXPECT_EQ(seenEvent, &e);
}

// An unfocused combo box inside a scroll area lets the wheel scroll the area; once it has the
// focus, the wheel changes its choice.
TEST(Controls, WheelGuardPassesTheWheelToTheScrollAreaUntilFocused)
{
    QScrollArea area;
    area.resize(200, 120);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* combo = new QComboBox;
    combo->addItems({"one", "two", "three"});
    combo->setFocusPolicy(Qt::StrongFocus);
    combo->installEventFilter(new MouseWheelWidgetAdjustmentGuard(combo));
    auto* other = new QLineEdit;
    layout->addWidget(other);
    layout->addWidget(combo);
    layout->addSpacing(1000);
    area.setWidget(content);
    area.show();
    area.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&area));
    other->setFocus();
    ASSERT_FALSE(combo->hasFocus());

    QScrollBar* bar = area.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), 0);
    uitest::wheel(combo, QPointF(10, 5), QPoint(0, -120));
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_GT(bar->value(), 0) << "the scroll area did not scroll";

    const int scrolled = bar->value();
    combo->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(combo->hasFocus());
    uitest::wheel(combo, QPointF(10, 5), QPoint(0, -120));
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(bar->value(), scrolled);
}

TEST(ColorScheme, DerivedGreysAndDisabledText)
{
    QPalette p;
    applyColorScheme(p);
    const struct {
        QPalette::ColorRole role;
        int grey;
    } roles[] = {{QPalette::Window, 60},        {QPalette::Mid, 60},          {QPalette::WindowText, 255},
                 {QPalette::ButtonText, 255},   {QPalette::BrightText, 255},  {QPalette::HighlightedText, 255},
                 {QPalette::Link, 255},         {QPalette::LinkVisited, 255}, {QPalette::Base, 70},
                 {QPalette::AlternateBase, 64}, {QPalette::Highlight, 100},   {QPalette::Button, 80},
                 {QPalette::Light, 80},         {QPalette::Midlight, 73},     {QPalette::Dark, 47},
                 {QPalette::Shadow, 40}};
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        for (const auto& r : roles)
            EXPECT_EQ(p.color(g, r.role), QColor(r.grey, r.grey, r.grey)) << g << " " << r.role;
    EXPECT_EQ(p.color(QPalette::Active, QPalette::Text), QColor(255, 255, 255));
    EXPECT_EQ(p.color(QPalette::Disabled, QPalette::Text), QColor(40, 40, 40));
    // The harness runs with the program's look.
    EXPECT_EQ(QApplication::palette().color(QPalette::Base), QColor(70, 70, 70));
    EXPECT_EQ(QApplication::style()->objectName(), "fusion");
}

// Every drawn image: its size, 32 bits, something visible; swatches are white alpha shapes that
// tintImage recolours.
TEST(Resources, EveryImageAtItsSize)
{
    struct Expect {
        const char* name;
        int w, h;
    };
    // clang-format off
    std::vector<Expect> list = {
        {"text_button_bg_up", 200, 52}, {"text_button_bg_down", 200, 52}, {"slider_tickmark", 4, 12},
        {"slider_handle", 20, 28},     {"slider_bg", 200, 40},           {"text_entry_bg", 32, 32},
        {"layer_editor_layer_bg", 32, 32}, {"color_dropper_up", 35, 35}, {"color_dropper_down", 35, 35},
        {"button_palette_add_up", 44, 44}, {"combo_dropdown", 14, 9},    {"button_checkbox_off", 36, 36},
        {"button_checkbox_on", 36, 36}, {"button_color_blank", 40, 40},  {"button_color_selector", 48, 48},
        {"button_paint_color", 80, 80}, {"button_dropdown_overlay", 80, 80}, {"button_fill_icon", 48, 48},
        {"scroller_handle", 24, 24},   {"icon512", 512, 512}};
    // clang-format on
    const char* pairs44[] = {"button_close_x", "button_add_color", "button_menu_color"};
    const char* layer[] = {"copy",    "delete",   "add",  "add_px",  "add_vec",
                           "visible", "collapse", "mask", "fxchild", "reference"};
    std::vector<std::string> names;
    for (const char* n : layer)
        names.push_back(std::string("button_layer_") + n);
    names.push_back("button_play");
    names.push_back("button_settings");
    std::vector<std::string> tools;
    for (const char* n : {"pointer", "area", "transform", "erase", "fill", "rectangle", "ellipse", "paint",
                          "mask_paint", "pencil", "curves", "hd_preview", "pixel_preview", "draw_grids"})
        tools.push_back(std::string("button_") + n);

    auto check = [](const std::string& name, int w, int h) {
        const QString path = QString::fromStdString(":/img/" + name + ".png");
        const QImage img(path);
        ASSERT_FALSE(img.isNull()) << name;
        EXPECT_EQ(img.size(), QSize(w, h)) << name;
        EXPECT_EQ(img.depth(), 32) << name;
        EXPECT_TRUE(img.hasAlphaChannel()) << name;
        int visible = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                visible += qAlpha(img.pixel(x, y)) > 0;
        EXPECT_GT(visible, 0) << name;
    };
    for (const Expect& e : list)
        check(e.name, e.w, e.h);
    for (const char* n : pairs44)
        for (const char* s : {"_up", "_down"})
            check(std::string(n) + s, std::string(n) == "button_close_x" ? 36 : 40,
                  std::string(n) == "button_close_x" ? 36 : 40);
    for (const std::string& n : names)
        for (const char* s : {"_up", "_down"})
            check(n + s, 44, 44);
    for (const std::string& n : tools)
        for (const char* s : {"_up", "_down"})
            check(n + s, 80, 80);
    for (const char* s : {"_up", "_down"})
        check(std::string("new_document") + s, 320, 240);

    // Up and down differ (a pressed button must look pressed).
    for (const std::string& n : tools)
        EXPECT_NE(QImage(QString::fromStdString(":/img/" + n + "_up.png")),
                  QImage(QString::fromStdString(":/img/" + n + "_down.png")))
            << n;
    for (const char* swatch : {":/img/button_color_blank.png", ":/img/button_paint_color.png"}) {
        const QImage img = QImage(swatch).convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                if (qAlpha(img.pixel(x, y)) > 0) {
                    ASSERT_EQ(img.pixel(x, y) | 0xff000000u, 0xffffffffu) << swatch << " " << x << "," << y;
                }
            }
        }
    }
}
