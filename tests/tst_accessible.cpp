// What a screen reader reads of the pane and is told about it, with a
// plain-text edit of the same text, font and size as the yardstick.
#include "pane/richedit.h"
#include "pane/textunits.h"
#include "support/rows.h"

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <map>

namespace {
using Boundary = QAccessible::TextBoundaryType;
using Span = TextUnits::Span;
// Which of the text interface's three questions ask() puts: the unit at an offset, the one before
// it, or the one after it.
enum class Ask { At, Before, After };

// Names a boundary for data row titles; NoBoundary, the whole text as one unit, is called "all".
const char *nameOf(Boundary b)
{
    switch (b) {
    case QAccessible::CharBoundary:
        return "char";
    case QAccessible::WordBoundary:
        return "word";
    case QAccessible::SentenceBoundary:
        return "sentence";
    case QAccessible::LineBoundary:
        return "line";
    case QAccessible::ParagraphBoundary:
        return "paragraph";
    case QAccessible::NoBoundary:
        return "all";
    }
    return "?";
}

// The answer to one question: "start-end [text]", or "refused".
QString ask(QAccessibleTextInterface *text, Ask kind, int offset, Boundary boundary)
{
    // Both ends start at -2, so an answer that leaves them unset or sets a negative start counts
    // as refused.
    int start = -2;
    int end = -2;
    const QString got = kind == Ask::At ? text->textAtOffset(offset, boundary, &start, &end)
        : kind == Ask::Before           ? text->textBeforeOffset(offset, boundary, &start, &end)
                                        : text->textAfterOffset(offset, boundary, &start, &end);
    return start < 0 ? QStringLiteral("refused") : QStringLiteral("%1-%2 [%3]").arg(start).arg(end).arg(got);
}

// Formats an expected span in the same form as ask(), so a failing QCOMPARE shows both answers
// side by side.
QString spanText(const QString &text, Span s)
{
    return QStringLiteral("%1-%2 [%3]").arg(s.start).arg(s.end).arg(text.mid(s.start, s.end - s.start));
}

// Events the pane sends, as "insert 3 [ab]", "remove 0 [x]", "caret 2", "selection 1-4".
QStringList g_events;
// Only events from this object are recorded. It is null between cases, so events sent while
// widgets are built or destroyed are dropped.
QObject *g_watched = nullptr;

void recordEvent(QAccessibleEvent *event)
{
    if (event->object() != g_watched)
        return;
    // Texts longer than 40 characters are recorded only by their length. A piece of 1 << 20
    // characters shows as "#1048576", which is the form the long-text cases expect.
    const auto shown = [](const QString &t) { return t.size() > 40 ? QStringLiteral("#%1").arg(t.size()) : t; };
    switch (event->type()) {
    case QAccessible::TextInserted: {
        const auto *e = static_cast<QAccessibleTextInsertEvent *>(event);
        g_events << QStringLiteral("insert %1 [%2]").arg(e->changePosition()).arg(shown(e->textInserted()));
        break;
    }
    case QAccessible::TextRemoved: {
        const auto *e = static_cast<QAccessibleTextRemoveEvent *>(event);
        g_events << QStringLiteral("remove %1 [%2]").arg(e->changePosition()).arg(shown(e->textRemoved()));
        break;
    }
    case QAccessible::TextUpdated: {
        const auto *e = static_cast<QAccessibleTextUpdateEvent *>(event);
        // An update carries a removal and an insertion in one event. No expected list contains
        // one, so a pane that sent it would fail its case.
        g_events << QStringLiteral("update %1 [%2] [%3]")
                        .arg(e->changePosition())
                        .arg(shown(e->textRemoved()), shown(e->textInserted()));
        break;
    }
    case QAccessible::TextCaretMoved:
        g_events << QStringLiteral("caret %1").arg(static_cast<QAccessibleTextCursorEvent *>(event)->cursorPosition());
        break;
    case QAccessible::TextSelectionChanged: {
        const auto *e = static_cast<QAccessibleTextSelectionEvent *>(event);
        g_events << QStringLiteral("selection %1-%2").arg(e->selectionStart()).arg(e->selectionEnd());
        break;
    }
    // Events of any other type are not recorded.
    default:
        break;
    }
}
} // namespace

class TestAccessible : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void boundariesAsAPlainTextEditReadsThem_data();
    void boundariesAsAPlainTextEditReadsThem();
    void linesAreTheRowsOnScreen();
    void longStretchesAreCutNearTheOffset();
    void eventsTellEveryChange();
    void caretMovesFromAScreenReaderScrollIntoView();
    void aPointGivesTheCharacterUnderIt();
    void editsFromAScreenReader();
    void attributes();

private:
    // The pane's text interface, queried afresh from its accessible interface at each call.
    QAccessibleTextInterface *paneText() const;
    // Puts the text into the plain-text edit and returns its text interface. That edit shares the
    // pane's font and size, so its rows wrap at the same places.
    QAccessibleTextInterface *yardstick(const QString &text);
    std::unique_ptr<RichEdit> m_edit;
    std::unique_ptr<QPlainTextEdit> m_plain;
};

void TestAccessible::initTestCase()
{
    // Every accessibility update is passed to recordEvent, and accessibility is switched on so
    // that widgets send their updates.
    QAccessible::installUpdateHandler(recordEvent);
    QAccessible::setActive(true);
}

void TestAccessible::init()
{
    // Both widgets get the same font and the same 200 by 300 size, so the yardstick's line breaks
    // match the pane's.
    QFont f(QStringLiteral("Courier New"));
    f.setPixelSize(13);
    m_edit = std::make_unique<RichEdit>();
    m_plain = std::make_unique<QPlainTextEdit>();
    for (QWidget *w : {static_cast<QWidget *>(m_edit.get()), static_cast<QWidget *>(m_plain.get())}) {
        w->setFont(f);
        w->resize(200, 300);
        w->show();
    }
    // Character boxes and rows need a laid-out, exposed window.
    QVERIFY(QTest::qWaitForWindowExposed(m_edit.get()));
    // The event list is cleared after showing, so the events sent while the pane was built and
    // shown are dropped.
    g_watched = m_edit.get();
    g_events.clear();
}

void TestAccessible::cleanup()
{
    // Cleared before the widgets go, so events sent while they are destroyed are not recorded.
    g_watched = nullptr;
    m_edit.reset();
    m_plain.reset();
}

QAccessibleTextInterface *TestAccessible::paneText() const
{
    return QAccessible::queryAccessibleInterface(m_edit.get())->textInterface();
}

QAccessibleTextInterface *TestAccessible::yardstick(const QString &text)
{
    m_plain->setPlainText(text);
    return QAccessible::queryAccessibleInterface(m_plain.get())->textInterface();
}

// Every boundary is paired with every text. Lines are left out: they depend on widths and are
// tested in linesAreTheRowsOnScreen. A title shows the first 12 characters with breaks as '|'; for
// instance "yes|  hi||la" comes from the fourth text.
void TestAccessible::boundariesAsAPlainTextEditReadsThem_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("boundaryValue");
    const QStringList texts = {
        QStringLiteral("hello"),
        QStringLiteral("Hi there. This is e.g. one! Yes?  No\nNext para. End."),
        QStringLiteral("a.b c_d 3.14 \"x\" -- y?!"),
        QStringLiteral("yes\n  hi\n\nlast line\n"),
        QStringLiteral("caf\u00e9 na\u00efve s\u00ed? \u00c9t\u00e9."),
        QString(),
    };
    for (const Boundary b : {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::SentenceBoundary,
             QAccessible::ParagraphBoundary, QAccessible::NoBoundary}) {
        for (const QString &t : texts)
            QTest::addRow(
                "%s in \"%s\"", nameOf(b), qPrintable(t.left(12).replace(QLatin1Char('\n'), QLatin1Char('|'))))
                << t << int(b);
    }
}

// Every offset is asked for the unit there, the one before and the one
// after. The plain-text edit's unit at each offset is the yardstick; its
// units in order give the one before and after (its own answers to those
// repeat the unit at hand at the text's start and before blanks, and
// stop at a paragraph's end).
void TestAccessible::boundariesAsAPlainTextEditReadsThem()
{
    QFETCH(QString, text);
    QFETCH(int, boundaryValue);
    const auto boundary = Boundary(boundaryValue);
    // Where the pane answers otherwise, on purpose: at the text's end after
    // marks the plain-text edit has no word, though it has one after letters.
    const std::map<std::pair<QString, int>, Span> ownAnswers = {
        {{QStringLiteral("Hi there. This is e.g. one! Yes?  No\nNext para. End."), 52}, {51, 52}},
        {{QStringLiteral("a.b c_d 3.14 \"x\" -- y?!"), 23}, {21, 23}},
        {{QStringLiteral("caf\u00e9 na\u00efve s\u00ed? \u00c9t\u00e9."), 19}, {18, 19}},
    };
    m_edit->setText(text);
    QAccessibleTextInterface *plain = yardstick(text);
    QAccessibleTextInterface *pane = paneText();
    // The unit expected at an offset: the pane's own answer from the map for words, otherwise
    // whatever the plain-text edit says.
    const auto expectedAt = [&](int offset) {
        const auto own = ownAnswers.find({text, offset});
        if (boundary == QAccessible::WordBoundary && own != ownAnswers.end())
            return own->second;
        int start = -1;
        int end = -1;
        plain->textAtOffset(offset, boundary, &start, &end);
        return Span{start, end};
    };
    // Empty words and sentences (blanks opening a paragraph, an empty one) are not read.
    const bool readsEmpty = boundary != QAccessible::WordBoundary && boundary != QAccessible::SentenceBoundary;
    // Each distinct unit once, kept in text order because offsets are visited in ascending order;
    // a repeated span is skipped by the find.
    std::vector<Span> units;
    for (int offset = 0; offset <= text.size(); ++offset) {
        const Span s = expectedAt(offset);
        if ((readsEmpty || !s.isEmpty()) && std::find(units.begin(), units.end(), s) == units.end())
            units.push_back(s);
    }
    for (int offset = 0; offset <= text.size(); ++offset) {
        const Span here = expectedAt(offset);
        // When no unit lies wholly before or after, the expected answer is an empty span at the
        // text's start or at its end.
        Span before{0, 0};
        Span after{text.size(), text.size()};
        // Units come in text order, so the last one ending at or before here's start is the
        // nearest. Here itself is excluded because an empty unit would otherwise pass the test.
        for (const Span &u : units) {
            if (u.end <= here.start && !(u == here))
                before = u;
        }
        // Walking backwards leaves the first unit in text order that starts at or after here's
        // end.
        for (auto u = units.rbegin(); u != units.rend(); ++u) {
            if (u->start >= here.end && !(*u == here))
                after = *u;
        }
        // The offset is added to both sides of every compare, so a failure names where it
        // happened.
        const QByteArray where = QByteArray::number(offset);
        QCOMPARE(ask(pane, Ask::At, offset, boundary) + " at " + where, spanText(text, here) + " at " + where);
        QCOMPARE(
            ask(pane, Ask::Before, offset, boundary) + " before " + where, spanText(text, before) + " before " + where);
        QCOMPARE(
            ask(pane, Ask::After, offset, boundary) + " after " + where, spanText(text, after) + " after " + where);
    }
    // The text's end is a valid offset, but one before the start or one past the end must be
    // refused.
    for (const int outside : {-1, int(text.size()) + 1})
        QCOMPARE(ask(pane, Ask::At, outside, boundary), QStringLiteral("refused"));
}

// Rows as the plain-text edit breaks them at the same width, each running on
// to where the next starts: the blanks at a wrapped row's end are read with
// it, so reading row after row reads every character once.
void TestAccessible::linesAreTheRowsOnScreen()
{
    // The first line is 70 characters, too wide for 200 pixels, so it wraps; after it come "short"
    // at 71-76, an empty line and a last line that wraps too.
    const QString text = QStringLiteral(
        "The quick brown fox jumps over the lazy dog and keeps running far away\nshort\n\nend of it all, "
        "for now and for ever");
    m_edit->setText(text);
    QAccessibleTextInterface *plain = yardstick(text);
    QAccessibleTextInterface *pane = paneText();
    std::vector<Span> rows;
    // One span for each distinct row start, as the plain-text edit gives it at each offset.
    for (int offset = 0; offset <= text.size(); ++offset) {
        int start = -1;
        int end = -1;
        plain->textAtOffset(offset, QAccessible::LineBoundary, &start, &end);
        if (rows.empty() || rows.back().start != start)
            rows.push_back({start, end});
    }
    QVERIFY2(rows.size() > 6, "the text wraps");
    // A wrapped row is stretched to the next row's start so that its trailing blanks belong to it.
    // A row that ends at a break keeps its end, because the break is in no row.
    for (size_t i = 0; i + 1 < rows.size(); ++i) {
        if (text.at(rows[i].end) != QLatin1Char('\n'))
            rows[i].end = rows[i + 1].start;
    }
    QString readRowByRow;
    int offset = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Span r = rows[i];
        for (int at = int(r.start); at <= r.end; ++at) {
            // A row's end is asked too, unless it is where the next row starts, in which case that
            // offset belongs to the next row.
            if (at == r.end && i + 1 < rows.size() && rows[i + 1].start == r.end)
                break; // where a wrapped row ends, the next one starts
            QCOMPARE(ask(pane, Ask::At, at, QAccessible::LineBoundary), spanText(text, r));
        }
        // The first and last rows have empty neighbours, at the text's start and at its end.
        const Span before = i > 0 ? rows[i - 1] : Span{0, 0};
        const Span after = i + 1 < rows.size() ? rows[i + 1] : Span{text.size(), text.size()};
        QCOMPARE(ask(pane, Ask::Before, int(r.start), QAccessible::LineBoundary), spanText(text, before));
        QCOMPARE(ask(pane, Ask::After, int(r.start), QAccessible::LineBoundary), spanText(text, after));
        int start = -1;
        int end = -1;
        // Steps from row to row by taking the start that textAfterOffset gives for the next row,
        // with end as a spare. Breaks are in no row, so they are added back here; only spans that
        // cover each other character exactly once can rebuild the text.
        readRowByRow += pane->textAtOffset(offset, QAccessible::LineBoundary, &start, &end);
        pane->textAfterOffset(offset, QAccessible::LineBoundary, &offset, &end);
        if (i + 1 < rows.size() && text.at(rows[i].end) == QLatin1Char('\n'))
            readRowByRow += QLatin1Char('\n');
    }
    QCOMPARE(readRowByRow, text);

    // Without word wrap a row is a whole line.
    m_edit->setWordWrap(false);
    QCOMPARE(ask(pane, Ask::At, 30, QAccessible::LineBoundary), spanText(text, {0, 70}));
    QCOMPARE(ask(pane, Ask::After, 30, QAccessible::LineBoundary), spanText(text, {71, 76}));
}

void TestAccessible::longStretchesAreCutNearTheOffset()
{
    // kReach is how far from the offset the pane reads a unit with no boundary nearby. At three
    // times that length, a stretch read from the middle is cut at both ends: at size / 2 the
    // wanted span runs from reach / 2 to 5 * reach / 2.
    const qsizetype reach = TextUnits::kReach;
    const qsizetype size = 3 * reach;
    struct Case {
        const char *name;
        QString text;
        Boundary boundary;
    };
    // One unbroken word, a run of "x " with no sentence end, and one unbroken paragraph; the
    // sentence text has each x doubled to "x " and is then cut back to size.
    const Case cases[] = {
        {"one word", QString(size, QLatin1Char('x')), QAccessible::WordBoundary},
        {"one sentence", QString(size, QLatin1Char('x')).replace(QLatin1Char('x'), QLatin1String("x ")).left(size),
            QAccessible::SentenceBoundary},
        {"one paragraph", QString(size, QLatin1Char('y')), QAccessible::ParagraphBoundary},
    };
    for (const Case &c : cases) {
        m_edit->setText(c.text);
        for (const qsizetype offset : {qsizetype(0), size / 2, size}) {
            int start = -1;
            int end = -1;
            paneText()->textAtOffset(int(offset), c.boundary, &start, &end);
            const Span want{std::max<qsizetype>(0, offset - reach), std::min(size, offset + reach)};
            QVERIFY2((Span{start, end} == want),
                qPrintable(QStringLiteral("%1 at %2: %3-%4").arg(c.name).arg(offset).arg(start).arg(end)));
        }
        // Before and after it, the stretch goes on where it was cut.
        int start = -1;
        int end = -1;
        // The stretch before the middle runs from 0 to where the middle cut began, size / 2 -
        // reach; the stretch after it runs from size / 2 + reach to the end.
        paneText()->textBeforeOffset(int(size / 2), c.boundary, &start, &end);
        QVERIFY2((Span{start, end} == Span{0, size / 2 - reach}),
            qPrintable(QStringLiteral("%1 before: %2-%3").arg(c.name).arg(start).arg(end)));
        paneText()->textAfterOffset(int(size / 2), c.boundary, &start, &end);
        QVERIFY2((Span{start, end} == Span{size / 2 + reach, size}),
            qPrintable(QStringLiteral("%1 after: %2-%3").arg(c.name).arg(start).arg(end)));
    }
}

void TestAccessible::eventsTellEveryChange()
{
    // The offscreen platform has no accessibility bridge.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        QSKIP("Events need the platform's accessibility bridge: see tst_accessible_atspi");
    // Waits, since activation may come only after the bridge is up.
    QTRY_VERIFY(QAccessible::isActive());
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.txt"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A CR LF in the file reaches the pane as one '\n', as the expected insertion shows.
        f.write("from file\r\n");
    }
    QAccessibleTextInterface *text = paneText();
    // A long text goes in pieces a message on the bus can carry.
    const int piece = 1 << 20;
    QString longText(2 * piece + 5, QLatin1Char('a'));
    longText[piece] = QLatin1Char('b');
    const QString pieceOfIt = QStringLiteral("#%1").arg(piece);
    // hugeText is just over sixteen pieces, which is past the point where only the first piece is
    // told.
    const QString hugeText(16 * piece + 1, QLatin1Char('h'));
    struct Case {
        const char *name;
        QString before;
        int anchor;
        int caret;
        std::function<void()> act;
        QStringList events;
    };
    // Each case gives the text before, the anchor and caret of the selection, the action, and the
    // events expected in order.
    const Case cases[] = {
        {"typing", "", 0, 0, [this] { QTest::keyClicks(m_edit.get(), QStringLiteral("ab")); },
            {"insert 0 [a]", "caret 1", "insert 1 [b]", "caret 2"}},
        {"typing over a selection", "xyz", 0, 2, [this] { QTest::keyClicks(m_edit.get(), QStringLiteral("a")); },
            {"remove 0 [xy]", "insert 0 [a]", "caret 1", "selection 1-1"}},
        {"undo and redo", "", 0, 0,
            [this] {
                // The typing's events are cleared, so only those of undo and redo are compared.
                QTest::keyClicks(m_edit.get(), QStringLiteral("ab"));
                g_events.clear();
                m_edit->undo();
                m_edit->redo();
            },
            {"remove 0 [ab]", "caret 0", "insert 0 [ab]", "caret 2"}},
        {"undo of a deletion", "one two", 3, 7,
            [this] {
                QTest::keyClick(m_edit.get(), Qt::Key_Delete);
                g_events.clear();
                m_edit->undo();
            },
            {"insert 3 [ two]", "caret 7"}},
        {"a new text", "old", 0, 3, [this] { m_edit->setText(QStringLiteral("new")); },
            {"remove 0 [old]", "insert 0 [new]", "caret 0", "selection 0-0"}},
        {"a new empty text", "old", 2, 2, [this] { m_edit->setText(QString()); }, {"remove 0 [old]", "caret 0"}},
        {"opening a file", "x", 1, 1, [&] { QVERIFY(m_edit->loadFromFile(file).ok()); },
            {"remove 0 [x]", "insert 0 [from file\n]", "caret 0"}},
        {"select all", "abc", 1, 1, [this] { m_edit->selectAll(); }, {"caret 3", "selection 0-3"}},
        {"a caret move", "abc", 1, 1, [this] { QTest::keyClick(m_edit.get(), Qt::Key_Right); }, {"caret 2"}},
        {"a selection grows", "abc", 1, 1,
            [this] {
                QTest::keyClick(m_edit.get(), Qt::Key_Right, Qt::ShiftModifier);
                QTest::keyClick(m_edit.get(), Qt::Key_Right, Qt::ShiftModifier);
            },
            {"caret 2", "selection 1-2", "caret 3", "selection 1-3"}},
        {"a selection dropped", "abc", 0, 2, [this] { QTest::keyClick(m_edit.get(), Qt::Key_Right); },
            {"caret 2", "selection 2-2"}},
        {"a screen reader selects", "abc", 0, 0, [&] { text->setSelection(0, 1, 2); }, {"caret 2", "selection 1-2"}},
        {"a screen reader moves the caret", "abc", 0, 0, [&] { text->setCursorPosition(3); }, {"caret 3"}},
        {"a screen reader edits", "abc", 0, 0,
            [this] {
                QAccessible::queryAccessibleInterface(m_edit.get())->editableTextInterface()->replaceText(1, 2, "XY");
            },
            {"remove 1 [b]", "insert 1 [XY]", "caret 3"}},
        {"a long new text", "", 0, 0, [&] { m_edit->setText(longText); },
            {"insert 0 [" + pieceOfIt + "]", QStringLiteral("insert %1 [%2]").arg(piece).arg(pieceOfIt),
                QStringLiteral("insert %1 [aaaaa]").arg(2 * piece), "caret 0"}},
        {"a long text removed", longText, 0, 0, [&] { m_edit->setText(QString()); },
            {"remove 0 [" + pieceOfIt + "]", "remove 0 [" + pieceOfIt + "]", "remove 0 [aaaaa]", "caret 0"}},
        // Past sixteen pieces only the first is told: a screen reader reads
        // every event before it hears its next answer.
        {"a huge new text", "", 0, 0, [&] { m_edit->setText(hugeText); }, {"insert 0 [" + pieceOfIt + "]", "caret 0"}},
        {"a huge text removed", hugeText, 0, 0, [&] { m_edit->setText(QStringLiteral("x")); },
            {"remove 0 [" + pieceOfIt + "]", "insert 0 [x]", "caret 0"}},
    };
    // Text and selection are set before the list is cleared, so only the action's events count;
    // focus lets the key clicks reach the pane.
    for (const Case &c : cases) {
        m_edit->setText(c.before);
        m_edit->select(c.anchor, c.caret);
        m_edit->setFocus();
        g_events.clear();
        c.act();
        QVERIFY2(g_events == c.events, qPrintable(QString::fromLatin1(c.name) + ": " + g_events.join(" | ")));
    }
}

void TestAccessible::caretMovesFromAScreenReaderScrollIntoView()
{
    // Three hundred lines reach far below a viewport 300 pixels high.
    QStringList lines;
    for (int i = 0; i < 300; ++i)
        lines << QStringLiteral("line %1").arg(i);
    const QString text = lines.join(QLatin1Char('\n'));
    const int end = int(text.size());
    QAccessibleTextInterface *pane = paneText();
    struct Case {
        const char *name;
        std::function<void()> act;
        int caret;
    };
    const Case cases[] = {
        {"caret to the end", [&] { pane->setCursorPosition(end); }, end},
        {"selection to the end", [&] { pane->setSelection(0, 10, end - 2); }, end - 2},
        {"selection added", [&] { pane->addSelection(end - 20, end - 10); }, end - 10},
        {"scrolled to a substring", [&] { pane->scrollToSubstring(end - 30, end - 25); }, end - 25},
    };
    // Every case starts from the top of the text; the caret the action leaves must lie inside the
    // viewport.
    for (const Case &c : cases) {
        m_edit->setText(text);
        QCOMPARE(m_edit->verticalScrollBar()->value(), 0);
        c.act();
        QCOMPARE(int(m_edit->caret()), c.caret);
        const QRect caret = m_edit->characterRect(m_edit->caret()).toAlignedRect();
        QVERIFY2(m_edit->viewport()->rect().contains(caret), c.name);
    }
}

// Mouse review reads the character under the pointer: anywhere in a
// character's box, its left or right half, on a wrapped row's end too.
void TestAccessible::aPointGivesTheCharacterUnderIt()
{
    // A tab and a comma lie inside the wrapped first line, so their boxes are checked too.
    const QString text = QStringLiteral("The quick brown fox jumps over the lazy dog\ta, b\nend");
    m_edit->setText(text);
    QAccessibleTextInterface *pane = paneText();
    QVERIFY2(rowStarts(*m_edit).size() > 3, "the first line wraps");
    QStringList wrong;
    for (int offset = 0; offset < text.size(); ++offset) {
        // Every character's box except the text's end is checked, at its left edge, middle and
        // right edge.
        const QRect box = pane->characterRect(offset);
        // The box is in whole pixels around fractional edges: one pixel in from each.
        for (const int x : {box.left() + 1, box.center().x(), box.right() - 1}) {
            const int got = pane->offsetAtPoint(QPoint(x, box.center().y()));
            if (got != offset)
                wrong << QStringLiteral("%1 at x %2 gave %3").arg(offset).arg(x - box.left()).arg(got);
        }
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1String("; "))));
    // Past a line's end lies its break.
    const QRect lastOfLine = pane->characterRect(int(text.indexOf(QLatin1Char('\n'))) - 1);
    // Fifty pixels to the right of the first line's last character is the line's break, at the
    // index of '\n'.
    QCOMPARE(pane->offsetAtPoint(lastOfLine.center() + QPoint(50, 0)), int(text.indexOf(QLatin1Char('\n'))));
}

void TestAccessible::editsFromAScreenReader()
{
    const QString omega = QStringLiteral("\u03a9");
    struct Case {
        const char *name;
        std::function<void(QAccessibleEditableTextInterface *)> act;
        QString after;
    };
    // Offsets outside the text are clamped, and reversed ranges are ordered: deleteText(2, 0)
    // removes "ab". A CR LF break is stored as '\n'. An edit with a character the file cannot hold
    // leaves the text unchanged.
    const Case cases[] = {
        {"insert", [](auto *e) { e->insertText(1, "X"); }, "aXbc"},
        {"insert past the end", [](auto *e) { e->insertText(10, "X"); }, "abcX"},
        {"insert before the start", [](auto *e) { e->insertText(-3, "X"); }, "Xabc"},
        {"insert with a CR LF break", [](auto *e) { e->insertText(3, "\r\nd"); }, "abc\nd"},
        {"delete past the end", [](auto *e) { e->deleteText(1, 10); }, "a"},
        {"delete backwards", [](auto *e) { e->deleteText(2, 0); }, "c"},
        {"replace from before the start", [](auto *e) { e->replaceText(-1, 1, "Z"); }, "Zbc"},
        {"insert of a character the file cannot hold", [&](auto *e) { e->insertText(1, "x" + omega); }, "abc"},
        {"replace by a character the file cannot hold", [&](auto *e) { e->replaceText(0, 3, omega); }, "abc"},
    };
    // Every case starts from "abc". Undo must give "abc" back, including after an edit that
    // changed nothing.
    for (const Case &c : cases) {
        m_edit->setText(QStringLiteral("abc"));
        c.act(QAccessible::queryAccessibleInterface(m_edit.get())->editableTextInterface());
        QVERIFY2(m_edit->text() == c.after, qPrintable(QString::fromLatin1(c.name) + ": " + m_edit->text()));
        // Whatever was done, Undo takes back all of it.
        m_edit->undo();
        QVERIFY2(m_edit->text() == QStringLiteral("abc"),
            qPrintable(QString::fromLatin1(c.name) + ", undone: " + m_edit->text()));
    }
}

void TestAccessible::attributes()
{
    // Splits the attribute string into name and value pairs. The value is everything after the
    // first colon, so values that contain colons stay whole; the span ends are stored under
    // "range".
    const auto read = [this](int offset) {
        int start = -2;
        int end = -2;
        std::map<QString, QString> found;
        for (const QString &pair : paneText()->attributes(offset, &start, &end).split(';', Qt::SkipEmptyParts))
            found[pair.section(':', 0, 0)] = pair.section(':', 1);
        found["range"] = QStringLiteral("%1-%2").arg(start).arg(end);
        return found;
    };
    m_edit->setText(QStringLiteral("one\ntwo"));
    QFont f(QStringLiteral("Liberation Serif"));
    f.setPointSize(11);
    m_edit->setFont(f);
    m_edit->setFontColor(QColor(10, 20, 30));
    // The start, the break at 3 and the text's end all fall in one run 0-7, since the whole pane
    // has one font and colour.
    for (const int offset : {0, 3, 7}) {
        std::map<QString, QString> a = read(offset);
        QCOMPARE(a["range"], QStringLiteral("0-7"));
        QCOMPARE(a["font-family"], QStringLiteral("Liberation Serif"));
        QCOMPARE(a["font-size"], QStringLiteral("11pt"));
        QCOMPARE(a["color"], QStringLiteral("rgb(10,20,30)"));
        QCOMPARE(a["font-weight"], QStringLiteral("normal"));
    }
    // An offset past the end gets no run, so both ends come back as -1.
    QCOMPARE(read(8)["range"], QStringLiteral("-1--1"));

    // The program sets sizes in pixels: a screen reader still hears points.
    m_edit->setFontPixelHeight(16);
    m_edit->setFontStyle(true, true, true, false);
    std::map<QString, QString> a = read(0);
    // Sixteen pixels in points is 16 * 72 / dpi, which is 12pt at 96 dpi.
    QCOMPARE(a["font-size"], QString::number(16 * 72.0 / m_edit->logicalDpiY()) + "pt");
    QCOMPARE(a["font-weight"], QStringLiteral("bold"));
    QCOMPARE(a["font-style"], QStringLiteral("italic"));
    QCOMPARE(a["text-underline-type"], QStringLiteral("single"));
}

QTEST_MAIN(TestAccessible)
#include "tst_accessible.moc"
