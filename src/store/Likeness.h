#pragma once

#include <string>
#include <string_view>

namespace store
{

// When two artist names are what a collector calls the same artist: the rules the relations check
// groups possible duplicates by, kept beside the order of text keys (Collation.h) since they
// start from its base letters.
//
// Two names are alike when their likeness keys are equal. The key drops
// - letter case and accents, as the indexes do ("Café", "CAFE");
// - a leading article followed by a blank, or a trailing one after a comma ("The Beatles",
//   "Beatles, The", "Beatles"); the articles are "the", "a" and "an", and a name that is nothing
//   but the article keeps it;
// - the difference between "&" and the word "and" ("Simon & Garfunkel", "Simon and Garfunkel");
// - runs of blanks and punctuation, which all count as one blank, and any at either end
//   ("AC/DC", "AC-DC", "AC DC").
// A name of punctuation alone keeps the key of its base letters, so that "!!!" and "???" stay
// apart. The key is weight bytes, for comparing, not for showing.
namespace likeness
{

std::string key(std::string_view utf8);
void appendKey(std::string_view utf8, std::string& out); // the key, after what out holds

inline bool alike(std::string_view a, std::string_view b)
{
    return key(a) == key(b);
}

} // namespace likeness

} // namespace store
