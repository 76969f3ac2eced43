/*
 * Turns the store's conjunction words and codes into Qt text once and finds an entry's code by its
 * index. The search from text to index stays with the store's own table.
 */
#include "tracks/Conjunctions.h"

#include "store/Conjunctions.h"

namespace tracks
{

namespace
{
QString qText(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
} // namespace

const std::array<Conjunction, ConjunctionCount>& Conjunctions()
{
    // Built on the first call and kept, so the returned reference stays valid afterwards.
    static const std::array<Conjunction, ConjunctionCount> table = [] {
        std::array<Conjunction, ConjunctionCount> t;
        for (std::size_t i = 0; i < t.size(); ++i)
            t[i] = {qText(store::Conjunctions[i].word), qText(store::Conjunctions[i].code)};
        return t;
    }();
    return table;
}

QString ConjunctionCode(int index)
{
    if (index < 0 || index >= ConjunctionCount)
        return QString();
    return Conjunctions()[static_cast<std::size_t>(index)].code;
}

int ConjunctionIndex(const QString& text)
{
    return store::conjunctionIndex(text.toStdString());
}

} // namespace tracks
