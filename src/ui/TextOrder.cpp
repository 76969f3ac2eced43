/*
 * Passes Qt string views on to the store's collation functions.
 */
#include "ui/TextOrder.h"

#include "store/Collation.h"

namespace ui
{

namespace
{
// Reinterprets the UTF-16 data without copying, so the result is valid only while the original
// characters live.
std::u16string_view view(QStringView s)
{
    return {reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size())};
}
} // namespace

int compareText(QStringView a, QStringView b)
{
    return store::collation::compare(view(a), view(b));
}

bool beginsWithLetters(QStringView text, QStringView prefix)
{
    return store::collation::beginsWithLetters(view(text), view(prefix));
}

} // namespace ui
