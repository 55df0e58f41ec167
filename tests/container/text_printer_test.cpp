/*
 * Checks where the library's text ends up, with a failing Open as the source of one known line: in
 * the installed printer, or on standard output when none is set.
 */
#include "container/text_printer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "container/mp4.h"
#include "test_support.h"

namespace {

using testsupport::capturePrinted;

const std::string kMissing = ::testing::TempDir() + "no/such/dir/x.mp4";

TEST(TextPrinter, TakesTheLibrarysTextAndNothingReachesStandardOutput) {
    testing::internal::CaptureStdout();
    const std::string printed = capturePrinted([] { EXPECT_EQ(Open(kMissing, 0, true), nullptr); });
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(printed, "  Open: cannot open file: " + kMissing + "\n");
}

TEST(TextPrinter, WithoutOneTheTextGoesToStandardOutput) {
    // The printer is process-wide state, so it is cleared here rather than relying on which test
    // ran before.
    setTextPrinter(nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Open(kMissing, 0, true), nullptr);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "  Open: cannot open file: " + kMissing + "\n");
}

TEST(TextPrinter, ALongLineArrivesWhole) {
    // 3000 + 4 = 3004 characters are expected back; pieces are joined, so only lost text fails.
    const std::string name(3000, 'n');
    EXPECT_EQ(capturePrinted([&] { printText("%s: %d\n", name.c_str(), 7); }), name + ": 7\n");
}

}  // namespace
