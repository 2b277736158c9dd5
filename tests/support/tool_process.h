#pragma once
// Running another program from a test (xdotool, xclip, ImageMagick, transicc): the input it
// reads, what it writes, how it ended.
//
// Spawned, never forked. QProcess forks, and between the fork and the exec its child runs code of
// this process; in a many-threaded sanitizer build that child can hang for good on a lock another
// thread held at the moment of the fork (seen as xclip and xdotool "not finishing" on a loaded
// machine). posix_spawn's child only executes the program.

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/tempdir.h"

extern char** environ;

struct ToolRun {
    bool started = false;
    bool ended = false;  // the program ended by itself within the time allowed
    int exitCode = -1;   // -1 unless it exited normally
    int inputWritten = 0;
    std::string stuckIn;  // where the kernel saw it wait when it was killed
    QByteArray out, err;
    bool ok() const { return ended && exitCode == 0; }
    // For a failure message: how it ended, how much input it took, what it said on stderr.
    std::string describe() const
    {
        std::string s = !started ? "did not start"
                        : !ended ? "was still running and was killed"
                                 : "exited with " + std::to_string(exitCode);
        s += "; input bytes written: " + std::to_string(inputWritten);
        if (!stuckIn.empty())
            s += "; " + stuckIn;
        if (!err.isEmpty())
            s += "; stderr: " + err.toStdString();
        return s;
    }
};

namespace toolprocess {

// Starts `program` (looked up in PATH) with the given standard streams (-1: this process's own).
// The child gets SIGPIPE's default action and an empty signal mask, whatever this process set.
// Returns 0 when it cannot start.
inline pid_t spawn(const QString& program, const QStringList& args, int in = -1, int out = -1, int err = -1)
{
    std::vector<QByteArray> words{program.toLocal8Bit()};
    for (const QString& a : args)
        words.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int streams[3] = {in, out, err};
    for (int fd = 0; fd < 3; ++fd)
        if (streams[fd] >= 0)
            posix_spawn_file_actions_adddup2(&actions, streams[fd], fd);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, pipe;
    sigemptyset(&none);
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &pipe);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return failed ? 0 : pid;
}

// Writes what the pipe takes now; a reader that has gone ends the writing (EPIPE) without the
// signal reaching this process.
inline bool writeSome(int fd, const QByteArray& data, int& done)
{
    sigset_t pipe, old;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &old);
    const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
    const int error = n < 0 ? errno : 0;
    const bool broken = error == EPIPE;
    if (broken) {
        const timespec now{0, 0};
        sigtimedwait(&pipe, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (n > 0)
        done += int(n);
    return error == 0 || error == EAGAIN || error == EINTR;
}

// Reads what the pipe holds now; false at its end.
inline bool readSome(int fd, QByteArray& into)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, int(n));
            continue;
        }
        return n < 0 && (errno == EAGAIN || errno == EINTR);
    }
}

// The process's state and kernel wait channel, read from /proc, for a failure message.
inline std::string whereItWaits(pid_t pid)
{
    const std::string dir = "/proc/" + std::to_string(pid) + "/";
    std::string state = readFileBytes(dir + "status");
    const size_t at = state.find("State:");
    state = at == std::string::npos ? "?" : state.substr(at + 7, state.find('\n', at) - at - 7);
    return "state " + state + ", waiting in " + readFileBytes(dir + "wchan") + ", syscall " +
           readFileBytes(dir + "syscall");
}

}  // namespace toolprocess

// Runs `program` to its end: `input` goes to its standard input, its output is collected. Events
// of this process keep being handled while it runs (xclip -o asks this process for the
// clipboard). After `timeoutMs` it is killed and the run counts as not ended. The run ends when
// the program itself exits: a child it left behind may hold the pipes open (xclip -i does).
inline ToolRun runTool(const QString& program, const QStringList& args, const QByteArray& input = QByteArray(),
                       int timeoutMs = 60000)
{
    ToolRun run;
    int pipes[3][2];
    for (int i = 0; i < 3; ++i)
        if (pipe2(pipes[i], O_CLOEXEC) != 0) {
            for (int j = 0; j < i; ++j)
                ::close(pipes[j][0]), ::close(pipes[j][1]);
            return run;
        }
    const int* in = pipes[0];
    const int* out = pipes[1];
    const int* err = pipes[2];
    const pid_t pid = toolprocess::spawn(program, args, in[0], out[1], err[1]);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    for (int fd : {in[1], out[0], err[0]})
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    int toChild = in[1], fromChild = out[0], errFromChild = err[0];
    run.started = pid != 0;
    if (!run.started || input.isEmpty()) {
        ::close(toChild);
        toChild = -1;
    }

    QElapsedTimer clock;
    clock.start();
    while (run.started) {
        pollfd fds[3] = {{toChild, POLLOUT, 0}, {fromChild, POLLIN, 0}, {errFromChild, POLLIN, 0}};
        ::poll(fds, 3, 10);
        if (toChild >= 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
            if (!toolprocess::writeSome(toChild, input, run.inputWritten) || run.inputWritten == input.size()) {
                ::close(toChild);
                toChild = -1;
            }
        }
        if (fromChild >= 0 && !toolprocess::readSome(fromChild, run.out)) {
            ::close(fromChild);
            fromChild = -1;
        }
        if (errFromChild >= 0 && !toolprocess::readSome(errFromChild, run.err)) {
            ::close(errFromChild);
            errFromChild = -1;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // What it wrote before it ended is in the pipes now.
            if (fromChild >= 0)
                toolprocess::readSome(fromChild, run.out);
            if (errFromChild >= 0)
                toolprocess::readSome(errFromChild, run.err);
            run.ended = true;
            run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (clock.elapsed() > timeoutMs) {
            run.stuckIn = toolprocess::whereItWaits(pid);
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            break;
        }
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
    }
    for (int fd : {toChild, fromChild, errFromChild})
        if (fd >= 0)
            ::close(fd);
    return run;
}

// xdotool run to its end; a failure is reported with what it said, and the result returned.
inline bool runXdotool(const QStringList& args)
{
    const ToolRun run = runTool(QStringLiteral("xdotool"), args);
    EXPECT_TRUE(run.ok()) << "xdotool " << args.join(' ').toStdString() << ": " << run.describe();
    return run.ok();
}
