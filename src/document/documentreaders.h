#pragma once
// Readers of documents on other threads (a background frame renderer) and the gate every change
// of a document passes first: before the window's thread changes a document, whatever reads it
// elsewhere stops and lets go, so no thread reads a document while another changes it.
//
// The document layer owns the gate; the editor installs its reader at start-up.

class Document;

class DocumentReaders {
public:
    virtual ~DocumentReaders() = default;
    // document is about to change or go: drop every read of it not yet begun, stop the one in
    // progress and return once nothing reads it. Called on the thread that changes documents.
    virtual void stopReading(const Document& document) = 0;
};

// The readers every change stops (null: none); not owned.
void setDocumentReaders(DocumentReaders* readers);
DocumentReaders* documentReaders();
// Readers besides the installed ones that every stop reaches too, for as long as they are added
// (a view's own background worker); not owned. Removing one waits for a stop in progress.
void addDocumentReaders(DocumentReaders* readers);
void removeDocumentReaders(DocumentReaders* readers);
// Called where a document starts to change (the outermost edit opening, a change noted outside
// an edit, its destruction): the installed readers stop, then the added ones.
void stopDocumentReaders(const Document& document);
