// The text engine against plain models: the store against a std::string,
// the undo log against the texts it should return to, rows and line widths
// kept up by edits against ones built afresh. Each input is read as a font,
// a width and a run of operations; any disagreement aborts.

#include "pane/linewidths.h"
#include "pane/rowbreaker.h"
#include "pane/rowindex.h"
#include "platform/codepage.h"
#include "text/editlog.h"
#include "text/textstore.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "engine fuzz: %s\n", what);
        std::abort();
    }
}

class Input {
public:
    Input(const uint8_t *data, size_t size) : m_data(data), m_size(size) { }
    bool done() const { return m_at >= m_size; }
    unsigned byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    // A number in [0, bound], small ones more likely.
    qsizetype upTo(qsizetype bound)
    {
        if (bound <= 0)
            return 0;
        const unsigned wide = byte();
        const qsizetype n = wide & 0x80 ? qsizetype(byte() | (byte() << 8) | (wide << 16)) : qsizetype(wide);
        return n % (bound + 1);
    }
    // Text mostly of words, spaces and breaks, now and then any byte, now and then repeated into a long run.
    std::string text(qsizetype most)
    {
        static const char kLetters[] = "aaabbc   \n\t\xC9\xE9-";
        std::string piece;
        const qsizetype length = upTo(std::min<qsizetype>(most, 24));
        for (qsizetype i = 0; i < length; ++i) {
            const unsigned b = byte();
            piece += b >= 0xF0 ? char(byte()) : kLetters[b % (sizeof kLetters - 1)];
        }
        if (piece.empty() || (byte() & 7) != 0)
            return piece;
        std::string run;
        const qsizetype times = 1 + upTo(std::max<qsizetype>(0, most / qsizetype(piece.size()) - 1));
        for (qsizetype i = 0; i < times; ++i)
            run += piece;
        return run;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_at = 0;
};

// Widths in quarter pixels, so sums are exact; a pitch for most bytes and a few others.
Metrics metricsFrom(Input &in)
{
    std::array<qreal, 256> advances{};
    const qreal pitch = qreal(4 + in.byte() % 40) / 4;
    advances.fill(pitch);
    for (unsigned n = in.byte() % 4; n > 0; --n)
        advances[in.byte()] = qreal(in.byte() % 80) / 4;
    const qreal tabStop = pitch * qreal(1 + in.byte() % 8);
    return Metrics(advances, 10, 8, tabStop);
}

unsigned char folded(unsigned char byte)
{
    const int lower = Cp1252::fromUnicode(Cp1252::toUnicode(byte).toLower().unicode());
    return lower >= 0 ? static_cast<unsigned char>(lower) : byte;
}

qsizetype naiveFind(const std::string &text, const std::string &needle, qsizetype from, qsizetype to)
{
    for (qsizetype at = from; at + qsizetype(needle.size()) <= to; ++at) {
        bool same = true;
        for (size_t j = 0; same && j < needle.size(); ++j)
            same = folded(static_cast<unsigned char>(text[size_t(at) + j]))
                == folded(static_cast<unsigned char>(needle[j]));
        if (same)
            return at;
    }
    return -1;
}

qsizetype breaks(std::string_view bytes)
{
    return qsizetype(std::count(bytes.begin(), bytes.end(), '\n'));
}

// The rows of a line by the pane's rule, stated for a row as a whole: of
// the characters from the row's start, laid out from x = 0, the first that
// is no space or tab and ends past the width (never the row's first) ends
// the row, which breaks after the last space or tab before that character
// (unless it is one of the spaces that indent the line), else at it.
std::vector<qsizetype> modelRows(std::string_view line, const Metrics &metrics, qreal width)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    std::vector<qsizetype> starts{0};
    for (qsizetype start = 0;;) {
        // The first character past the edge, looked for in ever longer stretches.
        qsizetype over = -1;
        for (size_t n = 64; over < 0; n *= 2) {
            const std::string_view row = line.substr(size_t(start), n);
            const std::vector<qreal> xs = metrics.positions(row);
            for (size_t k = 1; k < row.size() && over < 0; ++k) {
                if (!blank(row[k]) && xs[k + 1] > width)
                    over = start + qsizetype(k);
            }
            if (row.size() < n)
                break;
        }
        if (over < 0)
            return starts;
        qsizetype next = over;
        for (qsizetype k = over - 1; k >= start; --k) {
            if (blank(line[size_t(k)])) {
                const bool indent = start == 0 && line.substr(0, size_t(k) + 1).find_first_not_of(' ') == line.npos;
                if (!indent)
                    next = k + 1;
                break;
            }
        }
        starts.push_back(next);
        start = next;
    }
}

// The rows of a line as the index tells them, each also found by its offsets.
std::vector<qsizetype> rowsOf(const RowIndex &rows, const TextStore &store, qsizetype line)
{
    std::vector<qsizetype> all;
    const qsizetype count = rows.rowsOf(store, line);
    const qsizetype length = store.lineEnd(line) - store.lineStart(line);
    for (qsizetype row = 0; row < count; ++row) {
        const auto [start, end] = rows.rowBounds(store, line, row);
        check(row + 1 < count ? end > start : end == length, "a row's bounds");
        all.push_back(start);
    }
    for (size_t row = 0; row < all.size(); ++row) {
        check(rows.rowAt(store, line, all[row]) == qsizetype(row), "the row of a row's start");
        const qsizetype end = row + 1 < all.size() ? all[row + 1] : length + 1;
        check(rows.rowAt(store, line, end - 1) == qsizetype(row), "the row of a row's last offset");
    }
    return all;
}

std::vector<std::vector<qsizetype>> rowsOf(const RowIndex &rows, const TextStore &store)
{
    std::vector<std::vector<qsizetype>> all;
    for (qsizetype line = 0; line < store.lineCount(); ++line)
        all.push_back(rowsOf(rows, store, line));
    return all;
}

void layOut(RowIndex &rows, const TextStore &store, const Metrics &metrics, qreal width)
{
    rows.reset(metrics, width, store.lineCount());
    rows.settle(store, 0, store.lineCount());
}

class Engine {
public:
    Engine(const Metrics &metrics, qreal width) : m_metrics(metrics), m_width(width)
    {
        layOut(m_rows, m_store, m_metrics, m_width);
        m_widths.rebuild(m_store, m_metrics);
        m_states.push_back(m_model);
    }

    void run(Input &in)
    {
        while (!in.done()) {
            switch (in.byte() % 15) {
            case 0:
                direct(in, true);
                break;
            case 1:
                direct(in, false);
                break;
            case 2:
                logged(in, Kind::Typing);
                break;
            case 3:
                logged(in, Kind::Erasing);
                break;
            case 4:
                logged(in, Kind::Other);
                break;
            case 5:
                logged(in, Kind::WithPrevious);
                break;
            case 6:
                undo();
                break;
            case 7:
                redo();
                break;
            case 8:
                lines(in);
                break;
            case 9:
                find(in);
                break;
            case 10:
                rewrap(in);
                break;
            case 11:
                copy(in);
                break;
            case 12:
                logged(in, Kind::Pasting);
                break;
            case 13:
                move(in);
                break;
            default:
                cursor(in);
                break;
            }
            checkText();
        }
        checkRows();
        while (m_log.canUndo())
            undo();
        check(m_model == m_states.front(), "undoing every step returns the first text");
    }

private:
    enum class Kind { Typing, Erasing, Other, WithPrevious, Pasting };
    static constexpr qsizetype kMost = 20000;

    qsizetype size() const { return qsizetype(m_model.size()); }

    // Edits without the log, as a load or an unrecorded change does: the history goes.
    void direct(Input &in, bool inserting)
    {
        const qsizetype pos = in.upTo(size());
        std::string inserted = inserting ? in.text(kMost - size()) : std::string();
        const qsizetype length = inserting ? 0 : in.upTo(size() - pos);
        const std::string removed = m_model.substr(size_t(pos), size_t(length));
        if (inserting)
            m_store.insert(pos, inserted);
        else
            m_store.remove(pos, length);
        m_log.clear();
        modelEdit(pos, removed, inserted);
        m_states.assign(1, m_model);
        m_redoStates.clear();
        m_last = Kind::Other;
    }

    // Positions near the last edit, where typing and erasing join.
    void cursor(Input &in) { m_cursor = in.upTo(size()); }

    void logged(Input &in, Kind kind)
    {
        const bool near = (in.byte() & 3) != 0;
        qsizetype pos = near ? std::min(m_cursor, size()) : in.upTo(size());
        qsizetype length = kind == Kind::Erasing ? 1 + in.upTo(3) : (in.byte() & 3) == 0 ? in.upTo(size() - pos) : 0;
        if (kind == Kind::Erasing && (in.byte() & 1) && pos >= length)
            pos -= length; // a Backspace
        length = std::min(length, size() - pos);
        // A paste of a copy taken earlier: its nodes join the text as they are.
        const Copy *pasted = nullptr;
        if (kind == Kind::Pasting) {
            if (m_copies.empty())
                return;
            pasted = &m_copies[size_t(in.upTo(qsizetype(m_copies.size()) - 1))];
            if (size() - length + qsizetype(pasted->model.size()) > kMost)
                return;
        }
        const std::string inserted = pasted ? pasted->model
            : kind == Kind::Erasing         ? std::string()
                                            : in.text(kMost - size() + length);
        const std::string removed = m_model.substr(size_t(pos), size_t(length));
        if (removed.empty() && inserted.empty())
            return; // the pane records no step that changes nothing
        const bool joins = joinsLast(kind, pos, length);
        EditLog::Change change;
        switch (kind) {
        case Kind::Typing:
            change = m_log.type(m_store, pos, length, inserted);
            break;
        case Kind::Erasing:
            change = m_log.erase(m_store, pos, length);
            break;
        case Kind::Other:
            change = m_log.replace(m_store, pos, length, TextStore::fromBytes(inserted));
            break;
        case Kind::WithPrevious:
            change = m_log.replaceWithPrevious(m_store, pos, length, TextStore::fromBytes(inserted));
            break;
        case Kind::Pasting:
            change = m_log.replace(m_store, pos, length, pasted->text.share());
            break;
        }
        check(change.pos == pos && change.removed.text() == removed && change.inserted == qsizetype(inserted.size())
                && m_store.text(pos, change.inserted) == inserted,
            "an edit tells what it did");
        if (!joins)
            m_states.push_back(m_model);
        m_redoStates.clear();
        modelEdit(pos, removed, inserted, {change.removed.id(), change.insertedId});
        m_stepEnd
            = kind == Kind::Typing && joins ? m_stepEnd + qsizetype(inserted.size()) : pos + qsizetype(inserted.size());
        m_stepPos = pos;
        m_last = kind;
        m_cursor = pos + qsizetype(inserted.size());
    }

    // Where a new edit joins the step before: typing on from where typing ended, a run of
    // Backspaces or Deletes, a change made one with the one before.
    bool joinsLast(Kind kind, qsizetype pos, qsizetype length) const
    {
        if (m_states.size() < 2)
            return false;
        switch (kind) {
        case Kind::Typing:
            return m_last == Kind::Typing && length == 0 && pos == m_stepEnd;
        case Kind::Erasing:
            return m_last == Kind::Erasing && (pos + length == m_stepPos || pos == m_stepPos);
        case Kind::WithPrevious:
            return true;
        default:
            return false;
        }
    }

    void undo()
    {
        check(m_log.canUndo() == (m_states.size() > 1), "Undo is offered exactly when there is a step");
        if (!m_log.canUndo())
            return;
        m_log.undo(m_store, [this](const EditLog::Change &change) { showStep(change); });
        m_redoStates.push_back(m_model);
        m_model = m_states.back();
        m_states.pop_back();
        m_last = Kind::Other;
    }

    void redo()
    {
        check(m_log.canRedo() == !m_redoStates.empty(), "Redo is offered exactly when there is a step");
        if (!m_log.canRedo())
            return;
        m_log.redo(m_store, [this](const EditLog::Change &change) { showStep(change); });
        m_states.push_back(m_model);
        m_model = m_redoStates.back();
        m_redoStates.pop_back();
        m_last = Kind::Other;
    }

    // A copy of a stretch, as Copy takes one: it keeps its text while the text changes.
    void copy(Input &in)
    {
        const qsizetype pos = in.upTo(size());
        const qsizetype length = in.upTo(size() - pos);
        m_copies.push_back({m_store.share(pos, length), m_model.substr(size_t(pos), size_t(length))});
        // The copy's rows, kept as the pane keeps them for a paste.
        m_rows.keep(m_copies.back().text.id(), m_store.lineOf(pos), m_store.lineOf(pos + length));
        if (m_copies.size() > 4)
            m_copies.erase(m_copies.begin());
    }

    // A stretch moved elsewhere, as a drag does: one step of two edits.
    void move(Input &in)
    {
        const qsizetype from = in.upTo(size());
        const qsizetype to = from + in.upTo(size() - from);
        if (from == to)
            return;
        const qsizetype at = in.upTo(size() - (to - from));
        m_log.move(m_store, from, to, at, [this](const EditLog::Change &change) { showStep(change); });
        m_states.push_back(m_model);
        m_redoStates.clear();
        const std::string moved = m_model.substr(size_t(from), size_t(to - from));
        m_model.erase(size_t(from), moved.size());
        m_model.insert(size_t(at), moved);
        m_last = Kind::Other;
    }

    // What the pane does for each edit of an undone, redone or moving step.
    void showStep(const EditLog::Change &edit)
    {
        check(edit.pos + edit.inserted <= m_store.size(), "an undone or redone edit tells what it left in place");
        layoutEdited(
            edit.pos, edit.removed.text(), m_store.text(edit.pos, edit.inserted), {edit.removed.id(), edit.insertedId});
        m_cursor = edit.pos + edit.inserted;
    }

    void modelEdit(qsizetype pos, const std::string &removed, const std::string &inserted, RowIndex::Moved moved = {})
    {
        m_model.replace(size_t(pos), removed.size(), inserted);
        layoutEdited(pos, removed, inserted, moved);
    }

    // What the pane does after every change of the text.
    // With the ids of texts that left or came whole: rows kept for them come back.
    void layoutEdited(qsizetype pos, std::string_view removed, std::string_view inserted, RowIndex::Moved moved = {})
    {
        const qsizetype line = m_store.lineOf(pos);
        if (breaks(removed) == 0 && breaks(inserted) == 0) {
            m_rows.lineEdited(
                m_store, line, pos - m_store.lineStart(line), qsizetype(removed.size()), qsizetype(inserted.size()));
            // Wrapped again only in part: the line's rows as a fresh wrap makes them.
            if (m_rows.settled(line))
                check(rowsOf(m_rows, m_store, line) == freshRows(line), "rows of a line edited in place");
        } else
            m_rows.linesChanged(m_store, line, breaks(removed) + 1, breaks(inserted) + 1, moved);
        m_widths.edited(m_store, pos, TextStore::fromBytes(removed), qsizetype(inserted.size()));
    }

    void checkText()
    {
        check(m_store.size() == size(), "size");
        check(m_store.lineCount() == breaks(m_model) + 1, "line count");
        check(m_store.text() == m_model, "text");
        for (const Copy &c : m_copies) {
            check(c.text.text() == c.model && c.text.lineCount() == breaks(c.model) + 1,
                "a copy keeps its text while the text changes");
        }
    }

    void lines(Input &in)
    {
        const qsizetype line = in.upTo(m_store.lineCount());
        qsizetype start = 0;
        for (qsizetype l = 0; l < line && start <= size(); ++l) {
            const size_t lf = m_model.find('\n', size_t(start));
            start = lf == std::string::npos ? size() + 1 : qsizetype(lf) + 1;
        }
        start = std::min(start, size());
        const size_t lf = m_model.find('\n', size_t(start));
        const qsizetype end = line >= m_store.lineCount() ? size() : lf == std::string::npos ? size() : qsizetype(lf);
        check(m_store.lineStart(line) == start, "lineStart");
        check(m_store.lineEnd(line) == end, "lineEnd");
        const qsizetype pos = in.upTo(size());
        check(m_store.lineOf(pos) == breaks(std::string_view(m_model).substr(0, size_t(pos))), "lineOf");
        if (pos < size())
            check(m_store.at(pos) == m_model[size_t(pos)], "at");
        const qsizetype length = in.upTo(size() - pos);
        check(m_store.text(pos, length) == m_model.substr(size_t(pos), size_t(length)), "text of a range");
    }

    void find(Input &in)
    {
        std::string needle;
        if (in.byte() & 1 && size() > 0) {
            const qsizetype at = in.upTo(size() - 1);
            needle = m_model.substr(size_t(at), size_t(1 + in.upTo(std::min<qsizetype>(8, size() - at - 1))));
            for (char &c : needle) // the same text in another case
                if (in.byte() & 1)
                    c = char(Cp1252::fromUnicode(Cp1252::toUnicode(static_cast<unsigned char>(c)).toUpper().unicode())
                        & 0xFF);
        } else {
            needle = in.text(6);
        }
        if (needle.empty())
            return;
        const qsizetype from = in.upTo(size());
        const qsizetype to = from + in.upTo(size() - from);
        check(m_store.findCaseInsensitive(needle, from, to) == naiveFind(m_model, needle, from, to),
            "findCaseInsensitive");
    }

    void rewrap(Input &in)
    {
        // Not always: a resize may come while lines wait from the one before.
        if (in.byte() & 1)
            checkRows();
        m_width = qreal(in.upTo(400)) / 4;
        m_rows.resize(m_width);
        // Some lines laid out now, as the view does for the rows on screen; the rest wait.
        for (int i = in.byte() % 3; i > 0; --i) {
            const qsizetype first = in.upTo(m_store.lineCount());
            m_rows.settle(m_store, first, first + in.upTo(8));
        }
    }

    std::vector<qsizetype> freshRows(qsizetype line) const
    {
        const qsizetype start = m_store.lineStart(line);
        const std::string text = m_store.text(start, m_store.lineEnd(line) - start);
        std::vector<qsizetype> rows = modelRows(text, m_metrics, std::max<qreal>(m_width, 1));
        check(wrapLine(text, m_metrics, std::max<qreal>(m_width, 1)) == rows, "wrapLine against the model");
        return rows;
    }

    void checkRows()
    {
        // Lines laid out while others wait have the rows they would have in a fresh layout.
        for (qsizetype line = 0; line < m_store.lineCount(); ++line) {
            if (m_rows.settled(line))
                check(rowsOf(m_rows, m_store, line) == freshRows(line), "rows of a line settled alone");
        }
        m_rows.settle(m_store, 0, m_store.lineCount());
        check(m_rows.settledAll(), "every line settled");
        check(m_rows.lineCount() == m_store.lineCount(), "line count of the rows");
        RowIndex fresh;
        layOut(fresh, m_store, m_metrics, m_width);
        check(m_rows.rowCount() == fresh.rowCount(), "row count after edits");
        const auto rows = rowsOf(m_rows, m_store);
        check(rows == rowsOf(fresh, m_store), "rows after edits");
        // A line that runs across pieces is bounded a piece at a time: the same rows when every piece is a few bytes.
        ChunkWriter writer(size(), 5);
        writer.append(m_model);
        const TextStore pieces = TextStore::fromChunks(writer.finish());
        RowIndex split;
        layOut(split, pieces, m_metrics, m_width);
        check(rowsOf(split, pieces) == rows, "rows of a text in pieces of a few bytes");
        qsizetype row = 0;
        for (qsizetype line = 0; line < qsizetype(rows.size()); ++line) {
            check(m_rows.rowOfLine(m_store, line) == row, "rowOfLine");
            for (qsizetype sub = 0; sub < qsizetype(rows[size_t(line)].size()); ++sub, ++row)
                check(m_rows.lineOfRow(m_store, row) == std::pair(line, sub), "lineOfRow");
        }
        // Each line's rows as the model makes them from the line's own text.
        for (qsizetype line = 0; line < qsizetype(rows.size()); ++line)
            check(rows[size_t(line)] == freshRows(line), "rows of a line");
        LineWidths widths;
        widths.rebuild(m_store, m_metrics);
        check(m_widths.widest() == widths.widest(), "widest line after edits");
        // Lines may be told evenly spaced only when they are, and those measured afresh still are.
        for (qsizetype line = 0; line < m_store.lineCount(); ++line) {
            const qsizetype start = m_store.lineStart(line);
            const std::string text = m_store.text(start, m_store.lineEnd(line) - start);
            const bool even = std::none_of(
                text.begin(), text.end(), [&](char c) { return m_metrics.offPitch(static_cast<unsigned char>(c)); });
            check(!m_widths.evenlySpaced(line) || even, "a line told evenly spaced is");
            for (const qsizetype offset : {qsizetype(text.size()) / 2, qsizetype(text.size())}) {
                const auto [at, x] = m_widths.placeBefore(line, offset);
                check(at <= offset && x == m_metrics.positions(std::string_view(text).substr(0, size_t(at))).back(),
                    "a long line's place told from its blocks");
            }
            check(
                !widths.evenlySpaced(line) || m_widths.evenlySpaced(line), "long lines told evenly spaced after edits");
        }
    }

    Metrics m_metrics;
    qreal m_width;
    TextStore m_store;
    EditLog m_log;
    RowIndex m_rows;
    LineWidths m_widths;
    std::string m_model;
    std::vector<std::string> m_states; // the text before each step still done, the first text first
    std::vector<std::string> m_redoStates; // the text after each step undone, the latest last
    struct Copy {
        TextStore text;
        std::string model;
    };
    std::vector<Copy> m_copies;
    Kind m_last = Kind::Other;
    qsizetype m_stepPos = 0;
    qsizetype m_stepEnd = 0;
    qsizetype m_cursor = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in(data, size);
    const Metrics metrics = metricsFrom(in);
    Engine engine(metrics, qreal(in.upTo(400)) / 4);
    engine.run(in);
    return 0;
}
