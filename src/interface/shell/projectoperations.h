#pragma once
// ProjectOperations: a new project and a project resize, the size dialog's answer turned into a
// document of full size = pixelization size x pixel ratio. The window owns one; its commands and
// its start buttons call it.

#include <functional>

class Document;
class DocumentController;
class DocumentFiles;
class MessageBoxes;
class PreferencesStore;
class QWidget;

class ProjectOperations {
public:
    // Every reference must outlive this object; files asks before the current document is
    // replaced; documentChanged is the window's hand-over after a project was made or resized.
    ProjectOperations(DocumentController& controller, DocumentFiles& files, PreferencesStore& preferences,
                      MessageBoxes& boxes, QWidget* parent, std::function<void()> documentChanged);
    ProjectOperations(const ProjectOperations&) = delete;
    ProjectOperations& operator=(const ProjectOperations&) = delete;

    void newDocument();
    void resizeProject();
    // Whether a project of that full size can be made and saved so that it opens again; false
    // after telling the user.
    bool projectSizeAccepted(int width, int height);

private:
    DocumentController& controller_;
    DocumentFiles& files_;
    PreferencesStore& preferences_;
    MessageBoxes& boxes_;
    QWidget* parent_;
    std::function<void()> documentChanged_;
};
