// The time-lapse commands: the settings dialog and its stored keys (offscreen), and real
// recordings of a window or the screen under Xvfb, read back with ffprobe and ffmpeg.
#include "interface/services/timelapsecontroller.h"

#include "interface/dialogs/timelapsesettingsdialog.h"
#include "interface/services/preferencesstore.h"
#include "interface/shell/mainwindow_file_support.h"
#include "interface/shell/mainwindow_support.h"
#include "interface/shell/timelapseoperations.h"
#include "support/command.h"
#include "support/modal_dialog.h"
#include "support/tempdir.h"
#include "support/ui_harness.h"
#include "tarrowind_std_core/qt/qtfiledialogs.h"
#include "tarrowind_std_core/qt/qtmultidatawidget.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <sys/stat.h>

namespace {

using uitest::buttonNamed;
using uitest::whenModal;

// What the settings dialog showed, and what to change in it (-1 / "" leave a row alone).
struct SettingsRun {
    // Rows 0, 2 and 3 of the form are combo boxes, and formatRow, speedRow and boundsRow are
    // indices into them; a negative index keeps the row as it was shown.
    int formatRow = -1;
    QString quality;
    int speedRow = -1;
    int boundsRow = -1;
    // True clicks OK and false clicks Cancel; after Cancel, ask returns no value and runSettings
    // stores nothing.
    bool accept = true;

    // Seen when the dialog opened.
    QStringList labels;
    // One entry per combo row, in form order 0, 2, 3: index 0 is the format, index 1 the speed and
    // index 2 the bounds.
    std::vector<QStringList> options;
    std::vector<int> shownRows;
    QString shownQuality;
};

// The settings entry as the window runs it: the stored settings asked, the answer stored.
void runSettings(TimelapseController& controller, QWidget* window, SettingsRun& run)
{
    // Set only inside the dialog handler, so the check at the end fails if ask returned without
    // ever showing a modal dialog.
    bool stepped = false;
    // The handler is set up before ask is called below, because ask does not return until the
    // dialog is closed; the handler first records what the dialog shows, then edits it and closes
    // it.
    whenModal([&](QDialog* dialog) {
        stepped = true;
        qtMultiDataWidget* form = dialog->findChild<qtMultiDataWidget*>();
        ASSERT_TRUE(form);
        // An ASSERT in this lambda returns only from the lambda, so a failure leaves the dialog
        // open and stepped still set.
        ASSERT_EQ(form->rows.size(), 4u);
        for (const MultiDataRow& row : form->rows)
            run.labels << QString::fromStdString(row.item->name);
        // Takes the first widget of a form row; qobject_cast gives null when that widget is not a
        // combo box, which the ASSERT below catches.
        auto combo = [&](int row) { return qobject_cast<QComboBox*>(form->rows[size_t(row)].widgets[0]); };
        for (int row : {0, 2, 3}) {
            QComboBox* c = combo(row);
            ASSERT_TRUE(c);
            QStringList items;
            for (int i = 0; i < c->count(); ++i)
                items << c->itemText(i);
            run.options.push_back(items);
            run.shownRows.push_back(c->currentIndex());
        }
        QLineEdit* quality = qobject_cast<QLineEdit*>(form->rows[1].widgets[0]);
        ASSERT_TRUE(quality);
        run.shownQuality = quality->text();

        // Indexed by form row; row 1 is the quality line edit, so -1 keeps it out of the combo
        // loop.
        const int wanted[4] = {run.formatRow, -1, run.speedRow, run.boundsRow};
        for (int row : {0, 2, 3})
            if (wanted[row] >= 0) {
                combo(row)->setCurrentIndex(wanted[row]);
                // setCurrentIndex does not emit activated, which Qt sends only for user choices;
                // emitting it by hand makes the change look like a user's choice to whatever
                // listens for that signal.
                emit combo(row)->activated(wanted[row]);
            }
        // An empty quality keeps the shown text; otherwise the text is selected, so the typed keys
        // replace it, and Return ends the edit.
        if (!run.quality.isEmpty()) {
            quality->setFocus();
            quality->selectAll();
            QTest::keyClicks(quality, run.quality);
            QTest::keyClick(quality, Qt::Key_Return);
        }
        QTest::mouseClick(buttonNamed(dialog, run.accept ? "OK" : "Cancel"), Qt::LeftButton);
    });
    // The dialog starts from the controller's stored settings, and only an accepted answer is
    // written back.
    if (const std::optional<TimelapseSettings> chosen =
            TimelapseSettingsDialog(controller.storedSettings()).ask(window))
        controller.storeSettings(*chosen);
    EXPECT_TRUE(stepped);
}

using filetest::FileDialogs;

// Gives the box text as std::string so that tests can search it with find.
std::string text(const MessageBoxRequest& r)
{
    return r.text.toStdString();
}

}  // namespace

// ---- Settings dialog (offscreen) ----

TEST(TimelapseSettings, RowsBecomeStoredKeysAndARejectedDialogWritesNothing)
{
    PreferencesStore prefs("");
    QWidget window;
    uitest::StrictMessageBoxes messageBoxes;
    TimelapseController controller(prefs, messageBoxes, &window);

    // Without stored keys: the defaults are shown (and stored at once), nothing else is written.
    SettingsRun cancelled;
    // Every row is changed and then cancelled, so nothing below may reflect format 2, speed 6 or
    // quality 12.
    cancelled.formatRow = 2;
    cancelled.speedRow = 6;
    cancelled.quality = "12";
    cancelled.accept = false;
    runSettings(controller, &window, cancelled);
    EXPECT_EQ(cancelled.labels, (QStringList{"Video format", "Video quality", "Target speed", "Recording bounds"}));
    ASSERT_EQ(cancelled.options.size(), 3u);
    EXPECT_EQ(cancelled.options[0], (QStringList{"mov", "mp4", "m4v"}));
    EXPECT_EQ(cancelled.options[1], (QStringList{"1x", "2x", "3x", "5x", "10x", "30x", "60x"}));
    EXPECT_EQ(cancelled.options[2].size(), 2);
    EXPECT_EQ(cancelled.shownRows, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(cancelled.shownQuality, "95");
    // Asking for the stored settings writes the index, type, quality and crop keys, but not the
    // seconds key, which only an accepted answer adds.
    EXPECT_EQ(prefs.tree.findChild("timelapseSecondsBetweenCapture"), nullptr);
    EXPECT_EQ(prefs.getInt("timelapseSecondsBetweenCaptureIndex", -1), 0);
    EXPECT_EQ(prefs.getInt("timelapseFileTypeIndex", -1), 0);
    EXPECT_EQ(std::string(prefs.getString("timelapseFileType", "").c_str()), "mov");
    // The dialog shows quality as a percentage (95) and stores it as a fraction (0.95).
    EXPECT_FLOAT_EQ(prefs.getFloat("timelapseQuality", -1), 0.95f);
    EXPECT_TRUE(prefs.getBool("timelapseCropToWindow", false));

    // Each case gives the rows to pick and the quality to type, then the type name, seconds
    // between captures and crop flag expected in the store. Seconds are the speed's multiple
    // divided by 30: row 6 (60x) gives 2.0, row 3 (5x) gives 1/6, row 5 (30x) gives 1.0 and row 4
    // (10x) gives 1/3. Bounds row 0 crops to the window and row 1 does not.
    struct Case {
        int format;
        const char* quality;
        int speed;
        int bounds;
        const char* type;
        float seconds;
        bool crop;
    };
    // clang-format off
    const Case cases[] = {
        {1, "40", 6, 1, "mp4", 2.0f, false},
        {2, "100", 3, 0, "m4v", 1.0f / 6.0f, true},
        {0, "1", 5, 1, "mov", 1.0f, false},
        {1, "59", 4, 0, "mp4", 1.0f / 3.0f, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Each quality string differs, so it names the failing case.
        SCOPED_TRACE(c.quality);
        SettingsRun run;
        run.formatRow = c.format;
        run.quality = c.quality;
        run.speedRow = c.speed;
        run.boundsRow = c.bounds;
        runSettings(controller, &window, run);
        EXPECT_EQ(prefs.getInt("timelapseFileTypeIndex", -1), c.format);
        EXPECT_EQ(std::string(prefs.getString("timelapseFileType", "").c_str()), c.type);
        // The typed percentage read back as a fraction, for example "40" gives 0.40 and "100"
        // gives 1.0.
        EXPECT_FLOAT_EQ(prefs.getFloat("timelapseQuality", -1), float(std::atoi(c.quality)) * 0.01f);
        EXPECT_EQ(prefs.getInt("timelapseSecondsBetweenCaptureIndex", -1), c.speed);
        EXPECT_NEAR(prefs.getFloat("timelapseSecondsBetweenCapture", -1), c.seconds, 1e-6);
        // The default is the opposite of the expected value, so a missing key fails instead of
        // passing by chance.
        EXPECT_EQ(prefs.getBool("timelapseCropToWindow", !c.crop), c.crop);

        // Shown again as stored (quality 59 would show as 58 if the percentage were truncated);
        // a rejected edit of every row changes none of it.
        SettingsRun again;
        // Picks a different row in every combo: the format and speed wrap around their 3 and 7
        // entries (format 2 goes to 0, speed 6 goes to 0), and the bounds row flips between 0 and
        // 1.
        again.formatRow = (c.format + 1) % 3;
        again.speedRow = (c.speed + 1) % 7;
        again.boundsRow = 1 - c.bounds;
        again.quality = "77";
        again.accept = false;
        runSettings(controller, &window, again);
        // The reopened dialog shows the stored rows, in the order format, speed, bounds.
        EXPECT_EQ(again.shownRows, (std::vector<int>{c.format, c.speed, c.bounds}));
        EXPECT_EQ(again.shownQuality, QString(c.quality));
        EXPECT_EQ(prefs.getInt("timelapseFileTypeIndex", -1), c.format);
        EXPECT_EQ(prefs.getInt("timelapseSecondsBetweenCaptureIndex", -1), c.speed);
        EXPECT_EQ(prefs.getBool("timelapseCropToWindow", !c.crop), c.crop);
        EXPECT_FLOAT_EQ(prefs.getFloat("timelapseQuality", -1), float(std::atoi(c.quality)) * 0.01f);
    }
}

// Stored values outside the lists are shown clamped: index 42 becomes 6 (the last of seven
// speeds), -3 becomes 0, and quality 7.5 shows as 100.
TEST(TimelapseSettings, HandEditedValuesOutsideTheTablesAreShownInRange)
{
    PreferencesStore prefs("");
    prefs.setInt("timelapseSecondsBetweenCaptureIndex", 42);
    prefs.setInt("timelapseFileTypeIndex", -3);
    prefs.setFloat("timelapseQuality", 7.5f);
    QWidget window;
    uitest::StrictMessageBoxes messageBoxes;
    TimelapseController controller(prefs, messageBoxes, &window);
    SettingsRun run;
    runSettings(controller, &window, run);
    EXPECT_EQ(run.shownRows, (std::vector<int>{0, 6, 0}));
    EXPECT_EQ(run.shownQuality, "100");
    // Opening the dialog writes the clamped index back, with the 60x interval of 2.0 seconds.
    EXPECT_EQ(prefs.getInt("timelapseSecondsBetweenCaptureIndex", -1), 6);
    EXPECT_FLOAT_EQ(prefs.getFloat("timelapseSecondsBetweenCapture", -1), 2.0f);
}

// Offscreen there is no X display, so the only thing shown is one box naming X11; no save dialog
// is asked for and nothing starts.
TEST(TimelapseSettings, WithoutAnXDisplayRecordingIsRefusedBeforeAnyQuestion)
{
    PreferencesStore prefs("");
    QWidget window;
    uitest::StrictMessageBoxes messageBoxes;
    TimelapseController controller(prefs, messageBoxes, &window);
    // The scripted file dialog records each request in requests, so an empty list proves that no
    // save dialog was opened.
    FileDialogs dialog({"/tmp/never.mov"});
    uitest::ScriptedMessageBoxes boxes(messageBoxes, {0});
    controller.toggleRecording();
    ASSERT_EQ(boxes.requests().size(), 1u);
    EXPECT_NE(text(boxes.requests()[0]).find("X11"), std::string::npos);
    EXPECT_TRUE(dialog.requests.empty());
    EXPECT_FALSE(controller.isRecording());
}

TEST(TimelapseMainWindow, FileEntriesReachTheDialogAndTheRecorder)
{
    // Removed before and after, so that the window starts from the default settings and leaves no
    // preferences behind.
    mwtest::removePreferences();
    {
        auto window = mwtest::shownWindow();
        ASSERT_TRUE(window->action("timelapseSettings"));
        int rows = 0;
        QWidget* parent = nullptr;
        whenModal([&](QDialog* dialog) {
            parent = dialog->parentWidget();
            if (auto* form = dialog->findChild<qtMultiDataWidget*>())
                rows = int(form->rows.size());
            QTest::mouseClick(buttonNamed(dialog, "Cancel"), Qt::LeftButton);
        });
        window->action("timelapseSettings")->trigger();
        EXPECT_EQ(rows, 4);
        // The dialog's parent may be any widget inside the main window; comparing its top-level
        // window checks that the dialog belongs to the main window.
        EXPECT_EQ(parent ? parent->window() : nullptr, window.get());

        // Offscreen there is no X display: the start entry says so and records nothing.
        uitest::ScriptedMessageBoxes boxes(window->messageBoxes(), {0});
        window->action("toggleTimelapse")->trigger();
        ASSERT_EQ(boxes.requests().size(), 1u);
        EXPECT_NE(text(boxes.requests()[0]).find("X11"), std::string::npos);
        EXPECT_FALSE(window->timelapseOperations()->controller().isRecording());
    }
    mwtest::removePreferences();
}

// Zero, negative, NaN and minus infinity must all return at once (well under 500 ms), while 0.06 s
// must sleep at least 60,000,000 ns.
TEST(TimelapseSleep, SleepsTheGivenTimeAndNothingForTimesNotAboveZero)
{
    for (float seconds : {0.0f, -1.0f, std::nanf(""), -INFINITY}) {
        QElapsedTimer t;
        t.start();
        sleepSeconds(seconds);
        EXPECT_LT(t.elapsed(), 500) << seconds;
    }
    QElapsedTimer t;
    t.start();
    sleepSeconds(0.06f);
    EXPECT_GE(t.nsecsElapsed(), 60'000'000);
}

// ---- Recordings (Xvfb: 1600 x 1000, no window manager) ----

namespace {

// A plain top-level window of an odd size at a known place, whose colour can be switched.
class FilmedWindow : public QWidget {
public:
    // 321 x 241 is odd in both directions, so the recording shows whether the size is rounded to
    // 320 x 240. The cross cursor gives the pointer a shape that the cursor check can find against
    // the plain colour.
    FilmedWindow()
    {
        setAutoFillBackground(true);
        setColour(QColor(0, 160, 0));
        setFixedSize(321, 241);
        move(100, 100);
        setCursor(Qt::CrossCursor);
    }
    void setColour(const QColor& c)
    {
        QPalette p = palette();
        p.setColor(QPalette::Window, c);
        setPalette(p);
        // Asks for a repaint so that the next capture shows the new colour.
        update();
    }
};

// Decoded frames as RGB bytes.
struct DecodedVideo {
    int width = 0;
    int height = 0;
    std::string rgb;
    // Bytes divided by the size of one frame: at 320 x 240 each frame is 230,400 bytes. The count
    // is zero when the probe gave no size, which also avoids a division by zero.
    int frames() const { return width > 0 && height > 0 ? int(rgb.size() / (size_t(width) * height * 3)) : 0; }
    int at(int frame, int x, int y, int c) const
    {
        // Frames are stored one after another, each row by row with 3 bytes per pixel, so channel
        // c of (x, y) in frame f is at ((f * height + y) * width + x) * 3 + c.
        return uint8_t(rgb[((size_t(frame) * height + size_t(y)) * width + size_t(x)) * 3 + size_t(c)]);
    }
};

DecodedVideo decode(const std::string& file)
{
    DecodedVideo v;
    // Takes the size from the first video stream, because the raw output below has no header to
    // give it.
    auto s = probe(file, "-select_streams v:0 -show_entries stream=width,height");
    v.width = std::atoi(s["width"].c_str());
    v.height = std::atoi(s["height"].c_str());
    // rgb24 raw output to stdout is every frame's pixels back to back, which is what frames() and
    // at() expect.
    v.rgb = runCommand("ffmpeg -v error -i '" + file + "' -f rawvideo -pix_fmt rgb24 -");
    return v;
}

// Keeps the event loop running for ms milliseconds, calling tick every 100 ms.
void spin(int ms, const std::function<void(int)>& tick = {})
{
    QElapsedTimer t;
    t.start();
    int n = 0;
    // Waits in steps of 100 ms, so it can run up to one step past ms; tick receives the count of
    // steps so far, starting at 0.
    while (t.elapsed() < ms) {
        QTest::qWait(100);
        if (tick)
            tick(n++);
    }
}

// Modification time of path in nanoseconds, -1 when there is none.
long long fileTime(const std::string& path)
{
    struct stat st;
    // A missing file gives -1, so a test can pass -1 as before for a file that has not been
    // created yet.
    if (stat(path.c_str(), &st) != 0)
        return -1;
    // Seconds and nanoseconds are combined so that a truncation within the same second still
    // changes the value.
    return (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
}

// Keeps the event loop running until the recording has opened (created or truncated) its file,
// whose time was before when it started (the first capture is then always written), and at
// least minMs: a loaded machine may need seconds before the writer opens.
void spinUntilFileOpened(const std::string& path, long long before, int minMs)
{
    QElapsedTimer t;
    t.start();
    // Waits at least minMs and then until the file time changes, but gives up waiting for the
    // change after 30 s; if the file never opens, later checks on the file fail.
    while (t.elapsed() < minMs || (fileTime(path) == before && t.elapsed() < 30000))
        QTest::qWait(50);
}

// A filmed window on the screen and a controller that records it, with preferences of its own.
class TimelapseRecordingXvfb : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Waits for the window to be shown before any test starts recording, so that the first
        // captures have a picture.
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 20000));
    }

    // Members are built in declaration order, so prefs, window and messageBoxes exist before the
    // controller that takes them, and they are destroyed after it.
    TestTempDir dir;
    PreferencesStore prefs{""};
    FilmedWindow window;
    uitest::StrictMessageBoxes messageBoxes;
    TimelapseController controller{prefs, messageBoxes, &window};
};

}  // namespace

TEST_F(TimelapseRecordingXvfb, WindowRecordingAt3xHasTheWindowsSizeRateAndFrames)
{
    FileDialogs dialog({QString::fromStdString(dir.file("work"))});  // the extension is added
    // One answer for the "choose where" box and one for the "stop" box; the box that reports the
    // finished file is answered later.
    uitest::ScriptedMessageBoxes boxes(messageBoxes, {0, 0});

    QElapsedTimer clock;
    controller.toggleRecording();
    clock.start();
    ASSERT_TRUE(controller.isRecording());
    // Without stored keys the recorder captures every 0.1 s, the window, at quality 0.95.
    EXPECT_FLOAT_EQ(controller.lastJob().interval, 0.1f);
    EXPECT_TRUE(controller.lastJob().cropToWindow);
    EXPECT_FLOAT_EQ(controller.lastJob().quality, 0.95f);
    ASSERT_EQ(dialog.requests.size(), 1u);
    EXPECT_EQ(dialog.requests[0].kind, FileDialogKind::Save);
    EXPECT_EQ(dialog.requests[0].startPath, "time-lapse");
    ASSERT_EQ(boxes.requests().size(), 2u);
    EXPECT_NE(text(boxes.requests()[0]).find("choose where"), std::string::npos);
    EXPECT_NE(text(boxes.requests()[1]).find("stop"), std::string::npos);
    // The folder of the chosen file is stored as the next start path.
    EXPECT_EQ(std::string(prefs.getString("timelapseStartPath", "").c_str()), dir.path());

    // Blue for the first second (and at least until the writer has begun: on a loaded machine its
    // start may take longer), then green with the pointer on the window.
    window.setColour(QColor(40, 60, 200));
    // -1 because work.mov does not exist yet; the first second of blue is counted from when the
    // file is opened.
    spinUntilFileOpened(dir.file("work.mov"), -1, 1000);
    QElapsedTimer sinceOpened;
    sinceOpened.start();
    spin(300);
    window.setColour(QColor(0, 160, 0));
    // The window is at (100, 100), so the screen point (260, 220) is (160, 120) inside it, which
    // the cursor check expects.
    runCommand("xdotool mousemove 260 220");
    spin(1100);
    // Answer for the box that reports the finished file.
    boxes.answer(0);
    // Filmed until the stop is asked for; the stop itself (the encoder's end) may take seconds.
    const double filmed = double(sinceOpened.elapsed()) / 1000.0;
    controller.toggleRecording();
    const double elapsed = double(clock.elapsed()) / 1000.0;
    EXPECT_FALSE(controller.isRecording());
    EXPECT_EQ(controller.recorder(), nullptr);
    const std::string file = dir.file("work.mov");
    ASSERT_EQ(boxes.requests().size(), 3u);
    EXPECT_NE(text(boxes.requests()[2]).find("finished"), std::string::npos);
    EXPECT_NE(text(boxes.requests()[2]).find(file), std::string::npos);

    auto s = probe(file, "-count_frames -select_streams v:0 -show_entries "
                         "stream=codec_name,width,height,r_frame_rate,avg_frame_rate,nb_read_frames");
    EXPECT_EQ(s["codec_name"], "h264");
    EXPECT_EQ(s["width"], "320");  // 321 x 241 made even
    EXPECT_EQ(s["height"], "240");
    // 30 frames a second whatever the capture interval: each 0.1 s capture interval fills one
    // frame, which gives the 3x speed.
    EXPECT_EQ(s["r_frame_rate"], "30/1");
    EXPECT_EQ(s["avg_frame_rate"], "30/1");
    const int frames = std::atoi(s["nb_read_frames"].c_str());
    // One frame per 0.1 s of the wall clock, from the first capture to the stop: none may be
    // added, and slow captures repeat a picture rather than lose time.
    EXPECT_LE(frames, int(elapsed / 0.1) + 2) << elapsed << " s";
    // Lower bound from the time filmed after the file opened: for example, 1.4 s needs at least 13
    // frames.
    EXPECT_GE(frames, int(filmed / 0.1) - 1) << filmed << " s since the file was opened";

    const DecodedVideo v = decode(file);
    ASSERT_EQ(v.frames(), frames);
    ASSERT_GT(frames, 4);
    // The picture changes: a blue frame near the start, a green one at the end (corner pixel).
    auto near = [&](int f, int r, int g, int b) {
        return std::abs(v.at(f, 5, 5, 0) - r) < 16 && std::abs(v.at(f, 5, 5, 1) - g) < 16 &&
               std::abs(v.at(f, 5, 5, 2) - b) < 16;
    };
    bool sawBlue = false;
    // Blue only needs to appear in the first half, because the writer may start after some of the
    // blue time has passed.
    for (int f = 0; f < frames / 2; ++f)
        sawBlue = sawBlue || near(f, 40, 60, 200);
    EXPECT_TRUE(sawBlue);
    EXPECT_TRUE(near(frames - 1, 0, 160, 0));

    // The crosshair cursor in the last frame, centred on the pointer (160, 120 in the window).
    long sx = 0, sy = 0, count = 0;
    // Pixels whose summed difference from the window's green exceeds 150 are taken as cursor
    // pixels; their centre must be within 3 pixels of the pointer.
    for (int y = 0; y < v.height; ++y)
        for (int x = 0; x < v.width; ++x) {
            const int d = std::abs(v.at(frames - 1, x, y, 0) - 0) + std::abs(v.at(frames - 1, x, y, 1) - 160) +
                          std::abs(v.at(frames - 1, x, y, 2) - 0);
            if (d > 150) {
                sx += x;
                sy += y;
                ++count;
            }
        }
    ASSERT_GT(count, 8) << "no cursor in the last frame";
    EXPECT_NEAR(double(sx) / double(count), 160.0, 3.0);
    EXPECT_NEAR(double(sy) / double(count), 120.0, 3.0);
    // Moves the pointer to the screen's corner so that it does not stay over windows in later
    // tests.
    runCommand("xdotool mousemove 1599 999");
}

TEST_F(TimelapseRecordingXvfb, AcceptedDefaultsCapture30TimesASecondAndWholeScreenHasTheScreensSize)
{
    SettingsRun unchanged;
    // Accepting the dialog unchanged stores row 0 (1x), which makes the interval 1/30 s instead of
    // the 0.1 s used without stored keys.
    runSettings(controller, &window, unchanged);

    FileDialogs dialog({QString::fromStdString(dir.file("screen.mp4"))});
    uitest::ScriptedMessageBoxes boxes(messageBoxes, {0, 0});
    // -1 here because screen.mp4 does not exist yet.
    long long before = fileTime(dir.file("screen.mp4"));
    controller.toggleRecording();
    ASSERT_TRUE(controller.isRecording());
    EXPECT_NEAR(controller.lastJob().interval, 1.0f / 30.0f, 1e-6);
    // Answer for the finished box; the two given at construction went to the "choose where" and
    // "stop" boxes.
    boxes.answer(0);
    spinUntilFileOpened(dir.file("screen.mp4"), before, 300);
    controller.toggleRecording();
    EXPECT_NE(text(boxes.requests()[2]).find("finished"), std::string::npos);

    SettingsRun whole;
    whole.boundsRow = 1;
    whole.formatRow = 1;
    runSettings(controller, &window, whole);
    // The same name without an extension: with format row 1 (mp4) the second recording writes
    // screen.mp4 again. before is read first, so the wait below sees it truncated.
    dialog.answer(QString::fromStdString(dir.file("screen")));
    // Two answers, for this run's "choose where" and "stop" boxes.
    boxes.answer(0);
    boxes.answer(0);
    before = fileTime(dir.file("screen.mp4"));
    controller.toggleRecording();
    EXPECT_FALSE(controller.lastJob().cropToWindow);
    ASSERT_EQ(dialog.requests.size(), 2u);
    // After the first save in dir, the next dialog starts in that folder, with the same default
    // name.
    EXPECT_EQ(dialog.requests[1].startPath.toStdString(), dir.file("time-lapse"));
    spinUntilFileOpened(dir.file("screen.mp4"), before, 600);
    boxes.answer(0);
    controller.toggleRecording();
    auto s = probe(dir.file("screen.mp4"),
                   "-count_frames -select_streams v:0 -show_entries stream=codec_name,width,height,nb_read_frames");
    EXPECT_EQ(s["codec_name"], "h264");
    // Whole-screen bounds give the Xvfb screen's full 1600 x 1000.
    EXPECT_EQ(s["width"], "1600");
    EXPECT_EQ(s["height"], "1000");
    EXPECT_GE(std::atoi(s["nb_read_frames"].c_str()), 1);
}

TEST_F(TimelapseRecordingXvfb, CancelledSaveDialogLeavesItIdleAndTheNextToggleAsksAgain)
{
    // No scripted paths, so each save dialog is cancelled.
    FileDialogs dialog;  // every dialog cancelled
    uitest::ScriptedMessageBoxes boxes(messageBoxes, {0, 0});
    for (int round = 1; round <= 2; ++round) {
        controller.toggleRecording();
        EXPECT_FALSE(controller.isRecording());
        // A recorder exists after the first toggle even though nothing is recording, and it has no
        // work in progress.
        ASSERT_NE(controller.recorder(), nullptr);
        EXPECT_EQ(controller.recorder()->busy.load(), 0);
        EXPECT_EQ(dialog.requests.size(), size_t(round));
        EXPECT_EQ(boxes.requests().size(), size_t(round));  // only "choose where first"
    }
    // The start-path key exists but stays empty, because no file was ever chosen.
    EXPECT_EQ(prefs.tree.findChild("timelapseStartPath")->text, "");
}

TEST(TimelapseXvfb, StopsThatProducedNoFileSaySo)
{
    TestTempDir dir;
    FilmedWindow shown;
    shown.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown, 20000));
    // winId creates the native window without mapping it.
    FilmedWindow neverShown;  // its X window exists but is not mapped: nothing to capture
    neverShown.winId();

    struct Case {
        const char* name;
        QWidget* window;
        std::string path;
    };
    const Case cases[] = {
        {"stopped before the first capture", &neverShown, dir.file("early.mov")},
        {"the writer cannot create the file", &shown, dir.file("missing-folder/x.mov")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreferencesStore prefs("");
        uitest::StrictMessageBoxes messageBoxes;
        TimelapseController controller(prefs, messageBoxes, c.window);
        FileDialogs dialog({QString::fromStdString(c.path)});
        uitest::ScriptedMessageBoxes boxes(messageBoxes, {0, 0});
        controller.toggleRecording();
        ASSERT_TRUE(controller.isRecording());
        // Half a second, in which neither case can produce a frame.
        spin(500);
        boxes.answer(0);
        controller.toggleRecording();
        ASSERT_EQ(boxes.requests().size(), 3u);
        EXPECT_NE(text(boxes.requests()[2]).find("no file was written"), std::string::npos);
        EXPECT_EQ(text(boxes.requests()[2]).find("saved"), std::string::npos);
        // Neither case may leave a file, not even an empty one.
        EXPECT_FALSE(fileExists(c.path));
        EXPECT_EQ(controller.recorder(), nullptr);
    }
}

TEST(TimelapseXvfb, ClosingMidRecordingFinishesAFileThatReadsToTheEnd)
{
    TestTempDir dir;
    const std::string file = dir.file("closing.mov");
    {
        PreferencesStore prefs("");
        FilmedWindow window;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 20000));
        uitest::StrictMessageBoxes messageBoxes;
        TimelapseController controller(prefs, messageBoxes, &window);
        FileDialogs dialog({QString::fromStdString(file)});
        uitest::ScriptedMessageBoxes boxes(messageBoxes, {0, 0});  // no box at closing
        controller.toggleRecording();
        ASSERT_TRUE(controller.isRecording());
        spinUntilFileOpened(file, -1, 800);
    }  // the window's owner goes away with the recording still running
    // Checked after the block, so the file is only read once the controller and window have been
    // destroyed.
    ASSERT_TRUE(fileExists(file));
    auto s = probe(file, "-count_frames -select_streams v:0 -show_entries stream=nb_frames,nb_read_frames");
    EXPECT_GE(std::atoi(s["nb_read_frames"].c_str()), 1);
    // An index that counts every frame read shows that the file was closed properly.
    EXPECT_EQ(s["nb_read_frames"], s["nb_frames"]);  // the index covers every frame
    // stderr goes into the output, so an empty string means that ffmpeg decoded the whole file
    // without reporting an error.
    EXPECT_EQ(runCommand("ffmpeg -v error -i '" + file + "' -f null - 2>&1"), "");
}

TEST(TimelapseXvfb, ClosingTheMainWindowMidRecordingFinishesTheFile)
{
    mwtest::removePreferences();
    TestTempDir dir;
    const std::string file = dir.file("editor.mov");
    {
        auto window = mwtest::shownWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 20000));
        FileDialogs dialog({QString::fromStdString(file)});
        uitest::ScriptedMessageBoxes boxes(window->messageBoxes(), {0, 0});  // no box when the window goes
        window->action("toggleTimelapse")->trigger();
        ASSERT_TRUE(window->timelapseOperations()->controller().isRecording());
        // The job records the main window's own X window id.
        EXPECT_EQ(window->timelapseOperations()->controller().lastJob().window, uint32_t(window->winId()));
        spinUntilFileOpened(file, -1, 800);
        // Closed while recording; the checks below need the file finished by the time the block
        // ends.
        window->close();
    }
    ASSERT_TRUE(fileExists(file));
    auto s = probe(file, "-count_frames -select_streams v:0 -show_entries stream=codec_name,nb_frames,nb_read_frames");
    EXPECT_EQ(s["codec_name"], "h264");
    EXPECT_GE(std::atoi(s["nb_read_frames"].c_str()), 1);
    EXPECT_EQ(s["nb_read_frames"], s["nb_frames"]);
    EXPECT_EQ(runCommand("ffmpeg -v error -i '" + file + "' -f null - 2>&1"), "");
    mwtest::removePreferences();
}
