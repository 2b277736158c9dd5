#include "interface/widgets/messagebox.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <cstdio>
#include <utility>

#include "interface/widgets/appidentity.h"
#include "tarrowind_std_core/data/twxml.h"
#include "interface/widgets/styles.h"

namespace {
// The same size as the text buttons' nine-slice look (a 4-pixel border around 15-pixel sides),
// drawn with a 2-pixel frame; pressed, it takes the pressed look back.
const QString kDefaultButtonStyle =
    QStringLiteral("QPushButton:default {border-image:none;border:2px solid #4F9CCC;border-radius:7px;"
                   "background-color:qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #565656, stop:1 #484848);"
                   "padding:2px 17px;}"
                   "QPushButton:default:pressed {border-image:url(:/img/text_button_bg_down.png) 8 8 8 8;"
                   "border:4px transparent;padding:0px 15px;}");

int runStyledBox(const MessageBoxRequest& request)
{
    QMessageBox box(request.parent);
    // The button Return presses is framed in the highlight colour: the text buttons' own look has
    // no default state, so a safe default (Cancel) could not be told from the others.
    box.setStyleSheet(QStringLiteral("QWidget {font-weight: normal;") + STYLE_WINDOW_BACKGROUND +
                      QStringLiteral("}QLabel {margin:20px;}") + kDefaultButtonStyle);
    box.setTextFormat(Qt::RichText);
    box.setText(QStringLiteral("<p align='center'>") + request.text + QStringLiteral("</p>"));
    box.setWindowTitle(request.title);
    QList<QPushButton*> buttons;
    for (const QString& caption : request.captions) {
        buttons.append(box.addButton(caption, QMessageBox::AcceptRole));
        buttons.last()->setObjectName(caption);  // found by its caption in the widget map
    }
    if (request.escapeIndex >= 0 && request.escapeIndex < buttons.size())
        box.setEscapeButton(buttons[request.escapeIndex]);
    if (request.defaultIndex >= 0 && request.defaultIndex < buttons.size())
        box.setDefaultButton(buttons[request.defaultIndex]);
    box.exec();
    // exec's own value is a role or a standard-button code, not our index.
    const int index = buttons.indexOf(qobject_cast<QPushButton*>(box.clickedButton()));
    return index < 0 ? 0 : index;
}
}  // namespace

MessageBoxHook MessageBoxes::setHook(MessageBoxHook hook)
{
    MessageBoxHook previous = std::move(hook_);
    hook_ = std::move(hook);
    return previous;
}

int MessageBoxes::showRequest(MessageBoxRequest& request, const TWString& text, const TWArray<TWString>& captions)
{
    request.text = QString::fromUtf8(text.c_str());
    for (int i = 0; i < captions.count(); ++i)
        request.captions.append(QString::fromUtf8(captions.at(i)->c_str()));
    if (request.captions.isEmpty())
        request.captions.append(QCoreApplication::translate("MessageBox", "OK"));
    if (request.captions.size() == 1)
        request.escapeIndex = request.defaultIndex = 0;
    if (hook_)
        return hook_(request);
    return runStyledBox(request);
}

namespace {
TWArray<TWString> toCaptions(const std::vector<std::string>& captions)
{
    TWArray<TWString> list;
    for (const std::string& c : captions)
        list.append(TWString(c.c_str()));
    return list;
}
}  // namespace

int MessageBoxes::show(QWidget* parent, const TWString& text, TWArray<TWString> captions)
{
    MessageBoxRequest request;
    request.parent = parent;
    request.title = QString::fromLatin1(APP_PRODUCT_NAME);
    return showRequest(request, text, captions);
}

int MessageBoxes::question(QWidget* parent, const QString& title, const TWString& text, TWArray<TWString> captions,
                           int escapeIndex, int defaultIndex)
{
    MessageBoxRequest request;
    request.parent = parent;
    request.title = title;
    request.escapeIndex = escapeIndex;
    request.defaultIndex = defaultIndex;
    return showRequest(request, text, captions);
}

int MessageBoxes::questionStd(QWidget* parent, const std::string& title, const std::string& text,
                              std::vector<std::string> captions, int escapeIndex, int defaultIndex)
{
    return question(parent, QString::fromStdString(title), TWString(text.c_str()), toCaptions(captions), escapeIndex,
                    defaultIndex);
}

int MessageBoxes::showStd(QWidget* parent, const std::string& text, std::vector<std::string> captions)
{
    return show(parent, TWString(text.c_str()), toCaptions(captions));
}

void MessageBoxes::error(QWidget* parent, const QString& text)
{
    // The box shows rich text: the plain text's markup characters as entities, its lines apart.
    QString rich = text;
    rich.replace(QLatin1Char('&'), QStringLiteral("&amp;"))
        .replace(QLatin1Char('<'), QStringLiteral("&lt;"))
        .replace(QLatin1Char('>'), QStringLiteral("&gt;"))
        .replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    show(parent, TWString(rich.toUtf8().constData()), TWArray<TWString>());
}

MessageBoxes& unownedMessageBoxes()
{
    static MessageBoxes boxes;
    return boxes;
}

MessageBoxes& handedMessageBoxes(MessageBoxes* handed)
{
    return handed ? *handed : unownedMessageBoxes();
}

QString htmlEscape(const QString& text)
{
    return text.toHtmlEscaped();
}

TWString htmlEscape(const TWString& text)
{
    return TWString(xmlEscape(text.c_str()).c_str());
}

std::string htmlEscape(const std::string& text)
{
    return xmlEscape(text);
}

void showImageFileErrorBoxThrough(ImageErrorBoxes (*target)(), const std::string& message)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return;
    }
    const QString text = QString::fromStdString(message);
    const auto showNow = [target, text] {
        const ImageErrorBoxes where = target();
        handedMessageBoxes(where.boxes).error(where.parent, text);
    };
    if (QThread::currentThread() == app->thread()) {
        showNow();
        return;
    }
    QMetaObject::invokeMethod(app, showNow, Qt::QueuedConnection);
}

namespace {
ImageErrorBoxes noWindow()
{
    return ImageErrorBoxes{&unownedMessageBoxes(), nullptr};
}
}  // namespace

void showImageFileErrorBox(const std::string& message)
{
    showImageFileErrorBoxThrough(&noWindow, message);
}
