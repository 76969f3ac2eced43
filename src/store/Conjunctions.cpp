/*
 * Looks texts up in the conjunction table; index 0 stands for both empty and unknown, so
 * isConjunctionCode tests for an empty code on its own.
 */
#include "Conjunctions.h"

#include "Schema.h"

namespace store
{

int conjunctionIndex(std::string_view text)
{
    const bool byCode = text.size() == 1;
    for (std::size_t i = 0; i < Conjunctions.size(); ++i)
        if (sameName(text, byCode ? Conjunctions[i].code : Conjunctions[i].word))
            return static_cast<int>(i);
    return 0;
}

bool isConjunctionCode(std::string_view code)
{
    return code.empty() || (code.size() == 1 && conjunctionIndex(code) != 0);
}

} // namespace store
