// Shared main of every test binary: a QApplication (offscreen under ctest) so that widget,
// font and image code finds the Qt state it expects, and the C numeric locale the program sets.
#include <QApplication>
#include <clocale>
#include <cstdio>
#include <gtest/gtest.h>
#include <optional>

#include "support/private_home.h"

// Qt's offscreen platform plugin and libdbus keep a few bytes until exit; nothing of ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\nleak:libdbus-1.so\n";
}

int main(int argc, char** argv)
{
    const bool deathTestChild = testhome::isDeathTestChild(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A private home: temporary folders a test leaves (a death test's child leaves all of its)
    // go with it.
    std::optional<testhome::PrivateHome> home;
    if (!deathTestChild && !home.emplace("tg-test").made()) {
        std::perror("mkdtemp");
        return 1;
    }
    QApplication app(argc, argv);
    setlocale(LC_NUMERIC, "C");
    return RUN_ALL_TESTS();
}
