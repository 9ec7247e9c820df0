/*
 * Writes synthetic test documents of an exact byte size: wrapped lines, paragraphs of prose,
 * C-like code, one-letter lines, a single long line, or a sparse file made only by setting the
 * length. generate opens the file and seeds a Random from the recipe's seed and kind. It then
 * hands a Sink to one generator, which keeps producing text until the sink reports full. Sink cuts
 * the last piece so the cp1252 text is exactly the size asked, and may transcode each byte to
 * UTF-8 as it writes. Any failure removes the partial file and comes back as a message; an empty
 * string means success.
 */
#include "bench/textgen.h"

#include "text/cp1252.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace textgen {
namespace {

// splitmix64: small, fast and the same everywhere.
class Random {
public:
    // The whole sequence follows from the seed, so one recipe always yields the same bytes.
    explicit Random(std::uint64_t seed) : m_state(seed) { }
    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 <= n < bound
    std::uint32_t below(std::uint32_t bound)
    {
        // Takes the high 64 bits of a 64-by-32 bit product, which maps next() evenly onto
        // 0..bound-1 without a modulo; for example next() == 2^63 with bound 100 gives 50.
        return std::uint32_t((static_cast<unsigned __int128>(next()) * bound) >> 64);
    }
    // Inclusive at both ends: between(6, 28) asks below(23) and so returns 6 to 28.
    int between(int low, int high) { return low + int(below(std::uint32_t(high - low + 1))); }
    bool percent(unsigned p) { return below(100) < p; }
    template<typename T, std::size_t N> const T &pick(const T (&from)[N]) { return from[below(N)]; }

private:
    std::uint64_t m_state;
};

// English words, a few with the code page's own letters and signs.
constexpr std::string_view kWords[] = {"the", "of", "and", "to", "a", "in", "is", "it", "that", "was", "for", "on",
    "are", "with", "as", "his", "they", "be", "at", "one", "have", "this", "from", "or", "had", "by", "word", "but",
    "what", "some", "we", "can", "out", "other", "were", "all", "there", "when", "up", "use", "your", "how", "said",
    "an", "each", "she", "which", "do", "their", "time", "if", "will", "way", "about", "many", "then", "them", "write",
    "would", "like", "so", "these", "her", "long", "make", "thing", "see", "him", "two", "has", "look", "more", "day",
    "could", "go", "come", "did", "number", "sound", "no", "most", "people", "my", "over", "know", "water", "than",
    "call", "first", "who", "may", "down", "side", "been", "now", "find", "any", "new", "work", "part", "take", "get",
    "place", "made", "live", "where", "after", "back", "little", "only", "round", "man", "year", "came", "show",
    "every", "good", "me", "give", "our", "under", "name", "very", "through", "just", "form", "sentence", "great",
    "think", "say", "help", "low", "line", "differ", "turn", "cause", "much", "mean", "before", "move", "right", "boy",
    "old", "too", "same", "tell", "does", "set", "three", "want", "air", "well", "also", "play", "small", "end", "put",
    "home", "read", "hand", "port", "large", "spell", "add", "even"};
// Picked only 3% of the time by word(), so these non-ASCII bytes stay sparse in the output; the
// split literals keep a hex escape from swallowing the letters after it.
constexpr std::string_view kRareWords[] = {"caf\xE9", "na\xEFve", "r\xE9sum\xE9",
    "fa\xE7"
    "ade",
    "Z\xFCrich", "se\xF1or",
    "\xFC"
    "ber",
    "co\xF6perate", "d\xE9j\xE0", "vis-\xE0-vis", "it\x92s", "don\x92t", "\x96", "\x97",
    "\x80"
    "12",
    "\xA9", "5\xB0", "\xBD",
    "\xAB"
    "oui\xBB",
    "Fran\xE7ois", "Andr\xE9", "S\xE3o", "Mu\xF1oz",
    "\x93"
    "so\x94"};
constexpr std::string_view kShortWords[] = {"a", "an", "to", "of", "in", "it", "is", "on", "at"};
constexpr std::string_view kTypes[]
    = {"int", "size_t", "char *", "struct node *", "double", "bool", "unsigned", "const char *"};
constexpr std::string_view kOperators[] = {" + ", " - ", " * ", " / ", " & ", " | "};

// Collects the text and writes it a megabyte at a time, up to the size asked.
class Sink {
public:
    // `bytes` counts the cp1252 text before any UTF-8 transcoding, so a UTF-8 file can come out
    // longer than its recipe size.
    Sink(int fd, std::int64_t bytes, bool crlf, bool utf8) : m_fd(fd), m_left(bytes), m_crlf(crlf), m_utf8(utf8)
    {
        // Room for a block plus the piece that pushed the buffer over it, so most appends don't
        // reallocate.
        m_buffer.reserve(kBlock + 4096);
    }
    bool full() const { return m_left <= 0; }
    void put(std::string_view s)
    {
        // Only as much of `s` as still fits is kept; once full, every put appends nothing, so
        // generators may overrun and just check full().
        const auto n = std::size_t(std::min<std::int64_t>(m_left, std::int64_t(s.size())));
        m_buffer.append(s.data(), n);
        m_left -= std::int64_t(n);
        // The result is dropped here, but m_ok stays false after a failure, so the final flush in
        // generate still reports it.
        if (m_buffer.size() >= kBlock)
            flush();
    }
    void put(char c) { put(std::string_view(&c, 1)); }
    void lineBreak() { put(m_crlf ? std::string_view("\r\n") : std::string_view("\n")); }
    // False when a write failed.
    bool flush()
    {
        // In UTF-8 mode each buffered byte is mapped through its cp1252 code point, one to three
        // output bytes per input byte.
        std::string_view out = m_buffer;
        if (m_utf8) {
            m_encoded.clear();
            for (const char c : m_buffer)
                appendUtf8(Cp1252::codePoint(static_cast<unsigned char>(c)));
            out = m_encoded;
        }
        // Loops because write may take only part of the data; EINTR retries the same call, and
        // once m_ok is false nothing more is written.
        while (!out.empty() && m_ok) {
            const ssize_t n = ::write(m_fd, out.data(), out.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_ok = false;
                m_error = std::strerror(errno);
                break;
            }
            out.remove_prefix(std::size_t(n));
        }
        // Cleared even after a failed write, so the buffer never grows past one block.
        m_buffer.clear();
        return m_ok;
    }
    const std::string &error() const { return m_error; }

private:
    static constexpr std::size_t kBlock = 1 << 20;
    void appendUtf8(char16_t u)
    {
        // A char16_t needs at most three UTF-8 bytes, so no four-byte branch is required.
        if (u < 0x80) {
            m_encoded.push_back(char(u));
        } else if (u < 0x800) {
            m_encoded.push_back(char(0xC0 | (u >> 6)));
            m_encoded.push_back(char(0x80 | (u & 0x3F)));
        } else {
            m_encoded.push_back(char(0xE0 | (u >> 12)));
            m_encoded.push_back(char(0x80 | ((u >> 6) & 0x3F)));
            m_encoded.push_back(char(0x80 | (u & 0x3F)));
        }
    }

    int m_fd;
    std::int64_t m_left;
    bool m_crlf;
    bool m_utf8;
    bool m_ok = true;
    std::string m_error;
    std::string m_buffer;
    std::string m_encoded;
};

// A word, now and then one of the rare ones.
std::string_view word(Random &r)
{
    return r.percent(3) ? r.pick(kRareWords) : r.pick(kWords);
}

// `w` must not be empty, since its first byte is read; only ASCII a-z is raised, so a word
// starting with a code-page byte keeps it.
void appendCapitalised(std::string &to, std::string_view w)
{
    const std::size_t at = to.size();
    to.append(w);
    if (to[at] >= 'a' && to[at] <= 'z')
        to[at] = char(to[at] - 'a' + 'A');
}

// A sentence of 6-28 words, its first capitalised, ending in a stop.
void sentence(Random &r, std::string &out)
{
    // One sentence in twelve or so is wrapped in a pair of code-page quote bytes.
    const bool quoted = r.percent(8);
    if (quoted)
        out.push_back('\x93');
    const int words = r.between(6, 28);
    for (int i = 0; i < words; ++i) {
        if (i == 0)
            appendCapitalised(out, word(r));
        else
            out.append(word(r));
        if (i + 1 < words) {
            if (r.percent(8))
                out.push_back(r.percent(80) ? ',' : ';');
            out.push_back(' ');
        }
    }
    const unsigned stop = r.below(100);
    // Of the 100 values, 0-83 give '.', 84-91 '?', 92-95 '!' and 96-99 a code-page byte; stop ==
    // 90 gives '?'.
    out.push_back(stop < 84 ? '.' : stop < 92 ? '?' : stop < 96 ? '!' : '\x85');
    if (quoted)
        out.push_back('\x94');
}

void lines(Random &r, Sink &sink)
{
    std::string line;
    while (!sink.full()) {
        // Each line aims at a width drawn from 60 to 100 characters, CR/LF not counted.
        const std::size_t length = std::size_t(r.between(60, 100));
        line.clear();
        bool capital = true;
        for (;;) {
            std::string_view w = word(r);
            // Reserves the joining space, the word, and two more bytes for a comma or stop after
            // it plus the closing stop, so the line never passes `length`.
            const std::size_t need = (line.empty() ? 0 : 1) + w.size() + 2; // a comma or stop, the last stop
            if (line.size() + need > length)
                break;
            if (!line.empty())
                line.push_back(' ');
            if (capital)
                appendCapitalised(line, w);
            else
                line.append(w);
            capital = false;
            // A mid-line stop capitalises the next word, as at the start of the line.
            if (r.percent(6)) {
                line.push_back(',');
            } else if (r.percent(4)) {
                line.push_back('.');
                capital = true;
            }
        }
        // Short words up to at least 60 characters, a stop at the end.
        while (line.size() + 1 < 60) {
            std::string_view w = r.pick(kShortWords);
            if (line.size() + 1 + w.size() + 1 > length)
                w = "a";
            // Only when `length` is 60 and the line has 58 characters: a comma fills the gap, the
            // stop follows, and the line is exactly 60.
            if (line.size() + 3 > length) {
                line.push_back(',');
                continue;
            }
            line.push_back(' ');
            line.append(w);
        }
        line.push_back('.');
        sink.put(line);
        sink.lineBreak();
    }
}

void prose(Random &r, Sink &sink)
{
    std::string paragraph;
    std::string one;
    while (!sink.full()) {
        // Paragraphs aim at 300 to 3000 characters, built from whole sentences.
        const std::size_t length = std::size_t(r.between(300, 3000));
        paragraph.clear();
        while (paragraph.size() < length) {
            one.clear();
            sentence(r, one);
            // Once a paragraph has 300 characters, a sentence that would take it past 3000 ends it
            // there; below 300 any sentence is still added.
            if (paragraph.size() >= 300 && paragraph.size() + 1 + one.size() > 3000)
                break;
            if (!paragraph.empty())
                paragraph.push_back(' ');
            paragraph.append(one);
        }
        sink.put(paragraph);
        // Two breaks leave a blank line between paragraphs.
        sink.lineBreak();
        sink.lineBreak();
    }
}

// Draws only from kWords, so names stay ASCII and look like snake_case, such as "time_water".
void identifier(Random &r, std::string &out)
{
    const int parts = r.between(1, 3);
    for (int i = 0; i < parts; ++i) {
        if (i > 0)
            out.push_back('_');
        out.append(r.pick(kWords));
    }
}

void expression(Random &r, std::string &out)
{
    identifier(r, out);
    // Zero to three more operands, each a number under 1000 four times in ten, otherwise another
    // identifier.
    const int more = r.between(0, 3);
    for (int i = 0; i < more; ++i) {
        out.append(r.pick(kOperators));
        if (r.percent(40))
            out.append(std::to_string(r.below(1000)));
        else
            identifier(r, out);
    }
}

// One statement of C-like code, without its indent.
void statement(Random &r, std::string &out)
{
    // Seven cases, calls taking two of them, so about two statements in seven are function calls.
    switch (r.below(7)) {
    case 0:
        out.append(r.pick(kTypes));
        out.push_back(' ');
        identifier(r, out);
        out.append(" = ");
        expression(r, out);
        out.push_back(';');
        break;
    case 1:
        identifier(r, out);
        out.append(" += ");
        out.append(std::to_string(r.below(100)));
        out.push_back(';');
        break;
    case 2:
    case 3: {
        identifier(r, out);
        out.append(" = ");
        identifier(r, out);
        out.push_back('(');
        const int arguments = r.between(0, 6);
        for (int i = 0; i < arguments; ++i) {
            if (i > 0)
                out.append(", ");
            expression(r, out);
        }
        out.append(");");
        break;
    }
    case 4:
        identifier(r, out);
        out.append("->");
        identifier(r, out);
        out.append(" = ");
        expression(r, out);
        out.push_back(';');
        break;
    case 5: {
        // A string literal of prose words, rare ones included; the escaped backslash writes the
        // two characters \n into the generated code.
        out.append("log_message(\"");
        const int words = r.between(2, 12);
        for (int i = 0; i < words; ++i) {
            if (i > 0)
                out.push_back(' ');
            out.append(word(r));
        }
        // Two to twelve words, then ": %d\n" and one identifier argument.
        out.append(": %d\\n\", ");
        identifier(r, out);
        out.append(");");
        break;
    }
    default:
        out.append("return ");
        expression(r, out);
        out.push_back(';');
        break;
    }
}

// Writes functions until the sink is full; m_line is a scratch line shared by every step, so each
// line is emitted before the next step reuses it.
class CodeWriter {
public:
    CodeWriter(Random &r, Sink &sink) : m_r(r), m_sink(sink) { }
    void run()
    {
        while (!m_sink.full())
            function();
    }

private:
    // Indents with one tab per depth level, then ends the line with the sink's chosen break.
    void emit(int depth, const std::string &text)
    {
        for (int i = 0; i < depth; ++i)
            m_sink.put('\t');
        m_sink.put(text);
        m_sink.lineBreak();
    }
    void comment(int depth)
    {
        m_line = "// ";
        const int words = m_r.between(3, 16);
        for (int i = 0; i < words; ++i) {
            if (i > 0)
                m_line.push_back(' ');
            m_line.append(word(m_r));
        }
        emit(depth, m_line);
    }
    void function()
    {
        if (m_r.percent(60))
            comment(0);
        // Assigned after comment(), which also builds its text in m_line.
        m_line = "static ";
        m_line.append(m_r.pick(kTypes));
        m_line.push_back(' ');
        identifier(m_r, m_line);
        m_line.push_back('(');
        const int parameters = m_r.between(0, 4);
        for (int i = 0; i < parameters; ++i) {
            if (i > 0)
                m_line.append(", ");
            m_line.append(m_r.pick(kTypes));
            m_line.push_back(' ');
            identifier(m_r, m_line);
        }
        m_line.push_back(')');
        emit(0, m_line);
        emit(0, "{");
        block(1);
        emit(0, "}");
        // A blank line after each closing brace separates the functions.
        m_sink.lineBreak();
    }
    void block(int depth)
    {
        // One to twelve statements at the top level, one to six in nested blocks; the loop also
        // stops as soon as the sink is full.
        const int statements = m_r.between(1, depth == 1 ? 12 : 6);
        for (int i = 0; i < statements && !m_sink.full(); ++i) {
            const unsigned what = m_r.below(100);
            // Out of 100: 0-17 open a nested block while depth is under 6, 18-23 a comment, 24-29
            // a blank line, the rest a statement. At depth 6 a draw under 18 falls through to the
            // comment and blank-line tests.
            if (what < 18 && depth < 6) {
                static constexpr std::string_view kOpen[] = {"if (", "while (", "for (; "};
                m_line.assign(m_r.pick(kOpen));
                expression(m_r, m_line);
                m_line.append(m_r.percent(50) ? " < " : " != ");
                expression(m_r, m_line);
                m_line.append(") {");
                // The opening line is written before the recursion, which overwrites m_line.
                emit(depth, m_line);
                block(depth + 1);
                emit(depth, "}");
            } else if (what < 24) {
                comment(depth);
            } else if (what < 30) {
                m_sink.lineBreak();
            } else {
                m_line.clear();
                statement(m_r, m_line);
                emit(depth, m_line);
            }
        }
    }

    Random &m_r;
    Sink &m_sink;
    std::string m_line;
};

// One random lowercase letter per line, the most line breaks per byte of any kind.
void shortLines(Random &r, Sink &sink)
{
    while (!sink.full()) {
        sink.put(char('a' + r.below(26)));
        sink.lineBreak();
    }
}

// Sentences joined by spaces and never broken, so the whole file is one line.
void oneLine(Random &r, Sink &sink)
{
    std::string one;
    while (!sink.full()) {
        one.clear();
        sentence(r, one);
        one.push_back(' ');
        sink.put(one);
    }
}

std::string generate(const Recipe &recipe, const std::string &path, bool utf8)
{
    // O_TRUNC drops any old contents, so a sparse file made here is all hole and reads back as
    // zero bytes.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return path + ": " + std::strerror(errno);
    std::string error;
    if (recipe.kind == Kind::Sparse) {
        if (::ftruncate(fd, off_t(recipe.bytes)) != 0)
            error = std::strerror(errno);
    } else {
        // Multiplying the seed by 0x100 and adding the kind gives the same seed a different stream
        // per kind.
        Random r(recipe.seed * 0x100 + std::uint64_t(recipe.kind));
        // UTF-8 output always uses LF, whatever the recipe says.
        Sink sink(fd, recipe.bytes, recipe.crlf && !utf8, utf8);
        switch (recipe.kind) {
        case Kind::Lines:
            lines(r, sink);
            break;
        case Kind::Prose:
            prose(r, sink);
            break;
        case Kind::Code:
            CodeWriter(r, sink).run();
            break;
        case Kind::Short:
            shortLines(r, sink);
            break;
        case Kind::Line:
        case Kind::Sparse:
            oneLine(r, sink);
            break;
        }
        if (!sink.flush())
            error = sink.error();
    }
    // A failed close is reported only if nothing failed before it, so the first error wins.
    if (::close(fd) != 0 && error.empty())
        error = std::strerror(errno);
    if (!error.empty()) {
        ::unlink(path.c_str());
        return path + ": " + error;
    }
    return {};
}

} // namespace

// Inverse of kindName over the six kinds; an unknown name gives nullopt.
std::optional<Kind> kindNamed(std::string_view name)
{
    for (Kind k : {Kind::Lines, Kind::Prose, Kind::Code, Kind::Short, Kind::Line, Kind::Sparse}) {
        if (name == kindName(k))
            return k;
    }
    return std::nullopt;
}

// Any value outside the six kinds gives "?".
const char *kindName(Kind kind)
{
    switch (kind) {
    case Kind::Lines:
        return "lines";
    case Kind::Prose:
        return "prose";
    case Kind::Code:
        return "code";
    case Kind::Short:
        return "short";
    case Kind::Line:
        return "line";
    case Kind::Sparse:
        return "sparse";
    }
    return "?";
}

std::string fileName(const Recipe &recipe)
{
    // v1: the generator's version; a change to what it writes takes a new one.
    std::string name = std::string(kindName(recipe.kind)) + "-" + sizeName(recipe.bytes);
    // Sparse contents depend on neither the seed nor the line ending, so those parts are left out;
    // Prose, 1M, seed 3 with CRLF gives "prose-1M-s3-crlf-v1.txt". The name does not show whether
    // the text is UTF-8.
    if (recipe.kind != Kind::Sparse)
        name += "-s" + std::to_string(recipe.seed) + (recipe.crlf ? "-crlf" : "-lf") + "-v1";
    return name + ".txt";
}

std::string write(const Recipe &recipe, const std::string &path)
{
    return generate(recipe, path, false);
}

std::string writeUtf8(const Recipe &recipe, const std::string &path)
{
    // A sparse file has no text to transcode, so it is refused with a message instead of being
    // written.
    if (recipe.kind == Kind::Sparse)
        return "a sparse file has no UTF-8 form";
    return generate(recipe, path, true);
}

// A decimal count with an optional binary K, M or G suffix in either case: "64K" gives 65536 and
// "12" gives 12. An empty string, a bare suffix such as "k", or any other character gives -1.
std::int64_t parseSize(std::string_view text)
{
    if (text.empty())
        return -1;
    std::int64_t unit = 1;
    switch (text.back()) {
    case 'K':
    case 'k':
        unit = std::int64_t(1) << 10;
        break;
    case 'M':
    case 'm':
        unit = std::int64_t(1) << 20;
        break;
    case 'G':
    case 'g':
        unit = std::int64_t(1) << 30;
        break;
    default:
        break;
    }
    if (unit != 1)
        text.remove_suffix(1);
    std::int64_t value = 0;
    for (const char c : text) {
        // Stops once the value passes 2^40, before the next digit is added.
        if (c < '0' || c > '9' || value > (std::int64_t(1) << 40))
            return -1;
        value = value * 10 + (c - '0');
    }
    return text.empty() ? -1 : value * unit;
}

std::string sizeName(std::int64_t bytes)
{
    // Tries the largest unit first and uses it only if it divides exactly: 3145728 gives "3M", but
    // 1536 is not a whole number of K and stays "1536"; 0 matches no unit and gives "0".
    for (const auto &[unit, suffix] : {std::pair{std::int64_t(1) << 30, "G"}, std::pair{std::int64_t(1) << 20, "M"},
             std::pair{std::int64_t(1) << 10, "K"}}) {
        if (bytes >= unit && bytes % unit == 0)
            return std::to_string(bytes / unit) + suffix;
    }
    return std::to_string(bytes);
}

} // namespace textgen
