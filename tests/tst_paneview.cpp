// The pane's view alone, over a real text and selection and a bare scroll
// area: where each character is drawn and which one a point finds agree, and
// scrolling the caret into view brings it inside the viewport, with word
// wrap on and off.
#include "pane/paneview.h"
#include "pane/selection.h"
#include "text/textstore.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QTest>

#include <string>

class TestPaneView : public QObject {
    Q_OBJECT
private slots:
    void placesAndPointsAgree_data();
    void placesAndPointsAgree();
    void theCaretIsScrolledIntoView_data();
    void theCaretIsScrolledIntoView();
};

namespace {
// The store is built in the initialiser list, ahead of the view, which is declared after it and
// reads it. The body sets the font and wrap mode before relayout, and then tells the view about
// its size.
struct View {
    explicit View(const std::string &text, bool wrap) : store(TextStore::fromBytes(text))
    {
        area.resize(300, 120);
        view.takeFont();
        view.setWordWrap(wrap);
        view.relayout();
        view.resized();
    }
    QAbstractScrollArea area;
    TextStore store;
    Selection selection;
    PaneView view{area, store, selection};
};

// Lines for each case: an empty line, a line of 40 words long enough to wrap, a tab, 120 'x'
// followed by " end", and 60 short lines. "last" has no newline after it. That makes 66 lines in
// all.
std::string sample()
{
    std::string text = "short\n\n";
    for (int word = 0; word < 40; ++word)
        text += "word" + std::to_string(word) + ' ';
    text += "\n\ttabbed line\n" + std::string(120, 'x') + " end\n";
    for (int line = 0; line < 60; ++line) // taller than the view
        text += "line " + std::to_string(line) + '\n';
    return text + "last";
}
} // namespace

void TestPaneView::placesAndPointsAgree_data()
{
    QTest::addColumn<bool>("wrap");
    QTest::newRow("word wrap on") << true;
    QTest::newRow("word wrap off") << false;
}

// Skips every newline. At each other position it moves the caret there, scrolls it into view, and
// asks for the drawn rectangle. The centre of that rectangle must find the same character, and a
// point one pixel inside its left edge must give the same position.
void TestPaneView::placesAndPointsAgree()
{
    QFETCH(bool, wrap);
    const std::string text = sample();
    View v(text, wrap);
    // Without wrap, each of the 66 lines is one row; with wrap, the long lines add rows.
    QVERIFY(wrap ? v.view.rowCount() > 66 : v.view.rowCount() == 66);
    for (qsizetype pos = 0; pos < qsizetype(text.size()); ++pos) {
        if (text[size_t(pos)] == '\n')
            continue;
        v.selection.set(pos, pos, v.store.size());
        v.view.ensureCursorVisible();
        const QRectF rect = v.view.characterRect(pos);
        QVERIFY2(rect.width() > 0, qPrintable(QString::number(pos)));
        QCOMPARE(v.view.characterAt(rect.center()), pos);
        QCOMPARE(v.view.positionAt(QPointF(rect.left() + 1, rect.center().y())), pos);
    }
}

void TestPaneView::theCaretIsScrolledIntoView_data()
{
    QTest::addColumn<bool>("wrap");
    QTest::addColumn<int>("caret");
    // The offset of the first 'x'. Adding 118 falls two characters before the end of the run of
    // 120 'x', far to the right.
    const int longLine = int(sample().find("xxx"));
    QTest::newRow("wrap on, the last line") << true << int(sample().size());
    QTest::newRow("wrap off, far right on a long line") << false << longLine + 118;
    QTest::newRow("wrap off, back to a line's start") << false << 0;
    QTest::newRow("wrap off, the end of the text") << false << int(sample().size());
}

// The starting caret, 100 characters into the long line, scrolls the view both down and to the
// right before the case moves the caret.
void TestPaneView::theCaretIsScrolledIntoView()
{
    QFETCH(bool, wrap);
    QFETCH(int, caret);
    View v(sample(), wrap);
    // Start from the far corner, so each case has somewhere to come back from.
    v.selection.set(qsizetype(sample().find("xxx")) + 100, qsizetype(sample().find("xxx")) + 100, v.store.size());
    v.view.ensureCursorVisible();
    v.selection.set(caret, caret, v.store.size());
    v.view.ensureCursorVisible();
    const QRectF rect = v.view.characterRect(caret);
    const QRectF viewport = QRectF(v.area.viewport()->rect());
    // Both the top-left and a point one pixel above the bottom-left must fall in the viewport, so
    // the whole height of the caret's row is visible.
    QVERIFY2(viewport.contains(rect.topLeft()) && viewport.contains(rect.bottomLeft() - QPointF(0, 1)),
        qPrintable(QStringLiteral("caret at (%1, %2), viewport %3 x %4")
                       .arg(rect.left())
                       .arg(rect.top())
                       .arg(viewport.width())
                       .arg(viewport.height())));
    // Going back to offset 0 with wrap off must scroll fully to the left, not only far enough to
    // show the character.
    if (!wrap && caret == 0)
        QCOMPARE(v.area.horizontalScrollBar()->value(), 0);
}

QTEST_MAIN(TestPaneView)
#include "tst_paneview.moc"
