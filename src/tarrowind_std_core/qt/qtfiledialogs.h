#pragma once
// The program's open and save dialogs: each builds a file-type filter from extensions (given
// without the dot; one entry may hold several separated by blanks), runs Qt's static dialog and
// returns the chosen path in UTF-8, or "" when the user cancels.

#include "tarrowind_std_core/data/twarray.h"
#include "tarrowind_std_core/data/twstring.h"

#include <QString>

#include <functional>
#include <string>
#include <vector>

class QWidget;

enum class FileDialogKind { Open, Save };

// What a dialog would have been asked: tests answer it instead of a user.
struct FileDialogRequest {
    FileDialogKind kind = FileDialogKind::Open;
    QWidget* parent = nullptr;
    QString caption;
    QString startPath;
    QString filter;
};

// Returns the chosen path, or an empty string for cancel.
using FileDialogAnswerHook = std::function<QString(const FileDialogRequest&)>;

// Sends every file dialog to the hook instead of Qt (an empty hook restores the real dialogs);
// returns the hook that was installed before.
FileDialogAnswerHook setFileDialogAnswerHook(FileDialogAnswerHook hook);

// "File types ( *.a *.b)": one entry whose patterns are every extension of every entry.
QString fileTypesFilter(const std::vector<std::string>& extensions);
// "png File (*.png)".
QString singleExtensionFilter(const std::string& extension);

TWString openFileDialog(QWidget* parent, const TWString& caption, const TWString& startFolder,
                        const TWArray<TWString>& extensions);
// Prints the chosen path to standard output.
TWString askSaveFileName(QWidget* parent, const TWString& caption, const TWString& defaultPath,
                         const TWString& extension);
std::string getOpenFilePath(QWidget* parent, const std::string& caption, const std::string& startFolder,
                            const std::vector<std::string>& extensions);
std::string getSaveFilePath(QWidget* parent, const std::string& caption, const std::string& startPath,
                            const std::vector<std::string>& extensions);
// A chosen path always ends in "." + extension (an equal extension in another case is kept).
std::string getSaveFilePathWithExtension(QWidget* parent, const std::string& caption, const std::string& startPath,
                                         const std::string& extension);
