/*
 * Shows modal message boxes and returns the index of the caption that was clicked. Each call packs
 * its text and captions into a MessageBoxRequest and fills in the defaults: a lone OK button, and
 * a single button that acts as both escape and default. The request then goes to an installed hook
 * if there is one, otherwise to a styled QMessageBox. Wrappers convert std::string and TWString
 * input, error() turns plain text into rich text, and image-file errors are shown on the
 * application's thread or written to stderr. A process-wide MessageBoxes instance stands in
 * whenever none is handed over.
 */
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
// Every caption becomes an AcceptRole button; the result is that button's position in captions, or
// 0 when no caption button was clicked.
int runStyledBox(const MessageBoxRequest& request)
{
    QMessageBox box(request.parent);
    box.setStyleSheet(QStringLiteral("QWidget {font-weight: normal;") + STYLE_WINDOW_BACKGROUND +
                      QStringLiteral("}QLabel {margin:20px;}"));
    box.setTextFormat(Qt::RichText);
    // The text is shown as rich text inside a centred paragraph, so markup in the caller's text is
    // rendered rather than printed.
    box.setText(QStringLiteral("<p align='center'>") + request.text + QStringLiteral("</p>"));
    box.setWindowTitle(request.title);
    QList<QPushButton*> buttons;
    for (const QString& caption : request.captions) {
        buttons.append(box.addButton(caption, QMessageBox::AcceptRole));
        buttons.last()->setObjectName(caption);  // found by its caption in the widget map
    }
    // An index outside the captions is ignored, which leaves Qt's own choice of escape or default
    // button.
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
    // Returns the hook it replaces, so a caller can put it back later.
    MessageBoxHook previous = std::move(hook_);
    hook_ = std::move(hook);
    return previous;
}

int MessageBoxes::showRequest(MessageBoxRequest& request, const TWString& text, const TWArray<TWString>& captions)
{
    request.text = QString::fromUtf8(text.c_str());
    // Captions are appended to the request's list, so a caller must pass a request that holds no
    // captions yet.
    for (int i = 0; i < captions.count(); ++i)
        request.captions.append(QString::fromUtf8(captions.at(i)->c_str()));
    if (request.captions.isEmpty())
        request.captions.append(QCoreApplication::translate("MessageBox", "OK"));
    if (request.captions.size() == 1)
        request.escapeIndex = request.defaultIndex = 0;
    // A hook receives the completed request (defaults applied) and its result is returned instead
    // of any box being shown.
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
    // The title is always the product name; question() takes a title from the caller.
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
    // & is replaced first: doing it later would turn the "&lt;" made for "<" into "&amp;lt;".
    rich.replace(QLatin1Char('&'), QStringLiteral("&amp;"))
        .replace(QLatin1Char('<'), QStringLiteral("&lt;"))
        .replace(QLatin1Char('>'), QStringLiteral("&gt;"))
        .replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    // With no captions, showRequest supplies a single OK button.
    show(parent, TWString(rich.toUtf8().constData()), TWArray<TWString>());
}

MessageBoxes& unownedMessageBoxes()
{
    // A function-local static, created on first use and shared by every caller without a handed
    // instance.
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

// Without a QCoreApplication the message only goes to stderr. On the application's thread it is
// shown at once; from any other thread it is queued to that thread, and target is called only when
// the box is about to be shown.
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
    // The process-wide boxes with no parent window.
    return ImageErrorBoxes{&unownedMessageBoxes(), nullptr};
}
}  // namespace

void showImageFileErrorBox(const std::string& message)
{
    showImageFileErrorBoxThrough(&noWindow, message);
}
