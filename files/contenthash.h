#pragma once

#include <QtGlobal>

// A 64-bit hash of a stream of bytes, the same whatever pieces they come in.
// Fast enough to run over a file as it is read; not for security.
class ContentHash {
public:
    void add(const char *data, qint64 size);
    quint64 value() const;

private:
    quint64 m_lanes[4] = {kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1};
    unsigned char m_pending[32] = {};
    int m_pendingSize = 0;
    quint64 m_total = 0;

    static constexpr quint64 kPrime1 = 0x9E3779B185EBCA87ULL;
    static constexpr quint64 kPrime2 = 0xC2B2AE3D27D4EB4FULL;
};
