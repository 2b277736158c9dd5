#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "document/undostack.h"

namespace {

// Swaps a shared value with the one it holds and logs every call.
class SwapCommand : public UndoCommand {
public:
    SwapCommand(std::string name, std::vector<std::string>* log, int* target = nullptr, int held = 0,
                bool keepOnFinalize = true, bool keepOnUndo = true)
        : name(std::move(name)), log(log), target(target), held(held), keepOnFinalize(keepOnFinalize),
          keepOnUndo(keepOnUndo)
    {
    }
    ~SwapCommand() override { log->push_back("~" + name); }
    bool finalize() override
    {
        log->push_back("f" + name);
        return keepOnFinalize;
    }
    bool undo() override
    {
        log->push_back("u" + name);
        if (target)
            std::swap(*target, held);
        return keepOnUndo;
    }
    bool redo() override
    {
        log->push_back("r" + name);
        if (target)
            std::swap(*target, held);
        return keepOnUndo;
    }

    std::string name;
    std::vector<std::string>* log;
    int* target;
    int held;
    bool keepOnFinalize;
    bool keepOnUndo;
};

int countOf(const std::vector<std::string>& log, const std::string& entry)
{
    return int(std::count(log.begin(), log.end(), entry));
}

}  // namespace

TEST(UndoStack, HistoryKeepsTheLastTwentyAndDeletesTheOldest)
{
    std::vector<std::string> log;
    {
        UndoStack stack;
        for (int i = 1; i <= 21; ++i)
            stack.push(new SwapCommand(std::to_string(i), &log));
        EXPECT_EQ(stack.undoList.count(), UNDO_HISTORY_LIMIT);
        EXPECT_EQ(countOf(log, "~1"), 1);
        EXPECT_EQ(countOf(log, "~2"), 0);
        EXPECT_EQ(static_cast<SwapCommand*>(*stack.undoList.at(0))->name, "2");

        // 25 pushes, 20 undo steps empty the list; the 21st changes nothing, the counter included.
        for (int i = 22; i <= 25; ++i)
            stack.push(new SwapCommand(std::to_string(i), &log));
        for (int i = 0; i < 20; ++i)
            stack.undo();
        EXPECT_EQ(stack.undoList.count(), 0);
        EXPECT_EQ(stack.redoList.count(), 20);
        const int counter = stack.changeCounter;
        const size_t logged = log.size();
        stack.undo();
        EXPECT_EQ(stack.changeCounter, counter);
        EXPECT_EQ(log.size(), logged);
        // Redo steps re-apply in the order undone last.
        stack.redo();
        EXPECT_EQ(log.back(), "r6");
    }
    // Everything left was deleted with the stack, once each.
    for (int i = 1; i <= 25; ++i)
        EXPECT_EQ(countOf(log, "~" + std::to_string(i)), 1) << i;
}

TEST(UndoStack, NestedGroupsRecordOneEntry)
{
    std::vector<std::string> log;
    UndoStack stack;
    stack.push(new SwapCommand("X", &log));
    stack.undo();
    ASSERT_EQ(stack.redoList.count(), 1);

    stack.beginGroup();
    stack.beginGroup();
    stack.push(new SwapCommand("A", &log));
    stack.push(new SwapCommand("B", &log));
    // Inside a group the redo list survives; each child is finalized at its push.
    EXPECT_EQ(stack.redoList.count(), 1);
    EXPECT_EQ(stack.undoList.count(), 0);
    stack.endGroup();
    EXPECT_EQ(stack.undoList.count(), 0);
    EXPECT_EQ(stack.redoList.count(), 1);
    stack.endGroup();
    EXPECT_EQ(stack.undoList.count(), 1);
    EXPECT_EQ(stack.redoList.count(), 0);  // the outermost close discards it
    EXPECT_EQ(countOf(log, "~X"), 1);
    EXPECT_EQ(stack.groupDepth, 0);
    EXPECT_EQ(stack.openGroup, nullptr);

    EXPECT_EQ(countOf(log, "fA") + countOf(log, "fB"), 2);
    log.clear();
    stack.undo();
    EXPECT_EQ(log, (std::vector<std::string>{"uB", "uA"}));
    log.clear();
    stack.redo();
    EXPECT_EQ(log, (std::vector<std::string>{"rA", "rB"}));
}

TEST(UndoStack, EmptyGroupAndUnbalancedClose)
{
    std::vector<std::string> log;
    UndoStack stack;
    // A close without an open group records nothing and keeps the depth at 0.
    stack.endGroup();
    stack.endGroup();
    EXPECT_EQ(stack.groupDepth, 0);
    EXPECT_EQ(stack.undoList.count(), 0);
    EXPECT_EQ(stack.changeCounter, 0);

    // An open followed by a close is one step that changes nothing.
    stack.beginGroup();
    stack.endGroup();
    EXPECT_EQ(stack.undoList.count(), 1);
    EXPECT_EQ(stack.changeCounter, 1);
    stack.undo();
    EXPECT_EQ(stack.redoList.count(), 1);
    EXPECT_EQ(stack.changeCounter, 0);

    // After the extra closes a new group still works.
    stack.beginGroup();
    stack.push(new SwapCommand("A", &log));
    EXPECT_EQ(stack.undoList.count(), 0);
    stack.endGroup();
    EXPECT_EQ(stack.undoList.count(), 1);
}

TEST(UndoStack, RefusedAndFailingCommandsAreDeleted)
{
    std::vector<std::string> log;
    UndoStack stack;
    // finalize refusing outside a group: not recorded, deleted at once (no leak).
    stack.push(new SwapCommand("R", &log, nullptr, 0, false));
    EXPECT_EQ(stack.undoList.count(), 0);
    EXPECT_EQ(countOf(log, "~R"), 1);
    // Inside a group the command stays whatever finalize says.
    stack.beginGroup();
    stack.push(new SwapCommand("G", &log, nullptr, 0, false));
    stack.endGroup();
    EXPECT_EQ(countOf(log, "~G"), 0);
    EXPECT_EQ(stack.undoList.count(), 1);

    // An undo or redo returning false deletes the command instead of moving it.
    stack.push(new SwapCommand("U", &log, nullptr, 0, true, false));
    stack.undo();
    EXPECT_EQ(countOf(log, "~U"), 1);
    EXPECT_EQ(stack.redoList.count(), 0);
    stack.clear();
    EXPECT_EQ(countOf(log, "~G"), 1);
    stack.push(nullptr);  // ignored
    EXPECT_EQ(stack.undoList.count(), 0);
}

TEST(UndoStack, LambdaCommand)
{
    int undone = 0, redone = 0, destroyed = 0;
    {
        UndoStack stack;
        stack.push(new UndoCommandLambda(
            [&] {
                ++undone;
                return true;
            },
            [&] {
                ++redone;
                return true;
            },
            [&] { ++destroyed; }));
        stack.push(new UndoCommandLambda(nullptr, nullptr, nullptr));  // empty: steps succeed
        stack.undo();
        stack.undo();
        stack.redo();
        stack.redo();
        EXPECT_EQ(undone, 1);
        EXPECT_EQ(redone, 1);
        EXPECT_EQ(stack.undoList.count(), 2);
        // A refused step deletes the command, which calls its destroy function.
        stack.push(new UndoCommandLambda([] { return false; }, nullptr, [&] { destroyed += 10; }));
        stack.undo();
        EXPECT_EQ(destroyed, 10);
    }
    EXPECT_EQ(destroyed, 11);
}

// Steps: p push, u undo, r redo, s save (counter := 0).
TEST(UndoStack, ChangeCounterTable)
{
    struct Row {
        const char* steps;
        int counter;
    };
    // clang-format off
    const Row rows[] = {
        {"", 0},     {"p", 1},    {"pp", 2},    {"pu", 0},   {"ppuu", 0}, {"puu", 0},
        {"pur", 1},  {"spur", 1}, {"pspur", 1},
        {"psur", 0},     // save, undo, redo: back at the saved state
        {"psurur", 0},
        {"pppsuur", -1}, // one step short of the save
        {"psup", 2},     // a new change after undoing past the save: above the undo entries
        {"psupu", 1},    // not 0: the document differs from the saved one
        {"psupuu", 1},
        {"ppsuup", 2},
    };
    // clang-format on
    for (const Row& row : rows) {
        std::vector<std::string> log;
        UndoStack stack;
        for (const char* c = row.steps; *c; ++c) {
            if (*c == 'p')
                stack.push(new SwapCommand("c", &log));
            if (*c == 'u')
                stack.undo();
            if (*c == 'r')
                stack.redo();
            if (*c == 's')
                stack.changeCounter = 0;
        }
        EXPECT_EQ(stack.changeCounter, row.counter) << row.steps;
    }
}

TEST(UndoStack, NewChangeAfterUndoingPastTheSaveNeverReadsUnchanged)
{
    std::vector<std::string> log;
    UndoStack stack;
    int doc = 0;
    auto change = [&](int value) {
        stack.push(new SwapCommand("c", &log, &doc, doc));
        doc = value;
    };
    change(1);
    stack.changeCounter = 0;  // saved with doc == 1
    stack.undo();             // doc 0, counter -1
    change(2);                // the saved state is gone for good
    EXPECT_NE(stack.changeCounter, 0);
    stack.undo();
    EXPECT_EQ(doc, 0);
    EXPECT_NE(stack.changeCounter, 0);
    stack.redo();
    EXPECT_NE(stack.changeCounter, 0);
    // The same through the close of a group.
    stack.changeCounter = 0;
    stack.undo();
    stack.beginGroup();
    change(3);
    stack.endGroup();
    EXPECT_NE(stack.changeCounter, 0);
}

// Random histories against a model of the document: the counter may read "changed" for an equal
// document, but never "unchanged" for a different one.
TEST(UndoStack, CounterZeroOnlyWhenTheDocumentEqualsTheSavedOne)
{
    std::mt19937 rng(1234);
    for (int run = 0; run < 300; ++run) {
        std::vector<std::string> log;
        UndoStack stack;
        int doc = 0, saved = 0, next = 1;
        std::string trace;
        for (int step = 0; step < 80; ++step) {
            const int op = int(rng() % 10);
            trace += "pppuuurrsg"[op];
            if (op < 3) {
                stack.push(new SwapCommand("c", &log, &doc, doc));
                doc = next++;
            } else if (op < 6) {
                stack.undo();
            } else if (op < 8) {
                stack.redo();
            } else if (op == 8) {
                stack.changeCounter = 0;
                saved = doc;
            } else {
                stack.beginGroup();
                const int n = int(rng() % 3);
                trace += char('0' + n);
                for (int i = 0; i < n; ++i) {
                    stack.push(new SwapCommand("g", &log, &doc, doc));
                    doc = next++;
                }
                stack.endGroup();
            }
            if (stack.changeCounter == 0) {
                ASSERT_EQ(doc, saved) << "run " << run << " step " << step << " trace " << trace;
            }
            ASSERT_LE(stack.undoList.count(), UNDO_HISTORY_LIMIT);
        }
    }
}
