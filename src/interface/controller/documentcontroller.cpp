#include "interface/controller/documentcontroller.h"

#include "document/document.h"
#include "document/documentedit.h"

DocumentController::DocumentController(DocumentList* documents, QObject* parent)
    : QObject(parent), documents_(documents)
{
    documentsChanged();
}

DocumentController::~DocumentController()
{
    if (!documents_)
        return;
    for (int i = 0; i < documents_->documents.count(); ++i) {
        Document* d = *documents_->documents.at(i);
        if (d && d->editListener == this)
            d->editListener = nullptr;
    }
}

void DocumentController::listenTo(Document* document) const
{
    if (document && document->editListener != this)
        document->editListener = const_cast<DocumentController*>(this);
}

Document* DocumentController::document() const
{
    Document* d = documents_ ? documents_->current() : nullptr;
    listenTo(d);
    return d;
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
    if (d == current_ && !currentGone_)
        return;
    current_ = d;
    currentGone_ = false;
    emit currentDocumentChanged(d);
}

void DocumentController::undo()
{
    Document* d = document();
    if (!d)
        return;
    DocumentEdit edit(d);
    d->undoStack.undo();
    // The current layer may have left the tree; redo keeps its choice.
    d->setCurrentLayer(d->currentLayer());
    d->setCurrentFrame(d->currentFrame);
    edit.note(DocumentChange::state(CHANGE_HISTORY));
}

void DocumentController::redo()
{
    Document* d = document();
    if (!d)
        return;
    DocumentEdit edit(d);
    d->undoStack.redo();
    d->setCurrentFrame(d->currentFrame);
    edit.note(DocumentChange::state(CHANGE_HISTORY));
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
    ++announcements_;
    if (&document != this->document())
        return;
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
}
