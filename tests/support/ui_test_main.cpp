// Main of the interface test binaries: the application as the editor sets it up (name, C numeric
// locale, fusion with the program's palette, images, effect prototypes, codecs) in a private
// home folder, with message boxes that fail the test instead of blocking and a recording
// image-error reporter. TG_HARNESS_TIMING=1 prints the start-up time.
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>

#include "interface/canvas/canvaswindow.h"
#include "interface/shell/applicationsetup.h"
#include "interface/widgets/messagebox.h"
#include "support/private_home.h"
#include "support/ui_harness.h"
#include "support/ui_harness.h"
#include "tarrowind_std_core/graphics/colormanager.h"
#include "tarrowind_std_core/graphics/imagefile.h"

// Qt's platform plugins and libdbus keep a few bytes until exit; nothing of ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\nleak:libqxcb.so\nleak:libdbus-1.so\nleak:libxcb\nleak:libfontconfig.so\n";
}

namespace {
std::vector<uint8_t> noDisplayProfile()
{
    return {};
}

void recordImageError(const std::string& message)
{
    uitest::imageFileErrors().push_back(message);
}
}  // namespace

int main(int argc, char** argv)
{
    QElapsedTimer clock;
    clock.start();
    const bool deathTestChild = testhome::isDeathTestChild(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // A private home: preferences, data folders and temporary folders never touch the user's.
    std::optional<testhome::PrivateHome> home;
    if (!deathTestChild && !home.emplace("tg-uitest").made()) {
        std::perror("mkdtemp");
        return 1;
    }

    int result = 0;
    {
        QApplication app(argc, argv);
        prepareApplication();
        setImageFileErrorReporter(&recordImageError);
        setDisplayColorProfileSource(&noDisplayProfile);
        uitest::failUnscriptedBoxes(unownedMessageBoxes());
        // A canvas shows each composition before the call that asked for it returns, however
        // slowly a loaded machine runs the worker; the tests of the worker choose their own wait.
        qtCanvasWindow::setDefaultCompositionWaitMs(-1);
        if (qEnvironmentVariableIntValue("TG_HARNESS_TIMING"))
            std::printf("harness start-up: %lld ms\n", static_cast<long long>(clock.elapsed()));
        result = RUN_ALL_TESTS();
        unownedMessageBoxes().setHook(nullptr);
    }
    return result;
}
