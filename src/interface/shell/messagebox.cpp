/*
 * Sends every message box through one entry point that hands a MessageBoxRequest to a hook
 * installed with setMessageBoxHook, or, without one, shows a styled QMessageBox and returns the
 * index of the pressed caption. The hook lives in a function-local static shared by showMessageBox
 * and showErrorBox. Error boxes use plain text and can be raised from any thread: without an
 * application the message goes to stderr, and from another thread the box is queued to the
 * application's thread. The htmlEscape overloads prepare text for the rich-text boxes.
 */
#include "interface/shell/messagebox.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <cstdio>
#include <utility>

#include "interface/shell/appidentity.h"
#include "tarrowind_std_core/data/twxml.h"
#include "interface/widgets/styles.h"

namespace {
MessageBoxHook& hookSlot()
{
    static MessageBoxHook hook;
    return hook;
}

int runStyledBox(const MessageBoxRequest& request)
{
    QMessageBox box(request.parent);
    box.setStyleSheet(QStringLiteral("QWidget {font-weight: normal;") + STYLE_WINDOW_BACKGROUND +
                      QStringLiteral("}QLabel {margin:20px;}"));
    box.setTextFormat(Qt::RichText);
    box.setText(QStringLiteral("<p align='center'>") + request.text + QStringLiteral("</p>"));
    box.setWindowTitle(request.title);
    QList<QAbstractButton*> buttons;
    // Each caption gets its own AcceptRole button in list order, so a button's position in buttons
    // is its caption's index.
    for (const QString& caption : request.captions) {
        buttons.append(box.addButton(caption, QMessageBox::AcceptRole));
        buttons.last()->setObjectName(caption);  // found by its caption in the widget map
    }
    box.exec();
    // exec's own value is a role or a standard-button code, not our index.
    const int index = buttons.indexOf(box.clickedButton());
    // A box closed without one of these buttons gives -1 here, which is reported as 0, the first
    // caption.
    return index < 0 ? 0 : index;
}
} // namespace

MessageBoxHook setMessageBoxHook(MessageBoxHook hook)
{
    // The previous hook is returned so a caller can put it back.
    MessageBoxHook previous = std::move(hookSlot());
    hookSlot() = std::move(hook);
    return previous;
}

int showMessageBox(QWidget* parent, const TWString& text, TWArray<TWString> captions)
{
    MessageBoxRequest request;
    request.parent = parent;
    request.title = QString::fromLatin1(APP_PRODUCT_NAME);
    request.text = QString::fromUtf8(text.c_str());
    for (int i = 0; i < captions.count(); ++i)
        request.captions.append(QString::fromUtf8(captions.at(i)->c_str()));
    // A call with no captions still gets one OK button, so the styled box can then only return 0.
    if (request.captions.isEmpty())
        request.captions.append(QCoreApplication::translate("MessageBox", "OK"));
    if (hookSlot())
        return hookSlot()(request);
    return runStyledBox(request);
}

int showMessageBoxStd(QWidget* parent, const std::string& text, std::vector<std::string> captions)
{
    TWArray<TWString> list;
    for (const std::string& c : captions)
        list.append(TWString(c.c_str()));
    return showMessageBox(parent, TWString(text.c_str()), list);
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

void showErrorBox(const QString& text)
{
    MessageBoxRequest request;
    request.title = QStringLiteral("Error");
    request.text = text;
    request.captions.append(QCoreApplication::translate("MessageBox", "OK"));
    if (hookSlot()) {
        hookSlot()(request);
        return;
    }
    QMessageBox box;
    box.setWindowTitle(request.title);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

void showImageFileErrorBox(const std::string& message)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return;
    }
    const QString text = QString::fromStdString(message);
    // On the application's thread the box is shown at once; elsewhere the text is captured by
    // value and the box shown later from the event loop.
    if (QThread::currentThread() == app->thread()) {
        showErrorBox(text);
        return;
    }
    QMetaObject::invokeMethod(app, [text] { showErrorBox(text); }, Qt::QueuedConnection);
}
