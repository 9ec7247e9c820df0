// The pane as a user drives it: keys, mouse, input methods, what a screen
// reader is told, and how its rows break with word wrap on.
#include "pane/metrics.h"
#include "pane/richedit.h"
#include "pane/textlayout.h"
#include "platform/codepage.h"
#include "platform/messagebox.h"
#include "platform/slowoperation.h"
#include "support/modal.h"
#include "support/otherprogram.h"
#include "support/rows.h"
#include "support/testmain.h"

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTimer>

#include <cmath>
#include <functional>

class TestPane : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup() { m_edit.reset(); }

    void keys_data();
    void keys();
    void undoAndRedoKeys();
    void mouseSelects();
    void ctrlTabIsLeftToTheFocus();
    void selectionShowsWithoutFocus();
    void aPreeditPushesTheRowsBelowDown();
    void draggingPastTheEdgeScrolls();
    void wheelScrolls();
    void caretStopsBlinkingWhenLeftAlone();
    void inputMethodsCommitWindows1252Letters();
    void charactersTheTextCannotHoldAreNotTyped();
    void screenReaderReadsAndEdits();
    void dropsInsertWhatTheTextCanHold();
    void slowOperationsShowTheWaitCursor();
    void rowsBreakAtWordsAcrossResizes_data();
    void rowsBreakAtWordsAcrossResizes();
    void caretStaysInViewWithWordWrap();
    void withoutWordWrapEachLineIsOneRow();
    void selectedTextDropsInsideThePane_data();
    void selectedTextDropsInsideThePane();
    void pressingOnTheSelection();
    void draggingAfterDoubleOrTripleClickExtendsByWholeUnits_data();
    void draggingAfterDoubleOrTripleClickExtendsByWholeUnits();
    void dropCaretShowsWhileDraggingOver();
    void preeditIsDrawnAtTheCaretButNotInTheText();
    void preeditPushesTheRestOfItsRowAside();
    void preeditFormatsAndCursor();
    void aLongPreeditStaysInView();
    void inputMethodCommitsReplaceAndBreak_data();
    void inputMethodCommitsReplaceAndBreak();
    void draggingTheSelectionThroughTheWindowSystem_data();
    void draggingTheSelectionThroughTheWindowSystem();
    void otherProgramsReadTheLastSelection();
    void rowsAfterEditsMatchAFreshLayout_data();
    void rowsAfterEditsMatchAFreshLayout();
    void aPasteOfManyLinesLaysOutAsAFreshText();
    void rowsAcrossResizesMatchAFreshLayout();
    void rowsOnScreenAreRightBeforeTheRestIsLaidOut();
    void theThumbStaysByItsTextWhileRowsAreLaidOut();
    void editsAtRowBreaksOfAHugeLineMatchAFreshLayout();
    void undoingAMoveLaysOutBothEnds_data();
    void undoingAMoveLaysOutBothEnds();
    void sidewaysScrollSpansTheWidestLine();
    void aLongLineScrolledSidewaysShowsAsItsTail_data();
    void aLongLineScrolledSidewaysShowsAsItsTail();
    void charactersAreAsWideAsQtMakesThem_data();
    void charactersAreAsWideAsQtMakesThem();
    void placesOnALongLineMatchAWalkThroughEdits_data();
    void placesOnALongLineMatchAWalkThroughEdits();

private:
    // Rows as the pane shows them: the text of each, top to bottom.
    QStringList shownRows() const;
    // Where a click lands just inside `pos`'s character, in the viewport.
    QPoint pointAt(qsizetype pos) const;
    // Pixels of the viewport in `rect` darker than mid-grey (text, carets, lines).
    int inkIn(const QRect &rect) const;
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

QPoint TestPane::pointAt(qsizetype pos) const
{
    const QRectF r = m_edit->characterRect(pos);
    return QPoint(int(std::ceil(r.left())) + 1, int(r.center().y()));
}

int TestPane::inkIn(const QRect &rect) const
{
    const QImage shown = m_edit->viewport()->grab().toImage();
    int ink = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            ink += qGray(shown.pixel(x, y)) < 128;
    return ink;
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
    QTest::newRow("Up on the first line stays") << t << 2 << QKeyCombination(Qt::Key_Up) << "2-2" << t;
    QTest::newRow("Shift+Down") << t << 0 << (Qt::SHIFT | Qt::Key_Down) << "0-8" << t;
    QTest::newRow("PgDn to the last row") << t << 0 << QKeyCombination(Qt::Key_PageDown) << "19-19" << t;
    QTest::newRow("Shift+PgUp") << t << 22 << (Qt::SHIFT | Qt::Key_PageUp) << "22-3" << t;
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

void TestPane::ctrlTabIsLeftToTheFocus()
{
    // Passed on to the window, where focus moves and tab pages turn; a plain Tab types.
    QWidget window;
    auto *pane = new RichEdit(&window);
    pane->setText(QStringLiteral("one"));
    struct Seen : QObject {
        int tabs = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Tab)
                ++tabs;
            return false;
        }
    } seen;
    window.installEventFilter(&seen);
    window.show();
    window.activateWindow();
    pane->setFocus();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(pane, Qt::Key_Tab, Qt::ControlModifier);
    QTest::keyClick(pane, Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(pane->text(), QStringLiteral("one"));
    QCOMPARE(seen.tabs, 2);
    QTest::keyClick(pane, Qt::Key_Tab);
    QCOMPARE(pane->text(), QStringLiteral("\tone"));
    QCOMPARE(seen.tabs, 2);
}

void TestPane::selectionShowsWithoutFocus()
{
    // While Find or Replace has the focus, the selection stays marked, in the
    // colours of a window that is not active.
    QPalette palette = m_edit->palette();
    const QColor active(200, 0, 0);
    const QColor inactive(0, 160, 0);
    palette.setColor(QPalette::Active, QPalette::Highlight, active);
    palette.setColor(QPalette::Inactive, QPalette::Highlight, inactive);
    m_edit->setPalette(palette);
    m_edit->setText(QStringLiteral("first line\nsecond line"));
    m_edit->select(2, 16);
    const QRect marked = m_edit->characterRect(4).toAlignedRect().adjusted(1, 2, -1, -2);
    const QRect plain = m_edit->characterRect(18).toAlignedRect().adjusted(1, 2, -1, -2);
    const auto count = [&](const QRect &rect, const QColor &colour) {
        const QImage shown = m_edit->viewport()->grab().toImage();
        int found = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                found += shown.pixelColor(x, y) == colour;
        return found;
    };
    QVERIFY(count(marked, active) > marked.width() * marked.height() / 3);

    QLineEdit find;
    find.show();
    find.activateWindow();
    find.setFocus();
    QVERIFY(QTest::qWaitForWindowActive(&find));
    QTRY_VERIFY(!m_edit->hasFocus());
    QVERIFY(count(marked, inactive) > marked.width() * marked.height() / 3);
    QCOMPARE(count(plain, inactive), 0);
    QCOMPARE(count(marked, active), 0);
}

// Composing takes room in the text as typing would: with word wrap the
// rows below the caret's line move down, none drawn over.
void TestPane::aPreeditPushesTheRowsBelowDown()
{
    m_edit->setText(QStringLiteral("w ").repeated(40) + QStringLiteral("\nthe next line\nand one more"));
    m_edit->setSelStart(0);
    QTest::keyClick(m_edit.get(), Qt::Key_End); // the first row's end
    const qreal height = m_edit->characterRect(0).height();
    const qsizetype nextLine = m_edit->text().indexOf(QLatin1Char('\n')) + 1;
    const QRectF next = m_edit->characterRect(nextLine);
    const auto strip = [&](const QImage &shown, qreal top) {
        return shown.copy(QRectF(0, top, m_edit->viewport()->width(), height).toAlignedRect().adjusted(0, 1, 0, -1));
    };
    // Rows are a fraction of a pixel high: the same row drawn lower is
    // smoothed differently, so rows are told apart by the ink in each column.
    const auto same = [](const QImage &a, const QImage &b) {
        int ink = 0;
        int differ = 0;
        for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
            int inA = 0;
            int inB = 0;
            for (int y = 0; y < a.height(); ++y)
                inA += qGray(a.pixel(x, y)) < 160;
            for (int y = 0; y < b.height(); ++y)
                inB += qGray(b.pixel(x, y)) < 160;
            ink += inA;
            differ += std::abs(inA - inB);
        }
        return ink > 20 && differ * 5 < ink;
    };
    const QImage before = m_edit->viewport()->grab().toImage();
    const QImage nextRow = strip(before, next.top());
    const QImage lastRow = strip(before, next.top() + height);

    const QString preedit = QString(70, QLatin1Char('x'));
    QInputMethodEvent composing(preedit, {{QInputMethodEvent::Cursor, int(preedit.size()), 1, QVariant()}});
    QApplication::sendEvent(m_edit.get(), &composing);
    const QImage during = m_edit->viewport()->grab().toImage();
    // Seventy characters more than fill a row: the next line is a row or two lower.
    int moved = 1;
    while (moved <= 3 && !same(nextRow, strip(during, next.top() + moved * height)))
        ++moved;
    QVERIFY2(moved <= 3, "the next line is not drawn whole below the pre-edit");
    QVERIFY(same(lastRow, strip(during, next.top() + (moved + 1) * height)));
    QVERIFY(!same(nextRow, strip(during, next.top())));
    QCOMPARE(m_edit->characterRect(nextLine), next); // the text itself is as it was

    QInputMethodEvent cancel;
    QApplication::sendEvent(m_edit.get(), &cancel);
    QVERIFY(same(nextRow, strip(m_edit->viewport()->grab().toImage(), next.top())));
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

namespace {
// Counts the repaints a widget asks for.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        paints += e->type() == QEvent::Paint;
        return false;
    }
};
} // namespace

void TestPane::caretStopsBlinkingWhenLeftAlone()
{
    // An idle editor wakes nobody: after ten seconds without a key or click
    // the caret stays shown and the pane stops repainting; a key starts it again.
    m_edit->setText(QStringLiteral("idle"));
    m_edit->setFocus();
    PaintCounter counter;
    m_edit->viewport()->installEventFilter(&counter);
    QTest::keyClick(m_edit.get(), Qt::Key_End);
    QTRY_VERIFY_WITH_TIMEOUT(counter.paints >= 4, 5000); // blinking
    QTest::qWait(10500);
    const int settled = counter.paints;
    QTest::qWait(2000);
    QCOMPARE(counter.paints, settled);
    const QImage shown = m_edit->viewport()->grab().toImage();
    const QRect caret = m_edit->characterRect(4).toAlignedRect();
    QCOMPARE(shown.pixelColor(caret.left(), caret.center().y()), m_edit->palette().color(QPalette::Text));
    QTest::keyClick(m_edit.get(), Qt::Key_Home);
    QTRY_VERIFY_WITH_TIMEOUT(counter.paints >= settled + 3, 5000);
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

    // Work that nothing can disturb lets the loop run between its ticks; other
    // work keeps it waiting until the end.
    for (const auto events : {SlowOperation::Events::Answer, SlowOperation::Events::Wait}) {
        const bool answers = events == SlowOperation::Events::Answer;
        SlowOperation slow(0, events);
        int fired = 0;
        QTimer timer;
        timer.callOnTimeout([&] { ++fired; });
        timer.start(0);
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer working;
            working.start();
            while (working.elapsed() <= SlowOperation::kAnswerEveryMs)
                ; // busy, as the work is
            slow.tick();
        }
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        QVERIFY2(answers ? fired >= 3 : fired == 0, qPrintable(QString::number(fired)));
    }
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

void TestPane::selectedTextDropsInsideThePane_data()
{
    // "beta" selected and dropped at `to`: the text and the caret after it.
    QTest::addColumn<int>("to");
    QTest::addColumn<bool>("copy");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("caret");
    const QString t = QStringLiteral("alpha beta gamma delta\nzeta");
    QTest::newRow("moved on") << 17 << false << "alpha  gamma betadelta\nzeta" << 17;
    QTest::newRow("moved back") << 1 << false << "abetalpha  gamma delta\nzeta" << 5;
    QTest::newRow("moved to the next line") << 23 << false << "alpha  gamma delta\nbetazeta" << 23;
    QTest::newRow("copied") << 17 << true << "alpha beta gamma betadelta\nzeta" << 21;
    QTest::newRow("copied to its own end") << 10 << true << "alpha betabeta gamma delta\nzeta" << 14;
    QTest::newRow("moved onto itself") << 8 << false << t << 8;
    QTest::newRow("moved to its own end") << 10 << false << t << 10;
    QTest::newRow("copied onto itself") << 8 << true << t << 8;
}

void TestPane::selectedTextDropsInsideThePane()
{
    QFETCH(int, to);
    QFETCH(bool, copy);
    QFETCH(QString, after);
    QFETCH(int, caret);
    const QString before = QStringLiteral("alpha beta gamma delta\nzeta");
    m_edit->setText(before);
    m_edit->select(6, 10);
    m_edit->dropSelection(to, copy);
    QCOMPARE(m_edit->text(), after);
    QCOMPARE(m_edit->selLength(), 0);
    QCOMPARE(m_edit->caret(), caret);
    // One step back restores both places, one step forward does it again.
    QTest::keyClick(m_edit.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(m_edit->text(), before);
    QTest::keyClick(m_edit.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(m_edit->text(), after);
}

void TestPane::pressingOnTheSelection()
{
    m_edit->setText(QStringLiteral("alpha beta gamma"));
    m_edit->select(6, 10);
    QWidget *view = m_edit->viewport();
    // Let go without dragging: the caret goes there and the selection goes.
    QTest::mousePress(view, Qt::LeftButton, {}, pointAt(8));
    QTest::mouseRelease(view, Qt::LeftButton, {}, pointAt(8));
    QCOMPARE(m_edit->anchor(), 8);
    QCOMPARE(m_edit->caret(), 8);
    // Next to the selection (past the end of a line) is not on it: a new selection starts there.
    m_edit->setText(QStringLiteral("ab\ncd"));
    m_edit->select(0, 2);
    const QPoint past = pointAt(2) + QPoint(int(m_edit->characterRect(0).width()) * 3, 0);
    QTest::mousePress(view, Qt::LeftButton, {}, past);
    QMouseEvent move(QEvent::MouseMove, pointAt(1), view->mapToGlobal(QPointF(pointAt(1))), Qt::NoButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    QTest::mouseRelease(view, Qt::LeftButton, {}, pointAt(1));
    QCOMPARE(m_edit->anchor(), 2);
    QCOMPARE(m_edit->caret(), 1);
}

void TestPane::draggingAfterDoubleOrTripleClickExtendsByWholeUnits_data()
{
    // Clicks at `from` (2: a word, 3: a line), then dragged with the button
    // held to `to`: the selection as "anchor-caret".
    QTest::addColumn<int>("clicks");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("selection");
    // alpha beta gamma\nsecond line here\nthird
    QTest::newRow("words on, to the nearer end") << 2 << 7 << 14 << "6-16";
    QTest::newRow("words on, to the start of a word") << 2 << 7 << 12 << "6-11";
    QTest::newRow("words back") << 2 << 7 << 1 << "10-0";
    QTest::newRow("within the first word") << 2 << 7 << 9 << "6-10";
    QTest::newRow("words onto the next line") << 2 << 7 << 21 << "6-23";
    QTest::newRow("lines on") << 3 << 7 << 20 << "0-34";
    QTest::newRow("lines back") << 3 << 36 << 3 << "39-0";
    QTest::newRow("within the first line") << 3 << 20 << 25 << "17-34";
}

void TestPane::draggingAfterDoubleOrTripleClickExtendsByWholeUnits()
{
    QFETCH(int, clicks);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, selection);
    m_edit->setText(QStringLiteral("alpha beta gamma\nsecond line here\nthird"));
    QWidget *view = m_edit->viewport();
    const auto send = [&](QEvent::Type type, int pos, Qt::MouseButtons held) {
        const QPointF at = pointAt(pos);
        QMouseEvent e(type, at, view->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
            Qt::NoModifier);
        QApplication::sendEvent(view, &e);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, from, {});
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseButtonDblClick, from, Qt::LeftButton);
    if (clicks == 3) {
        send(QEvent::MouseButtonRelease, from, {});
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    }
    send(QEvent::MouseMove, to, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, {});
    QCOMPARE(QStringLiteral("%1-%2").arg(m_edit->anchor()).arg(m_edit->caret()), selection);
}

void TestPane::dropCaretShowsWhileDraggingOver()
{
    m_edit->setText(QStringLiteral("abc\n\nxyz"));
    QWidget *view = m_edit->viewport();
    const QRect emptyRow = m_edit->characterRect(4).toAlignedRect().adjusted(-2, 1, 2, -1);
    QCOMPARE(inkIn(emptyRow), 0);
    QMimeData data;
    data.setText(QStringLiteral("-"));
    QDragEnterEvent enter(pointAt(4), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &enter);
    QDragMoveEvent move(pointAt(4), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    QVERIFY(move.isAccepted());
    QVERIFY(inkIn(emptyRow) >= emptyRow.height() / 2);
    QDragLeaveEvent leave;
    QApplication::sendEvent(view, &leave);
    QCOMPARE(inkIn(emptyRow), 0);
    QCOMPARE(m_edit->text(), QStringLiteral("abc\n\nxyz"));
}

void TestPane::preeditPushesTheRestOfItsRowAside()
{
    // Composed after "a", the rest of the row makes room: it shows where it
    // will stand once "xy" is committed (a tab stop still counts from the
    // row's start), and "a" stays where it was.
    for (const QString rest : {QStringLiteral("bc"), QStringLiteral("\tb")}) {
        m_edit->setFocus();
        m_edit->setText(QStringLiteral("axy") + rest);
        m_edit->clearFocus(); // no carets in the way
        const QImage committed = m_edit->viewport()->grab().toImage();
        const QRect after = m_edit->characterRect(4).toAlignedRect().adjusted(1, 0, -1, 0);
        m_edit->setFocus();
        m_edit->setText(QStringLiteral("a") + rest);
        m_edit->clearFocus();
        const QImage plain = m_edit->viewport()->grab().toImage();
        m_edit->setFocus();
        m_edit->setSelStart(1);
        QInputMethodEvent composing(QStringLiteral("xy"), {});
        QApplication::sendEvent(m_edit.get(), &composing);
        m_edit->clearFocus();
        const QImage shown = m_edit->viewport()->grab().toImage();
        QCOMPARE(shown.copy(after), committed.copy(after));
        const QRect a = m_edit->characterRect(0).toAlignedRect().adjusted(1, 0, -1, 0);
        QCOMPARE(shown.copy(a), plain.copy(a));
        m_edit->setFocus();
        QInputMethodEvent cancel;
        QApplication::sendEvent(m_edit.get(), &cancel);
    }
}

void TestPane::preeditIsDrawnAtTheCaretButNotInTheText()
{
    m_edit->setText(QStringLiteral("ab"));
    m_edit->setSelStart(2);
    const QRectF caret = m_edit->characterRect(2);
    // Inside the two pre-edit characters, clear of the carets at either end.
    const QRect inside(int(caret.left()) + 3, int(caret.top()), int(2 * caret.width()) - 5, int(caret.height()));
    const auto underlined = [&] {
        const QImage shown = m_edit->viewport()->grab().toImage();
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            int ink = 0;
            for (int x = inside.left(); x <= inside.right(); ++x)
                ink += qGray(shown.pixel(x, y)) < 128;
            if (ink == inside.width())
                return true;
        }
        return false;
    };
    QVERIFY(!underlined());
    QCOMPARE(inkIn(inside), 0);

    QInputMethodEvent composing(QStringLiteral("xy"), {});
    QApplication::sendEvent(m_edit.get(), &composing);
    QVERIFY(underlined());
    QCOMPARE(m_edit->text(), QStringLiteral("ab"));
    QCOMPARE(m_edit->caret(), 2);

    // A click asks the input method to commit; what it keeps is dropped.
    QTest::mouseClick(m_edit->viewport(), Qt::LeftButton, {}, pointAt(0));
    QVERIFY(!underlined());
    QCOMPARE(inkIn(inside), 0);
    QCOMPARE(m_edit->text(), QStringLiteral("ab"));

    // A commit takes the pre-edit's place.
    m_edit->setSelStart(2);
    QApplication::sendEvent(m_edit.get(), &composing);
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf16(u"\u00E9"));
    QApplication::sendEvent(m_edit.get(), &commit);
    QCOMPARE(m_edit->text(), QString::fromUtf16(u"ab\u00E9"));
    QVERIFY(!underlined());
    QTest::keyClick(m_edit.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(m_edit->text(), QStringLiteral("ab")); // the pre-edit was never an edit of its own
}

void TestPane::preeditFormatsAndCursor()
{
    m_edit->setText(QStringLiteral("ab\ncd"));
    m_edit->setSelStart(2);
    const QRectF caret = m_edit->characterRect(2);
    const qreal advance = m_edit->characterRect(0).width();
    QTextCharFormat marked;
    marked.setBackground(Qt::red);
    const auto compose = [&](int cursor) {
        QInputMethodEvent e(QStringLiteral("xy"),
            {{QInputMethodEvent::TextFormat, 1, 1, marked}, {QInputMethodEvent::Cursor, cursor, 1, QVariant()}});
        QApplication::sendEvent(m_edit.get(), &e);
        return static_cast<QWidget *>(m_edit.get())->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    };
    const QRect atStart = compose(0);
    const QRect atEnd = compose(2);
    QVERIFY2(std::abs(atStart.left() - caret.left()) <= 1, qPrintable(QString::number(atStart.left())));
    QVERIFY2(std::abs(atEnd.left() - atStart.left() - 2 * advance) <= 1, qPrintable(QString::number(atEnd.left())));
    QCOMPARE(atEnd.top(), atStart.top());

    // Only the second character is marked.
    const QImage shown = m_edit->viewport()->grab().toImage();
    const auto reds = [&](qreal from) {
        int count = 0;
        for (int y = int(caret.top()) + 1; y < int(caret.bottom()); ++y)
            for (int x = int(from) + 2; x < int(from + advance) - 1; ++x)
                count += shown.pixelColor(x, y) == QColor(Qt::red);
        return count;
    };
    QCOMPARE(reds(caret.left()), 0);
    QVERIFY(reds(caret.left() + advance) > 0);
    QCOMPARE(m_edit->text(), QStringLiteral("ab\ncd"));
}

// A pre-edit longer than the room after the caret: with word wrap it takes
// the word it joins to the row below, as typing would; without, the view
// scrolls sideways to its end.
void TestPane::aLongPreeditStaysInView()
{
    const QString words = QStringLiteral("word ").repeated(30);
    const QString preedit = QString::fromUtf16(u"\u65e5\u672c\u8a9e\u306e\u6587\u7ae0u1f60");
    for (const bool wrap : {true, false}) {
        m_edit->setWordWrap(wrap);
        m_edit->setText(words);
        m_edit->setSelStart(0);
        QTest::keyClick(m_edit.get(), Qt::Key_End); // the first row's end
        const QRectF caret = m_edit->characterRect(m_edit->caret());
        QVERIFY2(caret.right() > m_edit->viewport()->width() - 3 * caret.width(), "little room after the caret");
        QInputMethodEvent composing(preedit, {{QInputMethodEvent::Cursor, int(preedit.size()), 1, QVariant()}});
        QApplication::sendEvent(m_edit.get(), &composing);
        const QRect end = static_cast<QWidget *>(m_edit.get())->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        QVERIFY2(m_edit->viewport()->rect().contains(end),
            qPrintable(QStringLiteral("wrap %1: %2,%3").arg(wrap).arg(end.x()).arg(end.y())));
        const QRectF caretNow = m_edit->characterRect(m_edit->caret());
        if (wrap) {
            QVERIFY(std::abs(end.top() - caretNow.bottom()) <= 1); // on the row below
            // Drawn there: ink from the row's left to the pre-edit's end.
            QVERIFY(inkIn(QRect(QPoint(5, end.top() + 2), QPoint(end.left() - 2, end.bottom() - 2))) > end.left() - 7);
        } else {
            QVERIFY(std::abs(end.top() - caretNow.top()) <= 1); // on the caret's row
            QVERIFY(m_edit->horizontalScrollBar()->value() > 0);
            QVERIFY(
                inkIn(QRect(QPoint(int(caretNow.left()) + 2, end.top() + 2), QPoint(end.left() - 2, end.bottom() - 2)))
                > end.left() - caretNow.left() - 7);
        }
        QCOMPARE(m_edit->text(), words);
        QInputMethodEvent cancel;
        QApplication::sendEvent(m_edit.get(), &cancel);
    }
}

void TestPane::inputMethodCommitsReplaceAndBreak_data()
{
    // The text with "anchor-caret", what is committed over which range
    // (relative to the caret), and the text and caret after it.
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("commit");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("caretAfter");
    QTest::newRow("CR LF is one break") << 2 << 2 << "x\r\ny" << 0 << 0 << "abx\nycdef" << 5;
    QTest::newRow("over a selection") << 1 << 3 << "Z" << 0 << 0 << "aZdef" << 2;
    QTest::newRow("replacing before the caret") << 6 << 6 << "XY" << -2 << 1 << "abcdXYf" << 7;
    QTest::newRow("replacing up to the caret") << 3 << 3 << "Z" << -1 << 1 << "abZdef" << 3;
    QTest::newRow("replacing after the caret") << 1 << 1 << "Q" << 2 << 1 << "abcQef" << 1;
    QTest::newRow("deleting only") << 6 << 6 << "" << -3 << 2 << "abcf" << 4;
}

void TestPane::inputMethodCommitsReplaceAndBreak()
{
    QFETCH(int, anchor);
    QFETCH(int, caret);
    QFETCH(QString, commit);
    QFETCH(int, from);
    QFETCH(int, length);
    QFETCH(QString, after);
    QFETCH(int, caretAfter);
    m_edit->setText(QStringLiteral("abcdef"));
    m_edit->select(anchor, caret);
    QInputMethodEvent e;
    e.setCommitString(commit, from, length);
    QApplication::sendEvent(m_edit.get(), &e);
    QCOMPARE(m_edit->text(), after);
    QCOMPARE(m_edit->caret(), caretAfter);
    QTest::keyClick(m_edit.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(m_edit->text(), QStringLiteral("abcdef"));
}

namespace {
// Real pointer input through the X server: each step's xdotool command runs
// once the step before it has finished and the step's condition holds. It
// polls from a timer, so it goes on inside a drag's own event loop.
class PointerScript : public QObject {
public:
    struct Step {
        std::function<bool()> ready;
        QStringList xdotool;
    };
    explicit PointerScript(QList<Step> steps) : m_steps(std::move(steps))
    {
        connect(&m_poll, &QTimer::timeout, this, &PointerScript::poll);
        m_poll.start(20);
        m_clock.start();
    }
    bool finished() const { return m_next == m_steps.size() && m_xdotool.state() == QProcess::NotRunning; }
    bool failed() const { return m_failed; }

private:
    void poll()
    {
        if (m_xdotool.state() != QProcess::NotRunning || m_next == m_steps.size())
            return;
        if (m_clock.elapsed() > 30000) {
            // Never leave a drag running: let the button go and give up.
            m_failed = true;
            m_next = m_steps.size();
            m_xdotool.start(QStringLiteral("xdotool"), {"mouseup", "1", "keyup", "ctrl"});
            return;
        }
        if (!m_steps[m_next].ready())
            return;
        m_xdotool.start(QStringLiteral("xdotool"), m_steps[m_next++].xdotool);
    }

    QList<Step> m_steps;
    qsizetype m_next = 0;
    QProcess m_xdotool;
    QTimer m_poll;
    QElapsedTimer m_clock;
    bool m_failed = false;
};

// Remembers where drags last moved over the widgets it watches, and which they left.
class DragWatcher : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() == QEvent::DragMove)
            last[watched] = static_cast<QDragMoveEvent *>(e)->position().toPoint();
        else if (e->type() == QEvent::DragLeave)
            left.insert(watched);
        return false;
    }
    QHash<QObject *, QPoint> last;
    QSet<QObject *> left;
};

QStringList xdotoolAt(const char *command, const QPoint &global)
{
    return {QString::fromLatin1(command), QString::number(global.x()), QString::number(global.y())};
}
} // namespace

void TestPane::draggingTheSelectionThroughTheWindowSystem_data()
{
    QTest::addColumn<QString>("target"); // pane, field (another window), label (takes no drops)
    QTest::addColumn<bool>("ctrl");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("field");
    QTest::newRow("moved within the pane") << "pane" << false << "alpha  gamma betadelta"
                                           << "";
    QTest::newRow("copied within the pane with Ctrl") << "pane" << true << "alpha beta gamma betadelta"
                                                      << "";
    QTest::newRow("moved to another window") << "field" << false << "alpha  gamma delta"
                                             << "beta";
    QTest::newRow("copied to another window") << "field" << true << "alpha beta gamma delta"
                                              << "beta";
    QTest::newRow("dropped where nothing is taken") << "label" << false << "alpha beta gamma delta"
                                                    << "";
}

void TestPane::draggingTheSelectionThroughTheWindowSystem()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("a real drag needs an X server (this test runs again under Xvfb)");
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        VELNOTE_SKIP_LACKING("xdotool is missing");
    QFETCH(QString, target);
    QFETCH(bool, ctrl);
    QFETCH(QString, after);
    QFETCH(QString, field);
    m_edit->move(0, 0);
    m_edit->setText(QStringLiteral("alpha beta gamma delta"));
    m_edit->select(6, 10);
    QLineEdit other;
    QLabel label(QStringLiteral("no drops here"));
    for (QWidget *w : {static_cast<QWidget *>(&other), static_cast<QWidget *>(&label)}) {
        w->setGeometry(w == &other ? 600 : 900, 500, 200, 40);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
    }
    DragWatcher watcher;
    QWidget *view = m_edit->viewport();
    view->installEventFilter(&watcher);
    other.installEventFilter(&watcher);
    const QPoint from = view->mapToGlobal(pointAt(7));
    QWidget *over = target == QLatin1String("pane") ? view
        : target == QLatin1String("field")          ? static_cast<QWidget *>(&other)
                                                    : &label;
    const QPoint to = over == view ? view->mapToGlobal(pointAt(17)) : over->mapToGlobal(QPoint(20, 20));
    const auto arrived = [&] {
        if (over == view)
            return (watcher.last.value(view) - view->mapFromGlobal(to)).manhattanLength() <= 2;
        // The label takes no drops: there the drag only has to have left the pane.
        return over == &other ? watcher.last.contains(&other) : watcher.left.contains(view);
    };
    QStringList press = xdotoolAt("mousemove", from);
    if (ctrl)
        press << "keydown"
              << "ctrl";
    press << "mousedown"
          << "1" << xdotoolAt("mousemove", from + QPoint(30, 0));
    QStringList release{"mouseup", "1"};
    if (ctrl)
        release << "keyup"
                << "ctrl";
    const auto dragging = [&] { return m_edit->findChild<QDrag *>() != nullptr; };
    PointerScript script({
        {[] { return true; }, press},
        {dragging, xdotoolAt("mousemove", to)},
        {arrived, release},
    });
    QTRY_VERIFY_WITH_TIMEOUT(script.finished() && !dragging(), 40000);
    QVERIFY(!script.failed());
    QTRY_COMPARE(m_edit->text(), after);
    QCOMPARE(other.text(), field);
}

void TestPane::otherProgramsReadTheLastSelection()
{
    if (!QApplication::clipboard()->supportsSelection())
        QSKIP("no primary selection here (this test runs again under Xvfb)");
    if (otherProgramReads("primary").isNull())
        VELNOTE_SKIP_LACKING("xclip is missing");
    const auto primary = [] { return otherProgramReads("primary"); };
    m_edit->setText(QString::fromUtf16(u"caf\u00E9 one\ntwo"));
    m_edit->setSelStart(0);
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(m_edit.get(), Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(primary(), QString::fromUtf16(u"caf\u00E9"));
    QTest::keyClick(m_edit.get(), Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(primary(), QString::fromUtf16(u"caf\u00E9 one\ntwo"));
    // The last selection stays offered once nothing is selected, and as it
    // was when the text changes after.
    QTest::keyClick(m_edit.get(), Qt::Key_Left);
    QCOMPARE(primary(), QString::fromUtf16(u"caf\u00E9 one\ntwo"));
    QTest::keyClicks(m_edit.get(), QStringLiteral("xy"));
    QCOMPARE(primary(), QString::fromUtf16(u"caf\u00E9 one\ntwo"));
    m_edit->undo();
    m_edit->setText(QStringLiteral("new"));
    QCOMPARE(primary(), QString::fromUtf16(u"caf\u00E9 one\ntwo"));
    m_edit->selectAll();
    QCOMPARE(primary(), QStringLiteral("new"));
    m_edit.reset();
    QCOMPARE(primary(), QString());
}

namespace {
// The text an edit, Undo and Redo must leave: a copy edited alongside the
// pane, with the text before each undo step. Typing at the end of what was
// just typed joins its step; anything else starts one.
struct ExpectedText {
    // Typing joins typing that ended where it starts; a Backspace or Delete
    // joins a run of them that it continues; anything else is a step.
    enum Kind { Other, Typed, Erased };
    QString text;
    QStringList undone;
    QStringList redone;
    Kind last = Other;
    qsizetype lastEnd = -1; // where the last typing ended, or where the last run of deletions is

    void edit(qsizetype from, qsizetype to, const QString &with, Kind kind)
    {
        if (text.mid(from, to - from) == with)
            return; // nothing changes, so nothing is recorded
        const bool joins = kind == last
            && ((kind == Typed && from == to && from == lastEnd)
                || (kind == Erased && (to == lastEnd || from == lastEnd)));
        if (!joins)
            undone << text;
        redone.clear();
        text.replace(from, to - from, with);
        last = kind;
        lastEnd = kind == Typed ? from + with.size() : from;
    }
    void undo()
    {
        if (undone.isEmpty())
            return;
        redone << std::exchange(text, undone.takeLast());
        last = Other;
    }
    void redo()
    {
        if (redone.isEmpty())
            return;
        undone << std::exchange(text, redone.takeLast());
        last = Other;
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
        const QList<qsizetype> rows = rowStarts(*m_edit);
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
                expected.edit(from, to, QString(), ExpectedText::Other);
            what = QStringLiteral("Delete of %1-%2").arg(from).arg(to);
            break;
        case 1: // a character deleted either way
            m_edit->select(from, from);
            if (random.bounded(2) == 0) {
                QTest::keyClick(m_edit.get(), Qt::Key_Backspace);
                if (from > 0)
                    expected.edit(from - 1, from, QString(), ExpectedText::Erased);
                what = QStringLiteral("Backspace at %1").arg(from);
            } else {
                QTest::keyClick(m_edit.get(), Qt::Key_Delete);
                if (from < size)
                    expected.edit(from, from + 1, QString(), ExpectedText::Erased);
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
            expected.edit(from, to, text, ExpectedText::Other);
            what = QStringLiteral("replaceRange(%1, %2, \"%3\")").arg(from).arg(to).arg(text);
            break;
        }
        case 5: // a line break typed
            m_edit->select(from, from);
            QTest::keyClick(m_edit.get(), Qt::Key_Return);
            expected.edit(from, from, QStringLiteral("\n"), ExpectedText::Other);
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
            expected.edit(from, to, text, ExpectedText::Typed);
            what = QStringLiteral("\"%1\" typed over %2-%3").arg(text).arg(from).arg(to);
            break;
        }
        }
        const QString where = QStringLiteral("seed %1, edit %2, %3: ").arg(seed).arg(step).arg(what);
        QVERIFY2(m_edit->text() == expected.text, qPrintable(where + "the text differs"));
        fresh.setText(expected.text);
        QVERIFY2(rowStarts(*m_edit) == rowStarts(fresh),
            qPrintable(where + firstDifference(rowStarts(*m_edit), rowStarts(fresh), expected.text)));
        QVERIFY2(m_edit->horizontalScrollBar()->maximum() == fresh.horizontalScrollBar()->maximum(),
            qPrintable(where + "the sideways scroll range differs"));
        // Where tabs overflow a row the plain-text editor has rules of its own.
        if (wrap && step % 8 == 0 && !expected.text.contains(QLatin1Char('\t'))) {
            const QList<qsizetype> breaks = referenceRows(reference, expected.text);
            QVERIFY2(rowStarts(fresh) == breaks,
                qPrintable(where + "fresh rows " + firstDifference(rowStarts(fresh), breaks, expected.text)));
        }
    }
}

namespace {
// Where each row on screen starts, top to bottom, as a click at its left end finds it.
QList<qsizetype> rowsOnScreen(const RichEdit &pane)
{
    QList<qsizetype> starts;
    const qreal height = pane.characterRect(0).height();
    for (qreal y = height / 2 + 1; y + height / 2 < pane.viewport()->height(); y += height) {
        const qsizetype start = pane.positionAt(QPointF(1, y));
        if (!starts.isEmpty() && start == starts.last())
            break; // below the last row
        starts << start;
    }
    return starts;
}

// Whether `rows` are consecutive rows of `all`.
bool consecutiveRowsOf(const QList<qsizetype> &rows, const QList<qsizetype> &all)
{
    const qsizetype at = all.indexOf(rows.value(0, -1));
    return at >= 0 && all.mid(at, rows.size()) == rows;
}
} // namespace

void TestPane::aPasteOfManyLinesLaysOutAsAFreshText()
{
    // Thousands of lines at once, short and long, tabs among them, into the middle of a wrapped line.
    QString pasted;
    for (int line = 0; line < 3000; ++line)
        pasted += QString(QStringLiteral("word\t ")).repeated(line % 7 == 0 ? 40 + line % 50 : line % 3)
            + QStringLiteral("end\n");
    const QString before = QString(QStringLiteral("a wrapped line ")).repeated(30);
    RichEdit fresh;
    for (RichEdit *pane : {m_edit.get(), &fresh}) {
        pane->setFont(m_edit->font());
        pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        pane->resize(400, 300);
        pane->show();
        pane->setWordWrap(true);
    }
    QTRY_COMPARE(fresh.viewport()->width(), m_edit->viewport()->width());
    m_edit->setText(before);
    m_edit->select(before.size() / 2, before.size() / 2);
    QApplication::clipboard()->setText(pasted);
    QTest::keySequence(m_edit.get(), QKeySequence::Paste);
    fresh.setText(m_edit->text());
    QCOMPARE(m_edit->text().size(), before.size() + pasted.size());
    // On screen at once, before the rest of what came in is laid out.
    QVERIFY(consecutiveRowsOf(rowsOnScreen(*m_edit), rowStarts(fresh)));
    QCOMPARE(rowStarts(*m_edit), rowStarts(fresh));
}

void TestPane::rowsAcrossResizesMatchAFreshLayout()
{
    // Narrower and wider in turn: lines that fitted, hanging spaces, long words and tabs.
    QString text;
    for (int line = 0; line < 60; ++line)
        text += QString(QStringLiteral("word ")).repeated(line % 13) + QString(line % 5, QLatin1Char(' '))
            + (line % 4 == 0 ? QStringLiteral("\tlongwordlongwordlongword") : QString()) + QStringLiteral("\n");
    m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_edit->setText(text);
    for (const int width : {250, 330, 600, 180, 420}) {
        m_edit->resize(width, 300);
        RichEdit fresh;
        fresh.setFont(m_edit->font());
        fresh.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        fresh.resize(width, 300);
        fresh.show();
        QTRY_COMPARE(m_edit->viewport()->width(), fresh.viewport()->width());
        fresh.setText(text);
        QVERIFY2(rowStarts(*m_edit) == rowStarts(fresh), qPrintable(QStringLiteral("at %1 pixels").arg(width)));
    }
}

void TestPane::rowsOnScreenAreRightBeforeTheRestIsLaidOut()
{
    // Rows are laid out where they are shown first and the rest a stretch at
    // a time afterwards: what is drawn, clicked and scrolled to must be right
    // before that ends, and the view must stand still while it goes on.
    QString text;
    for (int line = 0; line < 40000; ++line)
        text += QString(QStringLiteral("word ")).repeated(line % 17) + QStringLiteral("\n");
    m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_edit->setText(text);
    m_edit->verticalScrollBar()->setValue(20000);
    const qsizetype top = rowsOnScreen(*m_edit).value(0);
    m_edit->resize(250, 300); // narrower: most lines now wrap

    RichEdit fresh;
    fresh.setFont(m_edit->font());
    fresh.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    fresh.resize(250, 300);
    fresh.show();
    QTRY_COMPARE(fresh.viewport()->width(), m_edit->viewport()->width());
    fresh.setText(text);
    const QList<qsizetype> all = rowStarts(fresh);

    const QList<qsizetype> shown = rowsOnScreen(*m_edit);
    QVERIFY2(consecutiveRowsOf(shown, all), "rows on screen at once after narrowing");
    QVERIFY2(shown[0] <= top && top < shown[1], "the row that was at the top stays there");
    const int height = int(m_edit->characterRect(0).height());
    QTest::mouseClick(m_edit->viewport(), Qt::LeftButton, {}, QPoint(1, 5 * height + height / 2 + 1));
    QCOMPARE(m_edit->caret(), shown[5]);
    for (int i = 0; i < 5; ++i)
        m_edit->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    const QList<qsizetype> scrolled = rowsOnScreen(*m_edit);
    QCOMPARE(scrolled.value(5), shown[0]);
    QVERIFY2(consecutiveRowsOf(scrolled, all), "rows on screen after five rows up");

    // The rest laid out: the scroll range comes to the whole text's, the view stays.
    QTRY_COMPARE(m_edit->verticalScrollBar()->maximum(), all.size() - m_edit->verticalScrollBar()->pageStep());
    QCOMPARE(rowsOnScreen(*m_edit), scrolled);

    // A text just loaded, its end asked for at once: the last rows, caret on the last.
    m_edit->setText(text + QStringLiteral("the end"));
    QTest::keyClick(m_edit.get(), Qt::Key_End, Qt::ControlModifier);
    fresh.setText(text + QStringLiteral("the end"));
    const QList<qsizetype> ending = rowsOnScreen(*m_edit);
    QVERIFY2(consecutiveRowsOf(ending, rowStarts(fresh)), "rows on screen at the end of a text just loaded");
    QCOMPARE(ending.last(), rowStarts(fresh).last());
    QVERIFY(m_edit->viewport()->rect().contains(m_edit->characterRect(m_edit->caret()).toRect()));
}

void TestPane::theThumbStaysByItsTextWhileRowsAreLaidOut()
{
    // While the rest of the rows are laid out, a place in the text keeps its
    // share of the rows above it: a thumb left by some text stays by it.
    std::string text;
    for (int line = 0; line < 200000; ++line)
        text += std::string(size_t(line % 97), 'w') + (line % 5 ? " x\n" : "\n");
    const TextStore store = TextStore::fromBytes(text);
    std::array<qreal, 256> advances{};
    advances.fill(8);
    TextLayout layout(store);
    layout.setMetrics(Metrics(advances, 16, 12, 32));
    layout.relayout(200);
    const qsizetype line = store.lineCount() * 3 / 10;
    QList<double> shares;
    while (!layout.settledAll()) {
        layout.settleSome(64 << 10);
        shares << double(layout.rowOfPosition(store.lineStart(line))) / double(layout.rowCount());
    }
    QVERIFY2(shares.size() > 20, "laid out a stretch at a time");
    const double laidOut = shares.last();
    for (qsizetype i = shares.size() / 10; i < shares.size(); ++i)
        QVERIFY2(std::abs(shares[i] - laidOut) < 0.03,
            qPrintable(QStringLiteral("after stretch %1: %2 of the rows above, %3 in the end")
                           .arg(i)
                           .arg(shares[i])
                           .arg(laidOut)));
}

void TestPane::editsAtRowBreaksOfAHugeLineMatchAFreshLayout()
{
    // One line of thousands of rows: an edit is wrapped again only until a
    // break falls where one fell before, so the edits where that can go wrong
    // (at a row's start, moving the break before it or the one after it),
    // early in the line, late in it, and after the pane was narrowed, must
    // leave every row where a fresh layout puts it.
    QString line;
    for (int i = 0; line.size() < 200000; ++i)
        line += QString(1 + i % 7 + (i % 11 == 0 ? 9 : 0), QLatin1Char('a' + char(i % 26))) + QLatin1Char(' ');
    RichEdit fresh;
    for (RichEdit *pane : {m_edit.get(), &fresh}) {
        pane->setFont(m_edit->font());
        pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        pane->resize(300, 300);
        pane->show();
        pane->setWordWrap(true);
    }
    QTRY_COMPARE(fresh.viewport()->width(), m_edit->viewport()->width());
    m_edit->setText(line);
    QVERIFY(rowStarts(*m_edit).size() > 5000);

    struct Edit {
        const char *what;
        int row; // from the end when negative
        int at; // from the row's start
        int removed;
        const char *inserted;
    };
    const Edit edits[] = {
        {"a letter typed at a row's start", 3, 0, 0, "x"},
        {"a space typed at a row's start", 5, 0, 0, " "},
        {"the space before a row's start deleted", 7, -1, 1, ""},
        {"a row's first word shortened to fit the row before", 9, 0, 3, ""},
        {"a row's first word gone", 11, 0, 2, ""},
        {"a word before a row's end made too long for it", 13, -3, 0, "longer"},
        {"a row's spaces filled, so it breaks in a word", 15, 0, 0, "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww"},
        {"a row made of spaces", 17, 2, 0, "                                                  "},
        {"a letter typed at a row's start, late in the line", -4, 0, 0, "x"},
        {"a row's first word shortened, late in the line", -6, 0, 3, ""},
    };
    for (const bool narrowed : {false, true}) {
        if (narrowed) {
            for (RichEdit *pane : {m_edit.get(), &fresh})
                pane->resize(230, 300);
            QTRY_COMPARE(fresh.viewport()->width(), m_edit->viewport()->width());
        }
        for (const Edit &e : edits) {
            const QList<qsizetype> rows = rowStarts(*m_edit);
            const qsizetype start = rows[e.row < 0 ? rows.size() + e.row : e.row] + e.at;
            m_edit->replaceRange(start, start + e.removed, QString::fromLatin1(e.inserted), true);
            fresh.setText(m_edit->text());
            QVERIFY2(rowStarts(*m_edit) == rowStarts(fresh),
                qPrintable(QStringLiteral("%1%2").arg(narrowed ? "narrowed, " : "", e.what)));
        }
    }
}

void TestPane::undoingAMoveLaysOutBothEnds_data()
{
    QTest::addColumn<bool>("wrap");
    QTest::newRow("word wrap on") << true;
    QTest::newRow("word wrap off") << false;
}

void TestPane::undoingAMoveLaysOutBothEnds()
{
    // A move is two edits and one Undo step: the rows where the text left
    // and where it landed must both follow Undo and Redo.
    QFETCH(bool, wrap);
    const QString longLine = QString(QStringLiteral("many words in one long line ")).repeated(20);
    const QString text = QStringLiteral("top\n") + longLine + QStringLiteral("\nshort\nend of the text\n")
        + QString(QStringLiteral("wide ")).repeated(300);
    RichEdit fresh;
    for (RichEdit *pane : {m_edit.get(), &fresh}) {
        pane->setFont(m_edit->font());
        pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        pane->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        pane->resize(400, 300);
        pane->show();
        pane->setWordWrap(wrap);
    }
    QTRY_COMPARE(fresh.viewport()->width(), m_edit->viewport()->width());
    m_edit->setText(text);
    // From the middle of the long line through the next break, to the end, then the wide line to the top.
    const qsizetype from = 4 + longLine.size() / 2;
    m_edit->select(from, text.indexOf(QStringLiteral("short")));
    m_edit->dropSelection(text.size(), false);
    const qsizetype wide = m_edit->text().indexOf(QStringLiteral("wide"));
    m_edit->select(wide, m_edit->text().size());
    m_edit->dropSelection(0, false);
    const QString moved = m_edit->text();
    const auto matchesFresh = [&](const QString &shown) {
        QCOMPARE(m_edit->text(), shown);
        fresh.setText(shown);
        QCOMPARE(rowStarts(*m_edit), rowStarts(fresh));
        QCOMPARE(m_edit->horizontalScrollBar()->maximum(), fresh.horizontalScrollBar()->maximum());
    };
    QTest::keySequence(m_edit.get(), QKeySequence::Undo);
    QTest::keySequence(m_edit.get(), QKeySequence::Undo);
    matchesFresh(text);
    if (QTest::currentTestFailed())
        return;
    QTest::keySequence(m_edit.get(), QKeySequence::Redo);
    QTest::keySequence(m_edit.get(), QKeySequence::Redo);
    matchesFresh(moved);
}

void TestPane::sidewaysScrollSpansTheWidestLine()
{
    const QFontMetricsF metrics(m_edit->font(), m_edit->viewport());
    const auto width = [&](const QString &line) { return shownWidth(line, metrics); };
    const auto rangeFor = [&](const QString &widest) {
        // Whole pixels of the text's width, as the plain-text control counts them.
        return std::max(0, int(std::floor(width(widest) + 8)) - m_edit->viewport()->width());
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

void TestPane::charactersAreAsWideAsQtMakesThem_data()
{
    QTest::addColumn<QFont>("font");
    const auto font = [](const char *family, int pixels, bool bold, bool italic) {
        QFont f(QString::fromLatin1(family));
        f.setPixelSize(pixels);
        f.setBold(bold);
        f.setItalic(italic);
        return f;
    };
    QTest::newRow("Courier New") << font("Courier New", 13, false, false);
    QTest::newRow("Fixedsys bold") << font("Fixedsys", 16, true, false);
    QTest::newRow("Arial italic") << font("Arial", 11, false, true);
    QTest::newRow("Times New Roman bold italic") << font("Times New Roman", 27, true, true);
    QTest::newRow("DejaVu Sans") << font("DejaVu Sans", 12, false, false);
}

// Each of the 256 characters as wide as Qt makes a string of it alone,
// controls, tab and soft hyphen included.
void TestPane::charactersAreAsWideAsQtMakesThem()
{
    QFETCH(QFont, font);
    const Metrics metrics(font, nullptr, Metrics::kPaneTabStop);
    const QFontMetricsF qt(font);
    for (int b = 0; b < 256; ++b) {
        const QString alone(QChar(Cp1252::toUnicode(static_cast<unsigned char>(b))));
        QVERIFY2(metrics.advance(static_cast<unsigned char>(b)) == qt.horizontalAdvance(alone),
            qPrintable(QStringLiteral("byte %1: %2, Qt %3")
                           .arg(b)
                           .arg(metrics.advance(static_cast<unsigned char>(b)))
                           .arg(qt.horizontalAdvance(alone))));
    }
}

void TestPane::placesOnALongLineMatchAWalkThroughEdits_data()
{
    QTest::addColumn<QByteArray>("others"); // what stands among the words, in turn, every 331 characters
    QTest::newRow("one tab at the start") << QByteArray();
    QTest::newRow("tabs throughout") << QByteArray("\t");
    QTest::newRow("tabs, NUL bytes and controls") << QByteArray("\t\0\x01\x7f\x1b", 5);
}

void TestPane::placesOnALongLineMatchAWalkThroughEdits()
{
    // A line of several of the blocks long lines are kept in (64 KiB): the
    // caret's x, where a click lands and the sideways range agree with a walk
    // of the line from its start, as keys edit it across its blocks.
    QFETCH(QByteArray, others);
    QByteArray line = "\t";
    for (int i = 0; line.size() < 300000; ++i)
        line += "word" + QByteArray::number(i % 97) + ' ';
    for (qsizetype at = 331, i = 0; !others.isEmpty() && at < line.size(); at += 331, ++i)
        line[at] = others[i % others.size()];
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("line.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(line + "\nshort");
    file.close();
    m_edit->setWordWrap(false);
    QVERIFY(m_edit->loadFromFile(path).ok());
    const Metrics metrics(m_edit->font(), m_edit->viewport(), Metrics::kPaneTabStop);

    const auto check = [&](const char *after) {
        const QByteArray text = QByteArray::fromStdString(m_edit->store().text());
        qreal widest = 0;
        for (qsizetype lineStart = 0; lineStart <= text.size();) {
            qsizetype lineEnd = text.indexOf('\n', lineStart);
            if (lineEnd < 0)
                lineEnd = text.size();
            const std::vector<qreal> xs
                = metrics.positions(std::string_view(text.constData() + lineStart, size_t(lineEnd - lineStart)));
            widest = std::max(widest, xs.back());
            // Places across the line, about each block's edge, and the caret.
            QList<qsizetype> offsets = {0, 1, 2, lineEnd - lineStart};
            for (qsizetype edge = 65536; edge < lineEnd - lineStart; edge += 65536)
                offsets << edge - 1 << edge << edge + 1 << edge + 977;
            if (m_edit->caret() >= lineStart && m_edit->caret() <= lineEnd)
                offsets << m_edit->caret() - lineStart;
            const QRectF startRect = m_edit->characterRect(lineStart);
            for (const qsizetype offset : offsets) {
                if (offset > lineEnd - lineStart)
                    continue;
                const QByteArray where = QByteArray(after) + ": offset " + QByteArray::number(offset)
                    + " of the line at " + QByteArray::number(lineStart);
                const QRectF rect = m_edit->characterRect(lineStart + offset);
                QVERIFY2(rect.left() - startRect.left() == xs[size_t(offset)], where);
                // A click a little right of a place lands on the nearer edge of the character there.
                const qreal x = xs[size_t(offset)] + 3.3;
                qsizetype nearer = 0;
                while (nearer < lineEnd - lineStart && x >= (xs[size_t(nearer)] + xs[size_t(nearer) + 1]) / 2)
                    ++nearer;
                QVERIFY2(
                    m_edit->positionAt(QPointF(startRect.left() + x, rect.center().y())) == lineStart + nearer, where);
            }
            lineStart = lineEnd + 1;
        }
        const int range = std::max(0, int(std::floor(widest + 8)) - m_edit->viewport()->width());
        QVERIFY2(m_edit->horizontalScrollBar()->maximum() == range, after);
    };

    const auto key = [&](Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        return [=, this] { QTest::keyClick(m_edit.get(), k, mods); };
    };
    const auto at = [&](int pos, Qt::Key k) {
        return [=, this] {
            m_edit->setSelStart(pos);
            QTest::keyClick(m_edit.get(), k);
        };
    };
    const std::vector<std::pair<const char *, std::function<void()>>> steps = {
        {"the open", [] {}},
        {"End",
            [&] {
                QTest::keyClick(m_edit.get(), Qt::Key_End, Qt::ControlModifier);
                QTest::keyClick(m_edit.get(), Qt::Key_Up);
                QTest::keyClick(m_edit.get(), Qt::Key_End);
                QCOMPARE(m_edit->caret(), line.size());
            }},
        {"typing at the end", [&] { QTest::keyClicks(m_edit.get(), QStringLiteral("ab\tc")); }},
        {"a tab typed at a block's edge", at(65536, Qt::Key_Tab)},
        {"a character erased", at(70000, Qt::Key_Backspace)},
        {"blocks erased",
            [&] {
                m_edit->select(60000, 200000);
                QTest::keyClick(m_edit.get(), Qt::Key_Delete);
            }},
        {"the erase undone", key(Qt::Key_Z, Qt::ControlModifier)},
        {"the line broken in two", at(100000, Qt::Key_Return)},
        {"the two joined again", key(Qt::Key_Backspace)},
        {"the first tab erased", at(0, Qt::Key_Delete)},
    };
    for (const auto &[after, step] : steps) {
        step();
        check(after);
        if (QTest::currentTestFailed())
            return;
    }
}

VELNOTE_TEST_MAIN(TestPane)
#include "tst_pane.moc"
