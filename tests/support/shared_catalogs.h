// The real format catalogs of the shared test data (../shared/catalogs), for the tests that
// read them: they skip with a message when it is absent, and fail then where every suite must
// run (QUILLMONT_REQUIRE_ALL=1).
#pragma once

#include <QDir>
#include <QString>
#include <QTest>

/// The folder of the real catalogs.
inline const QString catalogs_dir = QStringLiteral(QUILLMONT_SHARED_DIR "/catalogs");

/// Skips the test function (or fails it under QUILLMONT_REQUIRE_ALL=1) without the catalogs.
#define REQUIRE_CATALOGS()                                                                                   \
    do {                                                                                                     \
        if (!QDir(catalogs_dir).exists()) {                                                                  \
            if (qEnvironmentVariable("QUILLMONT_REQUIRE_ALL") == QStringLiteral("1"))                        \
                QFAIL("no format catalogs at ../shared/catalogs");                                           \
            QSKIP("no format catalogs at ../shared/catalogs (the shared test data)");                        \
        }                                                                                                    \
    } while (false)
