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

// Whether a case was skipped for want of something this run lacks.
inline bool &velnoteLacking()
{
    static bool lacking = false;
    return lacking;
}

// Skips the case for want of something this run lacks (root, a tool, a file
// system it may mount): a case no other run makes up for. QSKIP alone would
// leave the executable passed.
#define VELNOTE_SKIP_LACKING(why)                                                                                      \
    do {                                                                                                               \
        velnoteLacking() = true;                                                                                       \
        QSKIP(why);                                                                                                    \
    } while (false)

// QTEST_MAIN, but an executable that skipped a case with VELNOTE_SKIP_LACKING
// and failed none exits 77: skipped, though its other cases ran and passed.
#define VELNOTE_TEST_MAIN(TestClass)                                                                                   \
    QTEST_MAIN_WRAPPER(                                                                                                \
        TestClass, QTEST_MAIN_SETUP() {                                                                                \
            TestClass tc;                                                                                              \
            QTEST_SET_MAIN_SOURCE_PATH                                                                                 \
            const int failed = QTest::qExec(&tc, argc, argv);                                                          \
            if (failed == 0 && velnoteLacking()) {                                                                     \
                qInfo("SKIP: the cases that could run passed; those skipped above could not run here");                \
                return kSkipped;                                                                                       \
            }                                                                                                          \
            return failed;                                                                                             \
        })
