#include "document/documentreaders.h"

#include <atomic>

namespace {
std::atomic<DocumentReaders*> installedReaders{nullptr};
}

void setDocumentReaders(DocumentReaders* readers)
{
    installedReaders.store(readers, std::memory_order_release);
}

DocumentReaders* documentReaders()
{
    return installedReaders.load(std::memory_order_acquire);
}

void stopDocumentReaders(const Document& document)
{
    if (DocumentReaders* readers = documentReaders())
        readers->stopReading(document);
}
