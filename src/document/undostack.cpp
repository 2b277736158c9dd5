#include "document/undostack.h"

#include <utility>

UndoCommand::~UndoCommand() = default;

bool UndoCommand::finalize()
{
    return true;
}

bool UndoCommand::redo()
{
    return undo();
}

// ---- URcombinedCommands ----

URcombinedCommands::~URcombinedCommands()
{
    for (int i = 0; i < children.count(); ++i)
        delete *children.at(i);
}

bool URcombinedCommands::finalize()
{
    for (int i = 0; i < children.count(); ++i)
        if (UndoCommand* c = *children.at(i))
            c->finalize();
    return true;
}

bool URcombinedCommands::undo()
{
    for (int i = children.count() - 1; i >= 0; --i)
        if (UndoCommand* c = *children.at(i))
            c->undo();
    return true;
}

bool URcombinedCommands::redo()
{
    for (int i = 0; i < children.count(); ++i)
        if (UndoCommand* c = *children.at(i))
            c->redo();
    return true;
}

// ---- UndoCommandLambda ----

UndoCommandLambda::UndoCommandLambda(std::function<bool()> undoFn, std::function<bool()> redoFn,
                                     std::function<void()> destroyFn)
    : undoFunction(std::move(undoFn)), redoFunction(std::move(redoFn)), destroyFunction(std::move(destroyFn))
{
}

UndoCommandLambda::~UndoCommandLambda()
{
    if (destroyFunction)
        destroyFunction();
    destroyFunction = nullptr;
    redoFunction = nullptr;
    undoFunction = nullptr;
}

bool UndoCommandLambda::finalize()
{
    return true;
}

bool UndoCommandLambda::undo()
{
    return undoFunction ? undoFunction() : true;
}

bool UndoCommandLambda::redo()
{
    return redoFunction ? redoFunction() : true;
}

// ---- UndoStack ----

UndoStack::~UndoStack()
{
    clear();
    delete openGroup;
    openGroup = nullptr;
}

void UndoStack::push(UndoCommand* command)
{
    if (!command)
        return;
    if (groupDepth > 0 && openGroup) {
        openGroup->children.append(command);
        command->finalize();
        return;
    }
    discardRedoForNewChange();
    if (command->finalize())
        addToHistory(command);
    else
        delete command;  // the stack owns it from the push on; nobody else would free it
}

void UndoStack::appendWithLimit(UndoCommand* command)
{
    if (undoList.count() >= UNDO_HISTORY_LIMIT) {
        delete *undoList.at(0);
        undoList.removeAt(0);
    }
    undoList.append(command);
}

int UndoStack::addToHistory(UndoCommand* command)
{
    const int before = changeCounter;
    appendWithLimit(command);
    if (changeCounter >= 0)
        changeCounter += 1;
    else if (redoList.count() > 0)
        changeCounter = redoList.count() + undoList.count() + 1;
    else
        changeCounter += 1;
    return before;
}

void UndoStack::beginGroup()
{
    groupDepth += 1;
    if (!openGroup)
        openGroup = new URcombinedCommands();
}

void UndoStack::endGroup()
{
    groupDepth -= 1;
    if (groupDepth < 0)
        groupDepth = 0;
    if (groupDepth > 0)
        return;
    // A close without an open group records nothing.
    URcombinedCommands* group = openGroup;
    openGroup = nullptr;
    if (!group)
        return;
    discardRedoForNewChange();
    addToHistory(group);
}

void UndoStack::clearRedo()
{
    for (int i = 0; i < redoList.count(); ++i)
        delete *redoList.at(i);
    redoList = TWArray<UndoCommand*>();
}

void UndoStack::clear()
{
    for (int i = 0; i < undoList.count(); ++i)
        delete *undoList.at(i);
    undoList = TWArray<UndoCommand*>();
    clearRedo();
}

void UndoStack::discardRedoForNewChange()
{
    // A negative counter means the saved state lies in the redo direction (or was lost with a
    // failed step); a new change branches away from it for good. The counter then stays above the
    // number of undo entries, which every later step preserves, so it never reads 0 again.
    if (changeCounter < 0)
        changeCounter = undoList.count() + 1;
    clearRedo();
}

void UndoStack::undo()
{
    if (undoList.count() == 0)
        return;
    changeCounter -= 1;
    const int last = undoList.count() - 1;
    UndoCommand* command = *undoList.at(last);
    undoList.removeAt(last);
    if (command->undo())
        redoList.append(command);
    else
        delete command;
}

void UndoStack::redo()
{
    if (redoList.count() == 0)
        return;
    // One step forward is one step: counting the re-applied command again would let a later undo
    // step read "unchanged" one step away from the saved state.
    changeCounter += 1;
    const int last = redoList.count() - 1;
    UndoCommand* command = *redoList.at(last);
    redoList.removeAt(last);
    if (command->redo())
        appendWithLimit(command);
    else
        delete command;
}
