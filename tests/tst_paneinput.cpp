// Keys through the pane's input alone, with no RichEdit: a small host that
// records what input asked of the widget, over the real document, selection
// and view. Each case marks its text: '[' the anchor (none: at the caret)
// and '|' the caret, before and after the key.
#include "pane/document.h"
#include "pane/paneinput.h"
#include "pane/paneview.h"
#include "pane/selection.h"
#include "text/textstore.h"

#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QTest>

#include <string>

namespace {
// The text with its markers taken out, and the anchor and caret as byte offsets into that text; -1
// stays only when the marker never appeared.
struct Marked {
    std::string text;
    qsizetype anchor = -1;
    qsizetype caret = -1;
};

// Each marker records the length of the text built so far, so it points at the character that
// follows it. For "a[bc|d" the result is text "abcd", anchor 1, caret 3.
Marked parse(const QByteArray &marked)
{
    Marked m;
    for (const char c : marked) {
        if (c == '[')
            m.anchor = qsizetype(m.text.size());
        else if (c == '|')
            m.caret = qsizetype(m.text.size());
        else
            m.text.push_back(c);
    }
    // With no '[' the anchor takes the caret's offset, which gives an empty selection at the
    // caret.
    if (m.anchor < 0)
        m.anchor = m.caret;
    return m;
}

// What RichEdit does for its parts, cut down to what a key reaches: the
// caret follows each edit, and each request of the widget is written down.
class Pane final : public Document::Observer, public PaneInput::Host {
public:
    // The members are built before this body runs. The area is sized so the view has a viewport to
    // lay out in, and the selection is set only after the text is in place, because it is given
    // the store's size.
    explicit Pane(const Marked &m)
    {
        area.resize(400, 200);
        view.takeFont();
        document.replaceWholeText(TextStore::fromBytes(m.text));
        selection.set(m.anchor, m.caret, document.store().size());
    }
    // Turns the document and selection back into the marked form used by parse. The '|' goes in
    // first, so an anchor lying after the caret has moved one place right. For text "abcd" with
    // caret 1 and anchor 3, the result is "a|bcd" and then "a|bc[d". An empty selection gets no
    // '['.
    QByteArray marked() const
    {
        std::string text = document.store().text();
        text.insert(size_t(selection.caret()), "|");
        if (selection.anchor() != selection.caret())
            text.insert(size_t(selection.anchor() + (selection.anchor() > selection.caret() ? 1 : 0)), "[");
        return QByteArray::fromStdString(text);
    }

    // The members are constructed in the order they are declared. The document observes *this, the
    // view reads document.store(), and input takes every member before it, so moving one of them
    // above what it uses would hand over an object that is not yet built.
    QAbstractScrollArea area;
    Document document{*this};
    Selection selection;
    PaneView view{area, document.store(), selection};
    PaneInput input{*this, area, document, selection, view};
    // The names of the Host requests in the order they came, compared with the last column of the
    // table.
    QStringList heard;

private:
    void aboutToChange() override { }
    // The view learns of the edited range first. Then the selection collapses just after the
    // inserted bytes: typing "x" at offset 2 leaves the caret at 3.
    void changed(const EditLog::Change &change) noexcept override
    {
        view.edited(change.pos, change.removed, change.inserted, change.insertedId);
        select(change.pos + change.inserted, change.pos + change.inserted);
    }
    void replaced(const TextStore &) override { view.relayout(); }
    // An edit that left the text as it was still collapses the selection, here at pos.
    void unchanged(qsizetype pos) override { select(pos, pos); }

    // Nothing is added to heard here, so a caret move shows only in marked(), not in the list of
    // requests.
    void select(qsizetype anchor, qsizetype caret) override { selection.set(anchor, caret, document.store().size()); }
    // Recorded, and then anchor 0 and caret at the end, so "a|b" becomes "[ab|".
    void selectAll() override
    {
        heard << "selectAll";
        select(0, document.store().size());
    }
    void setPrimarySelection() override { heard << "primary"; }
    // The clipboard requests are only recorded. Even after a cut, the text and selection stay as
    // they were, as the cut row expects.
    void copyToClipboard() override { heard << "copy"; }
    void cutToClipboard() override { heard << "cut"; }
    Status pasteFromClipboard() override
    {
        heard << "paste";
        return success();
    }
    // Unlike the other requests, this one edits. It replaces [start, start + length) with nothing
    // as a recorded step, and changed() then puts the caret at start: "a[bc|d" becomes "a|d".
    void deleteSelection() override
    {
        heard << "delete";
        document.apply(
            selection.start(), selection.start() + selection.length(), std::string(), Document::Step::Recorded);
    }
    // Drops are only recorded; the arguments are ignored.
    Status dropText(const QString &, qsizetype) override
    {
        heard << "dropText";
        return success();
    }
    Status dropSelection(qsizetype, bool) override
    {
        heard << "dropSelection";
        return success();
    }
    void preeditMoved() override { heard << "preeditMoved"; }
};

// Builds a KeyPress from the key and modifiers of the combination, plus the typed text, and hands
// it straight to PaneInput, with no focus or event delivery involved.
void press(PaneInput &input, QKeyCombination key, const QString &text = {})
{
    QKeyEvent e(QEvent::KeyPress, key.key(), key.keyboardModifiers(), text);
    input.keyPress(&e);
}

// The first key combination of the platform's binding for this standard key, so each row presses
// whatever the platform maps that action to.
QKeyCombination standard(QKeySequence::StandardKey key)
{
    return QKeySequence(key)[0];
}
} // namespace

class TestPaneInput : public QObject {
    Q_OBJECT
private slots:
    void keys_data();
    void keys();
    void undoAndRedoReachTheDocument();
};

void TestPaneInput::keys_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QKeyCombination>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("after");
    // Lists the columns for the keys test, which compares pane.heard with the last one.
    QTest::addColumn<QStringList>("heard"); // what input asked of the widget

    const QStringList none;
    // Builds a plain key with no modifiers unless they are given.
    const auto key = [](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { return QKeyCombination(m, k); };
    QTest::newRow("right") << QByteArray("ab|c") << standard(QKeySequence::MoveToNextChar) << QString()
                           << QByteArray("abc|") << none;
    QTest::newRow("right ends a selection at its edge")
        << QByteArray("[a|bc") << standard(QKeySequence::MoveToNextChar) << QString() << QByteArray("a|bc") << none;
    QTest::newRow("shift+right offers the primary selection")
        << QByteArray("ab|c") << standard(QKeySequence::SelectNextChar) << QString() << QByteArray("ab[c|")
        << QStringList{"primary"};
    QTest::newRow("next word") << QByteArray("|foo bar baz") << standard(QKeySequence::MoveToNextWord) << QString()
                               << QByteArray("foo |bar baz") << none;
    QTest::newRow("end of line") << QByteArray("a|b\ncd") << standard(QKeySequence::MoveToEndOfLine) << QString()
                                 << QByteArray("ab|\ncd") << none;
    QTest::newRow("backspace") << QByteArray("ab|c") << key(Qt::Key_Backspace) << QString() << QByteArray("a|c")
                               << none;
    QTest::newRow("backspace on a selection clears it")
        << QByteArray("a[bc|d") << key(Qt::Key_Backspace) << QString() << QByteArray("a|d") << QStringList{"delete"};
    QTest::newRow("delete on a selection clears it") << QByteArray("a|bc[d") << standard(QKeySequence::Delete)
                                                     << QString() << QByteArray("a|d") << QStringList{"delete"};
    QTest::newRow("delete") << QByteArray("a|bc") << standard(QKeySequence::Delete) << QString() << QByteArray("a|c")
                            << none;
    QTest::newRow("delete the word before") << QByteArray("foo bar|") << standard(QKeySequence::DeleteStartOfWord)
                                            << QString() << QByteArray("foo |") << none;
    QTest::newRow("typing") << QByteArray("ab|") << key(Qt::Key_X) << QString("x") << QByteArray("abx|") << none;
    QTest::newRow("typing replaces the selection")
        << QByteArray("a[b|c") << key(Qt::Key_X) << QString("x") << QByteArray("ax|c") << none;
    // The key brings a character the text cannot store, so the text and caret must stay as they
    // were and nothing is asked of the widget.
    QTest::newRow("a character the text cannot hold")
        << QByteArray("ab|") << key(Qt::Key_A) << QString(QChar(0x0101)) << QByteArray("ab|") << none;
    // The key's text is "\r", yet the document gets a "\n", and the caret ends after it.
    QTest::newRow("return") << QByteArray("a|b") << key(Qt::Key_Return) << QString("\r") << QByteArray("a\n|b") << none;
    QTest::newRow("copy") << QByteArray("a[b|c") << standard(QKeySequence::Copy) << QString() << QByteArray("a[b|c")
                          << QStringList{"copy"};
    QTest::newRow("cut") << QByteArray("a[b|c") << standard(QKeySequence::Cut) << QString() << QByteArray("a[b|c")
                         << QStringList{"cut"};
    QTest::newRow("paste") << QByteArray("ab|") << standard(QKeySequence::Paste) << QString() << QByteArray("ab|")
                           << QStringList{"paste"};
    QTest::newRow("select all") << QByteArray("a|b") << standard(QKeySequence::SelectAll) << QString()
                                << QByteArray("[ab|") << QStringList{"selectAll"};
}

// Each row starts from a new Pane, presses one key, and compares both the text with its markers
// and the list of requests.
void TestPaneInput::keys()
{
    QFETCH(QByteArray, before);
    QFETCH(QKeyCombination, key);
    QFETCH(QString, text);
    QFETCH(QByteArray, after);
    QFETCH(QStringList, heard);
    Pane pane(parse(before));
    press(pane.input, key, text);
    QCOMPARE(pane.marked(), after);
    QCOMPARE(pane.heard, heard);
}

// Two typed characters are undone by one Undo, and one Redo brings both back with the caret at the
// end. Neither goes through the Host, so heard stays empty.
void TestPaneInput::undoAndRedoReachTheDocument()
{
    Pane pane(parse("ab|"));
    press(pane.input, QKeyCombination(Qt::Key_X), "x");
    press(pane.input, QKeyCombination(Qt::Key_Y), "y");
    press(pane.input, standard(QKeySequence::Undo));
    QCOMPARE(pane.marked(), QByteArray("ab|")); // typing is one step
    press(pane.input, standard(QKeySequence::Redo));
    QCOMPARE(pane.marked(), QByteArray("abxy|"));
    QVERIFY(pane.heard.isEmpty());
}

QTEST_MAIN(TestPaneInput)
#include "tst_paneinput.moc"
