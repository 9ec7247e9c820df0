// Edits that run out of memory, as the pane makes them: the store and the
// undo log change whole or not at all, and the rows follow whatever
// happened. Every allocation of this program can be made to fail, from the
// Nth on; each edit is tried with every one of its allocations failing.
#include "pane/textlayout.h"
#include "support/failingnew.h"
#include "text/editlog.h"
#include "text/textstore.h"

#include <QProcess>
#include <QTest>

#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace {
// A fixed-pitch font, 8 pixels a character, tab stops every 32.
Metrics metrics()
{
    std::array<qreal, 256> advances{};
    advances.fill(8);
    return Metrics(advances, 16, 12, 32);
}

// The pane's text, history and rows, edited the way the pane edits them.
struct Document {
    explicit Document(std::string text) : store(TextStore::fromBytes(text)), layout(store)
    {
        layout.setMetrics(metrics());
        layout.relayout(100); // twelve characters a row
    }
    void show(const EditLog::Change &change) { layout.edited(change.pos, change.removed, change.inserted); }
    EditLog::Changed shown()
    {
        return [this](const EditLog::Change &change) { show(change); };
    }

    // What a user can tell of it: the text, the texts Undo and Redo step
    // through, and every row (each laid out as asked).
    std::vector<std::string> seen()
    {
        std::vector<std::string> all{store.text()};
        for (qsizetype row = 0; row < layout.rowCount(); ++row) {
            const TextLayout::Row r = layout.row(row);
            all.push_back(std::to_string(r.start) + "-" + std::to_string(r.end));
        }
        int undone = 0;
        for (; log.canUndo(); ++undone) {
            log.undo(store, shown());
            all.push_back(store.text());
        }
        all.emplace_back("|");
        int redone = 0;
        for (; log.canRedo(); ++redone) {
            log.redo(store, shown());
            all.push_back(store.text());
        }
        for (; redone > undone; --redone)
            log.undo(store, shown());
        return all;
    }
    // The rows a fresh layout of the same text has.
    std::vector<qsizetype> freshRows()
    {
        TextLayout fresh(store);
        fresh.setMetrics(metrics());
        fresh.relayout(100);
        std::vector<qsizetype> rows;
        for (qsizetype row = 0; row < fresh.rowCount(); ++row)
            rows.push_back(fresh.row(row).start);
        return rows;
    }
    std::vector<qsizetype> rows()
    {
        std::vector<qsizetype> all;
        for (qsizetype row = 0; row < layout.rowCount(); ++row)
            all.push_back(layout.row(row).start);
        return all;
    }

    TextStore store;
    EditLog log;
    TextLayout layout;
};

std::string lines(int count, int length)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += std::string(size_t(length), char('a' + i % 26)) + (i % 3 ? " word word\n" : "\n");
    return text;
}
} // namespace

class TestOutOfMemory : public QObject {
    Q_OBJECT
private slots:
    void editsChangeEverythingOrNothing_data();
    void editsChangeEverythingOrNothing();
    void theProgramSaysSoAndKeepsTheText_data();
    void theProgramSaysSoAndKeepsTheText();
};

void TestOutOfMemory::editsChangeEverythingOrNothing_data()
{
    using Edit = std::function<void(Document &)>;
    QTest::addColumn<Edit>("first");
    QTest::addColumn<Edit>("edit");
    const Edit nothing = [](Document &) {};
    const auto replace = [](qsizetype pos, qsizetype length, std::string text) {
        return Edit([=](Document &d) { d.show(d.log.replace(d.store, pos, length, text)); });
    };
    QTest::newRow("typing in a line") << nothing << Edit([](Document &d) { d.show(d.log.type(d.store, 30, 0, "x")); });
    QTest::newRow("Enter") << nothing << replace(500, 0, "\n");
    QTest::newRow("a paste of many lines") << nothing << replace(4000, 0, lines(300, 40));
    QTest::newRow("a delete across lines") << nothing << replace(100, 9000, "");
    QTest::newRow("a key in a long wrapped line") << replace(
        2000, 0, std::string(60000, 'w')) << Edit([](Document &d) { d.show(d.log.type(d.store, 30000, 0, " ")); });
    QTest::newRow("a move") << nothing << Edit([](Document &d) { d.log.move(d.store, 10, 3000, 7000, d.shown()); });
    QTest::newRow("undo") << replace(200, 50, "new\ntext") << Edit([](Document &d) { d.log.undo(d.store, d.shown()); });
    QTest::newRow("a paste of a copy of the text")
        << nothing << Edit([](Document &d) { d.show(d.log.replace(d.store, 3000, 20, d.store.share(10, 6000))); });
    QTest::newRow("undo of everything deleted")
        << replace(0, 400 * 40, "") << Edit([](Document &d) { d.log.undo(d.store, d.shown()); });
    QTest::newRow("redo") << Edit([](Document &d) {
        d.show(d.log.replace(d.store, 200, 50, "new\ntext"));
        d.log.undo(d.store, d.shown());
    }) << Edit([](Document &d) { d.log.redo(d.store, d.shown()); });
}

void TestOutOfMemory::editsChangeEverythingOrNothing()
{
    QFETCH(const std::function<void(Document &)>, first);
    QFETCH(const std::function<void(Document &)>, edit);
    long failed = 0;
    for (long fails = 0;; ++fails) {
        Document d(lines(400, 30));
        first(d);
        const std::vector<std::string> before = d.seen();
        g_allocationsLeft = fails;
        try {
            edit(d);
        } catch (const std::bad_alloc &) {
            g_allocationsLeft = -1;
            ++failed;
            // Nothing changed: text, history and rows as they were.
            QVERIFY2(d.seen() == before, qPrintable(QStringLiteral("after failing allocation %1").arg(fails)));
            continue;
        }
        const bool allocationsLeft = g_allocationsLeft != 0;
        g_allocationsLeft = -1;
        // The edit happened; its rows, however far memory let them be laid out, are those of the new text.
        QVERIFY2(d.rows() == d.freshRows(), qPrintable(QStringLiteral("rows after failing allocation %1").arg(fails)));
        if (allocationsLeft)
            break; // every allocation it makes has failed once
    }
    QVERIFY2(failed > 0, "the edit allocates");
}

void TestOutOfMemory::theProgramSaysSoAndKeepsTheText_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("needsRoom");
    // Undo puts the deleted nodes back as they are: no copy, so no room needed.
    QTest::newRow("Undo of a large delete") << "undo" << false;
    QTest::newRow("Paste of 32 MB into 64 MB") << "paste" << true;
}

void TestOutOfMemory::theProgramSaysSoAndKeepsTheText()
{
    // The real program in a process of its own, short of address space.
    QFETCH(QString, command);
    QFETCH(bool, needsRoom);
    QProcess helper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    helper.setProcessEnvironment(env);
    helper.start(QStringLiteral(EDIT_UNDER_LIMIT), {command});
    QVERIFY(helper.waitForFinished(120000));
    QCOMPARE(helper.exitCode(), 0);
    const QStringList steps = QString::fromUtf8(helper.readAllStandardOutput()).trimmed().split(QLatin1Char('\n'));
    QCOMPARE(steps.size(), 3);
    const QStringList before = steps[0].split(QLatin1Char('|'));
    const QStringList limited = steps[1].split(QLatin1Char('|'));
    const QStringList roomy = steps[2].split(QLatin1Char('|'));
    // The command short of memory: the box, and the text exactly as it was;
    // then, with room again, the same command works: nothing of its history
    // was lost. One that needs no room works at once.
    if (needsRoom) {
        QCOMPARE(limited.value(0), QStringLiteral("Out of memory."));
        QCOMPARE(limited.mid(1), before.mid(1));
    }
    const QStringList done = needsRoom ? roomy : limited;
    QCOMPARE(done.value(0), QStringLiteral("-"));
    QVERIFY2(done.value(1).toLongLong() > before.value(1).toLongLong() + (16 << 20), qPrintable(steps.join(' ')));
    QCOMPARE(done.value(2), command == QLatin1String("undo") ? QStringLiteral("first.") : QStringLiteral("pppppp"));
}

QTEST_APPLESS_MAIN(TestOutOfMemory)
#include "tst_outofmemory.moc"
