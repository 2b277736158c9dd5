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
        // The button Return presses (a safe Cancel too) is framed in the highlight colour, the
        // same size as the nine-slice look (a 4-pixel border around 15-pixel sides); pressed, it
        // takes the pressed look back; refused, the refused look.
        "QPushButton:default:enabled {border-image:none;border:2px solid #4F9CCC;border-radius:7px;"
        "background-color:qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #565656, stop:1 #484848);"
        "padding:2px 17px;}"
        "QPushButton:default:pressed {border-image:url(:/img/text_button_bg_down.png) 8 8 8 8;"
        "border:4px transparent;padding:0px 15px;}"
        // A refused button (an OK whose form holds a value outside its limits) reads as such.
        "QPushButton:disabled {color:#808080;border-image:none;background-color:#464646;border-radius:6px;}");
}
