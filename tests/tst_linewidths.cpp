// The widths of lines with word wrap off, and the places long lines tell
// from their blocks, against a walk of each line from its start, through
// runs of edits. Blocks a few bytes long, so that small texts have many.
#include "pane/linewidths.h"
#include "pane/metrics.h"
#include "text/textstore.h"

#include <QTest>

#include <algorithm>
#include <random>
#include <string>

namespace {
constexpr qsizetype kLongLine = 24;
constexpr qsizetype kBlock = 16;

// Widths in quarter pixels, as a font's are in 64ths: sums are exact.
// Tabs, NUL bytes that take no room, and a few characters wider or narrower.
Metrics testMetrics(qreal tabStop)
{
    std::array<qreal, 256> advances{};
    advances.fill(2.5);
    advances[0] = 0;
    advances['W'] = 3.75;
    advances['i'] = 1.25;
    advances[0x81] = 7;
    return Metrics(advances, 10, 8, tabStop);
}

qreal walk(const Metrics &metrics, std::string_view bytes)
{
    qreal x = 0;
    for (const char c : bytes)
        x = metrics.next(x, static_cast<unsigned char>(c));
    return x;
}

// Bytes a user might type or paste: mostly letters, some tabs, breaks and others.
std::string someBytes(std::mt19937 &random, qsizetype length)
{
    static const char kinds[] = "aaaaaaaabcdefgh\t\t\tWi\n";
    std::string bytes;
    for (qsizetype i = 0; i < length; ++i) {
        const unsigned pick = random() % (sizeof kinds + 1);
        bytes += pick < sizeof kinds - 1 ? kinds[pick] : pick == sizeof kinds - 1 ? '\0' : '\x81';
    }
    return bytes;
}
} // namespace

class TestLineWidths : public QObject {
    Q_OBJECT
private slots:
    void placesAndWidthsMatchAWalkThroughEdits_data();
    void placesAndWidthsMatchAWalkThroughEdits();
};

void TestLineWidths::placesAndWidthsMatchAWalkThroughEdits_data()
{
    QTest::addColumn<uint>("seed");
    QTest::addColumn<qreal>("tabStop");
    QTest::addColumn<int>("breakEvery"); // a break in about every so many bytes of the starting text
    // Sliced: before each edit the widths are measured anew, only partly, as
    // the view measures them a slice at a time, and finished after it.
    QTest::addColumn<bool>("sliced");
    for (const bool sliced : {false, true}) {
        const char *how = sliced ? ", edited while measured in slices" : "";
        QTest::addRow("one long line, stops of 4 characters%s", how) << 1u << qreal(10) << 0 << sliced;
        QTest::addRow("long lines, stops of 8 characters%s", how) << 2u << qreal(20) << 150 << sliced;
        QTest::addRow("many lines, stops not a whole number of characters%s", how)
            << 3u << qreal(13.25) << 30 << sliced;
    }
}

void TestLineWidths::placesAndWidthsMatchAWalkThroughEdits()
{
    QFETCH(uint, seed);
    QFETCH(qreal, tabStop);
    QFETCH(int, breakEvery);
    QFETCH(bool, sliced);
    const Metrics metrics = testMetrics(tabStop);
    std::mt19937 random(seed);
    std::string text = someBytes(random, 600);
    std::replace(text.begin(), text.end(), '\n', 'a');
    for (size_t at = 0; breakEvery > 0 && at < text.size(); at += 1 + random() % (2 * breakEvery))
        text[at] = '\n';
    TextStore store = TextStore::fromBytes(text);
    LineWidths widths(kLongLine, kBlock);
    widths.rebuild(store, metrics);

    for (int step = 0; step < 400; ++step) {
        if (sliced) {
            widths.begin(metrics);
            widths.measureSome(store, qsizetype(random() % (text.size() + 1)));
        }
        // Edits of every size: a key, a word, a paste of several blocks and lines.
        const qsizetype size = qsizetype(text.size());
        const qsizetype start = qsizetype(random() % (size + 1));
        const qsizetype reach = random() % 4 == 0 ? 80 : 3;
        const qsizetype removed = std::min<qsizetype>(size - start, qsizetype(random() % reach));
        const std::string inserted = someBytes(random, qsizetype(random() % reach));
        const std::string gone = text.substr(size_t(start), size_t(removed));
        text.replace(size_t(start), size_t(removed), inserted);
        store.remove(start, removed);
        store.insert(start, inserted);
        widths.edited(store, start, TextStore::fromBytes(gone), qsizetype(inserted.size()));
        while (!widths.measured())
            widths.measureSome(store, 1 + qsizetype(random() % 40));
        const QByteArray where = QByteArray("step ") + QByteArray::number(step);

        LineWidths fresh(kLongLine, kBlock);
        fresh.rebuild(store, metrics);
        qreal widest = 0;
        for (qsizetype line = 0; line < store.lineCount(); ++line) {
            const qsizetype lineStart = store.lineStart(line);
            const std::string bytes = text.substr(size_t(lineStart), size_t(store.lineEnd(line) - lineStart));
            const auto length = qsizetype(bytes.size());
            const qreal width = walk(metrics, bytes);
            widest = std::max(widest, width);
            const bool even = std::none_of(
                bytes.begin(), bytes.end(), [&](char c) { return metrics.offPitch(static_cast<unsigned char>(c)); });
            QVERIFY2(!widths.evenlySpaced(line) || even, where);
            QCOMPARE(widths.evenlySpaced(line), fresh.evenlySpaced(line));
            for (const qsizetype offset : {qsizetype(0), length / 3, length / 2, length - 1, length}) {
                if (offset < 0)
                    continue;
                // Known within a block of the offset, at the x a walk finds.
                const auto [at, x] = widths.placeBefore(line, offset);
                QVERIFY2(at <= offset, where);
                QVERIFY2(length < kLongLine || offset - at < kBlock, where);
                QCOMPARE(x, walk(metrics, std::string_view(bytes).substr(0, size_t(at))));
                // The column at the x of `offset` (the character there) is at
                // or after the place told for that x, within a block of it.
                const qreal target = walk(metrics, std::string_view(bytes).substr(0, size_t(offset)));
                const auto [left, leftX] = widths.placeLeftOf(line, target);
                QVERIFY2(leftX <= target, where);
                QCOMPARE(leftX, walk(metrics, std::string_view(bytes).substr(0, size_t(left))));
                qsizetype column = 0;
                for (qreal walked = 0; column < length; ++column) {
                    const qreal next = metrics.next(walked, static_cast<unsigned char>(bytes[size_t(column)]));
                    if (next > target)
                        break;
                    walked = next;
                }
                QVERIFY2(left <= column, where);
                QVERIFY2(length < kLongLine || column - left < kBlock, where);
            }
        }
        QCOMPARE(widths.widest(), fresh.widest());
        QCOMPARE(widths.widest(), qreal(std::llround(widest * 64)) / 64);
    }
}

QTEST_GUILESS_MAIN(TestLineWidths)
#include "tst_linewidths.moc"
