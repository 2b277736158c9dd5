// The tests' runner of other programs: what goes in and comes out, how a run ends, and the cases
// QProcess got wrong for us (a child left holding the pipes, a reader that stops early).
#include "support/tool_process.h"

#include <gtest/gtest.h>

#include <csignal>

TEST(ToolProcess, InputOutputAndExitCodes)
{
    const ToolRun cat = runTool("cat", {}, QByteArray(200000, 'x'));
    EXPECT_TRUE(cat.ok()) << cat.describe();
    EXPECT_EQ(cat.out, QByteArray(200000, 'x'));
    EXPECT_EQ(cat.inputWritten, 200000);

    const ToolRun failing = runTool("sh", {"-c", "echo to-out; echo to-err >&2; exit 3"});
    EXPECT_TRUE(failing.started && failing.ended);
    EXPECT_FALSE(failing.ok());
    EXPECT_EQ(failing.exitCode, 3);
    EXPECT_EQ(failing.out, "to-out\n");
    EXPECT_EQ(failing.err, "to-err\n");

    const ToolRun missing = runTool("tg-no-such-program", {});
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(missing.ok());
}

// xclip -i leaves a child behind that holds its output pipes: the run ends with the program
// itself, not with the pipes.
TEST(ToolProcess, EndsWithTheProgramWhileItsChildHoldsThePipes)
{
    const ToolRun run = runTool("sh", {"-c", "sleep 60 & echo $!"}, QByteArray(), 30000);
    ASSERT_TRUE(run.ok()) << run.describe();
    const pid_t left = run.out.trimmed().toInt();
    ASSERT_GT(left, 0);
    kill(left, SIGKILL);
}

TEST(ToolProcess, AProgramStillRunningAtTheDeadlineIsKilledAndSaysWhere)
{
    const ToolRun run = runTool("sleep", {"30"}, QByteArray(), 300);
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.ended);
    EXPECT_FALSE(run.ok());
    EXPECT_NE(run.stuckIn.find("state S"), std::string::npos) << run.stuckIn;
    EXPECT_NE(run.describe().find("killed"), std::string::npos);
}

// A reader that stops early neither ends this process with SIGPIPE nor leaves it ignored in the
// program (where `yes` would then complain of a broken pipe instead of ending quietly).
TEST(ToolProcess, BrokenPipesOnBothSides)
{
    const ToolRun head = runTool("head", {"-c", "1"}, QByteArray(4 << 20, 'y'));
    EXPECT_TRUE(head.ok()) << head.describe();
    EXPECT_EQ(head.out, "y");
    EXPECT_LT(head.inputWritten, 4 << 20);

    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    const ToolRun yes = runTool("sh", {"-c", "yes | head -c 4"});
    sigaction(SIGPIPE, &old, nullptr);
    EXPECT_TRUE(yes.ok()) << yes.describe();
    EXPECT_EQ(yes.out, "y\ny\n");
    EXPECT_EQ(yes.err, "");
}
