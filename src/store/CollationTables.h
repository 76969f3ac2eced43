#pragma once

#include <cstddef>
#include <cstdint>

namespace store::collation
{

// One character's weights in the order of text keys (scripts/generate-collation.py).
struct Weight {
    std::uint8_t size;       // bytes of primary weight: 0 (a lone accent) to 4
    std::uint8_t primary[4]; // the base letters, accents and case dropped
    std::uint8_t secondary;  // the accents; 0 none
};

struct SparseWeight {
    char32_t code;
    Weight weight;
};

extern const Weight Dense0000[0x530];
extern const Weight Dense1E00[0x100];
extern const SparseWeight Sparse[]; // ascending by code
extern const std::size_t SparseCount;

} // namespace store::collation
