#pragma once

#include <QAccessible>
#include <QtGlobal>

#include <functional>
#include <string>
#include <utility>

class TextStore;

// The stretches a screen reader reads by: the character, word, sentence, row
// on screen or paragraph at a position, and the one before or after it.
//
// Words are runs of letters, digits and '_', or runs of other marks; the
// blanks after one belong to it, and blanks opening a paragraph to none.
// Sentences do not cross a paragraph's end; rows and paragraphs end before
// their break. Every answer looks only near the position, so it stays cheap
// in a text of hundreds of megabytes: a stretch reaching further than kReach
// either side is cut there.
class TextUnits {
public:
    struct Span {
        qsizetype start = 0;
        qsizetype end = 0;
        bool isEmpty() const { return start == end; }
        bool operator==(const Span &) const = default;
    };
    // The row on screen holding a position: [start, end), end before a break.
    using RowSpan = std::function<std::pair<qsizetype, qsizetype>(qsizetype pos)>;
    static constexpr qsizetype kReach = qsizetype(1) << 20;

    TextUnits(const TextStore &store, RowSpan rowSpan);

    Span at(qsizetype pos, QAccessible::TextBoundaryType type) const;
    // An empty span at the text's start (before) or end (after) when there is none.
    Span before(qsizetype pos, QAccessible::TextBoundaryType type) const;
    Span after(qsizetype pos, QAccessible::TextBoundaryType type) const;

private:
    Span word(qsizetype pos) const;
    Span sentence(qsizetype pos) const;
    Span paragraph(qsizetype pos) const;
    // Where the run of characters passing `keep` that ends at (starts at) `pos` starts (ends), not past `limit`.
    qsizetype runStart(qsizetype pos, qsizetype limit, const std::function<bool(char)> &keep) const;
    qsizetype runEnd(qsizetype pos, qsizetype limit, const std::function<bool(char)> &keep) const;

    const TextStore &m_store;
    RowSpan m_rowSpan;
};
