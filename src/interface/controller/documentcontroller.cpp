/*
 * Wraps a DocumentList and sets itself as the edit listener of each of its documents, so edits
 * come back through documentChanged and documentDestroyed and leave as Qt signals. current_ and
 * currentGone_ make currentDocumentChanged fire once for each change of current document, even
 * when a new document reuses a freed address. closing_ hides a document from document() and isOpen
 * while its deletion is announced. Every change to the list ends in documentsChanged.
 */
#include "interface/controller/documentcontroller.h"

#include "document/document.h"
#include "document/documentedit.h"

DocumentController::DocumentController(DocumentList* documents, QObject* parent)
    : QObject(parent), documents_(documents)
{
    documentsChanged();
}

DocumentController::DocumentController(std::unique_ptr<DocumentList> documents, QObject* parent)
    : QObject(parent), ownedDocuments_(std::move(documents)), documents_(ownedDocuments_.get())
{
    documentsChanged();
}

DocumentController::~DocumentController()
{
    // An owned list is closed, and each deletion announced. A borrowed list's documents are only
    // unhooked, so they no longer call a destroyed controller.
    if (!documents_)
        return;
    if (ownedDocuments_) {
        // Announced while the controller is whole, so every holder lets go first.
        closeAll();
        return;
    }
    for (int i = 0; i < documents_->documents.count(); ++i) {
        Document* d = *documents_->documents.at(i);
        if (d && d->editListener == this)
            d->editListener = nullptr;
    }
}

// The method is const because document() calls it; the listener is written through a const_cast,
// and only when it differs.
void DocumentController::listenTo(Document* document) const
{
    if (document && document->editListener != this)
        document->editListener = const_cast<DocumentController*>(this);
}

Document* DocumentController::document() const
{
    Document* d = documents_ ? documents_->current() : nullptr;
    // During documentClosing, slots reach the dying document only through the pointer they were
    // given, never through document().
    if (!d || d == closing_)
        return nullptr;
    listenTo(d);
    return d;
}

Document* DocumentController::listCurrent() const
{
    return documents_ ? documents_->current() : nullptr;
}

bool DocumentController::isOpen(const Document* document) const
{
    if (!document || !documents_ || document == closing_)
        return false;
    for (int i = 0; i < documents_->documents.count(); ++i)
        if (*documents_->documents.at(i) == document)
            return true;
    return false;
}

DocumentLayer* DocumentController::currentLayer() const
{
    Document* d = document();
    return d ? d->currentLayer() : nullptr;
}

int DocumentController::currentFrame() const
{
    Document* d = document();
    return d ? d->currentFrame : 0;
}

uint64_t DocumentController::revision() const
{
    Document* d = document();
    return d ? d->revision : 0;
}

void DocumentController::documentsChanged()
{
    if (documents_)
        for (int i = 0; i < documents_->documents.count(); ++i)
            listenTo(*documents_->documents.at(i));
    Document* d = document();
    // currentGone_ forces the signal even when the pointer is the same, since a new document may
    // sit at the old address.
    if (d == current_ && !currentGone_)
        return;
    current_ = d;
    currentGone_ = false;
    emit currentDocumentChanged(d);
}

int DocumentController::addDocument(Document* document)
{
    if (!documents_ || !document)
        return -1;
    // The list takes the pointer without checking for duplicates, and the new document always
    // becomes current.
    documents_->documents.append(document);
    documents_->currentIndex = documents_->documents.count() - 1;
    documentsChanged();
    return documents_->currentIndex;
}

void DocumentController::closeDocument(Document* document)
{
    if (!documents_ || !document)
        return;
    TWArray<Document*>& list = documents_->documents;
    int index = -1;
    for (int i = 0; i < list.count() && index < 0; ++i)
        if (*list.at(i) == document)
            index = i;
    if (index < 0)
        return;
    listenTo(document);  // so its closing is announced
    // Out of the list before it is deleted: nothing reached through the list while it closes.
    list.removeAt(index);
    int& current = documents_->currentIndex;
    // Example: in [A,B,C] with C current (2), closing A (0) makes current 1, still C. Closing C
    // leaves 2 >= count 2, so B becomes current. Closing B while it is current leaves index 1,
    // which is now C, the one after it.
    if (current > index || (current == index && current >= list.count()))
        --current;
    if (list.count() == 0)
        current = -1;
    delete document;
    documentsChanged();
}

void DocumentController::closeAll()
{
    if (!documents_)
        return;
    // Out of the list first: no other document becomes current on the way.
    const TWArray<Document*> gone = documents_->documents;
    documents_->documents = TWArray<Document*>();
    documents_->currentIndex = -1;
    for (int i = 0; i < gone.count(); ++i) {
        listenTo(*gone.at(i));
        delete *gone.at(i);
    }
    documentsChanged();
}

void DocumentController::setCurrentIndex(int index)
{
    if (!documents_ || index < 0 || index >= documents_->documents.count())
        return;
    documents_->currentIndex = index;
    documentsChanged();
}

// The undo, the reset of layer and frame, and the history note happen inside one DocumentEdit.
void DocumentController::undo()
{
    Document* d = document();
    if (!d)
        return;
    {
        DocumentEdit edit(d);
        d->undoStack.undo();
        // The current layer may have left the tree; redo keeps its choice.
        d->setCurrentLayer(d->currentLayer());
        d->setCurrentFrame(d->currentFrame);
        edit.note(DocumentChange::state(CHANGE_HISTORY));
    }
    // historyStepped fires only after the edit has ended, and only if the document is still
    // current, since slots run during the edit may have switched documents.
    if (d == document())
        emit historyStepped(d);
}

void DocumentController::redo()
{
    Document* d = document();
    if (!d)
        return;
    {
        DocumentEdit edit(d);
        d->undoStack.redo();
        d->setCurrentFrame(d->currentFrame);
        edit.note(DocumentChange::state(CHANGE_HISTORY));
    }
    if (d == document())
        emit historyStepped(d);
}

void DocumentController::setCurrentLayer(DocumentLayer* layer)
{
    if (Document* d = document()) {
        DocumentEdit edit(d);
        d->setCurrentLayer(layer);
    }
}

void DocumentController::setCurrentFrame(int frame)
{
    if (Document* d = document()) {
        DocumentEdit edit(d);
        d->setCurrentFrame(frame);
    }
}

// Without a current document the change is dropped.
void DocumentController::announce(const DocumentChange& change)
{
    if (Document* d = document())
        d->noteChange(change);
}

void DocumentController::editBegins(Document&)
{
    // Edits of the window's thread are never held back yet: nothing else reads a document.
}

void DocumentController::documentChanged(Document& document, const DocumentChange& change)
{
    // Counted for every document, current or not, before the filter below.
    ++announcements_;
    if (&document != this->document())
        return;
    // A change from a current document not yet announced first emits currentDocumentChanged, so
    // listeners see the switch before the change.
    if (current_ != &document || currentGone_) {
        current_ = &document;
        currentGone_ = false;
        emit currentDocumentChanged(&document);
    }
    emit changed(change);
    if (change.has(CHANGE_CURRENT_LAYER))
        emit currentLayerChanged(document.currentLayer());
    if (change.has(CHANGE_CURRENT_FRAME))
        emit currentFrameChanged(document.currentFrame);
}

void DocumentController::documentDestroyed(Document& document)
{
    if (current_ == &document)
        currentGone_ = true;
    const Document* outer = closing_;
    // The outer value is saved and restored, so a deletion announced during another leaves the
    // outer one hidden again afterwards.
    closing_ = &document;
    emit documentClosing(&document);
    closing_ = outer;
}
