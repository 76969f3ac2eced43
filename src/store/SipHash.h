#pragma once

#include <array>
#include <cstdint>

namespace store
{

// SipHash-2-4 over a message of whole 64-bit words: a hash keyed with a secret, which someone
// without the key can neither predict nor forge. The words are taken in the host's byte order,
// so on a little-endian host it equals SipHash-2-4 of their bytes.
class SipHash
{
public:
    using Key = std::array<std::uint64_t, 2>;

    explicit SipHash(const Key& key)
        : m_v{key[0] ^ 0x736f6d6570736575ULL, key[1] ^ 0x646f72616e646f6dULL,
              key[0] ^ 0x6c7967656e657261ULL, key[1] ^ 0x7465646279746573ULL}
    {
    }

    void add(std::uint64_t word)
    {
        m_v[3] ^= word;
        round();
        round();
        m_v[0] ^= word;
        ++m_words;
    }

    std::uint64_t finish() const
    {
        SipHash s = *this;
        const std::uint64_t last = (m_words * 8) << 56;
        s.m_v[3] ^= last;
        s.round();
        s.round();
        s.m_v[0] ^= last;
        s.m_v[2] ^= 0xff;
        for (int i = 0; i < 4; ++i)
            s.round();
        return s.m_v[0] ^ s.m_v[1] ^ s.m_v[2] ^ s.m_v[3];
    }

private:
    static std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

    void round()
    {
        auto& v = m_v;
        v[0] += v[1];
        v[1] = rotl(v[1], 13);
        v[1] ^= v[0];
        v[0] = rotl(v[0], 32);
        v[2] += v[3];
        v[3] = rotl(v[3], 16);
        v[3] ^= v[2];
        v[0] += v[3];
        v[3] = rotl(v[3], 21);
        v[3] ^= v[0];
        v[2] += v[1];
        v[1] = rotl(v[1], 17);
        v[1] ^= v[2];
        v[2] = rotl(v[2], 32);
    }

    std::array<std::uint64_t, 4> m_v;
    std::uint64_t m_words = 0;
};

} // namespace store
