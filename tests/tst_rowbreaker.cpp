// The breaking of lines into rows, against a walk that adds one
// character's width at a time and remembers the last space: for fonts whose
// characters share a pitch or not, widths in whole 64ths as fonts give
// them or not, rows of every width around whole blocks of characters,
// lines longer than the window a store's line is read through, and lines
// the layout pass tells the breaker are all of the pitch.
#include "pane/metrics.h"
#include "pane/rowbreaker.h"
#include "text/textstore.h"

#include <QTest>

#include <algorithm>
#include <random>
#include <string>

namespace {
// Where each row starts, a character at a time.
std::vector<qsizetype> walkRows(std::string_view line, const Metrics &metrics, qreal width)
{
    std::vector<qsizetype> starts{0};
    qsizetype start = 0;
    qsizetype lastBreak = -1;
    bool indent = true;
    qreal x = 0;
    for (qsizetype i = 0; i < qsizetype(line.size()); ++i) {
        const auto c = static_cast<unsigned char>(line[size_t(i)]);
        if (c == ' ' || c == '\t') {
            x = metrics.next(x, c);
            indent = indent && c == ' ';
            if (!indent)
                lastBreak = i + 1;
            continue;
        }
        indent = false;
        if (metrics.next(x, c) <= width || i == start) {
            x = metrics.next(x, c);
            continue;
        }
        start = lastBreak > start ? lastBreak : i;
        starts.push_back(start);
        lastBreak = -1;
        i = start - 1;
        x = 0;
    }
    return starts;
}

struct Font {
    const char *name;
    qreal pitch;
    qreal wide; // 'W' and 0xC9
    qreal tabStop;
};

Metrics metricsOf(const Font &font)
{
    std::array<qreal, 256> advances{};
    advances.fill(font.pitch);
    advances['W'] = font.wide;
    advances[0xC9] = font.wide;
    advances[0] = 0;
    return Metrics(advances, 10, 8, font.tabStop);
}

// Words of a few letters, now and then a long one, runs of spaces, an indent, tabs and wide letters.
std::string someLine(std::mt19937 &random, qsizetype length, bool tabs, bool wide)
{
    std::string line;
    if (random() % 3 == 0)
        line.append(random() % 6, random() % 2 || !tabs ? ' ' : '\t');
    while (qsizetype(line.size()) < length) {
        const qsizetype word = random() % 10 == 0 ? 40 + random() % 200 : 1 + random() % 9;
        for (qsizetype k = 0; k < word; ++k)
            line += wide && random() % 12 == 0 ? (random() % 2 ? 'W' : char(0xC9)) : char('a' + random() % 26);
        const unsigned gap = random() % 20;
        line.append(gap == 0 ? 5 + random() % 30 : 1, tabs && random() % 8 == 0 ? '\t' : ' ');
    }
    line.resize(size_t(length));
    return line;
}
} // namespace

class TestRowBreaker : public QObject {
    Q_OBJECT
private slots:
    void sameRowsAsAWalk_data();
    void sameRowsAsAWalk();
};

void TestRowBreaker::sameRowsAsAWalk_data()
{
    QTest::addColumn<qreal>("pitch");
    QTest::addColumn<qreal>("wide");
    QTest::addColumn<qreal>("tabStop");
    QTest::addColumn<bool>("tabs");
    QTest::addColumn<bool>("wideLetters");
    // 7.8125 is a 13-pixel fixed-pitch font's advance (500/64); thirds are not whole 64ths.
    const Font fonts[] = {{"fixed pitch", 7.8125, 7.8125, 80}, {"fixed pitch, wider W", 7.8125, 11.5, 80},
        {"quarter pixels", 2.5, 3.75, 10}, {"thirds of a pixel", 7.0 / 3, 10.0 / 3, 80},
        {"thirds of a pixel, fixed pitch", 7.0 / 3, 7.0 / 3, 80}};
    for (const Font &font : fonts) {
        for (const bool tabs : {false, true}) {
            for (const bool wide : {false, true}) {
                QTest::addRow("%s%s%s", font.name, tabs ? ", tabs" : "", wide ? ", wide letters" : "")
                    << font.pitch << font.wide << font.tabStop << tabs << wide;
            }
        }
    }
}

void TestRowBreaker::sameRowsAsAWalk()
{
    QFETCH(qreal, pitch);
    QFETCH(qreal, wide);
    QFETCH(qreal, tabStop);
    QFETCH(bool, tabs);
    QFETCH(bool, wideLetters);
    const Metrics metrics = metricsOf({"", pitch, wide, tabStop});
    std::mt19937 random(7);
    for (int round = 0; round < 60; ++round) {
        const std::string line = someLine(random, round % 20 == 0 ? 200000 : 1 + random() % 3000, tabs, wideLetters);
        // Widths at, just under and just over whole blocks of sixteen characters, and any other.
        const qreal blocks = qreal(1 + random() % 8) * 16 * pitch;
        for (const qreal width : {blocks, blocks - 1.0 / 64, blocks + 1.0 / 64, blocks - pitch / 2,
                 qreal(random() % 700) + qreal(random() % 64) / 64, pitch / 2}) {
            const std::vector<qsizetype> expected = walkRows(line, metrics, width);
            QCOMPARE(wrapLine(line, metrics, width), expected);
            // Read from a store through the breaker's window.
            const TextStore store = TextStore::fromBytes(line);
            const RowRule rule(metrics, width);
            RowBreaker breaker(store, 0, store.size(), rule);
            QCOMPARE(breaker.rowsFrom(0), expected);
            QCOMPARE(breaker.rowCountFrom(0), qsizetype(expected.size()));
            // A line the layout pass knows to be even is decided from its tabs alone.
            const bool even = rule.asciiEven && std::all_of(line.begin(), line.end(), [&](char c) {
                return c == '\t' ? rule.exact : !metrics.offPitch(static_cast<unsigned char>(c));
            });
            if (even)
                QCOMPARE(RowBreaker(line, rule, true).rowsFrom(0), expected);
        }
    }
}

QTEST_GUILESS_MAIN(TestRowBreaker)
#include "tst_rowbreaker.moc"
