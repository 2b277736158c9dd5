#pragma once
// Undo history of a document: commands that swap the document between the states before and
// after a change, grouped while a group is open, with a change counter for unsaved changes.

#include <functional>

#include "tarrowind_std_core/data/twarray.h"

// No data of its own. A command is finalized once, when pushed; undo and redo each swap the
// document to the state the command holds and keep the state they replaced.
class UndoCommand {
public:
    UndoCommand() = default;
    UndoCommand(const UndoCommand&) = delete;
    UndoCommand& operator=(const UndoCommand&) = delete;
    virtual ~UndoCommand();

    // Completes the record at push time; false refuses the command.
    virtual bool finalize();
    // False tells the caller to delete the command.
    virtual bool undo() = 0;
    // Single-swap commands undo and redo the same way.
    virtual bool redo();
};

// Commands pushed while a group was open; undone last to first, redone first to last.
class URcombinedCommands : public UndoCommand {
public:
    TWArray<UndoCommand*> children;  // owned, push order

    ~URcombinedCommands() override;
    bool finalize() override;
    bool undo() override;
    bool redo() override;
};

// A command whose state lives with its creator (tools keep their selection this way).
class UndoCommandLambda : public UndoCommand {
public:
    std::function<bool()> undoFunction;
    std::function<bool()> redoFunction;
    std::function<void()> destroyFunction;

    UndoCommandLambda(std::function<bool()> undoFn, std::function<bool()> redoFn, std::function<void()> destroyFn);
    ~UndoCommandLambda() override;
    bool finalize() override;
    bool undo() override;
    bool redo() override;
};

constexpr int UNDO_HISTORY_LIMIT = 20;

class UndoStack {
public:
    TWArray<UndoCommand*> undoList;  // applied, oldest first; owned
    TWArray<UndoCommand*> redoList;  // undone, most recently undone last; owned
    // 0 while the document equals its last saved state.
    int changeCounter = 0;
    URcombinedCommands* openGroup = nullptr;
    int groupDepth = 0;

    UndoStack() = default;
    UndoStack(const UndoStack&) = delete;
    UndoStack& operator=(const UndoStack&) = delete;
    ~UndoStack();

    // Takes ownership of command (null is ignored).
    void push(UndoCommand* command);
    // Appends with the limit and counts; returns the counter before the call.
    int addToHistory(UndoCommand* command);
    void beginGroup();
    void endGroup();
    void clearRedo();
    void clear();
    void undo();
    void redo();

private:
    // The counter is the number of steps from the saved state (negative: it lies in the redo
    // direction), or, once a new change has branched away from a saved state in the redo
    // direction, a number above the undo entries, so no sequence of steps brings it to 0 again.
    void discardRedoForNewChange();
    void appendWithLimit(UndoCommand* command);
};
