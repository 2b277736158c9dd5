/*
 * Shows Qt open and save file dialogs for TWString and std::string callers and returns the chosen
 * path as UTF-8, which is empty when the dialog is cancelled. Every dialog goes through runDialog.
 * When an answer hook is installed, runDialog passes it a FileDialogRequest and returns its answer
 * instead of showing a dialog. setFileDialogAnswerHook swaps that hook. Filters list each
 * extension token as a *. pattern.
 */
#include "tarrowind_std_core/qt/qtfiledialogs.h"

#include "tarrowind_std_core/data/twfile.h"
#include "tarrowind_std_core/data/twdiagnostics.h"

#include <QCoreApplication>
#include <QFileDialog>

#include <cstdio>

namespace {

FileDialogAnswerHook& answerHook()
{
    // A function-local static, so the hook exists from its first use and is shared by every dialog
    // call.
    static FileDialogAnswerHook hook;
    return hook;
}

QString fromUtf8(const std::string& s)
{
    // Passes the size explicitly, so embedded NUL bytes are kept.
    return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}

std::string toUtf8(const QString& s)
{
    const QByteArray bytes = s.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QString runDialog(FileDialogKind kind, QWidget* parent, const QString& caption, const QString& startPath,
                  const QString& filter)
{
    // An installed hook takes precedence; an empty hook leaves the real Qt dialogs in use.
    if (answerHook()) {
        FileDialogRequest request;
        request.kind = kind;
        request.parent = parent;
        request.caption = caption;
        request.startPath = startPath;
        request.filter = filter;
        return answerHook()(request);
    }
    if (kind == FileDialogKind::Open)
        return QFileDialog::getOpenFileName(parent, caption, startPath, filter);
    return QFileDialog::getSaveFileName(parent, caption, startPath, filter);
}

std::vector<std::string> toStd(const TWArray<TWString>& items)
{
    std::vector<std::string> out;
    for (int i = 0; i < items.count(); ++i)
        out.emplace_back(items.at(i)->c_str());
    return out;
}

}  // namespace

FileDialogAnswerHook setFileDialogAnswerHook(FileDialogAnswerHook hook)
{
    // Returning the previous hook lets a caller restore it later; installing an empty hook brings
    // back the real dialogs.
    FileDialogAnswerHook previous = std::move(answerHook());
    answerHook() = std::move(hook);
    return previous;
}

QString fileTypesFilter(const std::vector<std::string>& extensions)
{
    QString filter = QCoreApplication::translate("FileDialogs", "File types") + " (";
    for (const std::string& entry : extensions) {
        TWString rest(entry.c_str());
        while (true) {
            // Each token of each entry adds " *.token", so the tokens a and b give "File types (
            // *.a *.b)".
            const TWString token = rest.popFirstToken();
            // An empty token ends the current entry.
            if (token.textLength() == 0)
                break;
            filter += " *.";
            filter += QString::fromUtf8(token.c_str());
        }
    }
    filter += ")";
    return filter;
}

QString singleExtensionFilter(const std::string& extension)
{
    const QString ext = fromUtf8(extension);
    // For example, "png" gives "png File (*.png)".
    return ext + " " + QCoreApplication::translate("FileDialogs", "File") + " (*." + ext + ")";
}

TWString openFileDialog(QWidget* parent, const TWString& caption, const TWString& startFolder,
                        const TWArray<TWString>& extensions)
{
    const QString chosen = runDialog(FileDialogKind::Open, parent, QString::fromUtf8(caption.c_str()),
                                     QString::fromUtf8(startFolder.c_str()), fileTypesFilter(toStd(extensions)));
    return TWString(toUtf8(chosen).c_str());
}

TWString askSaveFileName(QWidget* parent, const TWString& caption, const TWString& defaultPath,
                         const TWString& extension)
{
    const QString chosen = runDialog(FileDialogKind::Save, parent, QString::fromUtf8(caption.c_str()),
                                     QString::fromUtf8(defaultPath.c_str()), singleExtensionFilter(extension.c_str()));
    const std::string path = toUtf8(chosen);
    // The chosen path is logged even when it is empty.
    reportDiagnosticFormat("save file name: %s\n", path.c_str());
    return TWString(path.c_str());
}

std::string getOpenFilePath(QWidget* parent, const std::string& caption, const std::string& startFolder,
                            const std::vector<std::string>& extensions)
{
    return toUtf8(
        runDialog(FileDialogKind::Open, parent, fromUtf8(caption), fromUtf8(startFolder), fileTypesFilter(extensions)));
}

std::string getSaveFilePath(QWidget* parent, const std::string& caption, const std::string& startPath,
                            const std::vector<std::string>& extensions)
{
    return toUtf8(
        runDialog(FileDialogKind::Save, parent, fromUtf8(caption), fromUtf8(startPath), fileTypesFilter(extensions)));
}

std::string getSaveFilePathWithExtension(QWidget* parent, const std::string& caption, const std::string& startPath,
                                         const std::string& extension)
{
    std::string path = getSaveFilePath(parent, caption, startPath, {extension});
    // ensureExtension is applied only when a path was chosen, so a cancelled dialog still returns
    // an empty string.
    if (!path.empty())
        ensureExtension(path, extension);
    return path;
}
