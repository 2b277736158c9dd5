#include "interface/widgets/styles.h"

QString menuStyleSheet()
{
    return QStringLiteral("QWidget{background-color:#515151;}"
                          "QMenu::item::selected {background-color: #4F9CCC;}"
                          "QMenu::item::disabled {color: #222222; }");
}

QString comboBoxStyleSheet()
{
    return QStringLiteral("QComboBox {background-color:#505050; border-radius:3px;padding-left:8px;}"
                          "QComboBox::drop-down {border:0px;width: 26px;}"
                          "QComboBox::down-arrow {image: url(:/img/combo_dropdown.png);}");
}

QString textButtonStyleSheet()
{
    return QStringLiteral(
        "QPushButton {padding-left:15px; padding-right:15px;height:24px;color:#ffffff;background:none;"
        "border-image:url(:/img/text_button_bg_up.png) 8 8 8 8;border:4px transparent;}"
        "QPushButton:pressed {border-image:url(:/img/text_button_bg_down.png) 8 8 8 8;}"
        // A refused button (an OK whose form holds a value outside its limits) reads as such.
        "QPushButton:disabled {color:#808080;border-image:none;background-color:#464646;border-radius:6px;}");
}
