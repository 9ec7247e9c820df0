// The text store and its edit log, on their own: tables of operations, the
// case-folding table against Qt's own rules, and thousands of random edits
// checked against a plain string.
#include "support/failingnew.h"
#include "text/cp1252.h"
#include "text/editlog.h"
#include "text/linebreaks.h"
#include "text/textstore.h"

#include <QRandomGenerator>
#include <QString>
#include <QTest>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

namespace {
// The model's answers, the slow and obvious way.
qsizetype modelLineStart(const std::string &s, qsizetype line)
{
    if (line <= 0)
        return 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\n' && --line == 0)
            return qsizetype(i) + 1;
    }
    return qsizetype(s.size());
}

qsizetype modelFind(const std::string &s, const std::string &needle, qsizetype from, qsizetype to)
{
    to = std::min<qsizetype>(to, qsizetype(s.size()));
    if (needle.empty())
        return -1;
    for (qsizetype i = std::max<qsizetype>(from, 0); i + qsizetype(needle.size()) <= to; ++i) {
        bool same = true;
        for (size_t j = 0; j < needle.size() && same; ++j) {
            same = Cp1252::foldCase(static_cast<unsigned char>(s[size_t(i) + j]))
                == Cp1252::foldCase(static_cast<unsigned char>(needle[j]));
        }
        if (same)
            return i;
    }
    return -1;
}

// A file's blocks as they are read: each put where the store then keeps it.
TextStore load(const QList<QByteArray> &reads, qsizetype expected)
{
    // The writer gets the file's expected size and the store's chunk size, and the tests give it
    // sizes of 0, exact and too large; the loaded text must come out the same in every case.
    ChunkWriter writer(expected, TextStore::kChunkSize);
    for (const QByteArray &read : reads) {
        for (qsizetype at = 0; at < read.size();) {
            // room() may return less than the rest of the read, so the loop copies what each span
            // holds, reports it with tookFileBytes, and asks again until the read is used up.
            const std::span<char> room = writer.room(read.size() - at);
            std::memcpy(room.data(), read.constData() + at, room.size());
            writer.tookFileBytes(qsizetype(room.size()));
            at += qsizetype(room.size());
        }
    }
    // finish() ends the writing, and its chunks become the store's text.
    return TextStore::fromChunks(writer.finish());
}

// Characters a file's blocks make, as the fast count gives them and as
// fold() makes them; with whether a CR was left waiting at the end.
struct Lengths {
    // Sum of LineBreaks::foldedLength over the reads.
    qsizetype counted = 0;
    // Sum of what fold() gives: each run's length, plus one for each call of its second callback.
    qsizetype folded = 0;
    // The CR state foldedLength carries from one read into the next; foldedCr does the same for
    // fold().
    bool countedCr = false;
    bool foldedCr = false;
};
Lengths lengthsOf(const QList<QByteArray> &reads)
{
    // The reads lie one after another, as in a file's buffer: a count that
    // looked past a read's end would see the next one's bytes.
    const QByteArray file = reads.join();
    Lengths lengths;
    const char *data = file.constData();
    // Both ways see the same reads in turn, each passing its own CR flag on to the next read, so a
    // CR that ends one read and an LF that starts the next are judged together.
    for (const QByteArray &read : reads) {
        lengths.counted += LineBreaks::foldedLength(data, read.size(), lengths.countedCr);
        LineBreaks::fold(
            data, data + read.size(), lengths.foldedCr,
            [&](const char *from, const char *stop) {
                lengths.folded += stop - from;
                // Returning true lets fold() go on over the rest of the read.
                return true;
            },
            [&] { ++lengths.folded; });
        // data moves on by the read's size, so it points at the next read's first byte in the
        // joined buffer.
        data += read.size();
    }
    return lengths;
}
} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data fills the rows that the slot of
// the same name then runs once each, reading them with QFETCH.
class TestTextStore : public QObject {
    Q_OBJECT
private slots:
    void operations_data();
    void operations();
    void lineEndsLoadAsOneBreak_data();
    void lineEndsLoadAsOneBreak();
    void randomFilesLoadAsTheyFold();
    void lengthIsCountedAsTheBytesFold_data();
    void lengthIsCountedAsTheBytesFold();
    void caseFoldingAgreesWithQt();
    void characterClassesAgreeWithQt();
    void searchFindsAcrossChunks();
    void typingIsOneUndoStep();
    void copiesKeepTheirText_data();
    void copiesKeepTheirText();
    void editsThatRunOutOfMemoryChangeNothing_data();
    void editsThatRunOutOfMemoryChangeNothing();
    void randomEditsMatchAPlainString();
};

void TestTextStore::operations_data()
{
    // Each step: i<pos>:<text> inserts, r<pos>:<length> removes.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("text");
    // lines is the expected lineCount(): one more than the number of breaks, so the empty text has
    // 1 line and "a\nb\n\nc" has 4.
    QTest::addColumn<int>("lines");
    QTest::newRow("empty") << QStringList{} << "" << 1;
    QTest::newRow("insert into empty") << QStringList{"i0:abc"} << "abc" << 1;
    QTest::newRow("insert in the middle") << QStringList{"i0:ac", "i1:b"} << "abc" << 1;
    // "i99:b" inserts at 99 into a one-byte text, and the store puts the byte at the end.
    QTest::newRow("past the end clamps") << QStringList{"i0:a", "i99:b"} << "ab" << 1;
    QTest::newRow("breaks counted") << QStringList{"i0:a\nb\n\nc"} << "a\nb\n\nc" << 4;
    QTest::newRow("remove a break") << QStringList{"i0:a\nb", "r1:1"} << "ab" << 1;
    QTest::newRow("remove everything") << QStringList{"i0:abc", "r0:3"} << "" << 1;
    QTest::newRow("remove past the end clamps") << QStringList{"i0:abc", "r1:99"} << "a" << 1;
}

void TestTextStore::operations()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, text);
    QFETCH(int, lines);
    TextStore store;
    for (const QString &step : steps) {
        // The position is the number between the step's letter and the first colon, and everything
        // after that colon is the argument, so inserted text may hold colons itself. For "r1:99"
        // pos is 1 and 99 bytes are asked to go.
        const qsizetype colon = step.indexOf(QLatin1Char(':'));
        const qsizetype pos = step.mid(1, colon - 1).toLongLong();
        const QString arg = step.mid(colon + 1);
        if (step.startsWith(QLatin1Char('i')))
            store.insert(pos, arg.toStdString());
        else
            store.remove(pos, arg.toLongLong());
    }
    QCOMPARE(QString::fromStdString(store.text()), text);
    // Every row's text is ASCII, so the QString's length equals the store's byte count.
    QCOMPARE(store.size(), text.size());
    QCOMPARE(store.lineCount(), lines);
}

void TestTextStore::lineEndsLoadAsOneBreak_data()
{
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<qsizetype>("expected"); // the file's size when it was looked at
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("LF") << QList<QByteArray>{"a\nb\n"} << qsizetype(4) << QByteArray("a\nb\n");
    QTest::newRow("CR") << QList<QByteArray>{"a\rb\r"} << qsizetype(4) << QByteArray("a\nb\n");
    QTest::newRow("CR LF") << QList<QByteArray>{"a\r\nb\r\n"} << qsizetype(6) << QByteArray("a\nb\n");
    // The reads are loaded in order, so a CR that ends one read and the LF that starts the next
    // still make one break.
    QTest::newRow("CR LF split between reads") << QList<QByteArray>{"a\r", "\nb"} << qsizetype(4) << QByteArray("a\nb");
    // Once the split pair has taken the first LF, the next LF is a break of its own, so the text
    // has two breaks.
    QTest::newRow("CR, then LF alone, then LF")
        << QList<QByteArray>{"a\r", "\n", "\nb"} << qsizetype(5) << QByteArray("a\n\nb");
    QTest::newRow("CR then CR LF") << QList<QByteArray>{"\r\r\n"} << qsizetype(3) << QByteArray("\n\n");
    // Only a CR followed by an LF is a pair; an LF followed by a CR is two breaks.
    QTest::newRow("LF CR is two") << QList<QByteArray>{"\n\r"} << qsizetype(2) << QByteArray("\n\n");
    // Bytes other than CR and LF pass through unchanged, NUL included, which is why the row is
    // built with an explicit length of 6.
    QTest::newRow("NUL and undefined bytes stay") << QList<QByteArray>{QByteArray("\0\x81\x8D\x8F\x90\x9D", 6)}
                                                  << qsizetype(6) << QByteArray("\0\x81\x8D\x8F\x90\x9D", 6);
    // Past the first slab's end (a page here): the CR is its last byte, the LF the next one's first.
    const QByteArray page(4095, 'x');
    // page is 4095 bytes, so the CR sits at offset 4095 and its LF at 4096.
    QTest::newRow("CR LF split between slabs")
        << QList<QByteArray>{page + "\r\nb"} << qsizetype(0) << QByteArray(page + "\nb");
    QTest::newRow("CR LF split between slabs and reads")
        << QList<QByteArray>{page + "\r", "\nb\r"} << qsizetype(0) << QByteArray(page + "\nb\n");
    // Read blocks fold in place: a block's bytes move down over the LFs dropped before them.
    QByteArray crlf, lf;
    // crlf ends up 16890 bytes long: 10890 digits plus 3000 pairs. lf is 3000 bytes shorter.
    for (int i = 0; i < 3000; ++i) {
        crlf += QByteArray::number(i) + "\r\n";
        lf += QByteArray::number(i) + "\n";
    }
    // The cut at 7000 falls mid-text, and 100 expected bytes is far below the file's size, so the
    // store must keep taking more room while loading.
    QTest::newRow("grown past what was expected")
        << QList<QByteArray>{crlf.left(7000), crlf.mid(7000)} << qsizetype(100) << lf;
    // 4 << 20 expects 4 MiB for a file of under 17 KB.
    QTest::newRow("short of what was expected") << QList<QByteArray>{crlf} << qsizetype(4 << 20) << lf;
}

void TestTextStore::lineEndsLoadAsOneBreak()
{
    QFETCH(QList<QByteArray>, reads);
    QFETCH(qsizetype, expected);
    QFETCH(QByteArray, text);
    const TextStore store = load(reads, expected);
    QCOMPARE(QByteArray::fromStdString(store.text()), text);
    QCOMPARE(store.lineCount(), text.count('\n') + 1);
    // lastIndexOf gives -1 when there is no LF, so the last line then starts at 0, as it must.
    QCOMPARE(store.lineStart(store.lineCount() - 1), text.lastIndexOf('\n') + 1);
}

void TestTextStore::randomFilesLoadAsTheyFold()
{
    // Stretches long and short between breaks of every kind, read in blocks of
    // any size, into slabs expected too small, right or too large.
    QRandomGenerator random(7);
    // The fixed seed makes every round the same on each run, and a failing round's number is
    // printed with the failure.
    for (int round = 0; round < 200; ++round) {
        QByteArray file;
        const int pieces = random.bounded(1, 60);
        for (int i = 0; i < pieces; ++i) {
            // Each stretch is 0 to 2 or 0 to 299 copies of one letter, and the letter changes with
            // the piece.
            file += QByteArray(random.bounded(random.bounded(2) ? 3 : 300), char('a' + i % 26));
            const char *breaks[] = {"\r", "\n", "\r\n", "\r\r\n\n", "\r\n\r\n\r\n"};
            file += QByteArray(breaks[random.bounded(5)]).repeated(random.bounded(1, 12));
        }
        QByteArray folded = file;
        // Pairs are replaced before lone CRs. "\r\r\n" first becomes "\r\n" (the pair turns into
        // "\n"), then "\n\n". Doing the CRs first would turn every pair into two breaks.
        folded.replace("\r\n", "\n").replace('\r', '\n');
        QList<QByteArray> reads;
        for (qsizetype at = 0; at < file.size();) {
            // Reads are 1 to 4999 bytes long; mid() stops at the file's end, so the last read is
            // whatever is left.
            const qsizetype size = random.bounded(1, 5000);
            reads << file.mid(at, size);
            at += size;
        }
        // The expected size is picked at random from 0, the file's exact size and three times it.
        const qsizetype expected = std::array<qsizetype, 3>{0, file.size(), 3 * file.size()}[random.bounded(3)];
        const TextStore store = load(reads, expected);
        QVERIFY2(QByteArray::fromStdString(store.text()) == folded, qPrintable(QString::number(round)));
        QCOMPARE(store.lineCount(), folded.count('\n') + 1);
        // The fast count is also checked on these reads, against the folded text's size.
        QCOMPARE(lengthsOf(reads).counted, folded.size());
    }
}

void TestTextStore::lengthIsCountedAsTheBytesFold_data()
{
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<qsizetype>("length");
    QTest::newRow("nothing") << QList<QByteArray>{} << qsizetype(0);
    QTest::newRow("empty reads") << QList<QByteArray>{"", "a", ""} << qsizetype(1);
    QTest::newRow("LF, CR, CR LF") << QList<QByteArray>{"a\nb\rc\r\n"} << qsizetype(6);
    // A CR at the end of the last read still counts as one character, and it leaves the waiting
    // flag set.
    QTest::newRow("lone CR at the end") << QList<QByteArray>{"ab\r"} << qsizetype(3);
    QTest::newRow("CR ends a read, text goes on") << QList<QByteArray>{"a\r", "b"} << qsizetype(3);
    // The first CR counts as a break alone because a CR follows it, and the CR LF adds one more:
    // a, LF, LF makes 3.
    QTest::newRow("CR ends a read, CR starts the next") << QList<QByteArray>{"a\r", "\r\n"} << qsizetype(3);
    QTest::newRow("CR LF split between reads") << QList<QByteArray>{"a\r", "\nb"} << qsizetype(3);
    QTest::newRow("split pair, then LF") << QList<QByteArray>{"a\r", "\n", "\nb"} << qsizetype(4);
    QTest::newRow("split pair, the LF a read alone") << QList<QByteArray>{"\r", "\n"} << qsizetype(1);
    // CR, then CR LF, then LF, then CR: five bytes that fold to four breaks.
    QTest::newRow("CR CR LF, LF CR") << QList<QByteArray>{"\r\r\n\n\r"} << qsizetype(4);
    // The pairs sit across the sixteen-byte steps and at the very end of a read.
    for (int before : {14, 15, 16, 30, 31}) {
        // Each text is 2*before+4 bytes and holds two pairs, the first CR at offset before and the
        // second at 2*before+2. With before at 15, the first pair straddles offsets 15 and 16.
        const QByteArray text = QByteArray(before, 'x') + "\r\n" + QByteArray(before, 'y') + "\r\n";
        QTest::addRow("pairs after %d bytes", before) << QList<QByteArray>{text} << qsizetype(2 * before + 2);
        QTest::addRow("pairs after %d bytes, split after the CR", before)
            << QList<QByteArray>{text.left(before + 1), text.mid(before + 1)} << qsizetype(2 * before + 2);
    }
    // Far more pairs than one lane counts before it is summed.
    const QByteArray pairs = QByteArray("\r\n").repeated(20000);
    // 40000 bytes fold to 20000 characters.
    QTest::newRow("only CR LF") << QList<QByteArray>{pairs} << qsizetype(20000);
    QTest::newRow("only CR LF, read at odd places")
        << QList<QByteArray>{pairs.left(4097), pairs.mid(4097, 8191), pairs.mid(12288)} << qsizetype(20000);
    QTest::newRow("only CR") << QList<QByteArray>{QByteArray(9000, '\r')} << qsizetype(9000);
    // No CR here is ever followed by an LF, so every one of the 15000 bytes counts.
    QTest::newRow("LF CR, never a pair") << QList<QByteArray>{QByteArray("\n\rx").repeated(5000)} << qsizetype(15000);
}

void TestTextStore::lengthIsCountedAsTheBytesFold()
{
    QFETCH(QList<QByteArray>, reads);
    QFETCH(qsizetype, length);
    const Lengths lengths = lengthsOf(reads);
    QCOMPARE(lengths.folded, length);
    QCOMPARE(lengths.counted, length);
    // Both ways must also agree on whether a CR is left waiting after the last read.
    QCOMPARE(lengths.countedCr, lengths.foldedCr);
}

void TestTextStore::caseFoldingAgreesWithQt()
{
    // Two bytes fold alike exactly when Qt's case-insensitive compare calls them equal.
    QStringList disagreements;
    // All 65536 ordered pairs of bytes are tried, and each byte goes through codePoint to give the
    // character Qt compares.
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const bool ours
                = Cp1252::foldCase(static_cast<unsigned char>(a)) == Cp1252::foldCase(static_cast<unsigned char>(b));
            const bool qt
                = QString(QChar(Cp1252::codePoint(static_cast<unsigned char>(a))))
                      .compare(QString(QChar(Cp1252::codePoint(static_cast<unsigned char>(b)))), Qt::CaseInsensitive)
                == 0;
            if (ours != qt)
                disagreements << QStringLiteral("%1/%2").arg(a, 2, 16).arg(b, 2, 16);
        }
    }
    QVERIFY2(disagreements.isEmpty(), qPrintable(disagreements.join(QLatin1Char(' '))));
}

void TestTextStore::characterClassesAgreeWithQt()
{
    // Words stop where Unicode's letters and numbers end; blanks are its white space.
    QStringList disagreements;
    for (int b = 0; b < 256; ++b) {
        const QChar ch(Cp1252::codePoint(static_cast<unsigned char>(b)));
        // Qt's view of the character: white space is Blank, letters, numbers and the underscore
        // are Word, and everything else is Mark.
        const Cp1252::CharClass expected = ch.isSpace()       ? Cp1252::CharClass::Blank
            : ch.isLetterOrNumber() || ch == QLatin1Char('_') ? Cp1252::CharClass::Word
                                                              : Cp1252::CharClass::Mark;
        if (Cp1252::charClass(static_cast<unsigned char>(b)) != expected)
            disagreements << QStringLiteral("%1").arg(b, 2, 16);
    }
    QVERIFY2(disagreements.isEmpty(), qPrintable(disagreements.join(QLatin1Char(' '))));
}

void TestTextStore::searchFindsAcrossChunks()
{
    // Long enough for many chunks; the match straddles chunk borders.
    std::string text(20000, 'x');
    // "NeEdL" takes bytes 4094 to 4098.
    text.replace(4094, 5, "NeEdL");
    text.replace(16000, 6, "\xC9t\xC9 ab"); // "ÉtÉ ab"
    const TextStore store = TextStore::fromBytes(text);
    QCOMPARE(store.findCaseInsensitive("needl", 0, store.size()), 4094);
    // Starting at 4095 is past the match's first byte, so nothing is found.
    QCOMPARE(store.findCaseInsensitive("needl", 4095, store.size()), -1);
    // The match ends at 4099, beyond the range's end at 4098.
    QCOMPARE(store.findCaseInsensitive("NEEDL", 0, 4098), -1); // must lie wholly in the range
    QCOMPARE(store.findCaseInsensitive("\xE9t\xE9", 0, store.size()), 16000); // "été"
    QCOMPARE(store.findCaseInsensitive("", 0, store.size()), -1);
    // A needle longer than the whole 20000-byte text can never match.
    QCOMPARE(store.findCaseInsensitive(std::string(30000, 'x'), 0, store.size()), -1);
}

void TestTextStore::typingIsOneUndoStep()
{
    // "start " is 6 bytes, so typing from offset 6 appends to it.
    TextStore store = TextStore::fromBytes("start ");
    EditLog log;
    // Each keystroke lands right after the one before, and the checks below show these five join
    // into a single undo step.
    for (int i = 0; i < 5; ++i)
        log.type(store, 6 + i, 0, std::string(1, char('a' + i)));
    log.replace(store, 0, 6, "");
    QCOMPARE(store.text(), std::string("abcde"));
    log.undo(store);
    QCOMPARE(store.text(), std::string("start abcde"));
    log.undo(store);
    QCOMPARE(store.text(), std::string("start "));
    // Exactly two undo steps were made: the replace, and the joined typing.
    QVERIFY(!log.canUndo());
    log.redo(store);
    QCOMPARE(store.text(), std::string("start abcde"));
}

namespace {
// The texts Undo steps back through, then Redo forward again: the history as
// a user meets it. Leaves the log and the store as they were.
std::vector<std::string> history(TextStore &store, EditLog &log)
{
    // The list holds the current text, then each text Undo reaches, a "|" marker, then each text
    // Redo reaches. Comparing two lists compares the whole history that can be reached.
    std::vector<std::string> seen{store.text()};
    int undone = 0;
    for (; log.canUndo(); ++undone) {
        log.undo(store);
        seen.push_back(store.text());
    }
    seen.emplace_back("|");
    int redone = 0;
    for (; log.canRedo(); ++redone) {
        log.redo(store);
        seen.push_back(store.text());
    }
    // Redo went past the start by as many steps as were redoable at first, and that many undos
    // bring it back. With 3 undo steps and 2 redo steps, undone is 3, redone is 5, and 2 undos
    // follow.
    for (; redone > undone; --redone)
        log.undo(store);
    return seen;
}
} // namespace

void TestTextStore::copiesKeepTheirText_data()
{
    // A copy of [1000, 30000) of a loaded text is taken, then the text is
    // edited as the pane edits it; the edit is given the text's model too.
    using Edit = std::function<void(TextStore &, EditLog &, std::string &)>;
    QTest::addColumn<Edit>("edit");
    // Builds an edit that erases one byte, times times over. Delete erases at pos each time;
    // Backspace steps back one byte first, so from 5000 it erases 4999, then 4998, and so on.
    const auto erasing = [](qsizetype pos, int times, bool backwards) {
        return Edit([=](TextStore &s, EditLog &l, std::string &model) {
            for (qsizetype i = 0, at = pos; i < times; ++i) {
                at -= backwards ? 1 : 0;
                l.erase(s, at, 1);
                model.erase(size_t(at), 1);
            }
        });
    };
    QTest::newRow("Delete after Delete inside it") << erasing(5000, 20, false);
    QTest::newRow("Backspace after Backspace inside it") << erasing(5000, 20, true);
    QTest::newRow("typing inside it") << Edit([](TextStore &s, EditLog &l, std::string &model) {
        for (qsizetype i = 0; i < 20; ++i) {
            l.type(s, 7000 + i, 0, "t");
            model.insert(size_t(7000 + i), "t");
        }
    });
    // The model is left as loaded, so the last undo must take back both erases at 6000 together
    // for the final check to pass.
    QTest::newRow("everything deleted, undone and edited again") << Edit([](TextStore &s, EditLog &l, std::string &) {
        l.replace(s, 0, s.size(), "");
        l.undo(s);
        l.erase(s, 6000, 1);
        l.erase(s, 6000, 1);
        l.undo(s);
    });
    QTest::newRow("the copy pasted into the text and edited there")
        << Edit([](TextStore &s, EditLog &l, std::string &model) {
               // share(1000, 29000) covers the same 29000 bytes from offset 1000 that model.substr
               // takes.
               const TextStore again = s.share(1000, 29000);
               const std::string copied = model.substr(1000, 29000);
               // share() with no arguments hands the whole copy over as the pasted text.
               l.replace(s, 100, 0, again.share());
               model.insert(100, copied);
               // The erases and typing at 2000 land inside the pasted stretch, while the test's
               // own copy must stay as loaded.
               for (int i = 0; i < 5; ++i) {
                   l.erase(s, 2000, 1);
                   model.erase(2000, 1);
                   l.type(s, 2000, 0, "x");
                   model.insert(2000, "x");
               }
           });
}

void TestTextStore::copiesKeepTheirText()
{
    QFETCH(const std::function<void(TextStore &, EditLog &, std::string &)>, edit);
    QByteArray loaded;
    for (int i = 0; i < 3000; ++i)
        loaded += "line " + QByteArray::number(i) + " of the loaded text\n";
    // The expected size is exact for this text.
    TextStore store = load({loaded}, loaded.size());
    std::string model = loaded.toStdString();
    EditLog log;
    // The copy covers bytes 1000 to 29999 of the loaded text and is taken before any edit.
    const TextStore copy = store.share(1000, 29000);
    edit(store, log, model);
    QVERIFY2(copy.text() == loaded.mid(1000, 29000).toStdString(), "the copy keeps its text");
    QCOMPARE(copy.lineCount(), loaded.mid(1000, 29000).count('\n') + 1);
    QVERIFY2(store.text() == model, "the text has the edits");
}

void TestTextStore::editsThatRunOutOfMemoryChangeNothing_data()
{
    // What is done first, then the edit that runs out of memory.
    using Edit = std::function<void(TextStore &, EditLog &)>;
    QTest::addColumn<Edit>("first");
    QTest::addColumn<Edit>("edit");
    const Edit nothing = [](TextStore &, EditLog &) {};
    QTest::newRow("insert in a chunk") << nothing << Edit([](TextStore &s, EditLog &l) { l.replace(s, 3, 0, "xy"); });
    QTest::newRow("insert a large text") << nothing << Edit([](TextStore &s, EditLog &l) {
        l.replace(s, 5000, 0, std::string(20000, 'n'));
    });
    QTest::newRow("remove across chunks")
        << nothing << Edit([](TextStore &s, EditLog &l) { l.replace(s, 100, 9000, ""); });
    QTest::newRow("replace in the middle of a chunk")
        << nothing << Edit([](TextStore &s, EditLog &l) { l.replace(s, 4100, 3, "line\nbreak"); });
    QTest::newRow("typing joins") << Edit([](TextStore &s, EditLog &l) { l.type(s, 50, 0, "a"); })
                                  << Edit([](TextStore &s, EditLog &l) { l.type(s, 51, 0, std::string(9000, 'b')); });
    QTest::newRow("erasing joins") << Edit([](TextStore &s, EditLog &l) { l.erase(s, 4000, 1); })
                                   << Edit([](TextStore &s, EditLog &l) { l.erase(s, 3000, 1000); });
    QTest::newRow("a move") << nothing << Edit([](TextStore &s, EditLog &l) { l.move(s, 10, 5000, 9000); });
    QTest::newRow("undo a move") << Edit([](TextStore &s, EditLog &l) { l.move(s, 10, 5000, 9000); })
                                 << Edit([](TextStore &s, EditLog &l) { l.undo(s); });
    QTest::newRow("redo a move") << Edit([](TextStore &s, EditLog &l) {
        l.move(s, 10, 5000, 9000);
        l.undo(s);
    }) << Edit([](TextStore &s, EditLog &l) { l.redo(s); });
    QTest::newRow("a whole-text delete") << nothing
                                         << Edit([](TextStore &s, EditLog &l) { l.replace(s, 0, s.size(), ""); });
    const Edit deleteAll = [](TextStore &s, EditLog &l) { l.replace(s, 0, s.size(), ""); };
    QTest::newRow("undo of a whole-text delete") << deleteAll << Edit([](TextStore &s, EditLog &l) { l.undo(s); });
    QTest::newRow("redo of a whole-text delete") << Edit([=](TextStore &s, EditLog &l) {
        deleteAll(s, l);
        l.undo(s);
    }) << Edit([](TextStore &s, EditLog &l) { l.redo(s); });
    QTest::newRow("a paste of a copy of the text")
        << nothing << Edit([](TextStore &s, EditLog &l) { l.replace(s, 7000, 10, s.share(100, 9000)); });
    QTest::newRow("an edit of nodes a copy holds") << nothing << Edit([](TextStore &s, EditLog &l) {
        const TextStore held = s.share();
        l.replace(s, 100, 9000, "x");
    });
    QTest::newRow("erasing joins in nodes a copy holds")
        << Edit([](TextStore &s, EditLog &l) { l.erase(s, 4000, 1); }) << Edit([](TextStore &s, EditLog &l) {
               const TextStore held = s.share(3000, 3000);
               l.erase(s, 4000, 1);
           });
}

void TestTextStore::editsThatRunOutOfMemoryChangeNothing()
{
    QFETCH(const std::function<void(TextStore &, EditLog &)>, first);
    QFETCH(const std::function<void(TextStore &, EditLog &)>, edit);
    // Memory runs out at each allocation the edit makes, one run each.
    for (long fails = 0;; ++fails) {
        QByteArray loaded;
        for (int i = 0; i < 600; ++i)
            loaded += "line " + QByteArray::number(i) + " of the loaded text\n";
        TextStore store = load({loaded}, loaded.size());
        EditLog log;
        // Three edits come before first, so the log already holds history that a failed edit must
        // leave as it was, including a typing step at 30.
        log.replace(store, 20, 0, "own chunk");
        log.replace(store, 8000, 4, "");
        log.type(store, 30, 0, "t");
        first(store, log);
        // The whole undo and redo history, to compare with the history after a failed edit.
        const std::vector<std::string> before = history(store, log);
        g_allocationsLeft = fails;
        try {
            edit(store, log);
            // The count is set back to -1 before any check, so only the edit runs under it.
            g_allocationsLeft = -1;
            // A run that completes with fails at 0 would mean the edit made no allocation that
            // could fail, and the test counts that as a failure.
            QVERIFY2(fails > 0, "the edits allocate");
            return; // every allocation it makes has failed once
        } catch (const std::bad_alloc &) {
            g_allocationsLeft = -1;
        }
        const std::vector<std::string> after = history(store, log);
        // After a failed edit, the texts that Undo and Redo reach must be exactly those from
        // before, and the line count must still match the text.
        QVERIFY2(after == before, qPrintable(QStringLiteral("after failing allocation %1").arg(fails)));
        QVERIFY2(
            store.lineCount() == qsizetype(std::count(after[0].begin(), after[0].end(), '\n')) + 1, "the line count");
    }
}

void TestTextStore::randomEditsMatchAPlainString()
{
    // The seed is in every failure message, so a failing step can be replayed.
    const quint32 seed = 20261215;
    QRandomGenerator random(seed);
    // Begun on a loaded text: its chunks lie in a slab, edits move them out.
    std::string model;
    for (int i = 0; i < 3000; ++i)
        model += std::to_string(i) + (i % 7 ? " " : "\n");
    TextStore store = load({QByteArray::fromStdString(model)}, qsizetype(model.size()));
    EditLog log;
    // The last entry of history is always the current text. An edit pushes one entry and clears
    // future; an undo moves the last entry to future, and a redo moves it back.
    std::vector<std::string> history{model}, future; // the model's undo
    TextStore copy; // taken now and then; it keeps its text while the store changes
    std::string copied;
    const auto randomText = [&](int maxLength) {
        std::string s(size_t(random.bounded(maxLength) + 1), ' ');
        for (char &c : s) {
            const int kind = random.bounded(10);
            // One byte in ten is an LF, one in ten is any byte at all, and the rest are 'a' to
            // 'c', so short needles often have many matches.
            c = kind == 0 ? '\n' : kind == 1 ? char(random.bounded(256)) : char('a' + random.bounded(3));
        }
        return s;
    };
    for (int step = 0; step < 4000; ++step) {
        // Actions 0 to 2 insert, 3 moves, 4 to 6 remove, 7 and 8 undo, and 9 redoes. A move on an
        // empty text falls through to a remove, an undo with nothing to undo falls through to a
        // redo, and with nothing to redo the step does nothing.
        const int action = random.bounded(10);
        const auto size = qsizetype(model.size());
        if (action < 3) {
            const auto pos = qsizetype(random.bounded(int(size) + 1));
            // Action 0 inserts up to 9000 bytes, enough to cross chunks; actions 1 and 2 insert up
            // to 8.
            const std::string text = randomText(action == 0 ? 9000 : 8);
            log.replace(store, pos, 0, text);
            model.insert(size_t(pos), text);
        } else if (action == 3 && size > 0) {
            // A move: taken out, put back elsewhere, one Undo step.
            const auto from = qsizetype(random.bounded(int(size)));
            // length runs from 1 to size - from, so the moved piece lies inside the text.
            const auto length = qsizetype(random.bounded(int(size - from)) + 1);
            const std::string moved = model.substr(size_t(from), size_t(length));
            model.erase(size_t(from), size_t(length));
            // The destination is picked in the text with the piece already taken out, which is the
            // text replaceWithPrevious puts it back into.
            const auto to = qsizetype(random.bounded(int(model.size()) + 1));
            log.replace(store, from, length, std::string());
            // The move pushes only one history entry, so the removal and this insertion must undo
            // as one step.
            log.replaceWithPrevious(store, to, 0, moved);
            model.insert(size_t(to), moved);
        } else if (action < 7) {
            const auto pos = qsizetype(random.bounded(int(size) + 1));
            // Action 4 asks for up to 11999 bytes and the others for up to 4. The store clamps a
            // length past the end, so the model erases only what lies after pos.
            const auto length = qsizetype(random.bounded(action == 4 ? 12000 : 5));
            log.replace(store, pos, length, std::string());
            model.erase(size_t(pos), size_t(std::min(length, size - pos)));
        } else if (action < 9 && log.canUndo()) {
            log.undo(store);
            future.push_back(history.back());
            history.pop_back();
            model = history.back();
            // continue skips the checks and the push below, which are for new edits only.
            continue;
        } else if (log.canRedo()) {
            log.redo(store);
            history.push_back(future.back());
            future.pop_back();
            model = history.back();
            continue;
        } else {
            continue;
        }
        history.push_back(model);
        // A new edit makes the redo side unreachable, in the model as in the log.
        future.clear();

        const QByteArray where = QStringLiteral("seed %1, step %2").arg(seed).arg(step).toLatin1();
        QVERIFY2(store.text() == model, where);
        QVERIFY2(store.lineCount() == qsizetype(std::count(model.begin(), model.end(), '\n')) + 1, where);
        for (int probe = 0; probe < 3; ++probe) {
            const auto pos = qsizetype(random.bounded(int(model.size()) + 1));
            // The line of pos is the number of LFs before it.
            const qsizetype line = std::count(model.begin(), model.begin() + pos, '\n');
            QVERIFY2(store.lineOf(pos) == line, where);
            QVERIFY2(store.lineStart(line) == modelLineStart(model, line), where);
            if (pos < qsizetype(model.size()))
                QVERIFY2(store.at(pos) == model[size_t(pos)], where);
            // The needle is 1 to 3 bytes from pos: fewer near the end, and empty at the end, where
            // both searches give -1.
            const std::string needle = model.substr(size_t(pos), size_t(random.bounded(3) + 1));
            const auto from = qsizetype(random.bounded(int(model.size()) + 1));
            QVERIFY2(store.findCaseInsensitive(needle, from, qsizetype(model.size()))
                    == modelFind(model, needle, from, qsizetype(model.size())),
                where);
        }
        // On steps that are edits, every 250 steps, the last copy is checked and then replaced by
        // a copy of the current text. The first check compares an empty copy with an empty string.
        if (step % 250 == 0) {
            QVERIFY2(copy.text() == copied, where);
            QVERIFY2(copy.lineCount() == qsizetype(std::count(copied.begin(), copied.end(), '\n')) + 1, where);
            copy = store.copy();
            copied = model;
            QVERIFY2(copy.text() == model, where);
        }
        if (step % 500 == 125)
            store = store.copy(); // edits go on in a slab again
    }
}

// QTEST_MAIN builds main() for the class. The .moc include carries the code Q_OBJECT needs,
// because the class is declared in this .cpp.
QTEST_MAIN(TestTextStore)
#include "tst_textstore.moc"
