// The pane as a user drives it: keys, mouse, input methods, what a screen
// reader is told, and how its rows break with word wrap on.
#include "platform/messagebox.h"
#include "platform/richedit.h"
#include "platform/rowlayout.h"
#include "platform/slowoperation.h"
#include "support/modal.h"

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include <cmath>

class TestPane : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup() { m_edit.reset(); }

    void keys_data();
    void keys();
    void undoAndRedoKeys();
    void mouseSelects();
    void draggingPastTheEdgeScrolls();
    void wheelScrolls();
    void inputMethodsCommitWindows1252Letters();
    void charactersTheTextCannotHoldAreNotTyped();
    void screenReaderReadsAndEdits();
    void dropsInsertWhatTheTextCanHold();
    void slowOperationsShowTheWaitCursor();
    void rowsBreakAtWordsAcrossResizes_data();
    void rowsBreakAtWordsAcrossResizes();
    void caretStaysInViewWithWordWrap();
    void withoutWordWrapEachLineIsOneRow();
    void rowsAfterEditsMatchAFreshLayout_data();
    void rowsAfterEditsMatchAFreshLayout();
    void sidewaysScrollSpansTheWidestLine();
    void aLongLineScrolledSidewaysShowsAsItsTail_data();
    void aLongLineScrolledSidewaysShowsAsItsTail();

private:
    // Rows as the pane shows them: the text of each, top to bottom.
    QStringList shownRows() const;
    std::unique_ptr<RichEdit> m_edit;
};

void TestPane::init()
{
    m_edit = std::make_unique<RichEdit>();
    QFont f(QStringLiteral("Courier New"));
    f.setPixelSize(13);
    m_edit->setFont(f);
    m_edit->resize(400, 300);
    m_edit->show();
    m_edit->activateWindow();
    m_edit->setFocus();
    QVERIFY(QTest::qWaitForWindowActive(m_edit.get()));
}

QStringList TestPane::shownRows() const
{
    // Each row's first position is where a click at its left edge lands.
    QStringList rows;
    const qreal height = m_edit->characterRect(0).height();
    qsizetype previous = -1;
    for (qreal y = m_edit->characterRect(0).top() + height / 2; y < m_edit->viewport()->height(); y += height) {
        const qsizetype start = m_edit->positionAt(QPointF(0, y));
        if (start == previous)
            break;
        rows << QString::number(start);
        previous = start;
    }
    return rows;
}

void TestPane::keys_data()
{
    // The text, where the caret starts, the key, and then the selection as
    // "anchor-caret" and the text when it changed.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QKeyCombination>("key");
    QTest::addColumn<QString>("selection");
    QTest::addColumn<QString>("after");
    const QString t = QStringLiteral("one two\nthree four\nsix");
    QTest::newRow("Right") << t << 0 << QKeyCombination(Qt::Key_Right) << "1-1" << t;
    QTest::newRow("Right over a break") << t << 7 << QKeyCombination(Qt::Key_Right) << "8-8" << t;
    QTest::newRow("Left at the start") << t << 0 << QKeyCombination(Qt::Key_Left) << "0-0" << t;
    QTest::newRow("Shift+Right selects") << t << 0 << (Qt::SHIFT | Qt::Key_Right) << "0-1" << t;
    QTest::newRow("Ctrl+Right to the next word") << t << 0 << (Qt::CTRL | Qt::Key_Right) << "4-4" << t;
    QTest::newRow("Ctrl+Left to the word's start") << t << 6 << (Qt::CTRL | Qt::Key_Left) << "4-4" << t;
    QTest::newRow("Ctrl+Shift+Right selects a word") << t << 0 << (Qt::CTRL | Qt::SHIFT | Qt::Key_Right) << "0-4" << t;
    QTest::newRow("Home") << t << 12 << QKeyCombination(Qt::Key_Home) << "8-8" << t;
    QTest::newRow("End") << t << 9 << QKeyCombination(Qt::Key_End) << "18-18" << t;
    QTest::newRow("Shift+End") << t << 9 << (Qt::SHIFT | Qt::Key_End) << "9-18" << t;
    QTest::newRow("Ctrl+Home") << t << 12 << (Qt::CTRL | Qt::Key_Home) << "0-0" << t;
    QTest::newRow("Ctrl+End") << t << 2 << (Qt::CTRL | Qt::Key_End) << "22-22" << t;
    QTest::newRow("Ctrl+Shift+End") << t << 2 << (Qt::CTRL | Qt::SHIFT | Qt::Key_End) << "2-22" << t;
    QTest::newRow("Down keeps the column") << t << 2 << QKeyCombination(Qt::Key_Down) << "10-10" << t;
    QTest::newRow("Down to a shorter line") << t << 17 << QKeyCombination(Qt::Key_Down) << "22-22" << t;
    QTest::newRow("Up") << t << 21 << QKeyCombination(Qt::Key_Up) << "10-10" << t;
    QTest::newRow("Up on the first line") << t << 2 << QKeyCombination(Qt::Key_Up) << "0-0" << t;
    QTest::newRow("Shift+Down") << t << 0 << (Qt::SHIFT | Qt::Key_Down) << "0-8" << t;
    QTest::newRow("PgDn to the end") << t << 0 << QKeyCombination(Qt::Key_PageDown) << "22-22" << t;
    QTest::newRow("Shift+PgUp") << t << 22 << (Qt::SHIFT | Qt::Key_PageUp) << "22-0" << t;
    QTest::newRow("Backspace") << t << 3 << QKeyCombination(Qt::Key_Backspace) << "2-2"
                               << "on two\nthree four\nsix";
    QTest::newRow("Backspace joins lines") << t << 8 << QKeyCombination(Qt::Key_Backspace) << "7-7"
                                           << "one twothree four\nsix";
    QTest::newRow("Delete") << t << 0 << QKeyCombination(Qt::Key_Delete) << "0-0"
                            << "ne two\nthree four\nsix";
    QTest::newRow("Enter") << t << 3 << QKeyCombination(Qt::Key_Return) << "4-4"
                           << "one\n two\nthree four\nsix";
    QTest::newRow("Tab") << t << 0 << QKeyCombination(Qt::Key_Tab) << "1-1"
                         << "\tone two\nthree four\nsix";
}

void TestPane::keys()
{
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(QKeyCombination, key);
    QFETCH(QString, selection);
    QFETCH(QString, after);
    m_edit->setText(text);
    m_edit->setSelStart(caret);
    QTest::keyClick(m_edit.get(), key.key(), key.keyboardModifiers());
    QCOMPARE(QStringLiteral("%1-%2").arg(m_edit->anchor()).arg(m_edit->caret()), selection);
    QCOMPARE(m_edit->text(), after);
}

void TestPane::undoAndRedoKeys()
{
    QTest::keyClicks(m_edit.get(), QStringLiteral("abc"));
    QTest::keyClick(m_edit.get(), Qt::Key_Backspace);
    QTest::keyClick(m_edit.get(), Qt::Key_Z, Qt::ControlModifier); // the Backspace
    QCOMPARE(m_edit->text(), QStringLiteral("abc"));
    QTest::keyClick(m_edit.get(), Qt::Key_Z, Qt::ControlModifier); // the typing, as one step
    QCOMPARE(m_edit->text(), QString());
    QTest::keyClick(m_edit.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(m_edit->text(), QStringLiteral("abc"));
    QCOMPARE(m_edit->caret(), 3);
}

void TestPane::mouseSelects()
{
    m_edit->setText(QStringLiteral("alpha beta gamma\nsecond line"));
    QWidget *view = m_edit->viewport();
    // Just inside a character's left edge: the caret goes before it.
    const auto centre = [&](int pos) {
        const QRectF r = m_edit->characterRect(pos);
        return QPoint(int(std::ceil(r.left())) + 1, int(r.center().y()));
    };

    QTest::mouseClick(view, Qt::LeftButton, {}, centre(7));
    QCOMPARE(m_edit->caret(), 7);
    QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, centre(12));
    QCOMPARE(m_edit->selText(), QStringLiteral("eta g"));

    QTest::mousePress(view, Qt::LeftButton, {}, centre(0));
    QTest::mouseMove(view, centre(4));
    QTest::mouseRelease(view, Qt::LeftButton, {}, centre(4));
    QCOMPARE(m_edit->selText(), QStringLiteral("alph"));

    QTest::mouseDClick(view, Qt::LeftButton, {}, centre(8));
    QCOMPARE(m_edit->selText(), QStringLiteral("beta"));
    QTest::mouseClick(view, Qt::LeftButton, {}, centre(8)); // the third click
    QCOMPARE(m_edit->selText(), QStringLiteral("alpha beta gamma\n"));

    if (QApplication::clipboard()->supportsSelection()) {
        // Selecting set the primary selection; a middle click pastes it where it lands.
        QCOMPARE(QApplication::clipboard()->text(QClipboard::Selection), QStringLiteral("alpha beta gamma\n"));
        QApplication::clipboard()->setText(QStringLiteral("X"), QClipboard::Selection);
        QTest::mouseClick(view, Qt::MiddleButton, {}, centre(17));
        QCOMPARE(m_edit->text(), QStringLiteral("alpha beta gamma\nXsecond line"));
    }
}

void TestPane::draggingPastTheEdgeScrolls()
{
    QStringList lines;
    for (int i = 0; i < 200; ++i)
        lines << QStringLiteral("line %1").arg(i);
    m_edit->setText(lines.join(QLatin1Char('\n')));
    QWidget *view = m_edit->viewport();
    QTest::mousePress(view, Qt::LeftButton, {}, m_edit->characterRect(0).topLeft().toPoint() + QPoint(1, 2));
    QMouseEvent below(QEvent::MouseMove, QPointF(20, view->height() + 30),
        view->mapToGlobal(QPointF(20, view->height() + 30)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &below);
    QTRY_VERIFY(m_edit->verticalScrollBar()->value() > 5);
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(20, view->height() + 30));
    QCOMPARE(m_edit->anchor(), 0);
    QVERIFY(m_edit->caret() > 5 * 8); // the selection went on with the scroll
}

void TestPane::wheelScrolls()
{
    m_edit->setText(QStringLiteral("row\n").repeated(300));
    QWheelEvent wheel(QPointF(50, 50), m_edit->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120),
        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(m_edit->viewport(), &wheel);
    QCOMPARE(m_edit->verticalScrollBar()->value(), QApplication::wheelScrollLines());
    QCOMPARE(m_edit->caret(), 0); // scrolling moves the view, not the caret
}

void TestPane::inputMethodsCommitWindows1252Letters()
{
    m_edit->setText(QStringLiteral("caf"));
    m_edit->setSelStart(3);
    QInputMethodEvent composing(QStringLiteral("e"), {});
    QApplication::sendEvent(m_edit.get(), &composing);
    QCOMPARE(m_edit->text(), QStringLiteral("caf")); // nothing until committed
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf16(u"\u00E9")); // a dead key and e: é
    QApplication::sendEvent(m_edit.get(), &commit);
    QCOMPARE(m_edit->text(), QString::fromUtf16(u"caf\u00E9"));
    QCOMPARE(static_cast<QWidget *>(m_edit.get())->inputMethodQuery(Qt::ImSurroundingText).toString(),
        QString::fromUtf16(u"caf\u00E9"));
    QCOMPARE(static_cast<QWidget *>(m_edit.get())->inputMethodQuery(Qt::ImCursorPosition).toInt(), 4);
    QVERIFY(static_cast<QWidget *>(m_edit.get())->inputMethodQuery(Qt::ImCursorRectangle).toRect().isValid());
    QVERIFY(static_cast<QWidget *>(m_edit.get())->inputMethodQuery(Qt::ImEnabled).toBool());
}

void TestPane::charactersTheTextCannotHoldAreNotTyped()
{
    m_edit->setText(QStringLiteral("ab"));
    m_edit->setSelStart(1);
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf16(u"\u4E2D"));
    QApplication::sendEvent(m_edit.get(), &commit);
    QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf16(u"\u0416"));
    QApplication::sendEvent(m_edit.get(), &typed);
    QCOMPARE(m_edit->text(), QStringLiteral("ab"));
    QCOMPARE(m_edit->caret(), 1);
}

void TestPane::screenReaderReadsAndEdits()
{
    m_edit->setText(QStringLiteral("hello\nworld"));
    m_edit->setSelStart(6);
    QAccessibleInterface *a11y = QAccessible::queryAccessibleInterface(m_edit.get());
    QVERIFY(a11y);
    QCOMPARE(a11y->role(), QAccessible::EditableText);
    QVERIFY(a11y->state().editable && a11y->state().multiLine);
    QAccessibleTextInterface *text = a11y->textInterface();
    QVERIFY(text);
    QCOMPARE(text->characterCount(), 11);
    QCOMPARE(text->text(0, 11), QStringLiteral("hello\nworld"));
    QCOMPARE(text->cursorPosition(), 6);
    int start = -1, end = -1;
    const QString word = text->textAtOffset(7, QAccessible::WordBoundary, &start, &end);
    QCOMPARE(word, QStringLiteral("world"));

    text->setSelection(0, 1, 4);
    QCOMPARE(m_edit->selText(), QStringLiteral("ell"));
    QCOMPARE(text->selectionCount(), 1);
    const QRect first = text->characterRect(0);
    const QRect second = text->characterRect(1);
    QVERIFY(first.isValid() && second.left() > first.left());
    QCOMPARE(text->offsetAtPoint(second.center()), 1);

    QAccessibleEditableTextInterface *editable = a11y->editableTextInterface();
    QVERIFY(editable);
    editable->insertText(5, QStringLiteral(","));
    QCOMPARE(m_edit->text(), QStringLiteral("hello,\nworld"));
    editable->replaceText(7, 12, QStringLiteral("there"));
    QCOMPARE(m_edit->text(), QStringLiteral("hello,\nthere"));
}

void TestPane::dropsInsertWhatTheTextCanHold()
{
    m_edit->setText(QStringLiteral("ab"));
    const QPoint between = m_edit->characterRect(1).topLeft().toPoint() + QPoint(1, 2);
    const auto drop = [&](const QString &text) {
        QMimeData data;
        data.setText(text);
        QDragEnterEvent enter(between, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_edit->viewport(), &enter);
        QDropEvent event(between, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_edit->viewport(), &event);
    };
    drop(QStringLiteral("-"));
    QCOMPARE(m_edit->text(), QStringLiteral("a-b"));

    SeenBox error;
    ModalScript script;
    script.answer(IDOK, &error);
    RUN_SCRIPTED(script, drop(QString::fromUtf16(u"\u4E2D")));
    QCOMPARE(m_edit->text(), QStringLiteral("a-b"));
    QVERIFY2(error.text.startsWith(QStringLiteral("Nothing was dropped.")), qPrintable(error.text));
}

void TestPane::slowOperationsShowTheWaitCursor()
{
    {
        SlowOperation quick(60000);
        quick.tick();
        QVERIFY(!QGuiApplication::overrideCursor());
    }
    {
        SlowOperation slow(0); // past its threshold at once
        slow.tick();
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    QVERIFY(!QGuiApplication::overrideCursor()); // given back when it ends
}

void TestPane::rowsBreakAtWordsAcrossResizes_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("wide") << 400;
    QTest::newRow("narrow") << 150;
    QTest::newRow("narrower than a long word") << 60;
}

void TestPane::rowsBreakAtWordsAcrossResizes()
{
    QFETCH(int, width);
    const QString text = QStringLiteral("short\n") + QStringLiteral("word ").repeated(40)
        + QStringLiteral("Averyveryverylongwordthatneverfits end\nlast");
    m_edit->setText(text);
    m_edit->resize(width, 300);
    QTRY_COMPARE(m_edit->width(), width);
    const qreal room = m_edit->viewport()->width() - 8; // the margins
    const QStringList starts = shownRows();
    QVERIFY(starts.size() >= 3);
    QCOMPARE(starts.first(), QStringLiteral("0"));
    for (int i = 0; i + 1 < starts.size(); ++i) {
        const int from = starts[i].toInt();
        const int to = starts[i + 1].toInt();
        QString row = text.mid(from, to - from);
        if (row.endsWith(QLatin1Char('\n')))
            row.chop(1);
        // Each row fits, spaces at its end aside, and breaks after a space
        // unless a word is longer than a whole row.
        const qreal used
            = m_edit->characterRect(from + int(row.trimmed().size())).left() - m_edit->characterRect(from).left();
        QVERIFY2(used <= room + 0.5, qPrintable(QStringLiteral("row \"%1\" is %2 of %3").arg(row).arg(used).arg(room)));
        if (!text.mid(from, to - from).endsWith(QLatin1Char('\n')) && !row.endsWith(QLatin1Char(' ')))
            QVERIFY2(row.size() >= int(room / m_edit->characterRect(from).width()) - 1, qPrintable(row));
    }
    // The rows cover the whole text once: the last position is on the last row.
    m_edit->setSelStart(int(text.size()));
    QVERIFY(m_edit->characterRect(int(text.size())).top() >= m_edit->characterRect(0).top());
}

void TestPane::caretStaysInViewWithWordWrap()
{
    m_edit->setText(QStringLiteral("a long wrapped line of text ").repeated(2000));
    QTest::keyClick(m_edit.get(), Qt::Key_End, Qt::ControlModifier);
    const QRect caret = m_edit->characterRect(m_edit->caret()).toRect();
    QVERIFY(m_edit->viewport()->rect().intersects(caret));
    QCOMPARE(m_edit->verticalScrollBar()->value(), m_edit->verticalScrollBar()->maximum());
    for (int i = 0; i < 10; ++i)
        QTest::keyClick(m_edit.get(), Qt::Key_PageUp);
    QVERIFY(m_edit->viewport()->rect().intersects(m_edit->characterRect(m_edit->caret()).toRect()));
    QVERIFY(m_edit->verticalScrollBar()->value() < m_edit->verticalScrollBar()->maximum());
}

void TestPane::withoutWordWrapEachLineIsOneRow()
{
    const QString text = QStringLiteral("short\n") + QStringLiteral("word ").repeated(60) + QStringLiteral("\nlast");
    m_edit->setText(text);
    m_edit->setWordWrap(false);
    for (const int width : {400, 150}) {
        m_edit->resize(width, 300);
        QTRY_COMPARE(m_edit->width(), width);
        QCOMPARE(shownRows(), (QStringList{"0", "6", "307"}));
        QVERIFY(m_edit->horizontalScrollBar()->maximum() > 0); // the long line scrolls sideways
    }
    m_edit->setSelStart(6);
    QTest::keyClick(m_edit.get(), Qt::Key_End);
    QCOMPARE(m_edit->caret(), 306);
    QVERIFY(m_edit->horizontalScrollBar()->value() > 0);
    QVERIFY(m_edit->viewport()->rect().contains(m_edit->characterRect(306).topLeft().toPoint()));
}

namespace {
// The text an edit, Undo and Redo must leave: a copy edited alongside the
// pane, with the text before each undo step. Typing at the end of what was
// just typed joins its step; anything else starts one.
struct ExpectedText {
    QString text;
    QStringList undone;
    QStringList redone;
    qsizetype typedTo = -1; // where the last edit was typing that ended, else -1

    void edit(qsizetype from, qsizetype to, const QString &with, bool typed)
    {
        if (!(typed && from == to && from == typedTo))
            undone << text;
        redone.clear();
        text.replace(from, to - from, with);
        typedTo = typed ? from + with.size() : -1;
    }
    void undo()
    {
        if (undone.isEmpty())
            return;
        redone << std::exchange(text, undone.takeLast());
        typedTo = -1;
    }
    void redo()
    {
        if (redone.isEmpty())
            return;
        undone << std::exchange(text, redone.takeLast());
        typedTo = -1;
    }
};

// Where a plain-text editor with the same font and room starts its rows.
QList<qsizetype> referenceRows(QPlainTextEdit &reference, const QString &text)
{
    reference.setPlainText(text);
    QList<qsizetype> starts;
    for (QTextBlock block = reference.document()->firstBlock(); block.isValid(); block = block.next()) {
        reference.document()->documentLayout()->blockBoundingRect(block); // lays the block out
        for (int i = 0; i < block.layout()->lineCount(); ++i)
            starts << block.position() + block.layout()->lineAt(i).textStart();
    }
    return starts;
}

// The width of a line as shown: tab stops every 80 pixels.
qreal shownWidth(const QString &line, const QFontMetricsF &metrics)
{
    qreal x = 0;
    for (const QChar c : line)
        x = c == QLatin1Char('\t') ? (std::floor(x / 80) + 1) * 80 : x + metrics.horizontalAdvance(c);
    return x;
}

QString firstDifference(const QList<qsizetype> &rows, const QList<qsizetype> &expected, const QString &text)
{
    qsizetype i = 0;
    while (i < rows.size() && i < expected.size() && rows[i] == expected[i])
        ++i;
    const auto around = [i](const QList<qsizetype> &list) {
        QStringList shown;
        for (qsizetype j = std::max<qsizetype>(0, i - 2); j < std::min(list.size(), i + 3); ++j)
            shown << QString::number(list[j]);
        return shown.join(QLatin1Char(' '));
    };
    const qsizetype from = i > 0 ? rows[i - 1] : 0;
    return QStringLiteral("row %1 of %2/%3: ... %4 ... where ... %5 ... in \"%6\"")
        .arg(i)
        .arg(rows.size())
        .arg(expected.size())
        .arg(around(rows), around(expected), text.mid(from, 100));
}
} // namespace

void TestPane::rowsAfterEditsMatchAFreshLayout_data()
{
    // Room for the text in pixels; 0 is word wrap off. "exact" rooms hold a
    // whole number of characters with nothing left over.
    QTest::addColumn<int>("room");
    QTest::addColumn<bool>("exact");
    QTest::addColumn<bool>("tabs");
    QTest::addColumn<int>("longLine"); // words in one line of the text
    QTest::addColumn<quint32>("seed");
    QTest::newRow("narrow") << 150 << false << false << 30 << 71u;
    QTest::newRow("whole characters fill a row") << 0 << true << false << 30 << 72u;
    QTest::newRow("a pixel short of whole characters") << -1 << true << false << 30 << 73u;
    QTest::newRow("wide, with tabs") << 610 << false << true << 30 << 74u;
    QTest::newRow("word wrap off, with tabs") << 0 << false << true << 30 << 75u;
    QTest::newRow("word wrap off, a line of thousands") << 0 << false << false << 1200 << 76u;
    QTest::newRow("word wrap off, a line of thousands, with tabs") << 0 << false << true << 1200 << 77u;
}

void TestPane::rowsAfterEditsMatchAFreshLayout()
{
    QFETCH(int, room);
    QFETCH(bool, exact);
    QFETCH(bool, tabs);
    QFETCH(int, longLine);
    QFETCH(quint32, seed);
    const qreal advance = QFontMetricsF(m_edit->font(), m_edit->viewport()).horizontalAdvance(QLatin1Char('a'));
    if (exact) {
        int characters = 40;
        while (characters < 256 && characters * advance != std::floor(characters * advance))
            ++characters;
        QVERIFY2(characters < 256, "no whole number of characters fills a whole number of pixels");
        room += int(characters * advance);
    }
    const bool wrap = room > 0;
    RichEdit fresh;
    QPlainTextEdit reference;
    fresh.setFont(m_edit->font());
    reference.setFont(m_edit->font());
    // Scroll bars that come and go would lay the pane out afresh behind the edits.
    for (QAbstractScrollArea *pane : std::initializer_list<QAbstractScrollArea *>{m_edit.get(), &fresh, &reference}) {
        pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        pane->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        pane->show();
        pane->resize((wrap ? room : 400) + 8, 300);
        pane->resize(2 * pane->width() - pane->viewport()->width(), 300);
        QTRY_COMPARE(pane->viewport()->width(), (wrap ? room : 400) + 8);
    }
    m_edit->setWordWrap(wrap);
    fresh.setWordWrap(wrap);

    QRandomGenerator random(seed);
    const auto word = [&] {
        // Now and then a word longer than a row, broken anywhere.
        return QString(random.bounded(12) == 0 ? 50 + random.bounded(50) : 1 + random.bounded(9),
            QLatin1Char('a' + char(random.bounded(26))));
    };
    const auto words = [&](int count) {
        QString text;
        for (int i = 0; i < count; ++i)
            text += word() + QString(1 + (random.bounded(5) == 0), QLatin1Char(' '));
        return text;
    };
    ExpectedText expected;
    for (int line = 0; line < 12; ++line)
        expected.text += words(line == 5 ? longLine : random.bounded(3) == 0 ? 30 : 3) + (line < 11 ? "\n" : "");
    m_edit->setText(expected.text);
    const qsizetype mostText = expected.text.size() + 2000;

    for (int step = 0; step < 800; ++step) {
        const qsizetype size = expected.text.size();
        // Half the edits land at a row's start, give or take two characters.
        const QList<qsizetype> rows = m_edit->rowStarts();
        const auto place = [&] {
            if (random.bounded(2) == 0)
                return qsizetype(random.bounded(int(size) + 1));
            return std::clamp<qsizetype>(rows[random.bounded(int(rows.size()))] + random.bounded(5) - 2, 0, size);
        };
        qsizetype from = place();
        qsizetype to = std::min(size, from + 1 + (size > mostText ? 200 : random.bounded(12)));
        QString what;
        switch (random.bounded(size > mostText ? 5 : 10)) {
        case 0: // selected text deleted
            m_edit->select(from, to);
            QTest::keyClick(m_edit.get(), Qt::Key_Delete);
            if (from < to)
                expected.edit(from, to, QString(), false);
            what = QStringLiteral("Delete of %1-%2").arg(from).arg(to);
            break;
        case 1: // a character deleted either way
            m_edit->select(from, from);
            if (random.bounded(2) == 0) {
                QTest::keyClick(m_edit.get(), Qt::Key_Backspace);
                if (from > 0)
                    expected.edit(from - 1, from, QString(), false);
                what = QStringLiteral("Backspace at %1").arg(from);
            } else {
                QTest::keyClick(m_edit.get(), Qt::Key_Delete);
                if (from < size)
                    expected.edit(from, from + 1, QString(), false);
                what = QStringLiteral("Delete at %1").arg(from);
            }
            break;
        case 2:
            QTest::keySequence(m_edit.get(), QKeySequence::Undo);
            expected.undo();
            what = QStringLiteral("Undo");
            break;
        case 3:
            QTest::keySequence(m_edit.get(), QKeySequence::Redo);
            expected.redo();
            what = QStringLiteral("Redo");
            break;
        case 4: { // text put in place of a range, breaks and all
            const QString text = random.bounded(2) ? words(random.bounded(4)) : word() + "\n" + words(3);
            m_edit->replaceRange(from, to, text, true);
            expected.edit(from, to, text, false);
            what = QStringLiteral("replaceRange(%1, %2, \"%3\")").arg(from).arg(to).arg(text);
            break;
        }
        case 5: // a line break typed
            m_edit->select(from, from);
            QTest::keyClick(m_edit.get(), Qt::Key_Return);
            expected.edit(from, from, QStringLiteral("\n"), true);
            what = QStringLiteral("Enter at %1").arg(from);
            break;
        case 6: // typed on from where the last typing ended (or the caret), over what follows it at times
            from = m_edit->caret();
            to = std::min(size, from + 1 + random.bounded(4));
            [[fallthrough]];
        default: { // typed over a selection, or at a place
            if (random.bounded(3) != 0)
                to = from;
            const QLatin1Char gap(tabs && random.bounded(3) == 0 ? '\t' : ' ');
            const QString text = random.bounded(3) == 0 ? QString(1 + random.bounded(3), gap)
                                                        : word() + QString(random.bounded(2), gap);
            m_edit->select(from, to);
            QTest::keyClicks(m_edit.get(), text);
            expected.edit(from, to, text, true);
            what = QStringLiteral("\"%1\" typed over %2-%3").arg(text).arg(from).arg(to);
            break;
        }
        }
        const QString where = QStringLiteral("seed %1, edit %2, %3: ").arg(seed).arg(step).arg(what);
        QVERIFY2(m_edit->text() == expected.text, qPrintable(where + "the text differs"));
        fresh.setText(expected.text);
        QVERIFY2(m_edit->rowStarts() == fresh.rowStarts(),
            qPrintable(where + firstDifference(m_edit->rowStarts(), fresh.rowStarts(), expected.text)));
        QVERIFY2(m_edit->horizontalScrollBar()->maximum() == fresh.horizontalScrollBar()->maximum(),
            qPrintable(where + "the sideways scroll range differs"));
        // Where tabs overflow a row the plain-text editor has rules of its own.
        if (wrap && step % 8 == 0 && !expected.text.contains(QLatin1Char('\t'))) {
            const QList<qsizetype> breaks = referenceRows(reference, expected.text);
            QVERIFY2(fresh.rowStarts() == breaks,
                qPrintable(where + "fresh rows " + firstDifference(fresh.rowStarts(), breaks, expected.text)));
        }
    }
}

void TestPane::sidewaysScrollSpansTheWidestLine()
{
    const QFontMetricsF metrics(m_edit->font(), m_edit->viewport());
    const auto width = [&](const QString &line) { return shownWidth(line, metrics); };
    const auto rangeFor = [&](const QString &widest) {
        return std::max(0, int(std::ceil(width(widest) + 8 - m_edit->viewport()->width())));
    };
    const QString tabbed = QStringLiteral("a\tb\t\t\tc") + QString(30, QLatin1Char('x'));
    const QString plain = QString(80, QLatin1Char('p'));
    QVERIFY(width(plain) > width(tabbed));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lines.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("short\r\n%1\r\n%2\r\nend").arg(tabbed, plain).toLatin1());
    file.close();
    m_edit->setWordWrap(false);
    QVERIFY(m_edit->loadFromFile(path).ok());
    QScrollBar *sideways = m_edit->horizontalScrollBar();
    QCOMPARE(sideways->maximum(), rangeFor(plain));

    // Typing widens the tabbed line past the plain one; a tab typed at its
    // start moves each of its tab stops on.
    m_edit->setSelStart(int(6 + tabbed.size()));
    QTest::keyClicks(m_edit.get(), QString(20, QLatin1Char('y')));
    QString widened = tabbed + QString(20, QLatin1Char('y'));
    QCOMPARE(sideways->maximum(), rangeFor(widened));
    m_edit->setSelStart(6);
    QTest::keyClick(m_edit.get(), Qt::Key_Tab);
    widened.prepend(QLatin1Char('\t'));
    QCOMPARE(sideways->maximum(), rangeFor(widened));

    // Deleting the widest line shrinks the range to the next widest; Undo brings it back.
    m_edit->select(6, 6 + widened.size() + 1);
    QTest::keyClick(m_edit.get(), Qt::Key_Delete);
    QCOMPARE(m_edit->text(), QStringLiteral("short\n%1\nend").arg(plain));
    QCOMPARE(sideways->maximum(), rangeFor(plain));
    QTest::keySequence(m_edit.get(), QKeySequence::Undo);
    QCOMPARE(sideways->maximum(), rangeFor(widened));
    m_edit->selectAll();
    QTest::keyClick(m_edit.get(), Qt::Key_Delete);
    QCOMPARE(sideways->maximum(), 0);
}

void TestPane::aLongLineScrolledSidewaysShowsAsItsTail_data()
{
    QTest::addColumn<QString>("gap");
    QTest::newRow("spaces") << QStringLiteral(" ");
    QTest::newRow("tabs") << QStringLiteral("\t");
}

void TestPane::aLongLineScrolledSidewaysShowsAsItsTail()
{
    // Far along a long line the pane looks as it does with only the line's
    // tail in it, scrolled to match: the tail starts at a whole pixel that is
    // also a tab stop, so every character and tab lands on the same pixels.
    QFETCH(QString, gap);
    const QFontMetricsF metrics(m_edit->font(), m_edit->viewport());
    QString line;
    for (int i = 0; line.size() < 20000; ++i)
        line += QStringLiteral("word%1").arg(i % 97) + gap;
    qsizetype head = 5000;
    while (head < line.size() && std::fmod(shownWidth(line.left(head), metrics), 80) != 0)
        ++head;
    QVERIFY2(head < line.size() - 200, "no character starts on a tab stop");
    line.truncate(head + 200);
    const QString tail = line.mid(head);
    RichEdit tailOnly;
    tailOnly.setFont(m_edit->font());
    for (RichEdit *pane : {m_edit.get(), &tailOnly}) {
        pane->setWordWrap(false);
        pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        pane->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        pane->resize(400, 300);
        pane->show();
    }
    m_edit->setText(line);
    tailOnly.setText(tail);
    m_edit->clearFocus(); // no caret in either
    const int shift = int(shownWidth(line.left(head), metrics));
    for (const int scrolled : {3, 150}) {
        m_edit->horizontalScrollBar()->setValue(shift + scrolled);
        tailOnly.horizontalScrollBar()->setValue(scrolled);
        QCOMPARE(m_edit->horizontalScrollBar()->value(), shift + scrolled);
        QCOMPARE(tailOnly.horizontalScrollBar()->value(), scrolled);
        QCOMPARE(m_edit->viewport()->grab().toImage(), tailOnly.viewport()->grab().toImage());
        // A click lands on the character shown there.
        const QPointF point(200, m_edit->characterRect(0).center().y());
        QCOMPARE(m_edit->positionAt(point), head + tailOnly.positionAt(point));
    }
    // At the line's end the caret is in view, where a click finds it.
    m_edit->setFocus();
    QTest::keyClick(m_edit.get(), Qt::Key_End);
    QCOMPARE(m_edit->caret(), line.size());
    const QRectF caret = m_edit->characterRect(m_edit->caret());
    QVERIFY(m_edit->viewport()->rect().contains(caret.topLeft().toPoint()));
    QCOMPARE(m_edit->positionAt(caret.topLeft() + QPointF(1, 1)), line.size());
}

QTEST_MAIN(TestPane)
#include "tst_pane.moc"
