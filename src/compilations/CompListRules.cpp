/*
 * Computes the compilation list window's layout in twips and builds its facts message, both from
 * the arguments alone.
 */
#include "compilations/CompListRules.h"

#include <algorithm>

namespace compilations
{

CompListGeometry compListGeometry(int windowWidth, int windowHeight, int listLeft, int listTop,
                                  int buttonWidth)
{
    CompListGeometry g;
    g.windowWidth = std::max(windowWidth, CompListMinWidth);
    g.windowHeight = std::max(windowHeight, CompListMinHeight);
    g.buttonLeft = g.windowWidth - (buttonWidth + listLeft);
    // Three margins: before the list, between list and buttons, and after the buttons. With width
    // 6000, margin 120 and buttons 1500, the list is 4140 wide and buttons start at 4380.
    g.listWidth = g.windowWidth - (3 * listLeft + buttonWidth);
    g.listHeight = g.windowHeight - (2 * listTop + 700);
    return g;
}

QString factsText(const QString& crLf, long long compilations, long long trackRows)
{
    return QStringLiteral("Fascinating Facts...") + crLf + crLf +
           QStringLiteral("Compilations on File: ") + QString::number(compilations) + crLf +
           QStringLiteral("Tracks on file: ") + QString::number(trackRows) + crLf;
}

} // namespace compilations
