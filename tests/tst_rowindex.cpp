// The row index alone, through what it offers the layout: after any of
// settling, edits, moves and resizes, every settled line has the rows
// wrapLine() gives it alone, and the sums over lines and rows agree.
#include "pane/metrics.h"
#include "pane/rowbreaker.h"
#include "pane/rowindex.h"
#include "text/textstore.h"

#include <QRandomGenerator>
#include <QTest>

#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace {
// One pixel a character, 'W' two (so that rows are not all counted by the
// pitch), tab stops every four.
Metrics testMetrics()
{
    std::array<qreal, 256> advances;
    advances.fill(1);
    advances['W'] = 2;
    return Metrics(advances, 1, 1, 4);
}

constexpr qreal kWidth = 10;

// Seeded words of 1 to 12 characters; a 'W' now and then, a tab rarely.
std::string words(QRandomGenerator &random, qsizetype bytes)
{
    std::string out;
    while (qsizetype(out.size()) < bytes) {
        const int length = 1 + int(random.bounded(12));
        for (int i = 0; i < length; ++i)
            out += random.bounded(20) == 0 ? 'W' : char('a' + random.bounded(26));
        out += random.bounded(30) == 0 ? '\t' : ' ';
    }
    out.resize(size_t(bytes));
    return out;
}

// Texts of each shape the index keeps differently.
std::string shaped(const QByteArray &shape)
{
    QRandomGenerator random(20261218);
    std::string text;
    if (shape == "short lines") { // many spans of many lines
        for (int i = 0; i < 4000; ++i)
            text += words(random, qsizetype(random.bounded(40))) + '\n';
    } else if (shape == "one long line") { // a span of its own, with marks every kStride rows
        text = words(random, 40000);
    } else if (shape == "long lines among short") {
        for (int i = 0; i < 300; ++i)
            text += words(random, i % 50 == 7 ? 9000 : qsizetype(random.bounded(60))) + '\n';
    } else if (shape == "blank lines and one unbroken word") {
        text = std::string(200, '\n') + std::string(5000, 'x') + "\n\n  indented\n" + std::string(100, '\n');
    }
    return text;
}

// Every line settled and each checked against wrapLine on its own bytes.
void expectExactRows(RowIndex &rows, const TextStore &store)
{
    rows.settle(store, 0, store.lineCount());
    QVERIFY(rows.settledAll());
    QCOMPARE(rows.unsettledFrom(0), qsizetype(-1));
    QCOMPARE(rows.lineCount(), store.lineCount());
    const Metrics metrics = testMetrics();
    qsizetype row = 0;
    for (qsizetype line = 0; line < store.lineCount(); ++line) {
        const qsizetype start = store.lineStart(line);
        const std::string text = store.text(start, store.lineEnd(line) - start);
        const std::vector<qsizetype> starts = wrapLine(text, metrics, kWidth);
        const QByteArray where = "line " + QByteArray::number(line);
        QVERIFY2(rows.settled(line), where);
        QVERIFY2(rows.rowOfLine(store, line) == row, where);
        QVERIFY2(rows.rowsOf(store, line) == qsizetype(starts.size()), where);
        for (size_t sub = 0; sub < starts.size(); ++sub) {
            const qsizetype next = sub + 1 < starts.size() ? starts[sub + 1] : qsizetype(text.size());
            const QByteArray at = where + " row " + QByteArray::number(qsizetype(sub));
            QVERIFY2(rows.rowBounds(store, line, qsizetype(sub)) == std::pair(starts[sub], next), at);
            QVERIFY2(rows.lineOfRow(store, row + qsizetype(sub)) == std::pair(line, qsizetype(sub)), at);
            QVERIFY2(rows.rowAt(store, line, starts[sub]) == qsizetype(sub), at);
        }
        row += qsizetype(starts.size());
    }
    QCOMPARE(rows.rowCount(), row);
}

// An edit told to the index as the layout tells it; returns what left.
TextStore edit(RowIndex &rows, TextStore &store, qsizetype pos, qsizetype length, TextStore inserted)
{
    const qsizetype added = inserted.size();
    const quint64 id = inserted.id();
    TextStore removed = store.swap(pos, length, std::move(inserted));
    const qsizetype first = store.lineOf(pos);
    const qsizetype removedLines = removed.lineCount() - 1;
    const qsizetype addedLines = store.lineOf(pos + added) - first;
    if (removedLines == 0 && addedLines == 0)
        rows.lineEdited(store, first, pos - store.lineStart(first), removed.size(), added);
    else
        rows.linesChanged(store, first, removedLines + 1, addedLines + 1, {removed.id(), id});
    return removed;
}

using Edit = std::function<void(RowIndex &, TextStore &)>;

Edit replaceAt(double where, qsizetype length, std::string bytes)
{
    return [=](RowIndex &rows, TextStore &store) {
        const qsizetype erased = length < 0 ? store.size() : length; // -1: to the end
        const auto pos = qsizetype(where * double(store.size() - erased));
        edit(rows, store, pos, erased, TextStore::fromBytes(bytes));
    };
}
} // namespace

Q_DECLARE_METATYPE(Edit)

class TestRowIndex : public QObject {
    Q_OBJECT
private slots:
    void settledRowsAreEachLinesOwn_data();
    void settledRowsAreEachLinesOwn();
    void settlingAStretchLeavesTheRestAsItWas();
    void editsKeepTheRowsExact_data();
    void editsKeepTheRowsExact();
    void rowsComeBackWithTheirText();
};

void TestRowIndex::settledRowsAreEachLinesOwn_data()
{
    QTest::addColumn<QByteArray>("shape");
    QTest::addColumn<qreal>("resizedTo"); // 0: not resized
    for (const char *shape :
        {"short lines", "one long line", "long lines among short", "blank lines and one unbroken word"}) {
        QTest::addRow("%s", shape) << QByteArray(shape) << qreal(0);
        QTest::addRow("%s, narrower", shape) << QByteArray(shape) << qreal(7);
        QTest::addRow("%s, wider", shape) << QByteArray(shape) << qreal(33);
    }
    QTest::addRow("an empty text") << QByteArray() << qreal(0);
}

void TestRowIndex::settledRowsAreEachLinesOwn()
{
    QFETCH(QByteArray, shape);
    QFETCH(qreal, resizedTo);
    const TextStore store = TextStore::fromBytes(shaped(shape));
    RowIndex rows;
    rows.reset(testMetrics(), kWidth, store.lineCount(), store.size());
    // Before anything is wrapped: one row a line.
    QCOMPARE(rows.rowCount(), store.lineCount());
    QCOMPARE(rows.settledAll(), store.lineCount() == 0);
    expectExactRows(rows, store);
    if (resizedTo == 0)
        return;
    // Rows of another width are those of a text laid out in it from the start.
    rows.resize(resizedTo);
    rows.settle(store, 0, store.lineCount());
    RowIndex fresh;
    fresh.reset(testMetrics(), resizedTo, store.lineCount(), store.size());
    fresh.settle(store, 0, store.lineCount());
    QCOMPARE(rows.rowCount(), fresh.rowCount());
    for (qsizetype line = 0; line < store.lineCount(); line += 1 + line / 8) {
        QCOMPARE(rows.rowOfLine(store, line), fresh.rowOfLine(store, line));
        QCOMPARE(rows.rowsOf(store, line), fresh.rowsOf(store, line));
    }
    const Metrics metrics = testMetrics();
    const qsizetype last = store.lineCount() - 1;
    const std::string lastText = store.text(store.lineStart(last), store.lineEnd(last) - store.lineStart(last));
    QCOMPARE(rows.rowsOf(store, last), qsizetype(wrapLine(lastText, metrics, resizedTo).size()));
}

void TestRowIndex::settlingAStretchLeavesTheRestAsItWas()
{
    // What the background layout does a slice at a time: the lines settled
    // get their rows, every other line keeps one, and the row numbers of
    // lines before the stretch do not move.
    const TextStore store = TextStore::fromBytes(shaped("short lines"));
    RowIndex rows;
    rows.reset(testMetrics(), kWidth, store.lineCount(), store.size());
    const qsizetype first = 1500;
    const qsizetype last = 1600;
    QVERIFY(rows.settle(store, first, last));
    const Metrics metrics = testMetrics();
    qsizetype wrapped = 0;
    for (qsizetype line = first; line < last; ++line) {
        QVERIFY(rows.settled(line));
        const qsizetype start = store.lineStart(line);
        wrapped += qsizetype(wrapLine(store.text(start, store.lineEnd(line) - start), metrics, kWidth).size());
    }
    QVERIFY(!rows.settled(0));
    QVERIFY(!rows.settled(store.lineCount() - 1));
    QCOMPARE(rows.rowOfLine(store, first), first);
    QCOMPARE(rows.rowCount(), store.lineCount() - (last - first) + wrapped);
    QCOMPARE(rows.rowOfLine(store, last), first + wrapped);
    QVERIFY(rows.unsettledFrom(first) >= last);
    QCOMPARE(rows.unsettledFrom(0), qsizetype(0));
    // Settled again, nothing changes.
    QVERIFY(!rows.settle(store, first, last));
    expectExactRows(rows, store);
}

void TestRowIndex::editsKeepTheRowsExact_data()
{
    QTest::addColumn<QByteArray>("shape");
    QTest::addColumn<Edit>("change");
    QTest::addColumn<bool>("settledFirst"); // else made on rows never wrapped

    const struct {
        const char *name;
        Edit change;
    } edits[] = {
        {"a word typed inside a line", replaceAt(0.5, 0, "typed ")},
        {"a letter typed at the text's start", replaceAt(0, 0, "x")},
        {"a word typed at the text's end", replaceAt(1, 0, " end")},
        {"a space that breaks a long word", replaceAt(0.3, 0, " ")},
        {"a stretch of a line erased", replaceAt(0.6, 37, "")},
        {"a line break typed", replaceAt(0.4, 0, "\n")},
        {"lines pasted", replaceAt(0.5, 0, "one\ntwo two two two two\n\nthree")},
        {"lines erased", replaceAt(0.2, 3000, "")},
        {"lines replaced by a long line", replaceAt(0.7, 500, std::string(3000, 'y') + " z")},
        {"everything erased", replaceAt(0, -1, "")},
    };
    for (const char *shape : {"short lines", "one long line", "long lines among short"}) {
        for (const auto &e : edits) {
            for (const bool settled : {true, false})
                QTest::addRow("%s, %s%s", shape, e.name, settled ? "" : ", unsettled")
                    << QByteArray(shape) << e.change << settled;
        }
    }
}

void TestRowIndex::editsKeepTheRowsExact()
{
    QFETCH(QByteArray, shape);
    QFETCH(Edit, change);
    QFETCH(bool, settledFirst);
    TextStore store = TextStore::fromBytes(shaped(shape));
    RowIndex rows;
    rows.reset(testMetrics(), kWidth, store.lineCount(), store.size());
    if (settledFirst)
        rows.settle(store, 0, store.lineCount());
    change(rows, store);
    QCOMPARE(rows.lineCount(), store.lineCount());
    expectExactRows(rows, store);
    // And a second edit on the rows the first left.
    replaceAt(0.55, 0, "again\n")(rows, store);
    expectExactRows(rows, store);
}

void TestRowIndex::rowsComeBackWithTheirText()
{
    // A cut and its paste (or Undo) elsewhere: the rows of the whole lines
    // that left come back with them, settled, and are the rows they had.
    TextStore store = TextStore::fromBytes(shaped("long lines among short"));
    RowIndex rows;
    rows.reset(testMetrics(), kWidth, store.lineCount(), store.size());
    rows.settle(store, 0, store.lineCount());
    const qsizetype from = store.lineStart(40) + 3;
    const qsizetype to = store.lineStart(120) + 5;
    TextStore cut = edit(rows, store, from, to - from, TextStore());
    expectExactRows(rows, store);
    rows.resize(kWidth); // the same width: nothing to do again
    const qsizetype at = store.lineStart(200) + 1;
    const qsizetype firstLine = store.lineOf(at);
    const qsizetype lines = cut.lineCount() - 1;
    edit(rows, store, at, 0, std::move(cut));
    for (qsizetype line = firstLine + 1; line < firstLine + lines; ++line)
        QVERIFY2(rows.settled(line), qPrintable(QStringLiteral("line %1").arg(line)));
    expectExactRows(rows, store);

    // A copy, kept as the clipboard keeps it, pasted in twice.
    const qsizetype copyFrom = store.lineStart(10);
    const qsizetype copyTo = store.lineStart(30);
    const TextStore copy = store.share(copyFrom, copyTo - copyFrom);
    rows.keep(copy.id(), 10, 30);
    edit(rows, store, store.lineStart(250), 0, copy.share());
    for (qsizetype line = 250; line < 270; ++line)
        QVERIFY2(rows.settled(line), qPrintable(QStringLiteral("line %1").arg(line)));
    edit(rows, store, store.lineStart(5), 0, copy.share());
    expectExactRows(rows, store);
}

QTEST_MAIN(TestRowIndex)
#include "tst_rowindex.moc"
