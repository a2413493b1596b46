// The port box of a page that owns a link: refilled from the port lister
// only when the set or the order of names changed, so the user's choice
// survives the poll's ticks.

#include "links/portnames.h"
#include "shell/portlist.h"
#include "tests/support/fakeportscanner.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QtTest>

class TestPortList : public QObject
{
    Q_OBJECT
private slots:
    void refresh_data();
    void refresh();
    void refreshFromTheLister();
    void boxesShareOneScan();
    void narrowBoxShowsWholeNames();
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

// Twelve stations and three pages refresh their boxes from one scan; each
// keeps its own choice until the list changes, and a plugged port reaches
// every box once the scanning thread has seen it.
void TestPortList::boxesShareOneScan()
{
    FakeSystemPorts system;
    tavro::ScopedPortScanner scanner(system.scanner(), 3600 * 1000);
    QComboBox boxes[15];
    for (QComboBox &box : boxes)
        QVERIFY(portlist::refresh(&box));
    for (int i = 0; i < 15; ++i)
        boxes[i].setCurrentIndex(i % 2);
    for (int tick = 0; tick < 3; ++tick) {
        for (QComboBox &box : boxes)
            QVERIFY(!portlist::refresh(&box));
    }
    for (int i = 0; i < 15; ++i)
        QCOMPARE(boxes[i].currentIndex(), i % 2);
    QCOMPARE(system.calls.load(), 1);

    const QStringList plugged{"ttyFAKE0", "ttyFAKE1", "ttyUSB3"};
    system.set(plugged);
    tavro::PortNames::rescan();
    QTRY_COMPARE_WITH_TIMEOUT(tavro::PortNames::available(), plugged, 60000);
    for (QComboBox &box : boxes) {
        QVERIFY(portlist::refresh(&box));
        QCOMPARE(box.count(), 3);
        QCOMPARE(box.itemText(2), QStringLiteral("ttyUSB3"));
    }
    QCOMPARE(system.calls.load(), 2);
}

// Twelve hands: "/dev/pts/11" must not read as "/dev/pts/1" in a box sized
// by the form for short names.
void TestPortList::narrowBoxShowsWholeNames()
{
    QComboBox box;
    box.setFixedWidth(40);
    QStringList names;
    for (int i = 0; i < 12; ++i)
        names << QStringLiteral("/dev/pts/%1").arg(i);
    names << QStringLiteral("/dev/serial/by-id/usb-tavro-hand-0001-if00");
    QVERIFY(portlist::refresh(&box, names));
    QCOMPARE(box.width(), 40);
    QCOMPARE(box.toolTip(), QStringLiteral("/dev/pts/0"));
    const int longest = QFontMetrics(box.view()->font()).horizontalAdvance(names.last());
    QVERIFY2(box.view()->minimumWidth() > longest, qPrintable(QString::number(box.view()->minimumWidth())));
    box.setCurrentIndex(box.findText(QStringLiteral("/dev/pts/11")));
    QCOMPARE(box.toolTip(), QStringLiteral("/dev/pts/11"));
    // A refill keeps one tooltip connection and follows the new list.
    QVERIFY(portlist::refresh(&box, {QStringLiteral("/dev/pts/7")}));
    QCOMPARE(box.toolTip(), QStringLiteral("/dev/pts/7"));
}

QTEST_MAIN(TestPortList)
#include "tst_portlist.moc"
