// The pane with a real input method (ibus, run by with-ibus.sh) and real key
// presses on an X server: what a user composing sees, and where the input
// method is told to put its candidate window.
#include "pane/richedit.h"
#include "support/testmain.h"

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>

#include <memory>

class TestInputMethod : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void preeditAtTheCaretEscapeDropsSpaceCommits();
    void candidateWindowAtTheCaretAlsoAfterScrolling();
    void candidateWindowFollowsThePreeditAsItWraps();

private:
    void keys(const QStringList &names);
    // Whether ink lies right of the caret, where a pre-edit is drawn.
    int inkAfterCaret() const;
    // Where the input method was last told the candidate window goes, once it is `want`.
    bool toldCursorAt(const QRect &want);
    QString told(const QRect &want) const
    {
        const auto show = [](const QRect &r) {
            return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        };
        return QStringLiteral("told %1, want %2").arg(show(m_lastTold), show(want));
    }
    std::unique_ptr<RichEdit> m_edit;
    QProcess m_monitor;
    QString m_monitored;
    QRect m_lastTold;
};

void TestInputMethod::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || qgetenv("QT_IM_MODULE") != "ibus")
        VELNOTE_SKIP_LACKING("needs X11 and ibus: run through with-ibus.sh");
    // Every cursor place the input method is told, on its own bus.
    QProcess address;
    address.start(QStringLiteral("ibus"), {QStringLiteral("address")});
    QVERIFY(address.waitForFinished(30000));
    const QString bus = QString::fromUtf8(address.readAllStandardOutput()).trimmed();
    QVERIFY2(!bus.isEmpty(), "ibus has no address");
    m_monitor.start(QStringLiteral("dbus-monitor"),
        {QStringLiteral("--address"), bus, QStringLiteral("interface='org.freedesktop.IBus.InputContext'")});
    QVERIFY(m_monitor.waitForStarted(30000));
}

void TestInputMethod::cleanupTestCase()
{
    m_monitor.kill();
    m_monitor.waitForFinished(30000);
}

void TestInputMethod::init()
{
    m_edit = std::make_unique<RichEdit>();
    QFont f(QStringLiteral("Courier New"));
    f.setPixelSize(13);
    m_edit->setFont(f);
    m_edit->resize(300, 200);
    m_edit->show();
    m_edit->activateWindow();
    m_edit->setFocus();
    QVERIFY(QTest::qWaitForWindowActive(m_edit.get()));
    // Real key presses go to the window with the X focus.
    QProcess::execute(QStringLiteral("xdotool"),
        {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(m_edit->window()->winId())});
    // Keys go to the input method once it has given the pane its context.
    const qsizetype seen = m_monitored.size();
    QVERIFY(QTest::qWaitFor(
        [&] {
            m_monitored += QString::fromUtf8(m_monitor.readAllStandardOutput());
            return m_monitored.indexOf(QLatin1String("member=FocusIn"), seen) >= 0;
        },
        30000));
    // Keys reach the input method's engine only once ibus has given it this
    // pane's context, which it tells nobody: compose until it does, then drop it.
    QVERIFY(QTest::qWaitFor(
        [&] {
            if (inkAfterCaret() == 0)
                keys({QStringLiteral("ctrl+shift+u")});
            return QTest::qWaitFor([&] { return inkAfterCaret() > 0; }, 5000);
        },
        90000));
    keys({QStringLiteral("Escape")});
    QTRY_COMPARE_WITH_TIMEOUT(inkAfterCaret(), 0, 30000);
    QVERIFY(m_edit->text().isEmpty());
}

void TestInputMethod::cleanup()
{
    m_edit.reset();
}

void TestInputMethod::keys(const QStringList &names)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
        QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30")} + names);
    // Our event loop runs meanwhile: the keys reach us while xdotool sends them.
    QVERIFY(QTest::qWaitFor([&] { return xdotool.state() == QProcess::NotRunning; }, 60000));
    QCOMPARE(xdotool.exitCode(), 0);
}

int TestInputMethod::inkAfterCaret() const
{
    const QRectF caret = m_edit->characterRect(m_edit->caret());
    const QRect area = QRectF(caret.left() + 3, caret.top(), 4 * caret.width(), caret.height()).toAlignedRect();
    const QImage shown = m_edit->viewport()->grab().toImage();
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ink += qGray(shown.pixel(x, y)) < 128;
    return ink;
}

bool TestInputMethod::toldCursorAt(const QRect &want)
{
    static const QRegularExpression told(
        QStringLiteral("member=SetCursorLocation\\s*\\n\\s*int32 (-?\\d+)\\s*\\n\\s*int32 (-?\\d+)\\s*\\n\\s*int32 "
                       "(-?\\d+)\\s*\\n\\s*int32 (-?\\d+)"));
    return QTest::qWaitFor(
        [&] {
            m_monitored += QString::fromUtf8(m_monitor.readAllStandardOutput());
            for (auto it = told.globalMatch(m_monitored); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                m_lastTold
                    = QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
            }
            return m_lastTold == want;
        },
        30000);
}

void TestInputMethod::preeditAtTheCaretEscapeDropsSpaceCommits()
{
    const QString text = QStringLiteral("abc\ndef");
    m_edit->setText(text);
    m_edit->setSelStart(3);
    QCOMPARE(inkAfterCaret(), 0);

    // Ctrl+Shift+U and a code: ibus shows it underlined at the caret, not in the text.
    keys({QStringLiteral("ctrl+shift+u"), QStringLiteral("e"), QStringLiteral("9")});
    QTRY_VERIFY_WITH_TIMEOUT(inkAfterCaret() > 10, 30000);
    QCOMPARE(m_edit->text(), text);
    QCOMPARE(m_edit->caret(), 3);

    keys({QStringLiteral("Escape")});
    QTRY_COMPARE_WITH_TIMEOUT(inkAfterCaret(), 0, 30000);
    QCOMPARE(m_edit->text(), text);

    keys({QStringLiteral("ctrl+shift+u"), QStringLiteral("e"), QStringLiteral("9")});
    QTRY_VERIFY_WITH_TIMEOUT(inkAfterCaret() > 10, 30000);
    keys({QStringLiteral("space")});
    QTRY_COMPARE_WITH_TIMEOUT(m_edit->text(), QString::fromUtf16(u"abc\u00e9\ndef"), 30000);
    QCOMPARE(m_edit->caret(), 4);
    QTRY_COMPARE_WITH_TIMEOUT(inkAfterCaret(), 0, 30000);
}

void TestInputMethod::candidateWindowAtTheCaretAlsoAfterScrolling()
{
    QStringList lines;
    for (int i = 0; i < 200; ++i)
        lines << QStringLiteral("line %1").arg(i);
    m_edit->setText(lines.join(QLatin1Char('\n')));
    m_edit->setSelStart(6); // the first line's end: nothing drawn after the caret
    // Where the candidate window goes: by the pre-edit's cursor, in screen places.
    const auto expected = [&](int preeditLength) {
        const QRectF caret = m_edit->characterRect(m_edit->caret());
        const QRect local
            = QRectF(caret.left() + preeditLength * caret.width(), caret.top(), 1, caret.height()).toAlignedRect();
        return QRect(m_edit->viewport()->mapToGlobal(local.topLeft()), local.size());
    };
    keys({QStringLiteral("ctrl+shift+u"), QStringLiteral("e")});
    QTRY_VERIFY_WITH_TIMEOUT(inkAfterCaret() > 10, 30000);
    QVERIFY2(toldCursorAt(expected(2)), qPrintable(told(expected(2))));
    keys({QStringLiteral("Escape")});
    QTRY_COMPARE_WITH_TIMEOUT(inkAfterCaret(), 0, 30000);

    // Far down: the view scrolls, and the window goes where the caret is drawn now.
    keys({QStringLiteral("ctrl+End"), QStringLiteral("Up"), QStringLiteral("Up")});
    QTRY_VERIFY_WITH_TIMEOUT(m_edit->caret() > 1000, 30000);
    QVERIFY(m_edit->viewport()->rect().contains(m_edit->characterRect(m_edit->caret()).toAlignedRect()));
    keys({QStringLiteral("ctrl+shift+u"), QStringLiteral("e")});
    QTRY_VERIFY_WITH_TIMEOUT(inkAfterCaret() > 10, 30000);
    QVERIFY2(toldCursorAt(expected(2)), qPrintable(told(expected(2))));
    keys({QStringLiteral("Escape")});
    QTRY_COMPARE_WITH_TIMEOUT(inkAfterCaret(), 0, 30000);
}

void TestInputMethod::candidateWindowFollowsThePreeditAsItWraps()
{
    const qreal advance = m_edit->characterRect(0).width();
    const auto onScreen = [&](const QRectF &local) {
        const QRect r = local.toAlignedRect();
        return QRect(m_edit->viewport()->mapToGlobal(r.topLeft()), r.size());
    };
    // Word wrap on: the word the pre-edit joins goes to the next row with it,
    // and so does the window, after the pre-edit there.
    m_edit->setText(QStringLiteral("The quick brown fox jumps over the lazy dog. ").repeated(3));
    m_edit->setSelStart(0);
    keys({QStringLiteral("End")});
    QTRY_VERIFY_WITH_TIMEOUT(m_edit->caret() > 0, 30000);
    const qsizetype caret = m_edit->caret();
    const qsizetype wordStart = m_edit->text().lastIndexOf(QLatin1Char(' '), caret - 1) + 1;
    const QRectF row0 = m_edit->characterRect(0);
    const QImage rowBefore = m_edit->viewport()->grab().toImage().copy(
        QRectF(0, row0.bottom(), m_edit->viewport()->width(), row0.height()).toAlignedRect());
    keys({QStringLiteral("ctrl+shift+u"), QStringLiteral("1"), QStringLiteral("f"), QStringLiteral("6"),
        QStringLiteral("0"), QStringLiteral("a")});
    const QRectF wrapped(row0.left() + qreal(caret - wordStart + 6) * advance, row0.bottom(), 1, row0.height());
    QVERIFY2(toldCursorAt(onScreen(wrapped)), qPrintable(told(onScreen(wrapped))));
    // Drawn so too: the second row shows the pre-edit, and its own text again once it is dropped.
    const auto secondRow = [&] {
        return m_edit->viewport()->grab().toImage().copy(
            QRectF(0, row0.bottom(), m_edit->viewport()->width(), row0.height()).toAlignedRect());
    };
    QVERIFY(secondRow() != rowBefore);
    keys({QStringLiteral("Escape")});
    QTRY_VERIFY_WITH_TIMEOUT(secondRow() == rowBefore, 30000);

    // Word wrap off: the view scrolls sideways to the pre-edit's end, on the caret's row.
    m_edit->setWordWrap(false);
    m_edit->setText(QString(210, QLatin1Char('a')) + QStringLiteral("\nshort"));
    keys({QStringLiteral("End")});
    QTRY_COMPARE_WITH_TIMEOUT(m_edit->caret(), 210, 30000);
    const int scrolled = m_edit->horizontalScrollBar()->value();
    const auto firstRow = [&] {
        return m_edit->viewport()->grab().toImage().copy(
            QRectF(0, row0.top(), m_edit->viewport()->width() / 2, row0.height()).toAlignedRect()); // not the caret
    };
    const QImage firstBefore = firstRow();
    keys({QStringLiteral("ctrl+shift+u"), QStringLiteral("1"), QStringLiteral("f"), QStringLiteral("6"),
        QStringLiteral("0"), QStringLiteral("a")});
    // The last key shown: the view has gone on by the pre-edit's width.
    QTRY_VERIFY_WITH_TIMEOUT(m_edit->horizontalScrollBar()->value() >= scrolled + int(6 * advance) - 1, 30000);
    const QRectF end = m_edit->characterRect(210);
    const QRectF sideways(end.left() + 6 * advance, end.top(), 1, end.height());
    QVERIFY(m_edit->viewport()->rect().contains(sideways.toAlignedRect()));
    QVERIFY2(toldCursorAt(onScreen(sideways)), qPrintable(told(onScreen(sideways))));
    keys({QStringLiteral("Escape")});
    QTRY_COMPARE_WITH_TIMEOUT(m_edit->horizontalScrollBar()->value(), scrolled, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(firstRow() == firstBefore, 30000);
    QCOMPARE(m_edit->text(), QString(210, QLatin1Char('a')) + QStringLiteral("\nshort"));
}

VELNOTE_TEST_MAIN(TestInputMethod)
#include "tst_inputmethod.moc"
