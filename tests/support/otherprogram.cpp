#include "support/otherprogram.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

QString otherProgramReads(const char *selection)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
        return {};
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {"-o", "-selection", QString::fromLatin1(selection)});
    // Our own event loop must run meanwhile: we are the one answering.
    if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 20000))
        return QStringLiteral("<no answer>");
    const QString read = QString::fromUtf8(xclip.readAllStandardOutput());
    return read.isNull() ? QStringLiteral("") : read; // nothing read is not a missing xclip
}
