#include "ui/TextOrder.h"

#include "store/Collation.h"

namespace ui
{

int compareText(QStringView a, QStringView b)
{
    return store::collation::compare(
        std::u16string_view(reinterpret_cast<const char16_t*>(a.utf16()),
                            static_cast<std::size_t>(a.size())),
        std::u16string_view(reinterpret_cast<const char16_t*>(b.utf16()),
                            static_cast<std::size_t>(b.size())));
}

} // namespace ui
