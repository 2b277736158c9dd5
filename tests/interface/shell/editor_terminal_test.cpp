// The editor itself, started as a user starts it (offscreen): its terminal stays quiet unless
// diagnostics are asked for (--diagnostics or TILEGROVE_DIAGNOSTICS=1), and its start removes the
// temporary folders that killed runs left.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "interface/shell/applicationsetup.h"
#include "interface/shell/exportoperations.h"
#include "interface/shell/mainwindow_fixture.h"
#include "support/diagnostics.h"
#include "support/tempdir.h"
#include "support/tool_process.h"
#include "support/ui_harness.h"
#include "tarrowind_std_core/data/twdiagnostics.h"
#include "tarrowind_std_core/graphics/imagefile.h"
#include "tarrowind_std_core/graphics/intimage.h"

// The libraries the editor drives write nothing to the terminal themselves: FFmpeg's lines
// (x264's settings on every video export) and libtiff's complaints about a damaged file go
// through the diagnostics reporter, to standard error only when diagnostics are on.
TEST(EditorTerminal, LibrariesSpeakThroughTheReporter)
{
    TestTempDir dir;
    mwtest::Window f;
    Document* doc = f.addDocument(64, 32);
    mwtest::populate(doc);
    f.w->setColorManagementScheme(0);
    IntImage picture(64, 32, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    picture.fill(ColorRGBAd{0.2, 0.4, 0.6, 1.0}, false);
    const std::string tiff = dir.file("picture.tif");
    ASSERT_TRUE(saveImageFile(tiff, picture, 100.0f, nullptr));
    // Cut inside its pixels: libtiff complains as it reads.
    const std::string bytes = readFileBytes(tiff);
    writeFileBytes(tiff, bytes.substr(0, bytes.size() / 2));

    auto exportAndRead = [&] {
        uitest::ScriptedMessageBoxes boxes(f.w->messageBoxes(), {0, 0, 0});
        EXPECT_TRUE(f.w->exportOperations()->writeExport(8, 64, 32, false, dir.file("walk.mp4").c_str()));
        IntImage read;
        loadImageFile(tiff, read);
        uitest::imageFileErrors().clear();
    };
    for (bool enabled : {false, true}) {
        setDiagnosticsEnabled(enabled);
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        exportAndRead();
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        setDiagnosticsEnabled(false);
        EXPECT_EQ(out, "") << enabled;
        if (enabled) {
            EXPECT_NE(err.find("libx264"), std::string::npos) << err;
            EXPECT_NE(err.find("TIFF"), std::string::npos) << err;
        } else {
            EXPECT_EQ(err, "");
        }
    }
}

// The switch is taken from anywhere among the arguments and is never a file to open; the variable
// counts unless empty or "0".
TEST(EditorTerminal, DiagnosticsSwitchIsNoFileToOpen)
{
    const QByteArray old = qgetenv(DIAGNOSTICS_VARIABLE);
    const bool had = qEnvironmentVariableIsSet(DIAGNOSTICS_VARIABLE);
    const struct {
        std::vector<const char*> argv;
        const char* variable;
        bool asks;
        QStringList files;
    } cases[] = {
        {{"tilegrove"}, nullptr, false, {}},
        {{"tilegrove", "a.tgf", "--diagnostics"}, nullptr, true, {"a.tgf"}},
        {{"tilegrove", "--diagnostics", "b c.png"}, "0", true, {"b c.png"}},
        {{"tilegrove", "--diagnostic", "--diagnostics=1"}, "", false, {"--diagnostic", "--diagnostics=1"}},
        {{"tilegrove", "a.tgf"}, "1", true, {"a.tgf"}},
    };
    for (const auto& c : cases) {
        if (c.variable)
            qputenv(DIAGNOSTICS_VARIABLE, c.variable);
        else
            qunsetenv(DIAGNOSTICS_VARIABLE);
        std::vector<char*> argv;
        QStringList arguments;
        for (const char* a : c.argv) {
            argv.push_back(const_cast<char*>(a));
            arguments << QString::fromUtf8(a);
        }
        argv.push_back(nullptr);
        const QString name = arguments.join(' ');
        EXPECT_EQ(diagnosticsRequested(int(c.argv.size()), argv.data()), c.asks) << name.toStdString();
        EXPECT_EQ(fileArguments(arguments), c.files) << name.toStdString();
    }
    if (had)
        qputenv(DIAGNOSTICS_VARIABLE, old);
    else
        qunsetenv(DIAGNOSTICS_VARIABLE);
}

#ifdef TG_EDITOR_BINARY

namespace {

// Sets (or, for a null value, removes) an environment variable for the object's life.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const char* value) : name_(name), had_(qEnvironmentVariableIsSet(name))
    {
        old_ = qgetenv(name);
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~EnvironmentVariable()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

QByteArray fileText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The editor's main thread waits in its event loop (the kernel shows it in poll).
bool idleInEventLoop(pid_t pid)
{
    return readFileBytes("/proc/" + std::to_string(pid) + "/wchan").find("poll") != std::string::npos;
}

struct Started {
    QByteArray out, err;
    bool leftOverRemoved = false;
    std::string failure;
};

// Starts the editor in a private home holding a crashed run's temporary folder, waits until it
// has started (its preferences written, the folder gone, its main thread idle in the event loop
// and, when expected, the first diagnostic line written), ends it and returns what it wrote.
Started startEditor(const QStringList& args, const char* diagnosticsVariable, const char* awaitedLine)
{
    Started result;
    TestTempDir home;
    const QString h = QString::fromStdString(home.path());
    const QString data = h + "data/org.tilegrove.Tilegrove";
    const QString abandoned = data + "/Temp/TEMP_abandoneda";
    QDir().mkpath(abandoned);
    QDir().mkpath(h + "runtime");
    QFile::setPermissions(h + "runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (const QString& f : {abandoned + "/image_0.cbiz", abandoned + ".lock"}) {
        QFile file(f);
        file.open(QIODevice::WriteOnly);
    }

    EnvironmentVariable vars[] = {
        {"HOME", home.path().c_str()},
        {"XDG_DATA_HOME", (home.path() + "data").c_str()},
        {"XDG_CONFIG_HOME", (home.path() + "config").c_str()},
        {"XDG_CACHE_HOME", (home.path() + "cache").c_str()},
        {"XDG_RUNTIME_DIR", (home.path() + "runtime").c_str()},
        {"TMPDIR", home.path().c_str()},
        {"QT_QPA_PLATFORM", "offscreen"},
        {"ASAN_OPTIONS", "detect_leaks=0"},
        {"TILEGROVE_DIAGNOSTICS", diagnosticsVariable},
    };
    (void)vars;
    const std::string outPath = home.file("out.txt"), errPath = home.file("err.txt");
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = toolprocess::spawn(QStringLiteral(TG_EDITOR_BINARY), args, -1, out, err);
    ::close(out);
    ::close(err);
    if (pid == 0) {
        result.failure = "the editor did not start";
        return result;
    }

    const QString preferences = data + "/Preferences.xml";
    QDeadlineTimer deadline(180000);
    bool started = false;
    while (!deadline.hasExpired()) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            result.failure = "the editor ended while starting: " + readFileBytes(errPath);
            return result;
        }
        started = fileText(preferences).contains("<PreferencesVersion type=\"int\">1</PreferencesVersion>") &&
                  !QDir(abandoned).exists() && idleInEventLoop(pid) &&
                  (!awaitedLine || readFileBytes(errPath).find(awaitedLine) != std::string::npos);
        if (started)
            break;
        QThread::msleep(20);
    }
    result.leftOverRemoved = !QDir(abandoned).exists() && !QFile::exists(abandoned + ".lock");
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!started)
        result.failure = "the editor did not finish starting; it wrote: " + readFileBytes(errPath) + " at " +
                         toolprocess::whereItWaits(pid);
    result.out = QByteArray::fromStdString(readFileBytes(outPath));
    result.err = QByteArray::fromStdString(readFileBytes(errPath));
    return result;
}

}  // namespace

TEST(EditorTerminal, QuietUnlessDiagnosticsAreAskedFor)
{
    const struct {
        const char* name;
        QStringList args;
        const char* variable;
        bool diagnostics;
    } cases[] = {
        {"plain start", {}, nullptr, false},
        {"variable 0", {}, "0", false},
        {"--diagnostics", {"--diagnostics"}, nullptr, true},
        {"TILEGROVE_DIAGNOSTICS=1", {}, "1", true},
    };
    for (const auto& c : cases) {
        const Started s = startEditor(c.args, c.variable, c.diagnostics ? "propagateSizeHints" : nullptr);
        ASSERT_TRUE(s.failure.empty()) << c.name << ": " << s.failure;
        EXPECT_TRUE(s.leftOverRemoved) << c.name << ": the crashed run's temporary folder stayed";
        EXPECT_EQ(s.out.toStdString(), "") << c.name;
        if (c.diagnostics) {
            // The program's own line, and Qt's platform plug-in's warning as the window shows.
            EXPECT_TRUE(s.err.startsWith("resolution numbers are 96 96 1.000000 1.000000\n"))
                << c.name << ": " << s.err.toStdString();
            EXPECT_TRUE(s.err.contains("propagateSizeHints")) << c.name << ": " << s.err.toStdString();
        } else {
            EXPECT_EQ(s.err.toStdString(), "") << c.name;
        }
    }
}

#endif
