// Runs one command on an X server of its own.
//   tg_xvfb_run [--screen WxHxD] COMMAND [ARG...]
//
// Xvfb chooses a free display itself and writes its number to a pipe once it accepts clients
// (-displayfd), so any number of these can start at once: `xvfb-run -a` guesses a number first
// and two runs starting together can take the same one. The command runs with DISPLAY set to that
// server; its exit status is this program's (128 + N when a signal N ended it).
//
// The server is stopped however the command ends, so its socket goes with it:
// - the command ends, or this program is asked to stop (TERM, INT, HUP: passed on to the command
//   first): the server gets SIGTERM, and SIGKILL after 10 s, its socket then removed here;
// - this program is killed outright (ctest's timeout kills the whole process group): the server
//   runs in a session of its own, out of reach of that kill, and its parent-death signal (SIGTERM)
//   stops it cleanly. The command gets the same signal should it outlive this program.
// Extra server options: -noreset (a server whose last client hangs up resets and refuses
// connections meanwhile; tests poll with short-lived clients) and -nolisten tcp.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

volatile sig_atomic_t g_command = 0;

void passOn(int sig)
{
    if (g_command > 0)
        kill(pid_t(g_command), sig);
}

// In a forked child: default signal handling back, and a signal when this program goes.
bool prepareChild(pid_t runner)
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
        signal(sig, SIG_DFL);
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0)
        return false;
    return getppid() == runner;  // it may have gone before the signal was set
}

long long nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

void sleepMs(int ms)
{
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}

// Waits for pid for up to ms; true when it ended (its status in *status).
bool waitFor(pid_t pid, int ms, int* status)
{
    const long long end = nowMs() + ms;
    for (;;) {
        const pid_t r = waitpid(pid, status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR))
            return true;
        if (nowMs() >= end)
            return false;
        sleepMs(20);
    }
}

std::string readAll(int fd)
{
    std::string text;
    char buffer[4096];
    lseek(fd, 0, SEEK_SET);
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(n));
    return text;
}

// Reads "N\n" from the server's display pipe; -1 when the server ends or says nothing in time.
int readDisplayNumber(int fd, pid_t server, int deadlineMs)
{
    std::string text;
    const long long end = nowMs() + deadlineMs;
    while (text.find('\n') == std::string::npos) {
        const long long left = end - nowMs();
        if (left <= 0)
            return -1;
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, int(left < 500 ? left : 500));
        if (r < 0 && errno != EINTR)
            return -1;
        if (r > 0) {
            char buffer[32];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0)
                return -1;  // the server closed the pipe: it ended
            text.append(buffer, size_t(n));
        } else if (waitpid(server, nullptr, WNOHANG) == server) {
            return -1;
        }
    }
    char* rest = nullptr;
    const long number = std::strtol(text.c_str(), &rest, 10);
    return rest != text.c_str() && number >= 0 && number < 65536 ? int(number) : -1;
}

void usage()
{
    std::fprintf(stderr, "usage: tg_xvfb_run [--screen WxHxD] COMMAND [ARG...]\n");
}

}  // namespace

int main(int argc, char** argv)
{
    std::string screen = "1600x1000x24";
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--screen") == 0) {
        screen = argv[2];
        first = 3;
    }
    if (first < argc && std::strcmp(argv[first], "--") == 0)
        ++first;
    if (first >= argc) {
        usage();
        return 2;
    }
    const pid_t runner = getpid();

    int displayPipe[2];
    if (pipe2(displayPipe, O_CLOEXEC) != 0) {
        std::perror("tg_xvfb_run: pipe");
        return 1;
    }
    // The server's own output, read only when it fails to start.
    const int serverLog = memfd_create("xvfb-log", MFD_CLOEXEC);
    const std::string fd = std::to_string(displayPipe[1]);
    std::vector<std::string> serverArgs = {"Xvfb",   "-displayfd", fd,          "-screen", "0", screen,
                                           "-noreset", "-nolisten", "tcp"};
    const pid_t server = fork();
    if (server < 0) {
        std::perror("tg_xvfb_run: fork");
        return 1;
    }
    if (server == 0) {
        // A session of its own: a kill of this program's process group does not reach it, and it
        // stops through its parent-death signal instead, removing its files.
        setsid();
        if (!prepareChild(runner))
            _exit(1);
        fcntl(displayPipe[1], F_SETFD, 0);
        const int nul = open("/dev/null", O_RDONLY);
        if (nul >= 0)
            dup2(nul, 0);
        if (serverLog >= 0) {
            dup2(serverLog, 1);
            dup2(serverLog, 2);
        }
        std::vector<char*> args;
        for (std::string& a : serverArgs)
            args.push_back(&a[0]);
        args.push_back(nullptr);
        execvp(args[0], args.data());
        std::fprintf(stderr, "tg_xvfb_run: cannot run Xvfb: %s\n", std::strerror(errno));
        _exit(127);
    }
    close(displayPipe[1]);

    int status = 0;
    const int display = readDisplayNumber(displayPipe[0], server, 60000);
    close(displayPipe[0]);
    if (display < 0) {
        std::fprintf(stderr, "tg_xvfb_run: Xvfb gave no display number within 60 s\n");
        kill(server, SIGTERM);
        if (!waitFor(server, 10000, &status)) {
            kill(server, SIGKILL);
            waitpid(server, &status, 0);
        }
        if (serverLog >= 0)
            std::fprintf(stderr, "%s", readAll(serverLog).c_str());
        return 1;
    }

    // Signals that ask this program to stop go to the command; the server stops after it.
    struct sigaction forward {};
    forward.sa_handler = passOn;
    sigemptyset(&forward.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaction(sig, &forward, nullptr);
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&blocked, sig);
    sigprocmask(SIG_BLOCK, &blocked, &previous);  // until g_command is known
    const pid_t command = fork();
    if (command == 0) {
        if (!prepareChild(runner))
            _exit(1);
        if (serverLog >= 0)
            close(serverLog);
        const std::string value = ":" + std::to_string(display);
        setenv("DISPLAY", value.c_str(), 1);
        execvp(argv[first], argv + first);
        std::fprintf(stderr, "tg_xvfb_run: cannot run %s: %s\n", argv[first], std::strerror(errno));
        _exit(127);
    }
    g_command = command > 0 ? command : 0;
    sigprocmask(SIG_SETMASK, &previous, nullptr);

    int result = 1;
    if (command < 0) {
        std::perror("tg_xvfb_run: fork");
    } else {
        while (waitpid(command, &status, 0) < 0 && errno == EINTR) {
        }
        result = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
    }
    g_command = 0;

    kill(server, SIGTERM);
    if (!waitFor(server, 10000, &status)) {
        std::fprintf(stderr, "tg_xvfb_run: Xvfb did not stop on SIGTERM within 10 s; killed\n");
        kill(server, SIGKILL);
        waitpid(server, &status, 0);
        // A killed server leaves its socket.
        unlink(("/tmp/.X11-unix/X" + std::to_string(display)).c_str());
    }
    return result;
}
