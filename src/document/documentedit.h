#pragma once
// DocumentEdit: one scoped edit of a document. Everything that changes a document (tools,
// panels, undo and redo, imports, effects) changes it inside an edit: the edit tells the
// document's listener before the first change (where the editor can hold edits back while the
// document is read elsewhere), collects what the changes note, optionally makes every command
// pushed meanwhile one undo step, and announces the collected change once when the outermost
// edit closes. Edits nest; only the outermost one begins and announces.

#include "document/documentchange.h"

class Document;
class UndoCommand;

class DocumentEdit {
public:
    // An edit of document (null: an edit of nothing, every call does nothing). With undoGroup,
    // the commands pushed until it closes are one history entry.
    explicit DocumentEdit(Document* document, bool undoGroup = false);
    ~DocumentEdit();
    DocumentEdit(const DocumentEdit&) = delete;
    DocumentEdit& operator=(const DocumentEdit&) = delete;

    Document* document() const { return document_; }
    // Records a change made through this edit.
    void note(const DocumentChange& change);
    // Takes ownership of command and records it in the history (in the group when there is one).
    void push(UndoCommand* command);
    // Records the document's pending stroke command in the history, when there is one.
    void pushPending();

private:
    Document* document_ = nullptr;
    bool group_ = false;
};
