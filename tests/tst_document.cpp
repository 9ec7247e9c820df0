// The pane's document alone, without a window: every way an edit comes in,
// how edits group into Undo steps, the limit on characters (64 in this
// build), and edits that run out of memory part-way.
#include "pane/document.h"
#include "support/failingnew.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {
using Step = Document::Step;

// What the document told its observer, checked as it is told: a change must
// follow aboutToChange(), and the changes, replayed on a copy of the text,
// must make the text the document holds.
class Heard : public Document::Observer {
public:
    void aboutToChange() override { m_warned = true; }
    // Called after each edit lands; it patches the mirror from the change alone, so any change the
    // document forgets to report leaves the mirror behind the real text.
    void changed(const EditLog::Change &change) noexcept override
    {
        // The test's own bookkeeping must not meet an allocation made to fail.
        const long left = std::exchange(g_allocationsLeft, -1);
        // m_warned stays set until the next expectNothing, so one aboutToChange covers every
        // change that follows within the same call on the document.
        if (!m_warned)
            faults += "a change without aboutToChange; ";
        // The removed span is cut by its length and the new text is read back from the store at
        // change.pos, so this only works if the store already holds the edit; e.g. "abc" with pos
        // 1 and removed "b" keeps "a", then the stored text, then "c".
        mirror.replace(
            size_t(change.pos), size_t(change.removed.size()), document->store().text(change.pos, change.inserted));
        ++changes;
        // Putting the count back keeps the document's own allocations failing on the planned
        // schedule, as if this notification had allocated nothing.
        g_allocationsLeft = left;
    }
    // A whole new text cannot be replayed as a patch, so the mirror is copied from the store
    // outright.
    void replaced(const TextStore &) override
    {
        if (!m_warned)
            faults += "a new text without aboutToChange; ";
        mirror = document->store().text();
        // Counts every whole-text replacement, the Fixture's own included; loadAndSaveKeepTheBytes
        // expects 2 after one load.
        ++replacements;
    }
    // Holds each caret position reported for an edit that changed nothing; writing "b" over the
    // "b" at 1..2 reports 2, the end of the replaced span.
    void unchanged(qsizetype pos) override { unchangedAt.push_back(pos); }

    // Before each call to the document.
    void expectNothing() { m_warned = false; }

    // Set by Fixture before its first edit; changed and replaced read the store through it.
    const Document *document = nullptr;
    // The text as rebuilt from notifications alone; tests compare it with the document's text to
    // prove every change was reported.
    std::string mirror;
    // Messages for notifications that came without aboutToChange; empty when the order was kept.
    std::string faults;
    // Tests read this before a call and compare after it, so a refused or failing edit must leave
    // it as it was.
    int changes = 0;
    int replacements = 0;
    std::vector<qsizetype> unchangedAt;

private:
    // Set by aboutToChange, cleared only by expectNothing.
    bool m_warned = false;
};

// Holds a document wired to its own observer, loaded with a starting text that has no Undo
// history.
struct Fixture {
    explicit Fixture(const std::string &text = std::string())
    {
        heard.document = &document;
        // Loading through replaceWholeText counts one replacement and leaves nothing to undo, so
        // each test's history begins at its start text.
        document.replaceWholeText(TextStore::fromBytes(text));
    }
    std::string text() const { return document.store().text(); }
    // Undo until nothing changes, then Redo until nothing changes: the texts
    // each left, a "|" where the one gives way to the other.
    std::vector<std::string> history()
    {
        // Texts are compared, not steps counted, so each walk stops at the first Undo or Redo that
        // leaves the text unchanged; typing "abc" from empty as one step gives {"", "|", "abc"}.
        // The walk ends with everything redone, so a document with Redo pending ends ahead of
        // where it began.
        std::vector<std::string> seen;
        for (std::string was = text();; was = text()) {
            document.undo();
            if (text() == was)
                break;
            seen.push_back(text());
        }
        seen.push_back("|");
        for (std::string was = text();; was = text()) {
            document.redo();
            if (text() == was)
                break;
            seen.push_back(text());
        }
        return seen;
    }

    // heard must be declared before document, because document is built with a reference to it and
    // members are constructed in declaration order.
    Heard heard;
    Document document{heard};
};

// One call on the document, named for the tables.
using Op = std::function<void(Document &)>;

// A failing QVERIFY inside these lambdas returns only from the lambda: the failure is recorded,
// but the caller runs on.
Op typed(qsizetype at, const char *text)
{
    return [=](Document &d) { QVERIFY(d.apply(at, at, text, Step::Typed).ok()); };
}
Op typedOver(qsizetype start, qsizetype end, const char *text)
{
    return [=](Document &d) { QVERIFY(d.apply(start, end, text, Step::Typed).ok()); };
}
// Erases the character before the caret, as Backspace does; deleteAt below erases the one after
// it.
Op backspace(qsizetype caret)
{
    return [=](Document &d) { QVERIFY(d.apply(caret - 1, caret, "", Step::Erased).ok()); };
}
Op deleteAt(qsizetype caret)
{
    return [=](Document &d) { QVERIFY(d.apply(caret, caret + 1, "", Step::Erased).ok()); };
}
Op recorded(qsizetype start, qsizetype end, const char *text)
{
    return [=](Document &d) { QVERIFY(d.apply(start, end, text, Step::Recorded).ok()); };
}
Op unrecorded(qsizetype start, qsizetype end, const char *text)
{
    return [=](Document &d) { QVERIFY(d.apply(start, end, text, Step::Unrecorded).ok()); };
}
// Unlike apply, insert takes a QString and a prefix for any error message; the empty prefix leaves
// the message bare.
Op inserted(qsizetype start, qsizetype end, const QString &text, Step step)
{
    return [=](Document &d) { QVERIFY(d.insert(start, end, text, step, QString()).ok()); };
}
// at counts in the text left after the range is taken out: moved(0, 4, 3) on "abc def" takes "abc
// ", leaving "def", and puts it back at 3, giving "defabc ". No status is checked.
Op moved(qsizetype from, qsizetype to, qsizetype at)
{
    return [=](Document &d) { d.move(from, to, at); };
}
Op undo()
{
    return [](Document &d) { d.undo(); };
}
Op redo()
{
    return [](Document &d) { d.redo(); };
}

using Ops = std::vector<Op>;
using Texts = std::vector<std::string>;
} // namespace

// Declared as metatypes so QTest::addColumn and QFETCH can carry these types through data rows.
Q_DECLARE_METATYPE(Op)
Q_DECLARE_METATYPE(Ops)
Q_DECLARE_METATYPE(Texts)
Q_DECLARE_METATYPE(Step)

class TestDocument : public QObject {
    Q_OBJECT
private slots:
    // Each _data slot fills the rows that QTest runs its same-named test once for.
    void editsGroupIntoUndoSteps_data();
    void editsGroupIntoUndoSteps();
    void anEditThatChangesNothingIsNotRecorded();
    void theLimitRefusesWholeEdits_data();
    void theLimitRefusesWholeEdits();
    void charactersTheCodePageLacksAreRefused();
    void editsShortOfMemoryChangeNothing_data();
    void editsShortOfMemoryChangeNothing();
    void loadAndSaveKeepTheBytes();
    void aFailedLoadKeepsTextAndHistory();
    void findIgnoresCaseWithinItsRange_data();
    void findIgnoresCaseWithinItsRange();
};

void TestDocument::editsGroupIntoUndoSteps_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<Ops>("ops");
    QTest::addColumn<QByteArray>("text");
    // The texts each Undo leaves, then (after "|") each Redo.
    QTest::addColumn<Texts>("history");

    // Each typed text starts where the last one ended, so the three join and one Undo empties the
    // text.
    QTest::newRow("typing on is one step") << QByteArray() << Ops{typed(0, "a"), typed(1, "b"), typed(2, "c")}
                                           << QByteArray("abc") << Texts{"", "|", "abc"};
    // Typing at 0 is not at the end of "ab" (2), so it is a new step: Undo goes from "xab" to "ab"
    // to "".
    QTest::newRow("typing elsewhere starts a step")
        << QByteArray() << Ops{typed(0, "ab"), typed(0, "x")} << QByteArray("xab") << Texts{"ab", "", "|", "ab", "xab"};
    // The first typing replaces "hello" and starts a step; typing at 1, right after the "j", joins
    // it, so one Undo brings back "hello".
    QTest::newRow("typing over a selection starts a step, typing on joins it")
        << QByteArray("hello") << Ops{typedOver(0, 5, "j"), typed(1, "o")} << QByteArray("jo")
        << Texts{"hello", "|", "jo"};
    // The character inserted through insert is held as the one byte 0xE9, and its Typed step joins
    // the earlier typing.
    QTest::newRow("typing through insert joins typing")
        << QByteArray() << Ops{inserted(0, 0, "ab", Step::Typed), inserted(2, 2, QStringLiteral("\u00e9"), Step::Typed)}
        << QByteArray("ab\xe9") << Texts{"", "|", "ab\xe9"};
    // Each Backspace is at the caret the one before left (4, 3, 2), so they join.
    QTest::newRow("a run of Backspaces is one step")
        << QByteArray("abcd") << Ops{backspace(4), backspace(3), backspace(2)} << QByteArray("a")
        << Texts{"abcd", "|", "a"};
    QTest::newRow("a run of Deletes is one step")
        << QByteArray("abcd") << Ops{deleteAt(1), deleteAt(1)} << QByteArray("ad") << Texts{"abcd", "|", "ad"};
    QTest::newRow("Backspace after typing is a step of its own")
        << QByteArray() << Ops{typed(0, "ab"), backspace(2)} << QByteArray("a") << Texts{"ab", "", "|", "ab", "a"};
    QTest::newRow("typing after Backspace is a step of its own")
        << QByteArray("ab") << Ops{backspace(2), typed(1, "c")} << QByteArray("ac") << Texts{"a", "ab", "|", "a", "ac"};
    // Backspace at 1 is not where the one at 4 left the caret (3), so each is undone alone.
    QTest::newRow("Backspaces apart are two steps") << QByteArray("abcd") << Ops{backspace(4), backspace(1)}
                                                    << QByteArray("bc") << Texts{"abc", "abcd", "|", "abc", "bc"};
    // Typing "d" at 3 lands right after the recorded "c" and still starts its own step, giving
    // four steps.
    QTest::newRow("recorded edits are steps of their own, and typing after one too")
        << QByteArray() << Ops{typed(0, "a"), recorded(1, 1, "b"), recorded(2, 2, "c"), typed(3, "d")}
        << QByteArray("abcd") << Texts{"abc", "ab", "a", "", "|", "a", "ab", "abc", "abcd"};
    // Traced: "x", typed "ax", recorded "axb", then "a" replaced by "c" gives "cxb"; afterwards
    // neither Undo nor Redo does anything.
    QTest::newRow("an unrecorded edit drops the history")
        << QByteArray("x") << Ops{typed(0, "a"), recorded(2, 2, "b"), unrecorded(0, 1, "c")} << QByteArray("cxb")
        << Texts{"|"};
    QTest::newRow("a move is one step") << QByteArray("abc def") << Ops{moved(0, 4, 3)} << QByteArray("defabc ")
                                        << Texts{"abc def", "|", "defabc "};
    QTest::newRow("a move after typing is a step of its own")
        << QByteArray() << Ops{typed(0, "ab cd"), moved(0, 3, 2)} << QByteArray("cdab ")
        << Texts{"ab cd", "", "|", "ab cd", "cdab "};
    QTest::newRow("typing after a move does not join it")
        << QByteArray("ab cd") << Ops{moved(0, 3, 2), typed(5, "e")} << QByteArray("cdab e")
        << Texts{"cdab ", "ab cd", "|", "cdab ", "cdab e"};
    // The ops end after an Undo, so history() finds nothing to undo and one move to redo.
    QTest::newRow("undo and redo of a move") << QByteArray("ab cd") << Ops{moved(3, 5, 0), undo(), redo(), undo()}
                                             << QByteArray("ab cd") << Texts{"|", "cdab "};
    // The Undo removes "c"; typing "d" at 2 ends where the earlier "ab" typing ended yet does not
    // join it, so one Undo goes back to "ab".
    QTest::newRow("typing after Undo does not join the typing undone")
        << QByteArray() << Ops{typed(0, "ab"), typed(0, "c"), undo(), typed(2, "d")} << QByteArray("abd")
        << Texts{"ab", "", "|", "ab", "abd"};
    // Two Undos leave "a"; the recorded "d" then drops the redo of "b" and "c", so Redo only
    // reaches "ad".
    QTest::newRow("an edit after Undo drops what could be redone")
        << QByteArray()
        << Ops{typed(0, "a"), recorded(1, 1, "b"), recorded(2, 2, "c"), undo(), undo(), recorded(1, 1, "d")}
        << QByteArray("ad") << Texts{"a", "", "|", "a", "ad"};
    // After going back to "", one Redo gives "a" and "ab" is still there to redo.
    QTest::newRow("Redo goes forward as far as Undo went back")
        << QByteArray() << Ops{typed(0, "a"), recorded(1, 1, "b"), undo(), undo(), redo()} << QByteArray("a")
        << Texts{"", "|", "a", "ab"};
    QTest::newRow("Undo with nothing to undo changes nothing")
        << QByteArray("x") << Ops{undo(), redo()} << QByteArray("x") << Texts{"|"};
}

// The mirror is checked after each op, so an unreported change fails at the op that made it; the
// final comparisons cover the notifications sent by the Undo and Redo inside history().
void TestDocument::editsGroupIntoUndoSteps()
{
    QFETCH(QByteArray, start);
    QFETCH(Ops, ops);
    QFETCH(QByteArray, text);
    QFETCH(Texts, history);

    Fixture f(start.toStdString());
    for (const Op &op : ops) {
        f.heard.expectNothing();
        op(f.document);
        QCOMPARE(f.heard.mirror, f.text());
    }
    QCOMPARE(f.text(), text.toStdString());
    QCOMPARE(f.history(), history);
    QCOMPARE(f.heard.mirror, f.text());
    QCOMPARE(f.heard.faults, std::string());
}

void TestDocument::anEditThatChangesNothingIsNotRecorded()
{
    // An edit that finds its text already there (a paste over the same text,
    // a drop where it was) changes nothing, not even the history, and says
    // where the caret goes.
    for (const Step step : {Step::Unrecorded, Step::Recorded, Step::Typed}) {
        // A fresh fixture for each kind of step, each holding one typed step "abc" that must stay
        // as it is.
        Fixture f;
        typed(0, "abc")(f.document);
        f.heard.expectNothing();
        const int changes = f.heard.changes;
        // Replaces the "b" at 1..2 with "b" again.
        QVERIFY(f.document.apply(1, 2, "b", step).ok());
        QCOMPARE(f.heard.changes, changes);
        QCOMPARE(f.heard.unchangedAt, std::vector<qsizetype>{2});
        // The history is still the single typing step, so the edit that changed nothing neither
        // joined nor split it.
        QCOMPARE(f.history(), (Texts{"", "|", "abc"}));
    }
}

void TestDocument::theLimitRefusesWholeEdits_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("inserted");
    QTest::addColumn<Step>("step");
    QTest::addColumn<int>("refusedAt"); // the length the refusal names; 0: it fits

    // 0 + 64 fits exactly; one character more is refused, naming 65.
    QTest::newRow("filled to the limit") << 0 << 0 << 0 << 64 << Step::Recorded << 0;
    QTest::newRow("one past the limit") << 0 << 0 << 0 << 65 << Step::Recorded << 65;
    // 64 - (20 - 10) + 10 = 64 fits; with 11 inserted the text would be 65.
    QTest::newRow("a full text replaced by as much") << 64 << 10 << 20 << 10 << Step::Recorded << 0;
    QTest::newRow("a full text replaced by one more") << 64 << 10 << 20 << 11 << Step::Recorded << 65;
    QTest::newRow("typing into a full text") << 64 << 64 << 64 << 1 << Step::Typed << 65;
    // Typing over one selected character keeps the length at 64, so it fits, unlike typing at the
    // end of a full text.
    QTest::newRow("typing over a selection of a full text") << 64 << 3 << 4 << 1 << Step::Typed << 0;
    // 10 - 10 + 100 = 100 is named, and the refusal keeps the history that an unrecorded edit
    // would drop.
    QTest::newRow("a whole new text too long") << 10 << 0 << 10 << 100 << Step::Unrecorded << 100;
    QTest::newRow("erasing in a full text") << 64 << 0 << 1 << 0 << Step::Erased << 0;
}

void TestDocument::theLimitRefusesWholeEdits()
{
    QFETCH(int, size);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, inserted);
    QFETCH(Step, step);
    QFETCH(int, refusedAt);

    Fixture f;
    const std::string before(size_t(size), 'a');
    // The start text is one recorded step, so the history expected below is {"", "|", before}, or
    // {"|"} when the start is empty.
    QVERIFY(f.document.apply(0, 0, before, Step::Recorded).ok());
    f.heard.expectNothing();
    const int changes = f.heard.changes;
    const size_t unchanged = f.heard.unchangedAt.size();
    const Status status = f.document.apply(start, end, std::string(size_t(inserted), 'b'), step);
    if (refusedAt == 0) {
        // error() is read for the message only when the status failed.
        QVERIFY2(status.ok(), qPrintable(status.ok() ? QString() : status.error()));
        // The old size less the replaced span plus what was inserted, e.g. 64 - (4 - 3) + 1 = 64.
        QCOMPARE(f.text().size(), size_t(size - (end - start) + inserted));
        QCOMPARE(f.heard.mirror, f.text());
        return;
    }
    QVERIFY(!status.ok());
    // The message names the length the text would reach, not the limit.
    QCOMPARE(status.error(),
        QStringLiteral("The text would be %1 characters long; the editor holds at most 64 characters").arg(refusedAt));
    // Refused whole: the text, what was told and the history as they were.
    QCOMPARE(f.text(), before);
    QCOMPARE(f.heard.changes, changes);
    // A refused edit reports no caret either.
    QCOMPARE(f.heard.unchangedAt.size(), unchanged);
    QCOMPARE(f.history(), (before.empty() ? Texts{"|"} : Texts{"", "|", before}));
}

void TestDocument::charactersTheCodePageLacksAreRefused()
{
    Fixture f("ab");
    // Omega (U+03A9) is not in Windows-1252; the euro sign is, as 0x80.
    const Status lacking = f.document.insert(1, 1, QStringLiteral("x\u03a9"), Step::Recorded, QStringLiteral("No. "));
    QVERIFY(!lacking.ok());
    QVERIFY2(lacking.error().startsWith(QStringLiteral("No. "))
            && lacking.error().contains(QStringLiteral("Windows-1252 text cannot hold")),
        qPrintable(lacking.error()));
    QCOMPARE(f.text(), std::string("ab"));
    QCOMPARE(f.heard.changes, 0);
    QVERIFY(f.document.insert(1, 1, QStringLiteral("\u20ac"), Step::Recorded, QStringLiteral("No. ")).ok());
    // The literal is split so that "\x80b" is not read as one hex escape.
    QCOMPARE(f.text(),
        std::string("a\x80"
                    "b"));
    // The limit's refusal is named the same way.
    const Status tooLong
        = f.document.insert(0, 0, QString(62, u'x'), Step::Recorded, QStringLiteral("Nothing was pasted. "));
    QVERIFY(!tooLong.ok());
    QCOMPARE(tooLong.error(),
        QStringLiteral(
            "Nothing was pasted. The text would be 65 characters long; the editor holds at most 64 characters"));
}

void TestDocument::editsShortOfMemoryChangeNothing_data()
{
    QTest::addColumn<Op>("before"); // made with memory to spare
    QTest::addColumn<Op>("edit"); // made with each of its allocations failing in turn
    const Op nothing = [](Document &) {};
    // The prepared text ends its typing at 7 (a "t" typed at 6), so typing at 7 joins that step
    // and typing at 2 starts one.
    QTest::newRow("typing that joins") << nothing << typed(7, "xyz");
    QTest::newRow("typing that starts a step") << nothing << typed(2, "xyz");
    QTest::newRow("typing over a selection") << nothing << typedOver(1, 30, "xyz");
    // backspace(7) erases that "t" as a step of its own; backspace(6) then joins it.
    QTest::newRow("a Backspace that joins") << backspace(7) << backspace(6);
    QTest::newRow("a Backspace that starts a step") << nothing << backspace(20);
    QTest::newRow("a recorded edit") << nothing << recorded(3, 30, "a new line\nand another\n");
    QTest::newRow("an unrecorded edit") << nothing << unrecorded(0, 5, "x");
    QTest::newRow("an insert") << nothing << inserted(4, 4, QStringLiteral("\u00e9t\u00e9"), Step::Recorded);
    QTest::newRow("a move") << nothing << moved(10, 30, 2);
    QTest::newRow("Undo") << nothing << undo();
    QTest::newRow("Undo of a move") << moved(10, 30, 2) << undo();
    QTest::newRow("Redo") << undo() << redo();
    // A move made and undone, so a move is what Redo has to do.
    QTest::newRow("Redo of a move") << Op([](Document &d) {
        d.move(10, 30, 2);
        d.undo();
    }) << redo();
}

void TestDocument::editsShortOfMemoryChangeNothing()
{
    QFETCH(Op, before);
    QFETCH(Op, edit);
    // A history of several steps, the last typing (so that typing may join it).
    const auto prepare = [&](Fixture &f) {
        QVERIFY(f.document.apply(0, 0, "alpha beta\ngamma delta\nepsilon zeta\n", Step::Unrecorded).ok());
        QVERIFY(f.document.apply(0, 0, "first\n", Step::Recorded).ok());
        // Erases three characters inside the second line, putting an Erased step between the
        // recorded step and the typing.
        QVERIFY(f.document.apply(20, 23, "", Step::Erased).ok());
        QVERIFY(f.document.apply(6, 6, "t", Step::Typed).ok());
        before(f.document);
    };
    // A fixture prepared with no failing allocations gives the text and history every failed
    // attempt must end with.
    Fixture reference;
    prepare(reference);
    const std::string text = reference.text();
    const Texts history = reference.history();

    // Each round builds a fresh fixture and lets one more allocation succeed than the round
    // before; an edit that finishes with fails at 0 made no allocation, which the check below
    // treats as a failure.
    for (long fails = 0;; ++fails) {
        Fixture f;
        prepare(f);
        f.heard.expectNothing();
        const int changes = f.heard.changes;
        g_allocationsLeft = fails;
        try {
            edit(f.document);
            // Reset before any check, so the test's own comparisons allocate freely.
            g_allocationsLeft = -1;
            QVERIFY2(fails > 0, "the edit allocates");
            // A completed edit must have changed the text.
            QVERIFY(f.text() != text);
            QCOMPARE(f.heard.mirror, f.text());
            return; // every allocation the edit makes has failed once
        } catch (const std::bad_alloc &) {
            // The same reset on the failing path, before the checks below allocate.
            g_allocationsLeft = -1;
        }
        const QByteArray at = "after failing allocation " + QByteArray::number(qlonglong(fails));
        // After each bad_alloc the edit must have changed nothing: text, notifications, mirror and
        // history all as in the reference.
        QVERIFY2(f.text() == text, at.constData());
        QVERIFY2(f.heard.changes == changes && f.heard.mirror == text, at.constData());
        // history() runs Undo and Redo on this throwaway fixture, which the next round rebuilds.
        QVERIFY2(f.history() == history, at.constData());
        QVERIFY2(f.heard.faults.empty(), at.constData());
    }
}

void TestDocument::loadAndSaveKeepTheBytes()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One file mixing CRLF, lone CR and LF line ends, ending in a byte above 0x7F.
        file.write("one\r\ntwo\rthree\n\xe9");
    }
    Fixture f("old");
    typed(3, "er")(f.document);
    f.heard.expectNothing();
    // The typed "er" could be undone before the load; afterwards nothing can.
    QVERIFY(f.document.load(path, nullptr).ok());
    // Each of a file's line ends is one break here; the new text has no history.
    QCOMPARE(f.text(), std::string("one\ntwo\nthree\n\xe9"));
    // One replacement from the Fixture constructor, one from the load.
    QCOMPARE(f.heard.replacements, 2);
    QCOMPARE(f.heard.mirror, f.text());
    QCOMPARE(f.heard.faults, std::string());
    QCOMPARE(f.history(), Texts{"|"});

    typed(0, "0")(f.document);
    const QString saved = dir.filePath(QStringLiteral("b.txt"));
    QVERIFY(f.document.save(saved, nullptr).ok());
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Every line break is written as CRLF, and the final byte comes back unchanged.
    QCOMPARE(file.readAll(), QByteArray("0one\r\ntwo\r\nthree\r\n\xe9"));
    // Saving leaves the text and its history alone.
    QCOMPARE(f.history(), (Texts{"one\ntwo\nthree\n\xe9", "|", "0one\ntwo\nthree\n\xe9"}));
}

void TestDocument::aFailedLoadKeepsTextAndHistory()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString tooLong = dir.filePath(QStringLiteral("long.txt"));
    {
        QFile file(tooLong);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 65 bytes, one past the 64-character limit.
        file.write(QByteArray(65, 'x'));
    }
    // A missing file and a too-long file must both fail without touching text or history.
    for (const QString &path : {dir.filePath(QStringLiteral("missing.txt")), tooLong}) {
        Fixture f("ab");
        typed(2, "c")(f.document);
        f.heard.expectNothing();
        QVERIFY(!f.document.load(path, nullptr).ok());
        QCOMPARE(f.text(), std::string("abc"));
        QCOMPARE(f.heard.replacements, 1); // the fixture's own text only
        // The typed "c" is still the step Undo takes back.
        QCOMPARE(f.history(), (Texts{"ab", "|", "abc"}));
    }
}

void TestDocument::findIgnoresCaseWithinItsRange_data()
{
    QTest::addColumn<QString>("needle");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("found");

    // In "Caf\xe9 cafe CAF\xc9" (0xE9 is e acute, 0xC9 the capital).
    QTest::newRow("the first, case ignored") << QStringLiteral("CAFE") << 0 << 100 << 5;
    // In the text, "Caf\xe9" begins at 0, "cafe" at 5 and "CAF\xc9" at 10; starting at 1 skips the
    // first, so 10 is found.
    QTest::newRow("accented letters fold too") << QStringLiteral("caf\u00e9") << 1 << 100 << 10;
    // The range 0..7 holds only the first three characters of "cafe" at 5.
    QTest::newRow("the whole occurrence must lie in the range") << QStringLiteral("cafe") << 0 << 8 << -1;
    // A range of 9 ends at 8, the last character of "cafe".
    QTest::newRow("ending at the range's end") << QStringLiteral("cafe") << 0 << 9 << 5;
    // The "afe" at 6 begins before 7, and the "AF\xc9" at 11 differs from it in its last letter.
    QTest::newRow("starting before the range") << QStringLiteral("afe") << 7 << 100 << -1;
    // Read from 0, so the accented word at 0 is found.
    QTest::newRow("a negative start reads from 0") << QStringLiteral("caf\u00e9") << -5 << 100 << 0;
    QTest::newRow("a character the text cannot hold") << QStringLiteral("caf\u03a9") << 0 << 100 << -1;
    QTest::newRow("nothing to find") << QString() << 0 << 100 << -1;
}

void TestDocument::findIgnoresCaseWithinItsRange()
{
    QFETCH(QString, needle);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(int, found);
    Fixture f("Caf\xe9 cafe CAF\xc9");
    QCOMPARE(f.document.find(needle, start, length), qsizetype(found));
}

QTEST_MAIN(TestDocument)
#include "tst_document.moc"
