// Runs one command on an X server of its own.
//   tg_xvfb_run [--screen WxHxD] COMMAND [ARG...]
//
// Xvfb chooses a free display itself and writes its number to a pipe once it accepts clients
// (-displayfd), so any number of these can start at once: `xvfb-run -a` guesses a number first
// and two runs starting together can take the same one. The command runs with DISPLAY set to that
// server; its exit status is this program's (128 + N when a signal N ended it).
//
// The server is stopped however the command ends, so its socket goes with it. ctest ends a test
// that runs out of time by killing every process descended from it (SIGKILL, found through
// /proc), and a server killed so leaves its socket behind. So the server is not our descendant:
// a guardian process, detached from us (double fork), starts it and stops it with SIGTERM (SIGKILL
// and the socket removed by hand after 10 s) as soon as our end of a pipe closes, which happens
// when we finish and also when we are killed outright. We wait for the guardian to report the
// server stopped before ending.
// Signals that ask us to stop (TERM, INT, HUP) go to the command first. The command gets SIGTERM
// should it outlive us. Extra server options: -noreset (a server whose last client hangs up resets
// and refuses connections meanwhile; tests poll with short-lived clients) and -nolisten tcp.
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

void defaultSignals()
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
        signal(sig, SIG_DFL);
}

long long nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

// Waits until fd is readable (data or end) for up to ms; false on time out.
bool readable(int fd, int ms)
{
    const long long end = nowMs() + ms;
    for (;;) {
        const long long left = end - nowMs();
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, int(left < 0 ? 0 : left));
        if (r > 0)
            return true;
        if (r == 0 || errno != EINTR)
            return false;
    }
}

// Waits for pid for up to ms; true when it ended.
bool waitFor(pid_t pid, int ms)
{
    const long long end = nowMs() + ms;
    for (;;) {
        const pid_t r = waitpid(pid, nullptr, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR))
            return true;
        if (nowMs() >= end)
            return false;
        timespec t{0, 20 * 1000000L};
        nanosleep(&t, nullptr);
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

// Reads one line of at most 32 bytes; "" when the writer closes first or nothing comes in time.
std::string readLine(int fd, int deadlineMs)
{
    std::string text;
    const long long end = nowMs() + deadlineMs;
    while (text.find('\n') == std::string::npos && text.size() < 32) {
        if (!readable(fd, int(end - nowMs())))
            return std::string();
        char buffer[32];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::string();
        text.append(buffer, size_t(n));
    }
    return text;
}

int displayNumber(const std::string& line)
{
    char* rest = nullptr;
    const long number = std::strtol(line.c_str(), &rest, 10);
    return rest != line.c_str() && *rest == '\n' && number >= 0 && number < 65536 ? int(number) : -1;
}

// The guardian: starts Xvfb, passes its display number on through `report`, and stops it when
// `life` ends (or when the server could not start). Never returns.
[[noreturn]] void guard(const std::string& screen, int life, int report, int serverLog)
{
    // None of the runner's output streams: ctest waits for them to close, and a guardian still
    // stopping the server of a killed test would hold them.
    const int nul = open("/dev/null", O_RDWR);
    if (nul >= 0) {
        dup2(nul, 0);
        dup2(nul, 1);
        dup2(nul, 2);
        if (nul > 2)
            close(nul);
    }
    int displayPipe[2];
    if (pipe2(displayPipe, O_CLOEXEC) != 0)
        _exit(1);
    const std::string fd = std::to_string(displayPipe[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-noreset", "-nolisten", "tcp"};
    const pid_t server = fork();
    if (server < 0)
        _exit(1);
    if (server == 0) {
        fcntl(displayPipe[1], F_SETFD, 0);
        if (serverLog >= 0) {
            dup2(serverLog, 1);
            dup2(serverLog, 2);
        }
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        std::fprintf(stderr, "tg_xvfb_run: cannot run Xvfb: %s\n", std::strerror(errno));
        _exit(127);
    }
    close(displayPipe[1]);
    // Until the server says its number, or our runner goes.
    const std::string line = readLine(displayPipe[0], 60000);
    close(displayPipe[0]);
    const int display = displayNumber(line);
    if (display >= 0) {
        [[maybe_unused]] const ssize_t n = write(report, line.data(), line.size());
        // Until the runner's end of `life` closes, or the server ends by itself.
        for (;;) {
            if (readable(life, 200)) {
                char c;
                if (read(life, &c, 1) <= 0)
                    break;
            }
            if (waitpid(server, nullptr, WNOHANG) == server)
                _exit(0);
        }
    }
    close(report);
    kill(server, SIGTERM);
    if (!waitFor(server, 10000)) {
        kill(server, SIGKILL);
        waitpid(server, nullptr, 0);
        // A killed server leaves its socket.
        if (display >= 0)
            unlink(("/tmp/.X11-unix/X" + std::to_string(display)).c_str());
    }
    _exit(0);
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

    // life: the guardian stops the server once our write end closes. report: the display number
    // comes back on it, and its end (the guardian exiting) says the server has stopped.
    int life[2], report[2];
    if (pipe2(life, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0) {
        std::perror("tg_xvfb_run: pipe");
        return 1;
    }
    // The server's own output, shown only when it fails to start.
    const int serverLog = memfd_create("xvfb-log", MFD_CLOEXEC);
    const pid_t middle = fork();
    if (middle < 0) {
        std::perror("tg_xvfb_run: fork");
        return 1;
    }
    if (middle == 0) {
        defaultSignals();
        setsid();
        close(life[1]);
        close(report[0]);
        const pid_t guardian = fork();
        if (guardian != 0)
            _exit(guardian < 0 ? 1 : 0);
        guard(screen, life[0], report[1], serverLog);
    }
    close(life[0]);
    close(report[1]);
    waitpid(middle, nullptr, 0);

    const std::string line = readLine(report[0], 70000);
    const int display = displayNumber(line);
    if (display < 0) {
        std::fprintf(stderr, "tg_xvfb_run: Xvfb gave no display number within 60 s\n");
        close(life[1]);
        readable(report[0], 30000);  // the guardian has stopped the server
        if (serverLog >= 0)
            std::fprintf(stderr, "%s", readAll(serverLog).c_str());
        return 1;
    }

    struct sigaction forward {};
    forward.sa_handler = passOn;
    sigemptyset(&forward.sa_mask);
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(sig, &forward, nullptr);
        sigaddset(&blocked, sig);
    }
    sigprocmask(SIG_BLOCK, &blocked, &previous);  // until g_command is known
    const pid_t command = fork();
    if (command == 0) {
        defaultSignals();
        if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != runner)
            _exit(1);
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
        int status = 0;
        while (waitpid(command, &status, 0) < 0 && errno == EINTR) {}
        result = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
    }
    g_command = 0;

    // The guardian stops the server; its end of `report` closes when it has.
    close(life[1]);
    if (!readable(report[0], 30000))
        std::fprintf(stderr, "tg_xvfb_run: the server of display :%d did not stop within 30 s\n", display);
    return result;
}
