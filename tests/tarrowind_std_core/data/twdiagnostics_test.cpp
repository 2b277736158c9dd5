#include "tarrowind_std_core/data/twdiagnostics.h"

#include "support/diagnostics.h"

#include <gtest/gtest.h>

TEST(Diagnostics, StandardErrorByDefaultOrTheSink)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    reportDiagnostic("error decoding zstd: x\n");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(err, "error decoding zstd: x\n");
    {
        CollectDiagnostics said;
        testing::internal::CaptureStderr();
        reportDiagnostic("one\n");
        reportDiagnostic("two\n");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(said.text(), "one\ntwo\n");
    }
}
