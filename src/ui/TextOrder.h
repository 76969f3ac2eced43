#pragma once

#include <QStringView>

namespace ui
{

// The order of the text indexes (store/Collation.h) for the windows' texts: every list a window
// sorts, and every search in a list that stands in an index's order, compares by it, so that a
// list and its index never disagree. Negative, 0 or positive as a sorts before, with or after b.
int compareText(QStringView a, QStringView b);
// Whether the text's letters begin with the prefix's, accents and letter case dropped: such
// texts stand together in that order.
bool beginsWithLetters(QStringView text, QStringView prefix);

} // namespace ui
