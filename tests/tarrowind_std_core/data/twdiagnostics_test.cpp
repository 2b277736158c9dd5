/*
 * These tests cover the diagnostics reporter. Reports stay off the terminal until
 * setDiagnosticsEnabled(true) and then go to standard error. While a CollectDiagnostics sink
 * exists it receives every report and the terminal gets nothing, whether enabled or not.
 * Formatting ignores a decimal-comma locale, and diagnosticsRequestedBy decides which environment
 * values switch output on.
 */
#include "tarrowind_std_core/data/twdiagnostics.h"

#include "support/comma_locale.h"
#include "support/diagnostics.h"

#include <gtest/gtest.h>

namespace {

// Standard output and standard error while report runs.
template <typename Report>
std::pair<std::string, std::string> terminalDuring(Report report)
{
    // Both streams are captured, so a report sent to the wrong one would show up as a mismatch.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    report();
    const std::string err = testing::internal::GetCapturedStderr();
    return {testing::internal::GetCapturedStdout(), err};
}

// Switches diagnostics back off on destruction, so later tests find the quiet default that the
// test asserts.
struct EnabledForTest {
    explicit EnabledForTest(bool on) { setDiagnosticsEnabled(on); }
    ~EnabledForTest() { setDiagnosticsEnabled(false); }
};

}  // namespace

// Quiet by default; standard error only once switched on; a sink receives everything either way.
TEST(Diagnostics, QuietUntilSwitchedOnAndSinksHearEverything)
{
    const auto report = [] {
        reportDiagnostic("error decoding zstd: x\n");
        reportDiagnosticFormat("something selected %i\n", 0);
    };
    ASSERT_FALSE(diagnosticsEnabled());
    EXPECT_EQ(terminalDuring(report), std::make_pair(std::string(), std::string()));
    {
        EnabledForTest on(true);
        EXPECT_EQ(terminalDuring(report),
                  std::make_pair(std::string(), std::string("error decoding zstd: x\nsomething selected 0\n")));
    }
    // With a sink present, the terminal stays silent in both states, and the sink still gets the
    // full text.
    for (bool enabled : {false, true}) {
        EnabledForTest on(enabled);
        CollectDiagnostics said;
        EXPECT_EQ(terminalDuring(report), std::make_pair(std::string(), std::string()));
        EXPECT_EQ(said.text(), "error decoding zstd: x\nsomething selected 0\n") << enabled;
    }
}

// Formatted numbers keep the C convention under a comma locale, and long lines are whole.
TEST(Diagnostics, FormatIsLocaleIndependentAndUncut)
{
    CommaLocale comma;
    // The test is skipped rather than passed when no comma locale is available, since the check
    // would prove nothing.
    if (!comma.active())
        GTEST_SKIP() << "no decimal-comma locale";
    CollectDiagnostics said;
    reportDiagnosticFormat("addColor second %f %f %f\n", 1.5, 255.0, 0.25);
    const std::string longName(1000, 'n');
    reportDiagnosticFormat("save file name: %s\n", longName.c_str());
    EXPECT_EQ(said.text(), "addColor second 1.500000 255.000000 0.250000\nsave file name: " + longName + "\n");
}

TEST(Diagnostics, EnvironmentValuesThatAsk)
{
    const struct {
        const char* value;
        bool asks;
    } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}, {"00", true}};
    for (const auto& c : cases)
        EXPECT_EQ(diagnosticsRequestedBy(c.value), c.asks) << (c.value ? c.value : "(unset)");
}
