#pragma once

#include <QChar>
#include <QString>
#include <QWidget>
#include <QtTest/QTest>

// One typed character, as a keyboard gives it: QTest's key clicks know only ASCII, and the
// sample's names hold accented letters.
inline void typeCharacter(QWidget* widget, QChar c)
{
    if (c.unicode() < 0x80)
        QTest::keyClick(widget, static_cast<char>(c.unicode()));
    else
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}
