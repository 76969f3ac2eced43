/*
 * Table-driven checks of alike(): each row pairs two spellings with the verdict expected, and the
 * test function runs once per row, asking in both orders.
 */
#include "store/Likeness.h"

#include <QtTest>

using store::likeness::alike;

// What counts as one artist for the relations check's possible duplicates, and what does not.
class TestLikeness : public QObject
{
    Q_OBJECT

private slots:
    void names_data();
    void names();
};

void TestLikeness::names_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    // The literals hold bytes beyond ASCII (é, ß), so they are decoded as UTF-8 here and go back
    // to UTF-8 through toStdString() in names().
    const auto row = [](const char* tag, const char* a, const char* b, bool same) {
        QTest::newRow(tag) << QString::fromUtf8(a) << QString::fromUtf8(b) << same;
    };
    row("letter case", "Café Tacuba", "CAFÉ TACUBA", true);
    row("accents", "Café Tacuba", "Cafe Tacuba", true);
    row("sharp s", "Straße", "STRASSE", true);
    row("leading article", "The Beatles", "Beatles", true);
    row("article moved after a comma", "Beatles, The", "The Beatles", true);
    row("article moved, then dropped", "Beatles, The", "Beatles", true);
    row("article in capitals", "THE BEATLES", "beatles,the", true);
    row("other articles", "A Tribe Called Quest", "Tribe Called Quest, A", true);
    row("an", "An Emotional Fish", "Emotional Fish", true);
    row("ampersand and and", "Simon & Garfunkel", "Simon and Garfunkel", true);
    row("ampersand without blanks", "Simon&Garfunkel", "SIMON AND GARFUNKEL", true);
    row("slash and hyphen", "AC/DC", "AC-DC", true);
    row("slash and blank", "AC/DC", "AC DC", true);
    row("runs of blanks", "AC   DC", "AC DC", true);
    row("mixed run of punctuation", "Guns N' Roses", "Guns N Roses", true);
    row("punctuation at the ends", "...Baby One More Time!", "Baby One More Time", true);
    row("trailing blanks", "Queen   ", "Queen", true);
    row("all at once", "  the Mamas & the Papas ", "Mamas and the Papas, The", true);
    // What stays apart.
    row("other letters", "Beatles", "Beetles", false);
    // A slash or hyphen equals a blank, but a blank is not nothing: "AC/DC" matches "AC DC",
    // "ACDC" does not.
    row("words run together", "ACDC", "AC DC", false);
    row("article in the middle", "Dave Matthews The Band", "Dave Matthews Band", false);
    row("article without a comma at the end", "Beatles The", "Beatles", false);
    // Folding the hyphen to a blank before looking for an article would turn this into "A ha" and
    // match "Ha".
    row("article joined by a hyphen", "A-ha", "Ha", false);
    row("the article alone", "The", "", false);
    // Only one article goes: "The The" leaves "The", which must not shrink further to nothing.
    row("the band called The The", "The The", "The", true);
    // Dropping all punctuation would leave both names empty and so equal.
    row("punctuation alone", "!!!", "???", false);
    row("the same punctuation", "!!!", "!!!", true);
    row("ampersand is not plus", "Simon + Garfunkel", "Simon & Garfunkel", false);
    row("a digit", "Blink 182", "Blink-183", false);
}

void TestLikeness::names()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    QCOMPARE(alike(a.toStdString(), b.toStdString()), same);
    // The verdict must not depend on which name comes first, though most rows list only one order.
    QCOMPARE(alike(b.toStdString(), a.toStdString()), same);
}

QTEST_GUILESS_MAIN(TestLikeness)
#include "tst_likeness.moc"
