#pragma once

#include <cstddef>
#include <cstdint>

namespace store::widen
{

// Whether single-byte text is widened with byte shuffles: the processor has them (SSSE3) and
// nothing chose otherwise (CodePage::chooseWidening).
bool shuffling();
void setShuffling(bool on); // never on where the processor lacks them
bool processorShuffles();

// A single-byte code page's upper 128 characters as their two-byte UTF-8 forms, in eight rows of
// sixteen by the byte's high half (8 to F). A row whose bytes stand for the characters of their
// own numbers (Latin-1's A0-FF) is worked out, not looked up.
struct Rows {
    alignas(16) unsigned char lead[8][16]{};
    alignas(16) unsigned char second[8][16]{};
    alignas(16) unsigned char notTwo[8][16]{}; // FF where the form is not two bytes
    unsigned char lookedUp[8]{};               // the rows (0-7) looked up
    unsigned lookups = 0;
    // The high bytes below this one (as a signed char; 0: every one) take in every row looked up.
    signed char lookedBelow = 0;
};

// Writes the UTF-8 form of in[0, end) at out and answers its end, or nullptr (having written
// anything) when a byte's form is not two bytes: read it a byte at a time then. in[] holds n
// bytes, at least sixteen; `high` has bit k set for each byte in[k] above 0x7F and no bit at or
// past `end` (at most n and 64). Writes up to sixteen bytes past the end it answers.
char* twoByteForms(const Rows& rows, const unsigned char* in, std::size_t n, std::size_t end,
                   std::uint64_t high, char* out);

} // namespace store::widen
