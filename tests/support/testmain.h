#pragma once

#include <QTest>

// ctest's code for a skipped test: a test that cannot run here shows as
// skipped, never as passed.
constexpr int kSkipped = 77;

// QTEST_MAIN for a test that needs something only some runs have: without
// it the whole test is skipped, saying why.
#define VELNOTE_TEST_MAIN_IF(TestClass, condition, why)                                                                \
    QTEST_MAIN_WRAPPER(                                                                                                \
        TestClass, QTEST_MAIN_SETUP() if (!(condition)) {                                                              \
            qInfo("SKIP: %s", why);                                                                                    \
            return kSkipped;                                                                                           \
        })
