// The four-lane multiply-and-rotate scheme of xxHash64: each lane takes
// every fourth 8-byte word, so the lanes run in parallel in the processor.
#include "files/contenthash.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {
// These are the five 64-bit primes of xxHash64. The header repeats the first two to seed the
// lanes, so both copies must stay equal.
constexpr quint64 kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr quint64 kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr quint64 kPrime3 = 0x165667B19E3779F9ULL;
constexpr quint64 kPrime4 = 0x85EBCA77C2B2AE63ULL;
constexpr quint64 kPrime5 = 0x27D4EB2F165667C5ULL;

quint64 word(const unsigned char *at)
{
    quint64 w;
    std::memcpy(&w, at, sizeof w);
    return w;
}

// One lane round: it adds the word times kPrime2, rotates left by 31 and multiplies by kPrime1.
// With a lane of 0 it scrambles a single word for merging and for the tail.
quint64 mix(quint64 lane, quint64 input)
{
    return std::rotl(lane + input * kPrime2, 31) * kPrime1;
}

quint64 merge(quint64 hash, quint64 lane)
{
    return (hash ^ mix(0, lane)) * kPrime1 + kPrime4;
}

void stripe(quint64 *lanes, const unsigned char *at)
{
    for (int i = 0; i < 4; ++i)
        lanes[i] = mix(lanes[i], word(at + 8 * i));
}
} // namespace

// Bytes are consumed in 32-byte stripes, one word per lane. A stripe split across calls is
// gathered in m_pending first, so the lanes see the same stripes whatever the piece sizes. For
// example, pieces of 20 then 50 bytes: the 20 wait in m_pending, the 50 give 12 to finish that
// stripe, then 32 more make a second stripe, and 6 are left pending.
void ContentHash::add(const char *data, qint64 size)
{
    const auto *at = reinterpret_cast<const unsigned char *>(data);
    const unsigned char *end = at + size;
    m_total += quint64(size);
    if (m_pendingSize > 0) {
        const int take = int(std::min<qint64>(32 - m_pendingSize, end - at));
        std::memcpy(m_pending + m_pendingSize, at, size_t(take));
        m_pendingSize += take;
        at += take;
        if (m_pendingSize < 32)
            return;
        stripe(m_lanes, m_pending);
        m_pendingSize = 0;
    }
    quint64 lanes[4] = {m_lanes[0], m_lanes[1], m_lanes[2], m_lanes[3]};
    for (; end - at >= 32; at += 32)
        stripe(lanes, at);
    std::copy(lanes, lanes + 4, m_lanes);
    m_pendingSize = int(end - at);
    std::memcpy(m_pending, at, size_t(m_pendingSize));
}

quint64 ContentHash::value() const
{
    // Under 32 bytes in all, no stripe ever ran, so the hash starts from the third lane's initial
    // value plus kPrime5. m_total, not m_pendingSize, tells the two cases apart.
    quint64 hash = m_total >= 32
        ? std::rotl(m_lanes[0], 1) + std::rotl(m_lanes[1], 7) + std::rotl(m_lanes[2], 12) + std::rotl(m_lanes[3], 18)
        : m_lanes[2] + kPrime5;
    if (m_total >= 32)
        for (const quint64 lane : m_lanes)
            hash = merge(hash, lane);
    hash += m_total;
    const unsigned char *at = m_pending;
    const unsigned char *end = m_pending + m_pendingSize;
    // The 0 to 31 leftover bytes go in as 8-byte words, then one 4-byte half, then single bytes.
    // For example, 13 left give one word, one half and one byte.
    for (; end - at >= 8; at += 8)
        hash = std::rotl(hash ^ mix(0, word(at)), 27) * kPrime1 + kPrime4;
    if (end - at >= 4) {
        quint32 half;
        std::memcpy(&half, at, sizeof half);
        hash = std::rotl(hash ^ (quint64(half) * kPrime1), 23) * kPrime2 + kPrime3;
        at += 4;
    }
    for (; at < end; ++at)
        hash = std::rotl(hash ^ (*at * kPrime5), 11) * kPrime1;
    hash ^= hash >> 33;
    hash *= kPrime2;
    hash ^= hash >> 29;
    hash *= kPrime3;
    return hash ^ (hash >> 32);
}
