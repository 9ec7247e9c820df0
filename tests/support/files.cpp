/*
 * Small file helpers for tests: reading never fails the test and returns a marker text instead,
 * while a failed open or a short write fails it through the QtTest macros.
 */
#include "support/files.h"

#include <QFile>
#include <QTest>

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(f.write(bytes), bytes.size());
}
