#pragma once

#include <QString>

namespace compilations
{

// Sizes of the compilation list window in twips (15 to a pixel at 96 dots per inch).
inline constexpr int TwipsPerPixel = 15;
inline constexpr int twipsToPixels(int twips)
{
    return (twips + TwipsPerPixel / 2) / TwipsPerPixel;
}
inline constexpr int pixelsToTwips(int pixels)
{
    return pixels * TwipsPerPixel;
}

// Where the resize rule puts things, given the window's size and the list's design offsets.
struct CompListGeometry {
    int windowWidth = 0;  // at least MinWidth
    int windowHeight = 0; // at least MinHeight
    int buttonLeft = 0;   // every button's left edge
    int listWidth = 0;
    int listHeight = 0;
};

inline constexpr int CompListMinWidth = 5000;
inline constexpr int CompListMinHeight = 4155;

// The window springs back to its minimum; the buttons keep to the right edge with the list's
// margin, and the list takes what is left.
CompListGeometry compListGeometry(int windowWidth, int windowHeight, int listLeft, int listTop,
                                  int buttonWidth);

// The text of the Facts box.
QString factsText(const QString& crLf, long long compilations, long long trackRows);

} // namespace compilations
