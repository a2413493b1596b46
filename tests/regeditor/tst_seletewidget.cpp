// The register editor page driven as its host and its user would: entries
// chosen in the tree, rows pressed in the table, values typed and written,
// register records answered by a recording host, and once over a real link
// to the simulated hand.

#include "tests/regeditor/recordinghost.h"

#include "engineering/dbtableview.h"
#include "engineering/seletewidget.h"
#include "tests/support/fakeprompts.h"
#include "links/comportserial.h"
#include "links/tavrohandcontroller.h"
#include "tools/simhand/simhand.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include <mutex>

namespace {

const char kGrey[] = "background-color: rgb(100,100,100);";

// A shown page with a recording host attached after construction, as the hub attaches.
struct Page
{
    SeleteWidget page;
    RecordingRegisterHost host{&page};
    FakePrompts prompts;

    Page()
    {
        page.resize(1200, 900);
        page.show();
    }
    QTreeWidget *tree() const { return page.findChild<QTreeWidget *>(QStringLiteral("treeWidget")); }
    DBTableView *table() const { return page.findChild<DBTableView *>(QStringLiteral("tableView")); }
    QPushButton *writeButton() const { return page.findChild<QPushButton *>(QStringLiteral("pb_select")); }
    QLineEdit *valueEdit() const { return page.findChild<QLineEdit *>(QStringLiteral("le_selete")); }
    QLabel *choice() const { return page.findChild<QLabel *>(QStringLiteral("lb_select")); }

    // Makes the tree entry of `joint` current (0 the whole hand), as a click in the tree does.
    void choose(int joint) { tree()->setCurrentItem(tree()->topLevelItem(joint)); }

    QStringList column(int c) const
    {
        QStringList out;
        for (int row = 0; row < table()->model()->rowCount(); ++row)
            out << table()->model()->index(row, c).data().toString();
        return out;
    }
    QString valueOf(const QString &address) const
    {
        const int row = column(0).indexOf(address);
        return row < 0 ? QStringLiteral("<no row>") : table()->model()->index(row, 2).data().toString();
    }

    // Presses the row of `address` with the mouse; false when the entry shows no such row.
    bool press(const QString &address)
    {
        const int row = column(0).indexOf(address);
        if (row < 0)
            return false;
        const QModelIndex index = table()->model()->index(row, 1);
        table()->scrollTo(index);
        const QPoint at = table()->visualRect(index).center();
        QTest::mousePress(table()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(table()->viewport(), Qt::LeftButton, {}, at);
        return true;
    }

    // Writes `typed` with "修改"; a disabled button is bypassed through the slot, as a host or a
    // stray call could, to show that the page itself refuses.
    void write(const QString &typed)
    {
        valueEdit()->setText(typed);
        if (writeButton()->isEnabled())
            QTest::mouseClick(writeButton(), Qt::LeftButton);
        else
            QVERIFY(QMetaObject::invokeMethod(&page, "on_pb_select_clicked"));
    }

    QStringList writes() const
    {
        QStringList out;
        for (const RecordingRegisterHost::Write &w : host.writes)
            out << QStringLiteral("%1,%2,%3").arg(w.joint).arg(w.address).arg(w.value);
        return out;
    }
};

std::vector<int> numbered(int entries)
{
    std::vector<int> record;
    for (int i = 0; i < entries; ++i)
        record.push_back(1000 + i);
    return record;
}

QStringList zeros(int n)
{
    return QStringList(n, QStringLiteral("0"));
}

} // namespace

class TestSeleteWidget : public QObject
{
    Q_OBJECT
private slots:
    void startsOnWholeHandWithWritingOff();
    void treeEntriesShowTheirRowsAndAskForThem_data();
    void treeEntriesShowTheirRowsAndAskForThem();
    void recordFillsRowsOfItsEntry_data();
    void recordFillsRowsOfItsEntry();
    void lateRecordOfAnotherEntryIgnored();
    void setDataFillsRowsInOrder();
    void pressedRowChoosesRegister_data();
    void pressedRowChoosesRegister();
    void registerWrites_data();
    void registerWrites();
    void changingEntryForgetsPressedRow();
    void refreshAsksHostOnly();
    void valuesReadOverLinkLandInTheirRows_data();
    void valuesReadOverLinkLandInTheirRows();
};

void TestSeleteWidget::startsOnWholeHandWithWritingOff()
{
    Page p;
    QCOMPARE(p.page.windowTitle(), QStringLiteral("设置窗口"));
    QStringList entries;
    for (int i = 0; i < p.tree()->topLevelItemCount(); ++i)
        entries << p.tree()->topLevelItem(i)->text(0);
    QCOMPARE(entries, (QStringList{"0整手信息", "1#大拇指侧摆", "2#大拇指自旋", "3#大拇指弯曲", "4#食指侧摆",
                                   "5#食指弯曲", "6#中指弯曲", "7#无名指侧摆", "8#无名指弯曲", "9#小指侧摆",
                                   "10#小指弯曲"}));
    QCOMPARE(p.tree()->currentItem(), p.tree()->topLevelItem(0));
    QCOMPARE(p.page.selectedJoint(), 0);
    QCOMPARE(p.column(0), (QStringList{"0", "1", "2", "3", "4", "5", "6"}));
    QCOMPARE(p.column(2), zeros(7));
    QCOMPARE(p.choice()->text(), QStringLiteral("当前选择"));
    QVERIFY(!p.writeButton()->isEnabled());
    QCOMPARE(p.writeButton()->styleSheet(), QString::fromLatin1(kGrey));
    QVERIFY(p.page.selectedAddress().isEmpty());
    QVERIFY(p.host.reads.isEmpty()); // the first request went out before any host listened
}

void TestSeleteWidget::treeEntriesShowTheirRowsAndAskForThem_data()
{
    QTest::addColumn<int>("joint");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("row38");   // name of register 38, "" where the entry has none
    QTest::newRow("whole hand") << 0 << 7 << "";
    QTest::newRow("3606 joint 1") << 1 << 33 << "过流保护时间";
    QTest::newRow("2304 joint 4") << 4 << 19 << "保护时间";
    QTest::newRow("2304 joint 7") << 7 << 19 << "保护时间";
    QTest::newRow("2304 joint 9") << 9 << 19 << "保护时间";
    QTest::newRow("3606 joint 10") << 10 << 33 << "过流保护时间";
}

void TestSeleteWidget::treeEntriesShowTheirRowsAndAskForThem()
{
    QFETCH(int, joint);
    QFETCH(int, rows);
    QFETCH(QString, row38);
    Page p;
    // Start elsewhere so that every entry of the table, the whole hand included, is a change.
    p.choose(joint == 5 ? 6 : 5);
    p.host.reads.clear();

    p.choose(joint);
    QCOMPARE(p.host.reads, QList<int>{joint});
    QCOMPARE(p.page.selectedJoint(), joint);

    const QString key = p.tree()->topLevelItem(joint)->text(0);
    QStringList expected;
    for (const registerRecord &r : SeleteWidget::registerTable().value(key))
        expected << r.value(0);
    QCOMPARE(expected.size(), rows);
    QCOMPARE(p.column(0), expected);
    QCOMPARE(p.column(2), zeros(rows));
    const int at = p.column(0).indexOf(QStringLiteral("38"));
    QCOMPARE(at < 0 ? QString() : p.column(1).at(at), row38);
}

void TestSeleteWidget::recordFillsRowsOfItsEntry_data()
{
    // Records are numbered 1000 + entry, so each row shows which entry it took.
    QTest::addColumn<int>("joint");
    QTest::addColumn<int>("entries");
    QTest::addColumn<QStringList>("checks");   // "address=text" for single rows
    QTest::addColumn<int>("firstEntry");       // entry of the first row; -1: no row changes
    QTest::addColumn<int>("changedRows");

    QTest::newRow("3606 joint from its 40 entries")
        << 2 << 40 << QStringList{"7=1007", "9=1009", "11=1010", "16=1014", "24=1021", "28=1025", "33=1028",
                                  "38=1032", "40=1034", "55=1039"}
        << 7 << 33;
    QTest::newRow("2304 joint from its 26 entries")
        << 7 << 26 << QStringList{"7=1007", "24=1020", "37=1021", "38=1022", "39=1023", "40=1024", "48=1025"}
        << 7 << 19;
    QTest::newRow("whole hand from a 40-entry record")
        << 0 << 40 << QStringList{"0=1000", "5=1005", "6=1006"} << 0 << 7;
    QTest::newRow("whole hand from a 26-entry record") << 0 << 26 << QStringList{"6=1006"} << 0 << 7;
    QTest::newRow("whole hand from a short record, the rest untouched")
        << 0 << 3 << QStringList{"2=1002", "3=0", "6=0"} << 0 << 3;
    QTest::newRow("joint from a short record: nothing") << 1 << 7 << QStringList{"7=0"} << -1 << 0;
    QTest::newRow("3606 joint from a 2304 record: nothing") << 3 << 26 << QStringList{"7=0", "55=0"} << -1 << 0;
    QTest::newRow("2304 joint from a 3606 record: nothing") << 4 << 40 << QStringList{"48=0"} << -1 << 0;
    QTest::newRow("empty record: nothing") << 0 << 0 << QStringList{"0=0"} << -1 << 0;
}

void TestSeleteWidget::recordFillsRowsOfItsEntry()
{
    QFETCH(int, joint);
    QFETCH(int, entries);
    QFETCH(QStringList, checks);
    QFETCH(int, firstEntry);
    QFETCH(int, changedRows);
    Page p;
    p.host.records.insert(joint, numbered(entries));
    p.choose(joint == 1 ? 2 : 1);
    p.choose(joint);

    for (const QString &check : checks) {
        const QStringList parts = check.split('=');
        QVERIFY2(p.valueOf(parts.at(0)) == parts.at(1), qPrintable(check + " shows " + p.valueOf(parts.at(0))));
    }
    const QStringList values = p.column(2);
    for (int row = 0; row < values.size(); ++row) {
        const QString expected = row < changedRows ? QString::number(1000 + firstEntry + row) : QStringLiteral("0");
        QCOMPARE(values.at(row), expected);
    }
}

void TestSeleteWidget::lateRecordOfAnotherEntryIgnored()
{
    Page p;
    p.choose(3);
    // An answer for joint 5 (another entry of the same model) or the whole hand arrives late.
    p.page.setRecord(5, numbered(40));
    p.page.setRecord(0, numbered(40));
    QCOMPARE(p.column(2), zeros(33));
    // The answer for the entry shown lands.
    p.page.setRecord(3, numbered(40));
    QCOMPARE(p.valueOf("7"), QStringLiteral("1007"));
}

void TestSeleteWidget::setDataFillsRowsInOrder()
{
    Page p;
    p.choose(4);
    p.page.setData({});
    QCOMPARE(p.column(2), zeros(19));
    p.page.setData({5, 6});
    QCOMPARE(p.column(2), QStringList({"5", "6"}) + zeros(17));
    std::vector<int> surplus(25, 9);
    p.page.setData(surplus);
    QCOMPARE(p.column(2), QStringList(19, QStringLiteral("9")));
}

void TestSeleteWidget::pressedRowChoosesRegister_data()
{
    QTest::addColumn<int>("joint");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("writable");
    QTest::newRow("max torque on 3606 joint") << 2 << "16" << "最大扭矩" << true;
    QTest::newRow("max torque on 2304 joint") << 9 << "16" << "最大扭矩" << true;
    QTest::newRow("temperature limit read only here") << 2 << "13" << "最高温度上限" << false;
    QTest::newRow("3606 lock flag writable") << 1 << "55" << "锁标志" << true;
    QTest::newRow("2304 lock flag not writable") << 7 << "48" << "锁标志" << false;
    QTest::newRow("2304 min start force") << 4 << "24" << "最小启动力" << true;
    QTest::newRow("run mode on 3606") << 6 << "33" << "运行模式" << true;
    QTest::newRow("position offset not writable") << 6 << "31" << "位置偏移" << false;
    QTest::newRow("device id on whole hand") << 0 << "5" << "ID" << true;
    QTest::newRow("baud rate not writable") << 0 << "6" << "波特率" << false;
}

void TestSeleteWidget::pressedRowChoosesRegister()
{
    QFETCH(int, joint);
    QFETCH(QString, address);
    QFETCH(QString, name);
    QFETCH(bool, writable);
    Page p;
    p.choose(joint);
    // After a writable row, so that a read-only row must switch writing off again.
    QVERIFY(p.press(joint == 0 ? "5" : "16"));
    QVERIFY(p.writeButton()->isEnabled());
    QVERIFY(p.press(address));
    QCOMPARE(p.choice()->text(), name);
    QCOMPARE(p.page.selectedAddress(), address);
    QCOMPARE(p.writeButton()->isEnabled(), writable);
    QCOMPARE(p.writeButton()->styleSheet(), writable ? QString() : QString::fromLatin1(kGrey));
    QVERIFY(p.host.writes.isEmpty());
}

void TestSeleteWidget::registerWrites_data()
{
    QTest::addColumn<int>("joint");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("request");   // "joint,address,value"; empty when refused
    QTest::addColumn<QString>("refusal");   // the warning; empty when sent

    const auto range = [](const char *name, int lo, int hi) {
        return QStringLiteral("“%1”的取值范围是 %2 到 %3").arg(QString::fromUtf8(name)).arg(lo).arg(hi);
    };
    const auto integer = [](const char *name) {
        return QStringLiteral("“%1”的取值必须是整数").arg(QString::fromUtf8(name));
    };
    const auto readOnly = [](const char *name) {
        return QStringLiteral("“%1”不可在本页修改").arg(QString::fromUtf8(name));
    };

    // Two-byte registers, bounded by their rows.
    QTest::newRow("max torque in range") << 2 << "16" << "300" << "2,16,300" << "";
    QTest::newRow("max torque at its maximum") << 9 << "16" << "1000" << "9,16,1000" << "";
    QTest::newRow("max torque above its row") << 2 << "16" << "1001" << "" << range("最大扭矩", 0, 1000);
    QTest::newRow("max torque negative") << 2 << "16" << "-1" << "" << range("最大扭矩", 0, 1000);
    QTest::newRow("blanks around a number") << 2 << "16" << " 42 " << "2,16,42" << "";
    QTest::newRow("protection current at 2047") << 6 << "28" << "2047" << "6,28,2047" << "";
    QTest::newRow("protection current above") << 6 << "28" << "2048" << "" << range("保护电流", 0, 2047);
    QTest::newRow("3606 protection time above") << 1 << "38" << "255" << "" << range("过流保护时间", 0, 254);
    QTest::newRow("2304 protection time") << 9 << "38" << "254" << "9,38,254" << "";
    QTest::newRow("3606 register 39") << 10 << "39" << "254" << "10,39,254" << "";
    QTest::newRow("2304 register 39 above its row") << 4 << "39" << "101" << "" << range("过载扭力", 0, 100);
    QTest::newRow("far beyond any field") << 2 << "16" << "99999999999" << "" << range("最大扭矩", 0, 1000);

    // Bounds given per servo model in one text.
    QTest::newRow("3606 min limit at 4094") << 3 << "9" << "4094" << "3,9,4094" << "";
    QTest::newRow("3606 min limit above") << 3 << "9" << "4095" << "" << range("最小角度限制", 0, 4094);
    QTest::newRow("2304 min limit at 1022") << 9 << "9" << "1022" << "9,9,1022" << "";
    QTest::newRow("2304 min limit above") << 9 << "9" << "1023" << "" << range("最小角度限制", 0, 1022);
    QTest::newRow("3606 max limit below its minimum 1") << 5 << "11" << "0" << "" << range("最大角度限制", 1, 4095);
    QTest::newRow("3606 max limit at 4095") << 5 << "11" << "4095" << "5,11,4095" << "";
    QTest::newRow("2304 max limit at its minimum 0") << 7 << "11" << "0" << "7,11,0" << "";
    QTest::newRow("2304 max limit above") << 7 << "11" << "1024" << "" << range("最大角度限制", 0, 1023);

    // One-byte registers: the field bounds a row that allows more.
    QTest::newRow("2304 min start force fits a byte") << 4 << "24" << "255" << "4,24,255" << "";
    QTest::newRow("2304 min start force past a byte") << 4 << "24" << "256" << "" << range("最小启动力", 0, 255);
    QTest::newRow("2304 min start force at its row max") << 4 << "24" << "1000" << "" << range("最小启动力", 0, 255);
    QTest::newRow("3606 min start force above its row") << 1 << "24" << "255" << "" << range("最小启动力", 0, 254);
    QTest::newRow("run mode 3") << 8 << "33" << "3" << "8,33,3" << "";
    QTest::newRow("run mode 4") << 8 << "33" << "4" << "" << range("运行模式", 0, 3);
    QTest::newRow("torque switch 0") << 7 << "40" << "0" << "7,40,0" << "";
    QTest::newRow("torque switch 4") << 2 << "40" << "4" << "" << range("扭矩开关", 0, 3);
    QTest::newRow("lock flag 1") << 1 << "55" << "1" << "1,55,1" << "";
    QTest::newRow("lock flag 2") << 1 << "55" << "2" << "" << range("锁标志", 0, 1);

    // The device id: the row and the ids the hand accepts.
    QTest::newRow("device id 253") << 0 << "5" << "253" << "0,5,253" << "";
    QTest::newRow("device id 1") << 0 << "5" << "1" << "0,5,1" << "";
    QTest::newRow("device id 0 not accepted by the hand") << 0 << "5" << "0" << "" << range("ID", 1, 253);
    QTest::newRow("device id 254 is the broadcast id") << 0 << "5" << "254" << "" << range("ID", 1, 253);

    // Text that is no integer.
    QTest::newRow("letters") << 2 << "16" << "abc" << "" << integer("最大扭矩");
    QTest::newRow("nothing typed") << 2 << "16" << "" << "" << integer("最大扭矩");
    QTest::newRow("decimal fraction") << 2 << "16" << "12.5" << "" << integer("最大扭矩");
    QTest::newRow("hexadecimal") << 2 << "16" << "0x10" << "" << integer("最大扭矩");
    QTest::newRow("digits then letters") << 2 << "16" << "12abc" << "" << integer("最大扭矩");

    // Registers the host cannot write, even when the page is asked directly.
    QTest::newRow("temperature limit") << 1 << "13" << "50" << "" << readOnly("最高温度上限");
    QTest::newRow("2304 lock flag") << 7 << "48" << "1" << "" << readOnly("锁标志");
    QTest::newRow("baud rate") << 0 << "6" << "1" << "" << readOnly("波特率");
}

void TestSeleteWidget::registerWrites()
{
    QFETCH(int, joint);
    QFETCH(QString, address);
    QFETCH(QString, typed);
    QFETCH(QString, request);
    QFETCH(QString, refusal);
    Page p;
    p.choose(joint);
    QVERIFY(p.press(address));
    p.write(typed);

    QCOMPARE(p.writes(), request.isEmpty() ? QStringList() : QStringList{request});
    if (refusal.isEmpty()) {
        QCOMPARE(p.prompts.calls.size(), 0);
    } else {
        QCOMPARE(p.prompts.calls.size(), 1);
        QCOMPARE(p.prompts.calls.first().kind, QStringLiteral("warning"));
        QCOMPARE(p.prompts.calls.first().title, QStringLiteral("警告"));
        QCOMPARE(p.prompts.calls.first().text, refusal);
    }
}

void TestSeleteWidget::changingEntryForgetsPressedRow()
{
    Page p;
    p.choose(1);
    QVERIFY(p.press("16"));
    p.valueEdit()->setText("300");

    // Joint 5 is chosen without pressing a row: the choice on joint 1 is gone.
    p.choose(5);
    QCOMPARE(p.choice()->text(), QStringLiteral("当前选择"));
    QVERIFY(p.page.selectedAddress().isEmpty());
    QVERIFY(!p.writeButton()->isEnabled());
    QCOMPARE(p.writeButton()->styleSheet(), QString::fromLatin1(kGrey));
    p.write("300");
    QVERIFY(p.host.writes.isEmpty());
    QCOMPARE(p.prompts.messages(), QStringList{"请先在表格中选择要修改的寄存器"});

    // Also back to the whole hand, whose address 5 must not carry a joint's choice either.
    QVERIFY(p.press("55"));
    p.choose(0);
    QVERIFY(p.page.selectedAddress().isEmpty());

    // Pressing the row on the entry shown writes to that entry.
    p.choose(5);
    QVERIFY(p.press("16"));
    p.write("300");
    QCOMPARE(p.writes(), QStringList{"5,16,300"});
}

void TestSeleteWidget::refreshAsksHostOnly()
{
    Page p;
    p.host.records.insert(2, numbered(40));
    p.choose(2);
    p.host.reads.clear();
    const QStringList before = p.column(2);

    QTest::mouseClick(p.page.findChild<QPushButton *>(QStringLiteral("pb_flashselect")), Qt::LeftButton);
    QCOMPARE(p.host.refreshes, 1);
    QVERIFY(p.host.reads.isEmpty());
    QVERIFY(p.host.writes.isEmpty());
    QCOMPARE(p.column(2), before);
    QCOMPARE(p.page.selectedJoint(), 2);
}

// ---------------------------------------------------------------- over a real link

namespace {

// A host with a hand link of its own: it reads the record the page asks for with command 208
// and hands it back. The hand answers the registers of the joint it is told (the request names
// none). The reply wait of the read is 100 ms; on a slow machine the reply may land later, so
// the test takes the record once the reply flag says it arrived.
struct LinkHost
{
    SimHand hand;
    ComPortSerial port;
    tavro::TavroHandController controller;

    bool open()
    {
        controller.attachPort(&port);
        return hand.isValid() && port.open(hand.portName(), 460800);
    }
    std::vector<int> read(int joint)
    {
        if (joint > 0)
            hand.setRecordJoint(joint);
        controller.readStatusRecord(joint);
        if (!QTest::qWaitFor([this] { return controller.replyFlags[208].load() == 1; }, 30000))
            return {};
        std::lock_guard<std::mutex> lock(controller.statusMutex);
        return controller.statusRecord;
    }
};

} // namespace

void TestSeleteWidget::valuesReadOverLinkLandInTheirRows_data()
{
    QTest::addColumn<int>("joint");
    QTest::addColumn<int>("before");   // joint read first (the whole hand reuses a joint's record)
    QTest::newRow("3606 joint 2") << 2 << 0;
    QTest::newRow("2304 joint 9") << 9 << 0;
    QTest::newRow("whole hand after joint 4") << 0 << 4;
}

void TestSeleteWidget::valuesReadOverLinkLandInTheirRows()
{
    QFETCH(int, joint);
    QFETCH(int, before);
    LinkHost link;
    QVERIFY(link.open());
    Page p;
    QObject::connect(&p.page, &SeleteWidget::send_switch_signal, &p.page,
                     [&](int j) { p.page.setRecord(j, link.read(j)); });

    // Every register a distinct value that fits it; the two-byte ones need both bytes.
    const QString key = p.tree()->topLevelItem(joint)->text(0);
    const QList<registerRecord> rows = SeleteWidget::registerTable().value(key);
    const int owner = joint == 0 ? 0 : joint;
    int k = 0;
    for (const registerRecord &r : rows) {
        const int address = r.value(0).toInt();
        const int value = simhand::isWideRegister(joint == 0 ? 1 : joint, address) ? 300 + 257 * k : 10 + k;
        link.hand.setRegister(owner, address, value);
        ++k;
    }

    if (before > 0)
        p.choose(before);
    p.choose(joint);
    for (const registerRecord &r : rows) {
        const int address = r.value(0).toInt();
        QCOMPARE(p.valueOf(r.value(0)), QString::number(link.hand.registerValue(owner, address)));
    }
    link.port.close(); // before the hand goes
}

QTEST_MAIN(TestSeleteWidget)
#include "tst_seletewidget.moc"
