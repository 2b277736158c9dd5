#pragma once
// ProjectOperations: a new project and a project resize, the size dialog's answer turned into a
// document of full size = pixelization size x pixel ratio. The window owns one; its commands and
// its start buttons call it.

class Document;
class DocumentController;
class DocumentFiles;
class MessageBoxes;
class PreferencesStore;
class QWidget;

class ProjectOperations {
public:
    // Every reference must outlive this object; files asks before the current document is
    // replaced. What is made or resized goes through the controller, which announces it.
    ProjectOperations(DocumentController& controller, DocumentFiles& files, PreferencesStore& preferences,
                      MessageBoxes& boxes, QWidget* parent);
    ProjectOperations(const ProjectOperations&) = delete;
    ProjectOperations& operator=(const ProjectOperations&) = delete;

    void newDocument();
    void resizeProject();
    // Whether a project of that full size whose deepest layer lies `levels` below the master (a new
    // project: 1) can be made and saved so that it opens again; false after telling the user.
    bool projectSizeAccepted(int width, int height, int levels = 1);

private:
    DocumentController& controller_;
    DocumentFiles& files_;
    PreferencesStore& preferences_;
    MessageBoxes& boxes_;
    QWidget* parent_;
};
