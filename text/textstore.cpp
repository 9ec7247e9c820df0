#include "text/textstore.h"

#include "text/cp1252.h"
#include "text/linebreaks.h"

#include <algorithm>
#include <array>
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

struct TextStore::Node {
    explicit Node(TextChunk text) : data(std::move(text)), priority(nextPriority()) { recount(); }
    void recount() { ownBreaks = LineBreaks::count(data.data(), data.size()); }

    TextChunk data;
    quint32 priority;
    qsizetype ownBreaks = 0;
    qsizetype bytes = 0; // of the whole subtree
    qsizetype breaks = 0;
    std::unique_ptr<Node> left;
    std::unique_ptr<Node> right;
};

namespace {
using Node = TextStore::Node;
using NodePtr = std::unique_ptr<Node>;

qsizetype bytesOf(const NodePtr &n)
{
    return n ? n->bytes : 0;
}

qsizetype breaksOf(const NodePtr &n)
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

NodePtr merge(NodePtr a, NodePtr b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    if (a->priority > b->priority) {
        a->right = merge(std::move(a->right), std::move(b));
        update(a.get());
        return a;
    }
    b->left = merge(std::move(a), std::move(b->left));
    update(b.get());
    return b;
}

// [0, pos) and [pos, end); a chunk that holds pos is cut in two, its tail
// going into `spare`, a node made beforehand: splitting allocates nothing.
std::pair<NodePtr, NodePtr> split(NodePtr n, qsizetype pos, NodePtr &spare) noexcept
{
    if (!n)
        return {};
    Q_ASSERT(countsHold(n.get()));
    const qsizetype leftBytes = bytesOf(n->left);
    const auto own = qsizetype(n->data.size());
    if (pos <= leftBytes) {
        auto [a, b] = split(std::move(n->left), pos, spare);
        n->left = std::move(b);
        update(n.get());
        return {std::move(a), std::move(n)};
    }
    if (pos >= leftBytes + own) {
        auto [a, b] = split(std::move(n->right), pos - leftBytes - own, spare);
        n->right = std::move(a);
        update(n.get());
        return {std::move(n), std::move(b)};
    }
    Q_ASSERT(spare);
    NodePtr tail = std::move(spare);
    n->data.cutInto(pos - leftBytes, tail->data);
    n->recount();
    tail->recount();
    NodePtr right = std::move(n->right);
    update(n.get());
    update(tail.get());
    return {std::move(n), merge(std::move(tail), std::move(right))};
}

// Frees a tree without recursion and without allocating: rotations turn it
// into a list as it goes.
void destroy(NodePtr n) noexcept
{
    while (n) {
        if (n->left) {
            NodePtr left = std::move(n->left);
            n->left = std::move(left->right);
            left->right = std::move(n);
            n = std::move(left);
        } else {
            n = std::move(n->right);
        }
    }
}

// A treap over chunks given in order, built in one pass (a Cartesian tree).
NodePtr build(std::vector<NodePtr> &chunks)
{
    std::vector<NodePtr> spine;
    for (NodePtr &chunk : chunks) {
        update(chunk.get());
        NodePtr last;
        while (!spine.empty() && spine.back()->priority < chunk->priority) {
            NodePtr top = std::move(spine.back());
            spine.pop_back();
            top->right = std::move(last);
            update(top.get());
            last = std::move(top);
        }
        chunk->left = std::move(last);
        update(chunk.get());
        spine.push_back(std::move(chunk));
    }
    NodePtr last;
    while (!spine.empty()) {
        NodePtr top = std::move(spine.back());
        spine.pop_back();
        top->right = std::move(last);
        update(top.get());
        last = std::move(top);
    }
    chunks.clear();
    return last;
}

NodePtr build(std::vector<TextChunk> texts)
{
    std::vector<NodePtr> chunks;
    chunks.reserve(texts.size());
    for (TextChunk &text : texts)
        chunks.push_back(std::make_unique<Node>(std::move(text)));
    texts.clear();
    return build(chunks);
}

NodePtr buildFrom(std::string_view bytes)
{
    std::vector<TextChunk> chunks;
    if (qsizetype(bytes.size()) >= kSlabWorth) {
        ChunkWriter writer(qsizetype(bytes.size()), kFullChunk);
        writer.append(bytes);
        chunks = writer.finish();
    } else {
        for (size_t at = 0; at < bytes.size(); at += kFullChunk)
            chunks.emplace_back(std::string(bytes.substr(at, kFullChunk)));
    }
    return build(std::move(chunks));
}

// Inserts into the chunk that holds pos, if it has room.
bool insertInPlace(Node *n, qsizetype pos, std::string_view bytes)
{
    if (!n)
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

// Removes from the one chunk that holds the whole range, if it keeps some text.
bool removeInPlace(Node *n, qsizetype pos, qsizetype length)
{
    if (!n)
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
        n->ownBreaks -= LineBreaks::count(n->data.data() + at, length);
        n->data.erase(at, length);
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

TextStore::TextStore() = default;
TextStore::~TextStore()
{
    destroy(std::move(m_root));
}
TextStore::TextStore(TextStore &&) noexcept = default;
TextStore &TextStore::operator=(TextStore &&) noexcept = default;

TextStore TextStore::fromBytes(std::string_view bytes)
{
    TextStore store;
    store.m_root = buildFrom(bytes);
    return store;
}

TextStore TextStore::fromChunks(std::vector<TextChunk> chunks)
{
    TextStore store;
    store.m_root = build(std::move(chunks));
    return store;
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
    return bytesOf(m_root);
}

qsizetype TextStore::lineCount() const
{
    return breaksOf(m_root) + 1;
}

TextStore::Reserve::Reserve() = default;
TextStore::Reserve::~Reserve()
{
    destroy(std::move(fresh));
}
TextStore::Reserve::Reserve(Reserve &&) noexcept = default;
TextStore::Reserve &TextStore::Reserve::operator=(Reserve &&) noexcept = default;

TextStore::Reserve TextStore::reserveFor(std::string_view bytes)
{
    Reserve reserve;
    reserve.fresh = buildFrom(bytes);
    for (NodePtr &spare : reserve.spares) {
        spare = std::make_unique<Node>(TextChunk());
        spare->data.reserveForCut();
    }
    return reserve;
}

void TextStore::replace(qsizetype pos, qsizetype length, Reserve &&reserve) noexcept
{
    pos = std::clamp<qsizetype>(pos, 0, size());
    length = std::clamp<qsizetype>(length, 0, size() - pos);
    auto [before, rest] = split(std::move(m_root), pos, reserve.spares[0]);
    auto [gone, after] = split(std::move(rest), length, reserve.spares[1]);
    destroy(std::move(gone));
    m_root = merge(merge(std::move(before), std::move(reserve.fresh)), std::move(after));
}

void TextStore::replace(qsizetype pos, qsizetype length, std::string_view bytes)
{
    pos = std::clamp<qsizetype>(pos, 0, size());
    length = std::clamp<qsizetype>(length, 0, size() - pos);
    if (length == 0 && bytes.empty())
        return;
    // Within one chunk that has room: changed where it lies.
    if (length == 0 && insertInPlace(m_root.get(), pos, bytes))
        return;
    if (bytes.empty() && removeInPlace(m_root.get(), pos, length))
        return;
    replace(pos, length, reserveFor(bytes));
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
    const Node *n = m_root.get();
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

qsizetype TextStore::lineStart(qsizetype line) const
{
    if (line <= 0)
        return 0;
    qsizetype wanted = line; // the break that ends the line before
    qsizetype base = 0;
    const Node *n = m_root.get();
    while (n) {
        Q_ASSERT(countsHold(n));
        const qsizetype leftBreaks = breaksOf(n->left);
        if (wanted <= leftBreaks) {
            n = n->left.get();
            continue;
        }
        wanted -= leftBreaks;
        base += bytesOf(n->left);
        if (wanted <= n->ownBreaks) {
            const char *data = n->data.data();
            const char *p = data;
            for (;;) {
                p = static_cast<const char *>(std::memchr(p, '\n', size_t(n->data.size() - (p - data))));
                Q_ASSERT(p); // as many breaks as the chunk counts
                if (--wanted == 0)
                    return base + (p - data) + 1;
                ++p;
            }
        }
        wanted -= n->ownBreaks;
        base += qsizetype(n->data.size());
        n = n->right.get();
    }
    return size();
}

qsizetype TextStore::lineEnd(qsizetype line) const
{
    return line + 1 < lineCount() ? lineStart(line + 1) - 1 : size();
}

qsizetype TextStore::lineOf(qsizetype pos) const
{
    qsizetype line = 0;
    const Node *n = m_root.get();
    while (n) {
        Q_ASSERT(countsHold(n));
        const qsizetype leftBytes = bytesOf(n->left);
        if (pos <= leftBytes) {
            n = n->left.get();
            continue;
        }
        line += breaksOf(n->left);
        pos -= leftBytes;
        if (pos <= qsizetype(n->data.size()))
            return line + LineBreaks::count(n->data.data(), pos);
        line += n->ownBreaks;
        pos -= qsizetype(n->data.size());
        n = n->right.get();
    }
    return line;
}

bool TextStore::forEachPiece(
    qsizetype pos, qsizetype length, const std::function<bool(const char *, qsizetype)> &visit) const
{
    const qsizetype from = std::max<qsizetype>(pos, 0);
    const qsizetype to = std::min(size(), pos + std::max<qsizetype>(length, 0));
    return from >= to || visitRange(m_root.get(), 0, from, to, visit);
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
