// The port box of a page that owns a link: refilled from the port lister
// only when the set or the order of names changed, so the user's choice
// survives the poll's ticks.

#include "links/portnames.h"
#include "shell/portlist.h"

#include <QComboBox>
#include <QtTest>

class TestPortList : public QObject
{
    Q_OBJECT
private slots:
    void refresh_data();
    void refresh();
    void refreshFromTheLister();
};

void TestPortList::refresh_data()
{
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("refilled");
    QTest::addColumn<QString>("current");

    const QStringList abc{"ttyA", "ttyB", "ttyC"};
    QTest::newRow("unchanged: the choice stays") << abc << "ttyB" << abc << false << "ttyB";
    QTest::newRow("a port added") << abc << "ttyB" << QStringList{"ttyA", "ttyB", "ttyC", "ttyD"} << true << "ttyA";
    QTest::newRow("a port removed") << abc << "ttyC" << QStringList{"ttyA", "ttyB"} << true << "ttyA";
    QTest::newRow("same names, other order") << abc << "ttyB" << QStringList{"ttyB", "ttyA", "ttyC"} << true
                                             << "ttyB";
    QTest::newRow("one name renamed") << abc << "ttyA" << QStringList{"ttyA", "ttyX", "ttyC"} << true << "ttyA";
    QTest::newRow("all ports gone") << abc << "ttyA" << QStringList{} << true << "";
    QTest::newRow("first ports appear") << QStringList{} << "" << QStringList{"ttyA"} << true << "ttyA";
    QTest::newRow("nothing, still nothing") << QStringList{} << "" << QStringList{} << false << "";
}

void TestPortList::refresh()
{
    QFETCH(QStringList, shown);
    QFETCH(QString, chosen);
    QFETCH(QStringList, names);
    QFETCH(bool, refilled);
    QFETCH(QString, current);

    QComboBox box;
    box.addItems(shown);
    box.setCurrentIndex(box.findText(chosen));
    QCOMPARE(portlist::refresh(&box, names), refilled);
    QStringList items;
    for (int i = 0; i < box.count(); ++i)
        items << box.itemText(i);
    QCOMPARE(items, names);
    QCOMPARE(box.currentText(), current);
    QVERIFY(!portlist::refresh(nullptr, names));
}

void TestPortList::refreshFromTheLister()
{
    tavro::ScopedExtraPortNames extra({"/dev/pts/tavro-a", "/dev/pts/tavro-b"});
    QComboBox box;
    QVERIFY(portlist::refresh(&box));
    QStringList items;
    for (int i = 0; i < box.count(); ++i)
        items << box.itemText(i);
    QCOMPARE(items, tavro::PortNames::available());
    box.setCurrentIndex(box.findText("/dev/pts/tavro-b"));
    QVERIFY(!portlist::refresh(&box));
    QCOMPARE(box.currentText(), QStringLiteral("/dev/pts/tavro-b"));
}

QTEST_MAIN(TestPortList)
#include "tst_portlist.moc"
