// The words and lines the caret, the mouse and a screen reader go by, as
// functions of the text alone: no window. Each case marks its text: '|' the
// position asked about, '^' the stop expected, '[' and ']' the stretch
// expected.
#include "pane/textunits.h"
#include "pane/unitdrag.h"
#include "pane/wordstops.h"
#include "text/textstore.h"

#include <QTest>

#include <string>

namespace {
// One case's text with its markers taken out, and where each marker stood; every position is a
// byte offset into `text`.
struct Marked {
    std::string text;
    // A marker the case does not use keeps -1, which no offset into the text can equal.
    qsizetype pos = -1;
    qsizetype stop = -1;
    qsizetype start = -1;
    qsizetype end = -1;
};

// Markers take no room: each records the length of the text built so far, so "|^" puts pos and
// stop at the same offset. A marker given twice keeps its last place, and every other byte,
// escapes included, is copied as it stands.
Marked parse(const QByteArray &marked)
{
    Marked m;
    for (const char c : marked) {
        const auto here = qsizetype(m.text.size());
        switch (c) {
        case '|':
            m.pos = here;
            break;
        case '^':
            m.stop = here;
            break;
        case '[':
            m.start = here;
            break;
        case ']':
            m.end = here;
            break;
        default:
            m.text += c;
        }
    }
    return m;
}

// The text, its word [start, end) across the store's first chunk boundary.
QByteArray acrossChunks(const QByteArray &marked)
{
    // The space keeps the run of 'x' from joining the word, and the marked text starts at
    // kChunkSize - 4. So in "|abcdefghij ^k" pos is kChunkSize - 4, the word ends at kChunkSize +
    // 6 and the stop lands at kChunkSize + 7.
    return QByteArray(TextStore::kChunkSize - 5, 'x') + ' ' + marked;
}

// Rows of four characters within each line, as a narrow pane would wrap them.
TextUnits::RowSpan rowsOfFour(const TextStore &store)
{
    // The lambda holds the store by reference, so it must not outlive it; each caller declares the
    // store before the TextUnits it is given to.
    return [&store](qsizetype pos) {
        const qsizetype line = store.lineOf(pos);
        const qsizetype lineStart = store.lineStart(line);
        // Rounds the offset within the line down to a multiple of four: with the line starting at
        // 10 and pos 17, (17 - 10) / 4 * 4 = 4 gives a row start of 14.
        const qsizetype start = lineStart + (pos - lineStart) / 4 * 4;
        return std::pair{start, std::min(start + 4, store.lineEnd(line))};
    };
}

// Which of TextUnits' at, before and after a screenReaderUnits row asks for.
enum class Ask { At, Before, After };
} // namespace

// QTest columns of these two types need them registered as metatypes.
Q_DECLARE_METATYPE(QAccessible::TextBoundaryType)
Q_DECLARE_METATYPE(Ask)

class TestWordStops : public QObject {
    Q_OBJECT
private slots:
    void nextWordStop_data();
    void nextWordStop();
    void previousWordStop_data();
    void previousWordStop();
    void wordAndLineAround_data();
    void wordAndLineAround();
    void dragsGoByWholeUnits_data();
    void dragsGoByWholeUnits();
    void screenReaderUnits_data();
    void screenReaderUnits();
    void aLongWordIsCutAtTheReach();
};

void TestWordStops::nextWordStop_data()
{
    QTest::addColumn<QByteArray>("marked");
    QTest::newRow("over a word and the blanks after it") << QByteArray("|foo  ^bar");
    QTest::newRow("from inside a word") << QByteArray("f|oo ^bar");
    QTest::newRow("from blanks, over them") << QByteArray("foo| ^bar");
    // Here pos is 3 in "foo,, bar": the marks ",," are a run [3, 5), the blank follows, so the
    // stop is 6. From 0 in the next row, "foo" stops at the marks, at 3.
    QTest::newRow("marks are a word of their own") << QByteArray("foo|,, ^bar");
    QTest::newRow("a word stops at marks") << QByteArray("|foo^,,bar");
    QTest::newRow("digits, '_' and accented letters are word characters") << QByteArray("|a_1\xe9 ^x");
    QTest::newRow("the euro sign is a mark") << QByteArray("|a^\x80"
                                                           "b");
    QTest::newRow("tabs and no-break spaces are blanks") << QByteArray("|a\t\xa0^b");
    QTest::newRow("blanks stop at the line's end") << QByteArray("foo |  ^\nbar");
    QTest::newRow("the line break is a stop of its own") << QByteArray("foo|\n^bar");
    QTest::newRow("at the text's end") << QByteArray("foo|^");
    QTest::newRow("across a chunk boundary") << acrossChunks("|abcdefghij ^k");
}

void TestWordStops::nextWordStop()
{
    QFETCH(QByteArray, marked);
    const Marked m = parse(marked);
    // The leading :: reaches the free function, which the slot of the same name would otherwise
    // hide.
    QCOMPARE(::nextWordStop(TextStore::fromBytes(m.text), m.pos), m.stop);
}

void TestWordStops::previousWordStop_data()
{
    QTest::addColumn<QByteArray>("marked");
    QTest::newRow("back to the word's start") << QByteArray("foo ^bar|");
    QTest::newRow("from inside a word") << QByteArray("foo ^ba|r");
    QTest::newRow("over blanks, then the word before them") << QByteArray("^foo  |bar");
    QTest::newRow("marks are a word of their own") << QByteArray("a^,,|b");
    QTest::newRow("blanks stop at the line's start") << QByteArray("\n^  |bar");
    QTest::newRow("at a line's start, the break before it") << QByteArray("foo^\n|bar");
    QTest::newRow("at the text's start") << QByteArray("^|foo");
    QTest::newRow("across a chunk boundary") << acrossChunks("^abcdefghij |k");
}

void TestWordStops::previousWordStop()
{
    QFETCH(QByteArray, marked);
    const Marked m = parse(marked);
    QCOMPARE(::previousWordStop(TextStore::fromBytes(m.text), m.pos), m.stop);
}

void TestWordStops::wordAndLineAround_data()
{
    QTest::addColumn<bool>("line");
    QTest::addColumn<QByteArray>("marked");
    QTest::newRow("a word") << false << QByteArray("foo [b|ar] baz");
    QTest::newRow("at a word's start") << false << QByteArray("foo [|bar] baz");
    QTest::newRow("blanks are a run of their own") << false << QByteArray("foo[| ]bar");
    QTest::newRow("marks") << false << QByteArray("a[,|,]b");
    QTest::newRow("at the text's end, the word before") << false << QByteArray("foo [bar]|");
    QTest::newRow("at a line's end, the word before") << false << QByteArray("[foo]|\nbar");
    QTest::newRow("an empty line") << false << QByteArray("\n|[]\n");
    QTest::newRow("across a chunk boundary") << false << acrossChunks("[abc|defghij] k");
    QTest::newRow("a line with its break") << true << QByteArray("ab\n[c|d\n]ef");
    QTest::newRow("at a line's break") << true << QByteArray("[ab|\n]cd");
    QTest::newRow("the last line") << true << QByteArray("ab\n[c|d]");
    QTest::newRow("an empty text") << true << QByteArray("|[]");
}

void TestWordStops::wordAndLineAround()
{
    QFETCH(bool, line);
    QFETCH(QByteArray, marked);
    const Marked m = parse(marked);
    const TextStore store = TextStore::fromBytes(m.text);
    // Either function's [start, end) is compared with the bracket markers; "an empty text" expects
    // (0, 0).
    const auto around = line ? lineAround(store, m.pos) : wordAround(store, m.pos);
    QCOMPARE(around, std::pair(m.start, m.end));
}

void TestWordStops::dragsGoByWholeUnits_data()
{
    QTest::addColumn<bool>("byLines");
    QTest::addColumn<QByteArray>("marked"); // '[' ']' the unit first clicked, '|' the pointer, '^' the caret
    QTest::addColumn<bool>("anchorAtStart"); // else at the first unit's end
    QTest::newRow("inside the first word, it alone") << false << QByteArray("foo [b|a^r] baz") << true;
    QTest::newRow("right, to the nearer start") << false << QByteArray("foo [bar] ^b|az") << true;
    QTest::newRow("right, to the nearer end") << false << QByteArray("foo [bar] ba|z^") << true;
    QTest::newRow("left, to the nearer start") << false << QByteArray("^f|oo [bar] baz") << false;
    QTest::newRow("left, to the nearer end") << false << QByteArray("fo|o^ [bar] baz") << false;
    // Text "foo bar baze": pointer 10 in "baze" [8, 12) is two from each end, and the row expects
    // the end, 12.
    QTest::newRow("right, halfway: to the end") << false << QByteArray("foo [bar] ba|ze^") << true;
    QTest::newRow("left, halfway: to the end") << false << QByteArray("ab|cd^ [bar] baz") << false;
    // Text "ab\ncd\nef\ngh": the first unit is the line [3, 6) with its break. The pointer 7 is on
    // "ef\n" [6, 9), so the caret is expected at 9, past that line's break.
    QTest::newRow("lines down") << true << QByteArray("ab\n[cd\n]e|f\n^gh") << true;
    QTest::newRow("lines up") << true << QByteArray("^a|b\n[cd\n]ef") << false;
}

void TestWordStops::dragsGoByWholeUnits()
{
    QFETCH(bool, byLines);
    QFETCH(QByteArray, marked);
    QFETCH(bool, anchorAtStart);
    const Marked m = parse(marked);
    const TextStore store = TextStore::fromBytes(m.text);
    UnitDrag drag;
    drag.start(byLines ? UnitDrag::Unit::Line : UnitDrag::Unit::Word, {m.start, m.end});
    // Without a '^' the caret is expected at the end of the unit first clicked.
    const qsizetype caret = m.stop >= 0 ? m.stop : m.end;
    // In these rows the anchor is the first unit's start when the pointer lies after it, and its
    // end when the pointer lies before it.
    const qsizetype anchor = anchorAtStart ? m.start : m.end;
    const auto [gotAnchor, gotCaret] = drag.unitsTo(store, m.pos);
    // A pointer strictly inside the first unit selects that unit alone, from start to end,
    // whatever '^' and anchorAtStart say. A pointer exactly on either end goes on to the general
    // check.
    if (m.pos > m.start && m.pos < m.end) {
        QCOMPARE(std::pair(gotAnchor, gotCaret), std::pair(m.start, m.end));
        return;
    }
    // For "right, to the nearer start": text "foo bar baz", unit [4, 7), pointer 9 in "baz" [8,
    // 11). Here 8 is one away and 11 two, so the expected pair is (4, 8).
    QCOMPARE(std::pair(gotAnchor, gotCaret), std::pair(anchor, caret));
}

void TestWordStops::screenReaderUnits_data()
{
    QTest::addColumn<QAccessible::TextBoundaryType>("type");
    QTest::addColumn<Ask>("ask");
    QTest::addColumn<QByteArray>("marked");
    constexpr auto word = QAccessible::WordBoundary;
    constexpr auto sentence = QAccessible::SentenceBoundary;
    constexpr auto paragraph = QAccessible::ParagraphBoundary;
    constexpr auto row = QAccessible::LineBoundary;
    constexpr auto character = QAccessible::CharBoundary;

    QTest::newRow("the word at a letter") << word << Ask::At << QByteArray("foo [b|ar] baz");
    QTest::newRow("blanks belong to the word before") << word << Ask::At << QByteArray("[foo]  | bar");
    // Text "ab\n  cd" with pos 4: the blanks open the paragraph, so the expected span is empty at
    // its start, 3.
    QTest::newRow("blanks opening a paragraph to none") << word << Ask::At << QByteArray("ab\n[] | cd");
    QTest::newRow("marks are a word") << word << Ask::At << QByteArray("a[,|,]b");
    QTest::newRow("a word ends at its paragraph") << word << Ask::At << QByteArray("[ab]|\ncd");
    QTest::newRow("the word after, past the blanks") << word << Ask::After << QByteArray("f|oo  [bar] baz");
    QTest::newRow("the word after, from blanks") << word << Ask::After << QByteArray("foo | [bar] baz");
    QTest::newRow("no word after the last") << word << Ask::After << QByteArray("foo b|ar[]");
    QTest::newRow("the word before") << word << Ask::Before << QByteArray("foo [bar] b|az");
    QTest::newRow("no word before the first") << word << Ask::Before << QByteArray("[]fo|o bar");
    QTest::newRow("the word at, across a chunk boundary") << word << Ask::At << acrossChunks("[abc|defghij] k");
    QTest::newRow("a sentence with the blanks after it")
        << sentence << Ask::At << QByteArray("One. [Two t|hree. ]Four.");
    QTest::newRow("a sentence ends at its paragraph") << sentence << Ask::At << QByteArray("[Hi th|ere]\nSecond.");
    QTest::newRow("the sentence after") << sentence << Ask::After << QByteArray("O|ne. [Two three. ]Four.");
    QTest::newRow("the sentence before") << sentence << Ask::Before << QByteArray("[One. ]Two t|hree. Four.");
    QTest::newRow("a paragraph, without its break") << paragraph << Ask::At << QByteArray("ab\n[c|d]\nef");
    QTest::newRow("an empty paragraph after") << paragraph << Ask::After << QByteArray("a|b\n[]\ncd");
    QTest::newRow("the paragraph before") << paragraph << Ask::Before << QByteArray("[ab]\nc|d");
    QTest::newRow("no paragraph before the first") << paragraph << Ask::Before << QByteArray("[]a|b\ncd");
    QTest::newRow("the row at") << row << Ask::At << QByteArray("abcd[ef|gh]ij");
    QTest::newRow("the row after") << row << Ask::After << QByteArray("abcdef|gh[ij]");
    QTest::newRow("the row after, on the next line") << row << Ask::After << QByteArray("ab|c\n[def]");
    QTest::newRow("the row before") << row << Ask::Before << QByteArray("[abcd]ef|ghij");
    QTest::newRow("a character") << character << Ask::At << QByteArray("a[|b]c");
    QTest::newRow("the character after") << character << Ask::After << QByteArray("a|b[c]");
    QTest::newRow("the character before") << character << Ask::Before << QByteArray("[a]|bc");
    QTest::newRow("the whole text") << QAccessible::NoBoundary << Ask::At << QByteArray("[ab|\ncd]");
}

void TestWordStops::screenReaderUnits()
{
    QFETCH(QAccessible::TextBoundaryType, type);
    QFETCH(Ask, ask);
    QFETCH(QByteArray, marked);
    const Marked m = parse(marked);
    const TextStore store = TextStore::fromBytes(m.text);
    // Rows come from rowsOfFour: in "abcd[ef|gh]ij" pos 6 lies in the row [4, 8), which "the row
    // at" expects.
    const TextUnits units(store, rowsOfFour(store));
    const TextUnits::Span span = ask == Ask::At ? units.at(m.pos, type)
        : ask == Ask::Before                    ? units.before(m.pos, type)
                                                : units.after(m.pos, type);
    QCOMPARE(std::pair(span.start, span.end), std::pair(m.start, m.end));
}

void TestWordStops::aLongWordIsCutAtTheReach()
{
    // A screen reader's word never reaches more than kReach from where it
    // was asked: a word of a few megabytes is not read whole.
    const qsizetype length = TextUnits::kReach * 2 + 100;
    // The trailing " end" puts a blank after the long word, so its end is not the text's end.
    const TextStore store = TextStore::fromBytes(std::string(size_t(length), 'w') + " end");
    const TextUnits units(store, rowsOfFour(store));
    // pos sits kReach + 50 into a word of 2 * kReach + 100 bytes. The word runs more than kReach
    // past it on both sides, so both ends are cut, giving [50, 2 * kReach + 50).
    const qsizetype pos = TextUnits::kReach + 50;
    const TextUnits::Span span = units.at(pos, QAccessible::WordBoundary);
    QCOMPARE(std::pair(span.start, span.end), std::pair(pos - TextUnits::kReach, pos + TextUnits::kReach));
    // Near the text's start, the word's start is still found.
    const TextUnits::Span first = units.at(300, QAccessible::WordBoundary);
    // The start 0 is kept only while it lies within kReach of 300, so this needs kReach of at
    // least 300. The end is still cut at 300 + kReach, inside the word.
    QCOMPARE(std::pair(first.start, first.end), std::pair(qsizetype(0), 300 + TextUnits::kReach));
}

// QTEST_MAIN supplies main, which runs each slot with its rows. The .moc include below is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestWordStops)
#include "tst_wordstops.moc"
