#include "document/documentreaders.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace {
std::atomic<DocumentReaders*> installedReaders{nullptr};

// Held while the added readers stop, so that one removed is no longer called once removal returns.
std::mutex& addedMutex()
{
    static std::mutex m;
    return m;
}

std::vector<DocumentReaders*>& added()
{
    static std::vector<DocumentReaders*> list;
    return list;
}
}  // namespace

void setDocumentReaders(DocumentReaders* readers)
{
    installedReaders.store(readers, std::memory_order_release);
}

DocumentReaders* documentReaders()
{
    return installedReaders.load(std::memory_order_acquire);
}

void addDocumentReaders(DocumentReaders* readers)
{
    if (!readers)
        return;
    std::lock_guard<std::mutex> lock(addedMutex());
    added().push_back(readers);
}

void removeDocumentReaders(DocumentReaders* readers)
{
    std::lock_guard<std::mutex> lock(addedMutex());
    auto& list = added();
    list.erase(std::remove(list.begin(), list.end(), readers), list.end());
}

void stopDocumentReaders(const Document& document)
{
    // The installed gate first, without the lock: it may wait for a work whose own thread stops
    // readers of another document meanwhile.
    if (DocumentReaders* readers = documentReaders())
        readers->stopReading(document);
    std::lock_guard<std::mutex> lock(addedMutex());
    for (DocumentReaders* readers : added())
        readers->stopReading(document);
}
