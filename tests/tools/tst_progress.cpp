// The progress line of long commands: what it draws, and that it draws nothing when off.
#include "Progress.h"

#include <QRegularExpression>
#include <QtTest>

#include <sstream>

using tool::Progress;

// Feeds a Progress with steps or absolute positions and compares the exact text it leaves in a
// string stream. The drawing rows share one body, which builds the object, advances it, then
// breaks the line, finishes or just drops the object, depending on the summary cell. The elapsed
// time differs from run to run, so it is masked before the comparison. The other tests cover
// redrawing on a changed percentage, a total that arrives late, and silence when drawing is off or
// left to the default.
class TestProgress : public QObject
{
    Q_OBJECT

private slots:
    void drawing_data();
    void drawing();
    void percentOnlyWhenItChanges();
    void updatedFromACallback();
    void offDrawsNothing();
    void notOnAStringStream();
};

namespace
{

// The elapsed time in the summary, "(0.3 s)", as "(T s)".
QString withoutTime(const std::string& text)
{
    static const QRegularExpression time(QStringLiteral("\\(\\d+\\.\\d s\\)"));
    return QString::fromStdString(text).replace(time, QStringLiteral("(T s)"));
}

} // namespace

void TestProgress::drawing_data()
{
    QTest::addColumn<quint64>("total");
    QTest::addColumn<QList<quint64>>("steps");
    // "|" breaks the line before the next step; empty: the progress is destroyed unfinished.
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("expected");

    // The blanks before the newline wipe the rest of the longer line: "t: 100% (4 of 4 rows)" has
    // 21 characters and "t: done (0.0 s)" has 15, so 6 blanks follow. Count with the real time,
    // not with the shorter "(T s)".
    QTest::newRow("finished") << quint64(4) << QList<quint64>{1, 1, 2} << "done"
                              << "\rt: 25% (1 of 4 rows)"
                                 "\rt: 50% (2 of 4 rows)\rt: 100% (4 of 4 rows)"
                                 "\rt: done (T s)      \n";
    QTest::newRow("summary longer than the line")
        << quint64(1) << QList<quint64>{1} << "all 1 rows written and checked"
        << "\rt: 100% (1 of 1 rows)"
           "\rt: all 1 rows written and checked (T s)\n";
    // The first step, 25, is cut to 10 of 10; the step of 3 then changes nothing and draws
    // nothing.
    QTest::newRow("steps past the total count as the total")
        << quint64(10) << QList<quint64>{25, 3} << "ok"
        << "\rt: 100% (10 of 10 rows)\rt: ok (T s)          \n";
    QTest::newRow("nothing to do: the summary alone") << quint64(0) << QList<quint64>{} << "ok"
                                                      << "\rt: ok (T s)\n";
    QTest::newRow("failed before the first step: nothing") << quint64(5) << QList<quint64>{} << ""
                                                           << "";
    QTest::newRow("failed half-way: the line is ended") << quint64(2) << QList<quint64>{1} << ""
                                                        << "\rt: 50% (1 of 2 rows)\n";
    // The broken line leaves nothing to wipe, so no blanks follow this summary.
    QTest::newRow("line broken for a warning") << quint64(2) << QList<quint64>{1} << "|ok"
                                               << "\rt: 50% (1 of 2 rows)\n\rt: ok (T s)\n";
}

void TestProgress::drawing()
{
    QFETCH(quint64, total);
    QFETCH(QList<quint64>, steps);
    QFETCH(QString, summary);
    std::ostringstream err;
    {
        Progress progress(err, "t", total, "rows", true);
        for (quint64 step : steps)
            progress.advance(step);
        if (summary.startsWith(QLatin1Char('|'))) {
            progress.breakLine();
            summary.remove(0, 1);
        }
        if (!summary.isEmpty()) {
            progress.finish(summary.toStdString());
            progress.advance(1); // nothing is drawn after the summary
            progress.finish("again");
        }
    }
    // The inner block has ended by now, so the destructor has already closed a line that was left
    // unfinished.
    QTEST(withoutTime(err.str()), "expected");
}

void TestProgress::percentOnlyWhenItChanges()
{
    std::ostringstream err;
    Progress progress(err, "t", 1000, "rows", true);
    for (int i = 0; i < 1000; ++i)
        progress.advance();
    const QString text = QString::fromStdString(err.str());
    // Percentages are cut, not rounded: 1 of 1000 draws 0%, 10 of 1000 draws 1%. With rounding,
    // 100% would first be drawn at 995 rows and the text would not end in 1000 of 1000.
    QCOMPARE(text.count(QLatin1Char('\r')), 101); // 0% to 100%
    QVERIFY(text.endsWith(QStringLiteral("\rt: 100% (1000 of 1000 rows)")));
}

void TestProgress::updatedFromACallback()
{
    // As a report's callback calls it: now and then, then once at the end.
    std::ostringstream err;
    Progress progress(err, "t", 0, "rows", true);
    progress.update(0, 300);
    progress.update(150, 300);
    progress.update(150, 300);
    // A position past the total is drawn as the total, 300 of 300; the repeated 150 before it
    // added no text.
    progress.update(400, 300);
    QCOMPARE(QString::fromStdString(err.str()),
             QStringLiteral("\rt: 0% (0 of 300 rows)"
                            "\rt: 50% (150 of 300 rows)\rt: 100% (300 of 300 rows)"));
}

void TestProgress::offDrawsNothing()
{
    std::ostringstream err;
    {
        Progress progress(err, "t", 10, "rows", false);
        progress.advance(5);
        progress.breakLine();
        progress.finish("done");
        QVERIFY(!progress.enabled());
    }
    QCOMPARE(err.str(), std::string());
}

void TestProgress::notOnAStringStream()
{
    // Only the real standard error can be a terminal: a command run by a test stays silent.
    std::ostringstream err;
    QVERIFY(!Progress::showsOn(err));
    Progress progress(err, "t", 10, "rows");
    progress.advance(10);
    progress.finish("done");
    QCOMPARE(err.str(), std::string());
}

QTEST_APPLESS_MAIN(TestProgress)
#include "tst_progress.moc"
