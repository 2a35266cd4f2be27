#pragma once

#include "error.h"

#include <QTest>

// Verifies that an operation that returns an Error succeeded, and shows the
// error's message when it did not.
#define QVERIFY_OK(expression) \
    do { \
        const Error verifiedError = (expression); \
        QVERIFY2(!verifiedError, qPrintable(verifiedError.message())); \
    } while (false)
