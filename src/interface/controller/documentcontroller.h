#pragma once
// DocumentController: the editor's one way into its open documents. It follows the document
// list's current document, hears every edit of every document in the list (DocumentEdit and the
// changes documents note, see document/documentedit.h) and announces them as signals: what
// changed (layers, frames, region, kind), the current document, layer and frame. The canvas,
// the panels and the preview window listen to it instead of being called after each edit.
//
// Undo and redo go through it too. Edits begin at its editBegins, the one place where edits of
// the window's thread could be held back while another thread reads the document.
//
// Documents have one owner, the list. Whatever keeps a document pointer between calls (a panel,
// a tool) lets go of it on documentClosing, which comes while the document is still whole, before
// it is deleted by whatever deletes it; so no holder depends on the order things are torn down.

#include <QObject>
#include <cstdint>
#include <memory>

#include "document/documentchange.h"

class Document;
class DocumentLayer;
class DocumentList;

class DocumentController : public QObject, public DocumentEditListener {
    Q_OBJECT

public:
    // Listens to the documents of the list (not owned; it must outlive the controller's use).
    explicit DocumentController(DocumentList* documents, QObject* parent = nullptr);
    // Owns the list: its documents close (announced) when the controller goes.
    explicit DocumentController(std::unique_ptr<DocumentList> documents, QObject* parent = nullptr);
    ~DocumentController() override;
    DocumentController(const DocumentController&) = delete;
    DocumentController& operator=(const DocumentController&) = delete;

    DocumentList* documents() const { return documents_; }
    // The list's current document (now listened to); null when there is none.
    Document* document() const;
    // The list's current document also while it is being closed (its save before it goes).
    Document* listCurrent() const;
    // Whether the document is in the list (and not being deleted).
    bool isOpen(const Document* document) const;
    // Its current layer and frame; null and 0 without a document.
    DocumentLayer* currentLayer() const;
    int currentFrame() const;
    // The current document's revision: it changes with every change the document notes.
    uint64_t revision() const;
    // How many announcements this controller has made (every document counted).
    uint64_t announcements() const { return announcements_; }

    // After the list changed (a document added, opened, closed, or another one made current):
    // every document of the list is listened to, and currentDocumentChanged is emitted when the
    // current document is another one than before.
    void documentsChanged();

    // ---- the list through the controller (each ends in documentsChanged) ----
    // Takes the document into the list and makes it current; its index.
    int addDocument(Document* document);
    // Deletes the document (nothing when it is not in the list); the one after it, else the one
    // before, becomes current when it was current.
    void closeDocument(Document* document);
    // Deletes every document; none is current afterwards.
    void closeAll();
    // Makes the document at index current (nothing outside the list).
    void setCurrentIndex(int index);

    // ---- edits through the controller ----
    // One step back or forward in the current document's history, then its current layer (after
    // an undo) and frame set again, announced as one change.
    void undo();
    void redo();
    void setCurrentLayer(DocumentLayer* layer);
    void setCurrentFrame(int frame);
    // Announces a change the caller made to the current document outside an edit.
    void announce(const DocumentChange& change);

    // ---- DocumentEditListener ----
    void editBegins(Document& document) override;
    void documentChanged(Document& document, const DocumentChange& change) override;
    void documentDestroyed(Document& document) override;

signals:
    void currentDocumentChanged(Document* document);
    // The document is about to be deleted (it is still whole): let go of it and of everything in
    // it. currentDocumentChanged follows once the list has changed.
    void documentClosing(Document* document);
    // Every announcement of the current document; a document that is not current changes
    // nothing shown, and its changes only count in its revision.
    void changed(const DocumentChange& change);
    void currentLayerChanged(DocumentLayer* layer);
    void currentFrameChanged(int frame);
    // After undo or redo of the current document, once its change was announced: whatever holds
    // state about the document's contents (the tools, the canvas's view) takes it again.
    void historyStepped(Document* document);

private:
    void listenTo(Document* document) const;

    std::unique_ptr<DocumentList> ownedDocuments_;
    DocumentList* documents_ = nullptr;
    const Document* closing_ = nullptr;  // the document being deleted, while it is announced
    Document* current_ = nullptr;        // the document last announced as current
    bool currentGone_ = false;           // it was destroyed since (its address may come back)
    uint64_t announcements_ = 0;
};
