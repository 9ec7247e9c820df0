// The pane next to Qt's own plain-text control, given the same font, width,
// wrap, keys and mouse: after every step both must hold the same text, caret,
// selection and (on X11) primary selection, except where a difference is
// listed in kIntended below, with its reason and what each of the two ends with.
#include "pane/richedit.h"

#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <cstdlib>

namespace {

const QString kShortLines = QStringLiteral("one two\nthree four\n\nsix seven, eight\nnine");
// Rows of about 35 characters: the first breaks after "lazy ", the word
// "Supercalifragilistic..." is longer than a row and breaks inside.
const QString kWrapped = QStringLiteral("The quick brown fox jumps over the lazy dog and runs far away from here.\n"
                                        "Supercalifragilisticexpialidociouslyandmoreandmoreletters end\n"
                                        "short");

struct Case {
    const char *name;
    QString text;
    bool wrap;
    int anchor; // where the selection starts before the first step
    int caret;
    // Steps, one per string: a key ("Shift+End"), "type:TEXT", or a mouse
    // action at a point of the viewport given as "x,row" in pixels and rows:
    // "click:x,row", "shiftclick:x,row", "dclick:x,row", "tclick:x,row",
    // "drag:x,row>x,row" (press, move, release), "dragafterdclick:x,row>x,row",
    // "dragaftertclick:x,row>x,row", "mclick:x,row" (the middle button),
    // "wheel:dx" (the horizontal wheel, in eighths of a degree: -120 a notch
    // right), "arrow:right" (a click on the horizontal bar's arrow),
    // "preedit:TEXT" (an input method composing TEXT, its cursor at the end),
    // "commit:TEXT".
    QStringList steps;
    // What else is compared: where the view stands (what is at its top left,
    // how far it is scrolled sideways, and where an input method's window
    // would go), or only the view's top row, the text and the selection's
    // length.
    enum class Watch { Text, View, Top } watch = Watch::Text;
};
using Watch = Case::Watch;

// The widths and rows of both panes are checked equal before each case; rows
// are addressed by their centre line.
const int kWidth = 300;
// Twelve whole rows in both: the control's rows are whole pixels high, and
// a page is the rows wholly in view.
const int kHeight = 190;

// What a user can tell apart: the text, the selection as anchor and caret,
// and what a middle-click elsewhere would paste (X11 only; empty elsewhere).
struct Seen {
    QString text;
    int anchor = 0;
    int caret = 0;
    QString primary;
    // For cases that look at the view (-1 elsewhere): the position at the top
    // left, the sideways scroll, and the input method's cursor: its x, and
    // for y the row it is on.
    int top = -1;
    int sideways = -1;
    QRect cursor;
    // Pixels of the cursor rectangle may differ by rounding.
    bool operator==(const Seen &o) const
    {
        return text == o.text && anchor == o.anchor && caret == o.caret && primary == o.primary && top == o.top
            && std::abs(sideways - o.sideways) <= 1 && std::abs(cursor.x() - o.cursor.x()) <= 1
            && cursor.y() == o.cursor.y();
    }
    QString show() const
    {
        const auto escaped = [](QString t) {
            // Long texts by their ends: the steps differ elsewhere.
            if (t.size() > 80)
                t = t.left(30) + QStringLiteral("[%1 more]").arg(t.size() - 60) + t.right(30);
            return t.replace(QLatin1Char('\n'), QLatin1String("\\n"));
        };
        QString shown = QStringLiteral("anchor %1 caret %2 text \"%3\" primary \"%4\"")
                            .arg(anchor)
                            .arg(caret)
                            .arg(escaped(text), escaped(primary));
        if (top >= 0)
            shown += QStringLiteral(" top %1 sideways %2 cursor x %3 row %4")
                         .arg(top)
                         .arg(sideways)
                         .arg(cursor.x())
                         .arg(cursor.y());
        return shown;
    }
};

QString primarySelection()
{
    QClipboard *clipboard = QApplication::clipboard();
    return clipboard->supportsSelection() ? clipboard->text(QClipboard::Selection) : QString();
}

// One of the two panes behind the same steps.
class Driven {
public:
    explicit Driven(QAbstractScrollArea *widget) : m_widget(widget) { }
    virtual ~Driven() = default;
    QAbstractScrollArea *widget() const { return m_widget; }
    // Mouse steps address rows by this height.
    void setRowHeight(qreal height) { m_rowHeight = height; }
    virtual void setUp(const Case &c) = 0;
    virtual Seen seen() const = 0;
    virtual qreal rowHeight() const = 0;
    // The first position of the row at the top of the view.
    virtual int topPosition() const = 0;
    // Where an input method's window would go, in viewport places.
    virtual QRect cursorInViewport() const = 0;
    Seen seenWithView() const
    {
        Seen s = seen();
        s.top = topPosition();
        s.sideways = m_widget->horizontalScrollBar()->value();
        // Rows by their index: the control rounds each row's height up to whole pixels.
        const QRect cursor = cursorInViewport();
        s.cursor = QRect(cursor.x(), int(std::floor((cursor.y() - 4) / rowHeight() + 0.5)), 1, 1);
        return s;
    }

    void run(const QString &step)
    {
        const int colon = step.indexOf(QLatin1Char(':'));
        if (colon < 0) {
            const QKeyCombination key = QKeySequence::fromString(step)[0];
            QTest::keyClick(m_widget, key.key(), key.keyboardModifiers());
            return;
        }
        const QString kind = step.left(colon);
        const QString arg = step.mid(colon + 1);
        if (kind == QLatin1String("type")) {
            QTest::keyClicks(m_widget, arg);
            return;
        }
        const QStringList points = arg.split(QLatin1Char('>'));
        const QPoint a = point(points.value(0));
        const QPoint b = points.size() > 1 ? point(points[1]) : a;
        if (kind == QLatin1String("click")) {
            press(a);
            release(a);
        } else if (kind == QLatin1String("shiftclick")) {
            press(a, Qt::ShiftModifier);
            release(a, Qt::ShiftModifier);
        } else if (kind == QLatin1String("dclick") || kind == QLatin1String("dragafterdclick")) {
            doubleClick(a);
            if (kind != QLatin1String("dclick"))
                dragTo(a, b);
        } else if (kind == QLatin1String("tclick") || kind == QLatin1String("dragaftertclick")) {
            doubleClick(a);
            press(a);
            if (kind == QLatin1String("tclick"))
                release(a);
            else
                moveThenRelease(b);
        } else if (kind == QLatin1String("drag")) {
            press(a);
            moveThenRelease(b);
        } else if (kind == QLatin1String("wheel")) {
            const QPoint at(m_widget->viewport()->width() / 2, m_widget->viewport()->height() / 2);
            QWheelEvent e(at, m_widget->viewport()->mapToGlobal(at), QPoint(), QPoint(arg.toInt(), 0), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(m_widget->viewport(), &e);
        } else if (kind == QLatin1String("arrow")) {
            m_widget->horizontalScrollBar()->triggerAction(arg == QLatin1String("right")
                    ? QAbstractSlider::SliderSingleStepAdd
                    : QAbstractSlider::SliderSingleStepSub);
        } else if (kind == QLatin1String("preedit") || kind == QLatin1String("commit")) {
            const bool commit = kind == QLatin1String("commit");
            QInputMethodEvent e(commit ? QString() : arg,
                {QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, commit ? 0 : int(arg.size()), 1)});
            if (commit)
                e.setCommitString(arg);
            QApplication::sendEvent(m_widget, &e);
        } else if (kind == QLatin1String("mclick")) {
            send(QEvent::MouseButtonPress, a, Qt::MiddleButton, {}, Qt::MiddleButton);
            send(QEvent::MouseButtonRelease, a, Qt::NoButton, {}, Qt::MiddleButton);
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
    }

private:
    QPoint point(const QString &xRow) const
    {
        const QStringList xy = xRow.split(QLatin1Char(','));
        const qreal y = 4 + (xy.value(1).toDouble() + 0.5) * m_rowHeight;
        return QPoint(xy.value(0).toInt(), int(y));
    }
    void send(QEvent::Type type, const QPoint &at, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods,
        Qt::MouseButton button = Qt::LeftButton)
    {
        QWidget *view = m_widget->viewport();
        QMouseEvent e(
            type, at, view->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button, buttons, mods);
        QApplication::sendEvent(view, &e);
    }
    void press(const QPoint &at, Qt::KeyboardModifiers mods = {})
    {
        send(QEvent::MouseButtonPress, at, Qt::LeftButton, mods);
    }
    void release(const QPoint &at, Qt::KeyboardModifiers mods = {})
    {
        send(QEvent::MouseButtonRelease, at, Qt::NoButton, mods);
    }
    void doubleClick(const QPoint &at)
    {
        press(at);
        release(at);
        send(QEvent::MouseButtonDblClick, at, Qt::LeftButton, {});
    }
    // After a double-click the button is still down: drag from there.
    void dragTo(const QPoint &, const QPoint &to) { moveThenRelease(to); }
    void moveThenRelease(const QPoint &to)
    {
        send(QEvent::MouseMove, to, Qt::LeftButton, {});
        release(to);
    }

    QAbstractScrollArea *m_widget;
    qreal m_rowHeight = 15;
};

class DrivenPane : public Driven {
public:
    DrivenPane() : Driven(new RichEdit) { }
    ~DrivenPane() override { delete widget(); }
    RichEdit *pane() const { return static_cast<RichEdit *>(widget()); }
    void setUp(const Case &c) override
    {
        pane()->setWordWrap(c.wrap);
        pane()->setText(c.text);
        pane()->select(c.anchor, c.caret);
    }
    Seen seen() const override
    {
        return {pane()->text(), int(pane()->anchor()), int(pane()->caret()), primarySelection()};
    }
    qreal rowHeight() const override { return pane()->characterRect(0).height(); }
    QRect cursorInViewport() const override
    {
        return widget()->inputMethodQuery(Qt::ImCursorRectangle).toRect().translated(-pane()->viewport()->pos());
    }
    int topPosition() const override
    {
        return int(pane()->rowSpan(pane()->positionAt(QPointF(1, 4 + pane()->characterRect(0).height() / 2))).first);
    }
};

class DrivenPlain : public Driven {
public:
    DrivenPlain() : Driven(new QPlainTextEdit) { }
    ~DrivenPlain() override { delete widget(); }
    QPlainTextEdit *plain() const { return static_cast<QPlainTextEdit *>(widget()); }
    void setUp(const Case &c) override
    {
        plain()->setLineWrapMode(c.wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        plain()->setPlainText(c.text);
        QTextCursor cursor(plain()->document());
        cursor.setPosition(c.anchor);
        cursor.setPosition(c.caret, QTextCursor::KeepAnchor);
        plain()->setTextCursor(cursor);
    }
    Seen seen() const override
    {
        const QTextCursor cursor = plain()->textCursor();
        // The control's own raw text: Shift+Enter's U+2028 would show as is.
        QString text = plain()->document()->toRawText();
        text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        return {text, cursor.anchor(), cursor.position(), primarySelection()};
    }
    qreal rowHeight() const override { return plain()->cursorRect(QTextCursor(plain()->document())).height(); }
    // The control answers in its viewport's places, frame or no frame.
    QRect cursorInViewport() const override { return plain()->inputMethodQuery(Qt::ImCursorRectangle).toRect(); }
    int topPosition() const override
    {
        QTextCursor top = plain()->cursorForPosition(QPoint(1, 4 + int(rowHeight() / 2)));
        top.movePosition(QTextCursor::StartOfLine);
        return top.position();
    }
};

// Differences kept on purpose: the case's name, why, and where each of the
// two ends (the primary selection as X11 shows it; elsewhere there is none).
struct Intended {
    const char *caseName;
    const char *reason;
    Seen ours;
    Seen theirs;
};
const QString kBlanks = QStringLiteral("one   two");
const QString kSideways = QStringLiteral("start ") + QString(200, QLatin1Char('x')) + QStringLiteral(" end\nshort\n")
    + QString(150, QLatin1Char('y'));
const QString kUnits = QStringLiteral("one two three\nfour five six\n\nseven eight nine\nten");
const QString kColumns = QStringLiteral("a long line here\nab\nanother long line");
const QString kFox = QStringLiteral("The quick brown fox jumps over the lazy dog. ").repeated(3);
const QString kPastEdge = QString(80, QLatin1Char('a')) + QStringLiteral(" end\nshort line");
QString numbered(const QString &line, int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << line.arg(i);
    return lines.join(QLatin1Char('\n'));
}
const QString kManyLines = numbered(QStringLiteral("line %1"), 60);
const QString kFoxLines = numbered(QStringLiteral("%1 The quick brown fox jumps over the lazy dog."), 30);
const QString kEuro = QStringLiteral("\u20ac5 off");
const Intended kIntended[] = {
    {"typing then a Backspace run",
        "Undo takes back the run of Backspaces first and the typing with the next Undo; the control joins "
        "typing and the deletions after it into one step",
        {QStringLiteral("one two\nthree fourab\n\nsix seven, eight\nnine"), 20, 20, {}}, {kShortLines, 18, 18, {}}},
    {"End on a row broken inside a word, twice",
        "the caret keeps to the row it is on; the control has no such side and, with the caret drawn at the next "
        "row's start, walks on to that row's end",
        {kWrapped, 108, 108, {}}, {kWrapped, 134, 134, {}}},
    {"double-click on blanks",
        "the run of blanks under the pointer is selected, as a run of marks or of letters is; the control selects "
        "the word before the blanks",
        {kBlanks, 3, 6, QStringLiteral("   ")}, {kBlanks, 0, 3, QStringLiteral("one")}},
    {"Ctrl+Right over a currency sign",
        "signs outside ASCII are marks, as for a screen reader's words; the control's word moves take them for "
        "letters",
        {kEuro, 1, 1, {}}, {kEuro, 3, 3, {}}},
};

const Intended *intended(const QString &name)
{
    for (const Intended &i : kIntended) {
        if (name == QLatin1String(i.caseName))
            return &i;
    }
    return nullptr;
}

QList<Case> cases()
{
    const QString s = kShortLines;
    const QString w = kWrapped;
    return {
        // Plain caret moves.
        {"arrows", s, true, 0, 0, {"Right", "Right", "Down", "Down", "Down", "Left", "Up", "End", "Down", "Home"}},
        {"Up and Down keep the column", s, true, 5, 5, {"Down", "Down", "Down", "Down", "Up", "Up"}},
        {"Down on the last line", s, true, 37, 37, {"Down", "Down"}},
        {"Up on the first line", s, true, 5, 5, {"Up", "Down"}},
        {"Shift+Down on the last line", s, true, 37, 37, {"Shift+Down"}},
        {"Ctrl+Home and Ctrl+End", s, true, 9, 9, {"Ctrl+End", "Ctrl+Home", "Ctrl+Shift+End"}},
        {"Shift selections", s, true, 2, 2, {"Shift+Right", "Shift+Down", "Shift+End", "Shift+Left", "Shift+Up"}},
        // A selection collapses to its edge.
        {"Left with a selection", s, true, 4, 7, {"Left"}},
        {"Right with a selection", s, true, 7, 4, {"Right"}},
        {"Left with a backwards selection", s, true, 7, 4, {"Left"}},
        {"Right with a selection over a break", s, true, 2, 10, {"Right"}},
        // Words from a word's end: blanks are only crossed.
        {"Ctrl+Right from a word's end", QStringLiteral("one two three"), true, 3, 3, {"Ctrl+Right", "Ctrl+Right"}},
        {"Ctrl+Delete from a word's end", QStringLiteral("one two three"), true, 3, 3, {"Ctrl+Delete", "Ctrl+Delete"}},
        {"Ctrl+Shift+Right from a word's end", QStringLiteral("one two three"), true, 3, 3,
            {"Ctrl+Shift+Right", "Ctrl+Shift+Right"}},
        {"Ctrl+Right at an indented line's start", QStringLiteral("  indented word"), true, 0, 0,
            {"Ctrl+Right", "Ctrl+Right"}},
        {"Ctrl+Delete at an indented line's start", QStringLiteral("  indented word"), true, 0, 0, {"Ctrl+Delete"}},
        {"Ctrl+Right in a run of blanks", kBlanks, true, 4, 4, {"Ctrl+Right", "Ctrl+Right"}},
        {"Ctrl+Delete in a run of blanks", kBlanks, true, 4, 4, {"Ctrl+Delete"}},
        {"Ctrl+Right, Ctrl+Left, Ctrl+Right from a word's end", QStringLiteral("hello world again"), true, 5, 5,
            {"Ctrl+Right", "Ctrl+Left", "Ctrl+Right"}},
        {"Ctrl+Right before a tab", QStringLiteral("a\tb"), true, 1, 1, {"Ctrl+Right"}},
        {"Ctrl+Right and Ctrl+Left over marks", QStringLiteral("a (baz) b, c... d_e"), true, 0, 0,
            {"Ctrl+Right", "Ctrl+Right", "Ctrl+Right", "Ctrl+Right", "Ctrl+Right", "Ctrl+Right", "Ctrl+Right",
                "Ctrl+Right", "Ctrl+Right", "Ctrl+Left", "Ctrl+Left", "Ctrl+Left", "Ctrl+Left", "Ctrl+Left"}},
        {"Ctrl+Right over a currency sign", kEuro, true, 0, 0, {"Ctrl+Right"}},
        // Words across line breaks.
        {"Ctrl+Right across a break", s, true, 4, 4, {"Ctrl+Right", "Ctrl+Right", "Ctrl+Right", "Ctrl+Right"}},
        {"Ctrl+Left across a break", s, true, 27, 27, {"Ctrl+Left", "Ctrl+Left", "Ctrl+Left", "Ctrl+Left"}},
        {"Ctrl+Backspace at a line's start", s, true, 8, 8, {"Ctrl+Backspace"}},
        {"Ctrl+Delete at a line's end", s, true, 7, 7, {"Ctrl+Delete"}},
        {"Ctrl+Shift+Right across breaks", s, true, 0, 0, {"Ctrl+Shift+Right", "Ctrl+Shift+Right", "Ctrl+Shift+Right"}},
        // Rows of a wrapped line.
        {"End on a wrapped row", w, true, 0, 0, {"End"}},
        {"End then typing", w, true, 0, 0, {"End", "type:X"}},
        {"Home after End", w, true, 0, 0, {"End", "Home"}},
        {"Shift+End then Shift+Home", w, true, 4, 4, {"Shift+End", "Shift+Home"}},
        {"Down after End", w, true, 0, 0, {"End", "Down", "Down"}},
        {"Down and Up through wrapped rows", w, true, 10, 10, {"Down", "Down", "Down", "Up", "Up", "Up"}},
        {"End on a row broken inside a word", w, true, 73, 73, {"End"}},
        {"End on a row broken inside a word, twice", w, true, 73, 73, {"End", "End"}},
        {"Home on the second row of a word", w, true, 110, 110, {"Home"}},
        {"PgDn and PgUp", w, true, 3, 3, {"PgDown", "PgUp"}},
        // Deleting and undoing.
        {"Backspace run is one Undo step", s, true, 18, 18, {"Backspace", "Backspace", "Backspace", "Ctrl+Z"}},
        {"typing then a Backspace run", s, true, 18, 18,
            {"type:ab", "Backspace", "Backspace", "Backspace", "Backspace", "Ctrl+Z"}},
        {"Delete run is one Undo step", s, true, 8, 8, {"Delete", "Delete", "Delete", "Ctrl+Z", "Ctrl+Shift+Z"}},
        {"typing, Backspace, typing", s, true, 3, 3, {"type:xyz", "Backspace", "type:q", "Ctrl+Z", "Ctrl+Z"}},
        {"typing over a selection is its own step", s, true, 0, 0,
            {"type:ab", "Shift+Left", "type:c", "Ctrl+Z", "Ctrl+Z"}},
        {"Enter and Undo", s, true, 3, 3, {"Return", "type:x", "Ctrl+Z", "Ctrl+Y"}},
        // The mouse.
        {"click past a line's end", s, true, 0, 0, {"click:250,1"}},
        {"click past a wrapped row's end", w, true, 0, 0, {"click:295,0"}},
        {"click past a wrapped row's end, then typing", w, true, 0, 0, {"click:295,0", "type:Y"}},
        {"click in a row", w, true, 0, 0, {"click:40,1", "shiftclick:100,2"}},
        {"double-click selects a word", s, true, 0, 0, {"dclick:30,1"}},
        // A double-click selects the run of one class under the pointer (x at a
        // third of a character: 4 + (index + 0.3) * 7.8).
        {"double-click on a run of dots", QStringLiteral("wait... what"), true, 0, 0, {"dclick:45,0"}},
        {"double-click on a parenthesis", QStringLiteral("a (baz) b"), true, 0, 0, {"dclick:22,0"}},
        {"double-click on a comma", QStringLiteral("a, b"), true, 0, 0, {"dclick:14,0"}},
        {"double-click on blanks", kBlanks, true, 0, 0, {"dclick:37,0"}},
        // The primary selection stays until a new one is made.
        {"primary selection after a click elsewhere", QStringLiteral("one two three"), true, 0, 0,
            {"dclick:45,0", "click:100,0", "mclick:4,0"}},
        {"primary selection after typing over it", QStringLiteral("one two three"), true, 0, 0,
            {"dclick:45,0", "type:X", "Ctrl+End", "mclick:150,0"}},
        {"primary selection from the keyboard", QStringLiteral("one two three"), true, 0, 0,
            {"Ctrl+Shift+Right", "Right", "Ctrl+A", "Ctrl+Home", "type:ab"}},
        {"triple-click selects a line", s, true, 0, 0, {"tclick:30,1"}},
        {"drag selects", s, true, 0, 0, {"drag:10,0>30,1"}},
        {"drag after a double-click extends by words", s, true, 0, 0, {"dragafterdclick:10,0>60,1"}},
        {"drag after a triple-click extends by lines", s, true, 0, 0, {"dragaftertclick:10,0>60,1"}},
        {"press on the selection and release", s, true, 4, 7, {"click:40,0"}},
        // Without word wrap.
        {"End without wrap", w, false, 0, 0, {"End", "Down", "Home", "Ctrl+End"}},
        {"click without wrap", w, false, 0, 0, {"click:200,1"}},
        // Where the view goes. Sideways, a caret out of sight comes to the middle.
        {"Down to a short line after a long line's end", kSideways, false, 0, 0, {"End", "Down"}, Watch::View},
        {"Ctrl+Left from a long line's end to its start", kSideways, false, 0, 0,
            {"End", "Ctrl+Left", "Ctrl+Left", "Ctrl+Left"}, Watch::View},
        {"Right past the right edge, then Home", kSideways, false, 0, 0,
            QStringList(40, QStringLiteral("Right")) << QStringLiteral("Home"), Watch::View},
        {"click past a short line's end scrolled sideways", kSideways, false, 0, 0, {"End", "click:100,1"},
            Watch::View},
        {"horizontal wheel", kSideways, false, 0, 0, {"wheel:-120", "wheel:-120", "wheel:120"}, Watch::View},
        {"horizontal scroll bar's arrows", kSideways, false, 0, 0, {"arrow:right", "arrow:right", "arrow:left"},
            Watch::View},
        // A page moves the view by the rows wholly in view. (The control scrolls
        // its top margin away with the first page, so its caret lands a row
        // lower than the one it left: ours keeps its row on screen.)
        {"PgDn and PgUp move the view a page", kManyLines, true, 0, 0,
            {"PgDown", "PgDown", "Down", "PgUp", "PgUp", "Ctrl+End", "PgUp", "PgDown"}, Watch::Top},
        {"PgDn and PgUp on wrapped rows", kFoxLines, true, 2, 2, {"PgDown", "PgDown", "PgUp", "PgDown", "PgUp"},
            Watch::Top},
        {"PgDn and PgUp without wrap", kFoxLines, false, 2, 2, {"PgDown", "PgDown", "PgUp", "Ctrl+End", "PgUp"},
            Watch::Top},
        // Units: Shift+click goes on by the unit the selection was made by.
        {"Shift+click after a triple-click extends by lines", kUnits, true, 0, 0, {"tclick:30,0", "shiftclick:22,3"}},
        {"Shift+click after a double-click extends by words", kUnits, true, 0, 0, {"dclick:20,0", "shiftclick:60,3"}},
        {"Shift+click back after a triple-click", kUnits, true, 0, 0, {"tclick:30,3", "shiftclick:22,1"}},
        // Shift+click inside the selection moves its end there; nothing is dragged.
        {"Shift+click inside the selection", kUnits, true, 2, 25, {"shiftclick:60,1", "Shift+Right"}},
        {"Shift+click inside a backward selection", kUnits, true, 25, 2, {"shiftclick:60,1", "Shift+Left"}},
        // Up and Down keep to the column they started in, until a click or typing.
        {"a click forgets the column Up and Down keep", kColumns, true, 12, 12, {"Down", "click:12,1", "Down"}},
        {"typing forgets the column Up and Down keep", kColumns, true, 12, 12, {"Down", "type:x", "Down", "Up"}},
        {"Up and Down keep the column over a short line", kColumns, true, 12, 12, {"Down", "Down", "Up", "Up"}},
        // Ctrl+Tab is left to moving the focus.
        {"Ctrl+Tab types nothing", kUnits, true, 3, 3, {"Ctrl+Tab", "Ctrl+Shift+Tab", "type:a"}},
        // A middle-click paste is one Undo step of its own.
        {"middle-click paste and Undo", QString(), true, 0, 0,
            {"type:abc", "Shift+Home", "End", "mclick:40,0", "Ctrl+Z", "Ctrl+Z", "Ctrl+Shift+Z"}},
        // An input method's pre-edit takes room in the text as if typed.
        {"pre-edit past a wrapped row's end", kFox, true, 0, 0, {"End", "preedit:u1f60a", "commit:\u00e9"},
            Watch::View},
        {"pre-edit past the view's last row", kFoxLines, true, 0, 0,
            QStringList(12, QStringLiteral("Down")) << QStringLiteral("End") << QStringLiteral("preedit:u1f60a"),
            Watch::View},
        {"pre-edit past the right edge without wrap", kPastEdge, false, 0, 0, {"End", "preedit:u1f60a"}, Watch::View},
        {"pre-edit at a long line's end without wrap", kSideways, false, 0, 0,
            {"End", "preedit:u1f60a", "preedit:u1f60"}, Watch::View},
    };
}

} // namespace

class TestPaneDiff : public QObject {
    Q_OBJECT
private slots:
    void sameAsThePlainTextControl_data();
    void sameAsThePlainTextControl();
};

void TestPaneDiff::sameAsThePlainTextControl_data()
{
    QTest::addColumn<int>("index");
    const QList<Case> all = cases();
    for (int i = 0; i < all.size(); ++i)
        QTest::newRow(all[i].name) << i;
}

void TestPaneDiff::sameAsThePlainTextControl()
{
    QFETCH(int, index);
    const Case c = cases().at(index);
    DrivenPane ours;
    DrivenPlain theirs;
    QFont font(QStringLiteral("Courier New"));
    font.setPixelSize(13);
    for (Driven *d : {static_cast<Driven *>(&ours), static_cast<Driven *>(&theirs)}) {
        QAbstractScrollArea *w = d->widget();
        w->setFont(font);
        w->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        w->resize(kWidth, kHeight);
        w->show();
        d->setUp(c);
    }
    QVERIFY(QTest::qWaitForWindowExposed(ours.widget()));
    QVERIFY(QTest::qWaitForWindowExposed(theirs.widget()));
    QCOMPARE(ours.widget()->viewport()->width(), theirs.widget()->viewport()->width());
    // The control reports whole pixels of the same rows.
    QVERIFY(std::abs(ours.rowHeight() - theirs.rowHeight()) < 1);
    theirs.setRowHeight(ours.rowHeight());
    ours.setRowHeight(ours.rowHeight());
    QCOMPARE(ours.seen(), theirs.seen());
    if (c.watch != Watch::Text)
        QVERIFY2(ours.seenWithView() == theirs.seenWithView(),
            qPrintable(ours.seenWithView().show() + QStringLiteral(" / ") + theirs.seenWithView().show()));

    // One pane at a time from the case's start to its end: they share the
    // primary selection, which each must have made itself.
    const auto runAll = [&](Driven &d) {
        QApplication::clipboard()->clear(QClipboard::Selection);
        QList<Seen> seen;
        for (const QString &step : c.steps) {
            d.widget()->activateWindow();
            d.widget()->setFocus();
            d.run(step);
            Seen now = c.watch == Watch::Text ? d.seen() : d.seenWithView();
            if (c.watch == Watch::Top) {
                now.anchor = std::abs(now.caret - now.anchor);
                now.caret = 0;
                now.cursor = QRect();
            }
            seen << now;
        }
        return seen;
    };
    const QList<Seen> theirSteps = runAll(theirs);
    const QList<Seen> ourSteps = runAll(ours);

    if (const Intended *kept = intended(QString::fromLatin1(c.name))) {
        // Both exactly as listed: a change on either side shows.
        const bool primary = QApplication::clipboard()->supportsSelection();
        Seen wantOurs = kept->ours;
        Seen wantTheirs = kept->theirs;
        if (!primary)
            wantOurs.primary = wantTheirs.primary = QString();
        QCOMPARE(ourSteps.last().show(), wantOurs.show());
        QCOMPARE(theirSteps.last().show(), wantTheirs.show());
        return;
    }
    QStringList differences;
    for (int i = 0; i < c.steps.size(); ++i) {
        if (ourSteps[i] != theirSteps[i])
            differences << QStringLiteral("after %1: ours %2, the control's %3")
                               .arg(c.steps[i], ourSteps[i].show(), theirSteps[i].show());
    }
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join(QLatin1String("; "))));
}

QTEST_MAIN(TestPaneDiff)
#include "tst_panediff.moc"
