#include "tracks/Conjunctions.h"

namespace tracks
{

const std::array<Conjunction, ConjunctionCount>& Conjunctions()
{
    static const std::array<Conjunction, ConjunctionCount> table = {{
        {QString(), QString()},
        {QStringLiteral("and"), QStringLiteral("&")},
        {QStringLiteral("with"), QStringLiteral("W")},
        {QStringLiteral("feat."), QStringLiteral("F")},
        {QStringLiteral("Remixed By"), QStringLiteral("R")},
    }};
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
    const bool byCode = text.size() == 1;
    for (int i = 0; i < ConjunctionCount; ++i) {
        const Conjunction& c = Conjunctions()[static_cast<std::size_t>(i)];
        if (text.compare(byCode ? c.code : c.word, Qt::CaseInsensitive) == 0)
            return i;
    }
    return 0;
}

} // namespace tracks
