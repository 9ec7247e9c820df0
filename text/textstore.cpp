#include "text/textstore.h"

#include "text/cp1252.h"
#include "text/linebreaks.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <utility>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {
constexpr qsizetype kFullChunk = TextStore::kChunkSize;
constexpr qsizetype kMaxChunk = TextChunk::kMaxOwnChunk; // a chunk grows in place up to this
// Inserts of more go to a slab of their own rather than to many small allocations.
constexpr qsizetype kSlabWorth = qsizetype(1) << 20;

quint32 nextPriority()
{
    // Fixed seed: the same edits make the same tree, run after run.
    static quint32 state = 0x9E3779B9u;
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}
} // namespace

namespace {
// A counted hold on a node: copying it adds a count, and the last hold
// going frees the node.
class Ref {
public:
    Ref() = default;
    explicit Ref(TextStore::Node *adopted) noexcept : m_node(adopted) { }
    Ref(const Ref &other) noexcept;
    Ref(Ref &&other) noexcept : m_node(std::exchange(other.m_node, nullptr)) { }
    Ref &operator=(Ref other) noexcept
    {
        std::swap(m_node, other.m_node);
        return *this;
    }
    ~Ref();

    TextStore::Node *get() const { return m_node; }
    TextStore::Node *operator->() const { return m_node; }
    explicit operator bool() const { return m_node != nullptr; }
    TextStore::Node *release() noexcept { return std::exchange(m_node, nullptr); }

private:
    TextStore::Node *m_node = nullptr;
};
} // namespace

struct TextStore::Node {
    explicit Node(TextChunk text) : data(std::move(text)), priority(nextPriority()) { recount(); }
    // A copy for an edit of a node another text holds: it and the original
    // hold the same chunk and children from now on.
    explicit Node(Node &original) noexcept
        : data(original.data.share()), priority(original.priority), ownBreaks(original.ownBreaks),
          bytes(original.bytes), breaks(original.breaks), left(original.left), right(original.right)
    {
    }
    void recount() { ownBreaks = LineBreaks::count(data.data(), data.size()); }

    std::atomic<qint32> holds{1};
    TextChunk data;
    quint32 priority;
    qsizetype ownBreaks = 0;
    qsizetype bytes = 0; // of the whole subtree
    qsizetype breaks = 0;
    Ref left;
    Ref right;
};

namespace {
using Node = TextStore::Node;

void hold(Node *n) noexcept
{
    if (n)
        n->holds.fetch_add(1, std::memory_order_relaxed);
}

// Drops a hold; frees what no one holds any more, down the right spine in a
// loop (left subtrees recurse, no deeper than the tree).
void drop(Node *n) noexcept
{
    while (n && n->holds.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        Node *right = n->right.release();
        delete n;
        n = right;
    }
}

Ref::Ref(const Ref &other) noexcept : m_node(other.m_node)
{
    hold(m_node);
}

Ref::~Ref()
{
    drop(m_node);
}

// Whether another hold may read the node: then it must not change.
bool shared(const Ref &n)
{
    return n->holds.load(std::memory_order_acquire) > 1;
}

// The node in `slot`, made its own first when others hold it too (its
// children are then held by both). Throws only when out of memory, having
// changed nothing.
Node *own(Ref &slot)
{
    if (shared(slot))
        slot = Ref(new Node(*slot.get()));
    return slot.get();
}

qsizetype bytesOf(const Ref &n)
{
    return n ? n->bytes : 0;
}

qsizetype breaksOf(const Ref &n)
{
    return n ? n->breaks : 0;
}

void update(Node *n)
{
    Q_ASSERT(n->ownBreaks >= 0 && n->ownBreaks <= n->data.size());
    n->bytes = qsizetype(n->data.size()) + bytesOf(n->left) + bytesOf(n->right);
    n->breaks = n->ownBreaks + breaksOf(n->left) + breaksOf(n->right);
}

// What every walk down the tree relies on, checked at each node it passes:
// a node counts its own chunk and its children's subtrees, no more, no less.
[[maybe_unused]] bool countsHold(const Node *n)
{
    return n->bytes == n->data.size() + bytesOf(n->left) + bytesOf(n->right)
        && n->breaks == n->ownBreaks + breaksOf(n->left) + breaksOf(n->right);
}

// The tree changers below make nodes others hold their own before changing
// them, so a tree they work on may share nodes with any other. Out of
// memory they throw, leaving the tree they were given in pieces but every
// other tree as it was: an edit works on a hold of its own on the text's
// root and takes the result only once it is whole.

Ref merge(Ref a, Ref b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    if (a->priority > b->priority) {
        Node *n = own(a);
        n->right = merge(std::move(n->right), std::move(b));
        update(n);
        return a;
    }
    Node *n = own(b);
    n->left = merge(std::move(a), std::move(n->left));
    update(n);
    return b;
}

// [0, pos) and [pos, end); a chunk that holds pos is cut in two, both
// halves left where their bytes lie.
std::pair<Ref, Ref> split(Ref t, qsizetype pos)
{
    if (!t || pos <= 0)
        return {Ref(), std::move(t)};
    if (pos >= t->bytes)
        return {std::move(t), Ref()};
    Q_ASSERT(countsHold(t.get()));
    const qsizetype leftBytes = bytesOf(t->left);
    const auto ownBytes = qsizetype(t->data.size());
    if (pos <= leftBytes) {
        Node *n = own(t);
        auto [a, b] = split(std::move(n->left), pos);
        n->left = std::move(b);
        update(n);
        return {std::move(a), std::move(t)};
    }
    if (pos >= leftBytes + ownBytes) {
        Node *n = own(t);
        auto [a, b] = split(std::move(n->right), pos - leftBytes - ownBytes);
        n->right = std::move(a);
        update(n);
        return {std::move(t), std::move(b)};
    }
    Ref tail(new Node(TextChunk()));
    Node *n = own(t);
    n->data.cutInto(pos - leftBytes, tail->data);
    n->recount();
    tail->recount();
    Ref right = std::move(n->right);
    update(n);
    update(tail.get());
    return {std::move(t), merge(std::move(tail), std::move(right))};
}

// A treap over chunks given in order, built in one pass (a Cartesian tree).
Ref build(std::vector<Ref> &chunks)
{
    std::vector<Ref> spine;
    spine.reserve(64);
    for (Ref &chunk : chunks) {
        update(chunk.get());
        Ref last;
        while (!spine.empty() && spine.back()->priority < chunk->priority) {
            Ref top = std::move(spine.back());
            spine.pop_back();
            top->right = std::move(last);
            update(top.get());
            last = std::move(top);
        }
        chunk->left = std::move(last);
        update(chunk.get());
        spine.push_back(std::move(chunk));
    }
    Ref last;
    while (!spine.empty()) {
        Ref top = std::move(spine.back());
        spine.pop_back();
        top->right = std::move(last);
        update(top.get());
        last = std::move(top);
    }
    chunks.clear();
    return last;
}

Ref build(std::vector<TextChunk> texts)
{
    std::vector<Ref> chunks;
    chunks.reserve(texts.size());
    for (TextChunk &text : texts)
        chunks.emplace_back(new Node(std::move(text)));
    texts.clear();
    return build(chunks);
}

Ref buildFrom(std::string_view bytes)
{
    std::vector<TextChunk> chunks;
    if (qsizetype(bytes.size()) >= kSlabWorth) {
        ChunkWriter writer(qsizetype(bytes.size()), kFullChunk);
        writer.append(bytes);
        chunks = writer.finish();
    } else {
        chunks.reserve((bytes.size() + size_t(kFullChunk) - 1) / size_t(kFullChunk));
        for (size_t at = 0; at < bytes.size(); at += kFullChunk)
            chunks.emplace_back(bytes.substr(at, kFullChunk));
    }
    return build(std::move(chunks));
}

// Inserts into the chunk that holds pos, if it has room and no other text
// holds a node on the way to it.
bool insertInPlace(Node *n, qsizetype pos, std::string_view bytes)
{
    if (!n || n->holds.load(std::memory_order_acquire) > 1)
        return false;
    Q_ASSERT(countsHold(n));
    const qsizetype leftBytes = bytesOf(n->left);
    const auto own = qsizetype(n->data.size());
    bool done = false;
    if (pos < leftBytes)
        done = insertInPlace(n->left.get(), pos, bytes);
    else if (pos > leftBytes + own)
        done = insertInPlace(n->right.get(), pos - leftBytes - own, bytes);
    else if (own + qsizetype(bytes.size()) <= kMaxChunk) {
        n->data.insert(pos - leftBytes, bytes);
        n->ownBreaks += LineBreaks::count(bytes.data(), qsizetype(bytes.size()));
        done = true;
    }
    if (done)
        update(n);
    return done;
}

// Removes from the one chunk that holds the whole range, if it keeps some
// text and no other text holds a node on the way to it.
bool removeInPlace(Node *n, qsizetype pos, qsizetype length)
{
    if (!n || n->holds.load(std::memory_order_acquire) > 1)
        return false;
    Q_ASSERT(countsHold(n));
    const qsizetype leftBytes = bytesOf(n->left);
    const auto own = qsizetype(n->data.size());
    bool done = false;
    if (pos + length <= leftBytes)
        done = removeInPlace(n->left.get(), pos, length);
    else if (pos >= leftBytes + own)
        done = removeInPlace(n->right.get(), pos - leftBytes - own, length);
    else if (pos >= leftBytes && pos + length <= leftBytes + own && length < own) {
        const qsizetype at = pos - leftBytes;
        const qsizetype gone = LineBreaks::count(n->data.data() + at, length);
        n->data.erase(at, length);
        n->ownBreaks -= gone;
        done = true;
    }
    if (done)
        update(n);
    return done;
}

bool visitRange(const Node *n, qsizetype base, qsizetype from, qsizetype to,
    const std::function<bool(const char *, qsizetype)> &visit)
{
    if (!n || from >= base + n->bytes || to <= base)
        return true;
    Q_ASSERT(countsHold(n));
    const qsizetype leftBytes = bytesOf(n->left);
    if (!visitRange(n->left.get(), base, from, to, visit))
        return false;
    const qsizetype start = base + leftBytes;
    const qsizetype end = start + qsizetype(n->data.size());
    const qsizetype a = std::max(from, start);
    const qsizetype b = std::min(to, end);
    if (a < b && !visit(n->data.data() + (a - start), b - a))
        return false;
    return visitRange(n->right.get(), end, from, to, visit);
}

constexpr std::array<unsigned char, 256> kFold = [] {
    std::array<unsigned char, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[size_t(b)] = Cp1252::foldCase(static_cast<unsigned char>(b));
    return t;
}();

// The search looks for every byte that folds like the needle's first one in
// a fixed number of places.
constexpr size_t kMaxFoldingAlike = 2;
static_assert(
    [] {
        for (int v = 0; v < 256; ++v) {
            if (std::count(kFold.begin(), kFold.end(), static_cast<unsigned char>(v)) > qsizetype(kMaxFoldingAlike))
                return false;
        }
        return true;
    }(),
    "more bytes fold alike than the search has places for");
} // namespace

namespace {
quint64 freshId()
{
    static std::atomic<quint64> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// A hold of its own on a text's root, for work that may throw.
Ref holdOf(TextStore::Node *root)
{
    hold(root);
    return Ref(root);
}
} // namespace

TextStore::TextStore(Node *root) : m_root(root), m_id(freshId())
{
}

TextStore::~TextStore()
{
    drop(m_root);
}

TextStore &TextStore::operator=(TextStore &&other) noexcept
{
    if (this != &other) {
        drop(std::exchange(m_root, std::exchange(other.m_root, nullptr)));
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

void TextStore::renew()
{
    m_id = freshId();
}

TextStore TextStore::fromBytes(std::string_view bytes)
{
    return TextStore(buildFrom(bytes).release());
}

TextStore TextStore::fromChunks(std::vector<TextChunk> chunks)
{
    return TextStore(build(std::move(chunks)).release());
}

TextStore TextStore::share() const
{
    hold(m_root);
    return TextStore(m_root, m_id);
}

TextStore TextStore::share(qsizetype pos, qsizetype length) const
{
    pos = std::clamp<qsizetype>(pos, 0, size());
    length = std::clamp<qsizetype>(length, 0, size() - pos);
    if (pos == 0 && length == size())
        return share();
    auto [before, rest] = split(holdOf(m_root), pos);
    auto [middle, after] = split(std::move(rest), length);
    return TextStore(middle.release());
}

TextStore TextStore::copy() const
{
    ChunkWriter writer(size(), kFullChunk);
    forEachPiece(0, size(), [&writer](const char *data, qsizetype size) {
        writer.append(std::string_view(data, size_t(size)));
        return true;
    });
    return fromChunks(writer.finish());
}

qsizetype TextStore::size() const
{
    return m_root ? m_root->bytes : 0;
}

qsizetype TextStore::lineCount() const
{
    return (m_root ? m_root->breaks : 0) + 1;
}

TextStore TextStore::swap(qsizetype pos, qsizetype length, TextStore &&text)
{
    pos = std::clamp<qsizetype>(pos, 0, size());
    length = std::clamp<qsizetype>(length, 0, size() - pos);
    // Done on holds of their own: a throw leaves both texts as they were.
    auto [before, rest] = split(holdOf(m_root), pos);
    auto [gone, after] = split(std::move(rest), length);
    Ref joined = merge(merge(std::move(before), holdOf(text.m_root)), std::move(after));
    drop(std::exchange(m_root, joined.release()));
    drop(std::exchange(text.m_root, nullptr));
    renew();
    return TextStore(gone.release());
}

void TextStore::replace(qsizetype pos, qsizetype length, std::string_view bytes)
{
    pos = std::clamp<qsizetype>(pos, 0, size());
    length = std::clamp<qsizetype>(length, 0, size() - pos);
    if (length == 0 && bytes.empty())
        return;
    // Within one chunk that has room: changed where it lies.
    if ((length == 0 && insertInPlace(m_root, pos, bytes)) || (bytes.empty() && removeInPlace(m_root, pos, length))) {
        renew();
        return;
    }
    swap(pos, length, fromBytes(bytes));
}

void TextStore::insert(qsizetype pos, std::string_view bytes)
{
    replace(pos, 0, bytes);
}

void TextStore::remove(qsizetype pos, qsizetype length)
{
    replace(pos, length, std::string_view());
}

char TextStore::at(qsizetype pos) const
{
    const Node *n = m_root;
    while (n) {
        Q_ASSERT(countsHold(n));
        const qsizetype leftBytes = bytesOf(n->left);
        if (pos < leftBytes) {
            n = n->left.get();
            continue;
        }
        pos -= leftBytes;
        if (pos < qsizetype(n->data.size()))
            return n->data.data()[pos];
        pos -= qsizetype(n->data.size());
        n = n->right.get();
    }
    return '\0';
}

std::string TextStore::text(qsizetype pos, qsizetype length) const
{
    std::string out;
    out.reserve(size_t(std::max<qsizetype>(0, std::min(length, size() - pos))));
    forEachPiece(pos, length, [&](const char *data, qsizetype n) {
        out.append(data, size_t(n));
        return true;
    });
    return out;
}

namespace {
// The one walk of lineStart and lineOf: down to the node whose own chunk
// holds the `wanted`-th (from 1) of what `count` counts, bytes or breaks,
// adding up the bytes and breaks of everything before that chunk. No node
// when the text holds fewer.
enum class Count { Bytes, Breaks };
struct Reached {
    const Node *node = nullptr;
    qsizetype wanted = 0; // what is left of it within the node's chunk
    qsizetype bytesBefore = 0;
    qsizetype breaksBefore = 0;
};

Reached reach(const Node *n, Count count, qsizetype wanted)
{
    Reached r{nullptr, wanted};
    while (n) {
        Q_ASSERT(countsHold(n));
        const qsizetype leftBytes = bytesOf(n->left);
        const qsizetype leftBreaks = breaksOf(n->left);
        const qsizetype left = count == Count::Bytes ? leftBytes : leftBreaks;
        if (r.wanted <= left) {
            n = n->left.get();
            continue;
        }
        r.wanted -= left;
        r.bytesBefore += leftBytes;
        r.breaksBefore += leftBreaks;
        const qsizetype own = count == Count::Bytes ? qsizetype(n->data.size()) : n->ownBreaks;
        if (r.wanted <= own) {
            r.node = n;
            return r;
        }
        r.wanted -= own;
        r.bytesBefore += qsizetype(n->data.size());
        r.breaksBefore += n->ownBreaks;
        n = n->right.get();
    }
    return r;
}
} // namespace

qsizetype TextStore::lineStart(qsizetype line) const
{
    if (line <= 0)
        return 0;
    // The break that ends the line before.
    const Reached r = reach(m_root, Count::Breaks, line);
    if (!r.node)
        return size();
    const char *data = r.node->data.data();
    const char *p = data;
    for (qsizetype left = r.wanted;; ++p) {
        p = static_cast<const char *>(std::memchr(p, '\n', size_t(r.node->data.size() - (p - data))));
        Q_ASSERT(p); // as many breaks as the chunk counts
        if (--left == 0)
            return r.bytesBefore + (p - data) + 1;
    }
}

qsizetype TextStore::lineEnd(qsizetype line) const
{
    return line + 1 < lineCount() ? lineStart(line + 1) - 1 : size();
}

qsizetype TextStore::lineOf(qsizetype pos) const
{
    const Reached r = reach(m_root, Count::Bytes, pos);
    return r.node ? r.breaksBefore + LineBreaks::count(r.node->data.data(), r.wanted) : r.breaksBefore;
}

bool TextStore::forEachPiece(
    qsizetype pos, qsizetype length, const std::function<bool(const char *, qsizetype)> &visit) const
{
    const qsizetype from = std::max<qsizetype>(pos, 0);
    const qsizetype to = std::min(size(), pos + std::max<qsizetype>(length, 0));
    return from >= to || visitRange(m_root, 0, from, to, visit);
}

qsizetype TextStore::findCaseInsensitive(std::string_view needle, qsizetype from, qsizetype to) const
{
    from = std::max<qsizetype>(from, 0);
    to = std::min(to, size());
    const auto m = qsizetype(needle.size());
    if (m == 0 || to - from < m)
        return -1;
    const auto &fold = kFold;
    std::string folded(needle);
    for (char &c : folded)
        c = char(fold[static_cast<unsigned char>(c)]);
    // Every byte that folds to the needle's first one, and to its last: at
    // most kMaxFoldingAlike each.
    const auto foldingTo = [&fold](char folded) {
        std::vector<char> bytes;
        for (int b = 0; b < 256; ++b) {
            if (fold[size_t(b)] == static_cast<unsigned char>(folded))
                bytes.push_back(char(b));
        }
        return bytes;
    };
    const std::vector<char> firsts = foldingTo(folded.front());

    struct Piece {
        const char *data;
        qsizetype size;
        qsizetype start;
    };
    std::vector<Piece> pieces;
    qsizetype at = from;
    forEachPiece(from, to - from, [&](const char *data, qsizetype n) {
        pieces.push_back({data, n, at});
        at += n;
        return true;
    });
    // Compares the rest of the needle from piece i, offset k, across pieces.
    const auto matchesAt = [&](size_t i, qsizetype k) {
        for (qsizetype j = 1; j < m; ++j) {
            if (++k == pieces[i].size) {
                ++i;
                k = 0;
            }
            if (fold[static_cast<unsigned char>(pieces[i].data[k])] != static_cast<unsigned char>(folded[size_t(j)]))
                return false;
        }
        return true;
    };
#ifdef __SSE2__
    // Sixteen places at a time, a place kept only when both its first and its
    // last byte fit the needle: in text, few places pass both.
    const std::vector<char> lasts = foldingTo(folded.back());
    const __m128i first0 = _mm_set1_epi8(firsts.front());
    const __m128i first1 = _mm_set1_epi8(firsts.back());
    const __m128i last0 = _mm_set1_epi8(lasts.front());
    const __m128i last1 = _mm_set1_epi8(lasts.back());
#endif
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece &piece = pieces[i];
        const qsizetype last = std::min(piece.size, to - m + 1 - piece.start); // starts past it cannot fit
        qsizetype k = 0;
#ifdef __SSE2__
        // Only where the whole needle lies in this piece.
        for (const qsizetype whole = std::min(last, piece.size - m + 1); k + 16 <= whole; k += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(piece.data + k));
            const __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i *>(piece.data + k + m - 1));
            const __m128i starts = _mm_or_si128(_mm_cmpeq_epi8(a, first0), _mm_cmpeq_epi8(a, first1));
            const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(z, last0), _mm_cmpeq_epi8(z, last1));
            for (auto both = unsigned(_mm_movemask_epi8(_mm_and_si128(starts, ends))); both != 0; both &= both - 1) {
                const qsizetype place = k + __builtin_ctz(both);
                if (matchesAt(i, place))
                    return piece.start + place;
            }
        }
#endif
        // The next place of each first byte, looked up again only once passed.
        std::array<const char *, kMaxFoldingAlike> next{};
        std::array<bool, kMaxFoldingAlike> looked{};
        while (k < last) {
            const char *hit = nullptr;
            for (size_t f = 0; f < firsts.size(); ++f) {
                if (!looked[f] || (next[f] && next[f] < piece.data + k)) {
                    next[f] = static_cast<const char *>(std::memchr(piece.data + k, firsts[f], size_t(last - k)));
                    looked[f] = true;
                }
                if (next[f] && (!hit || next[f] < hit))
                    hit = next[f];
            }
            if (!hit)
                break;
            k = hit - piece.data;
            if (matchesAt(i, k))
                return piece.start + k;
            ++k;
        }
    }
    return -1;
}
