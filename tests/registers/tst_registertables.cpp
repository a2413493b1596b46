/*
 * Checks the register table returned by SeleteWidget::registerTable. It has eleven keys: a
 * whole-hand key with seven registers, and ten joint keys whose row sets follow one of two models,
 * 3606 with 33 rows or 2304 with 19. The cases check key names and counts, address order, the
 * shape of each nine-field record, that joints of one model hold identical rows, which addresses
 * the two models share or differ on, and chosen records field by field. Unknown or near-miss keys
 * must give no rows and must leave the table unchanged.
 */
#include "engineering/seletewidget.h"

#include <QtTest>

#include <set>

using Table = QMap<QString, QList<registerRecord>>;

namespace {

// These are the seven joints of model 3606. The first one's rows are the reference that the other
// six must equal.
const QStringList kModel3606Keys{"1#大拇指侧摆", "2#大拇指自旋", "3#大拇指弯曲", "5#食指弯曲",
                                 "6#中指弯曲",   "8#无名指弯曲", "10#小指弯曲"};
// These are the three joints of model 2304, checked against the first in the same way.
const QStringList kModel2304Keys{"4#食指侧摆", "7#无名指侧摆", "9#小指侧摆"};
const QString kWholeHandKey = QStringLiteral("0整手信息");

const registerRecord *findRow(const QList<registerRecord> &rows, const QString &address)
{
    // This is a linear search on field 0 that returns a pointer to the first matching element, or
    // null when there is none. value(0) gives an empty string on an empty record, so such a record
    // can only match an empty address.
    for (const registerRecord &r : rows)
        if (r.value(0) == address)
            return &r;
    return nullptr;
}

// "address name" of every row, in order.
QStringList addressesAndNames(const QList<registerRecord> &rows)
{
    QStringList out;
    for (const registerRecord &r : rows)
        out << r.value(0) + ' ' + r.value(1);
    return out;
}

} // namespace

// Needs no widgets; every case reads the static table only.
class TestRegisterTables : public QObject
{
    Q_OBJECT
private slots:
    void keysAndCounts_data();
    void keysAndCounts();
    void totalRecords();
    void rowSetsInAddressOrder_data();
    void rowSetsInAddressOrder();
    void everyRecordWellFormed();
    void jointsOfOneModelShareRows();
    void modelsDifferOnlyWhereExpected();
    void rowsComparedWhole_data();
    void rowsComparedWhole();
    void unknownKeyGivesNoRows_data();
    void unknownKeyGivesNoRows();
};

void TestRegisterTables::keysAndCounts_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("rows");
    // The whole hand has 7 rows. Each joint key becomes its own data row, named by the key text.
    QTest::newRow("whole hand") << kWholeHandKey << 7;
    for (const QString &k : kModel3606Keys)
        QTest::newRow(qPrintable(k)) << k << 33;
    for (const QString &k : kModel2304Keys)
        QTest::newRow(qPrintable(k)) << k << 19;
}

void TestRegisterTables::keysAndCounts()
{
    QFETCH(QString, key);
    QFETCH(int, rows);
    const Table &table = SeleteWidget::registerTable();
    // contains is checked first, because value() on a missing key returns an empty list and a size
    // mismatch alone would not say why.
    QVERIFY2(table.contains(key), qPrintable(key));
    QCOMPARE(table.value(key).size(), rows);
}

void TestRegisterTables::totalRecords()
{
    const Table &table = SeleteWidget::registerTable();
    QStringList expectedKeys = QStringList{kWholeHandKey} + kModel3606Keys + kModel2304Keys;
    QStringList keys = table.keys();
    expectedKeys.sort();
    // Both lists are sorted with the same ordering, so the comparison does not depend on the order
    // in which the map returns keys.
    keys.sort();
    QCOMPARE(keys, expectedKeys);

    int total = 0;
    for (const auto &rows : table)
        total += rows.size();
    // This is 7 whole-hand rows, plus 7 joints of 33 rows, plus 3 joints of 19 rows: 7 + 231 + 57
    // = 295.
    QCOMPARE(total, 7 + 7 * 33 + 3 * 19);
    QCOMPARE(total, 295);

    // The whole-hand key has no "#"; every joint key is its number, "#" and the joint's name.
    QVERIFY(!kWholeHandKey.contains('#'));
    const QStringList jointNames{"1#大拇指侧摆", "2#大拇指自旋", "3#大拇指弯曲", "4#食指侧摆",
                                 "5#食指弯曲",   "6#中指弯曲",   "7#无名指侧摆", "8#无名指弯曲",
                                 "9#小指侧摆",   "10#小指弯曲"};
    // Each joint key must be present with its exact text.
    for (const QString &name : jointNames)
        QVERIFY2(table.contains(name), qPrintable(name));
}

void TestRegisterTables::rowSetsInAddressOrder_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("rows");

    // Each expected entry is the address and the name joined by one space. The addresses are not
    // contiguous (9 is followed by 11), so the lists fix both which addresses exist and their
    // order.
    const QStringList whole{"0 固件主版本号", "1 固件次版本号", "2 END", "3 舵机主版本号",
                            "4 舵机次版本号", "5 ID",           "6 波特率"};
    const QStringList m3606{"7 副ID",           "8 应答状态级别",     "9 最小角度限制",
                            "11 最大角度限制",  "13 最高温度上限",    "14 最高输入电压",
                            "15 最低输入电压",  "16 最大扭矩",        "18 相位",
                            "19 卸载条件",      "20 LED报警条件",     "21 P 比例系数",
                            "22 D 微分系数",    "23 I 积分系数",      "24 最小启动力",
                            "25 积分限制值",    "26 顺时针不灵敏区",  "27 逆时针不灵敏区",
                            "28 保护电流",      "30 角度分辨率",      "31 位置偏移",
                            "33 运行模式",      "34 电流环P 比例系数", "35 电流环I 积分系数",
                            "37 速度闭环P比例系数", "38 过流保护时间", "39 速度闭环I积分系数",
                            "40 扭矩开关",      "50 Kp",              "51 Kd",
                            "52 Ki",            "53 km",              "55 锁标志"};
    const QStringList m2304{"7 返回延时",      "8 应答状态级别", "9 最小角度限制", "11 最大角度限制",
                            "13 最高温度上限", "14 最高输入电压", "15 最低输入电压", "16 最大扭矩",
                            "18 相位",         "19 卸载条件",    "20 LED报警条件",  "21 P 比例系数",
                            "22 D 微分系数",   "24 最小启动力",  "37 保护扭力",     "38 保护时间",
                            "39 过载扭力",     "40 扭矩开关",    "48 锁标志"};
    QTest::newRow("whole hand") << kWholeHandKey << whole;
    // One joint stands in for each model; jointsOfOneModelShareRows extends the result to the
    // other joints.
    QTest::newRow("model 3606") << QStringLiteral("6#中指弯曲") << m3606;
    QTest::newRow("model 2304") << QStringLiteral("9#小指侧摆") << m2304;
}

void TestRegisterTables::rowSetsInAddressOrder()
{
    QFETCH(QString, key);
    QFETCH(QStringList, rows);
    QCOMPARE(addressesAndNames(SeleteWidget::registerTable().value(key)), rows);
}

void TestRegisterTables::everyRecordWellFormed()
{
    const std::set<QString> access{"只读", "读写"};
    const std::set<QString> models{"3606", "2304", "3606、2304"};
    const Table &table = SeleteWidget::registerTable();
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        // This resets for each key. Addresses must strictly increase within a key's list, which
        // also rules out duplicates.
        int lastAddress = -1;
        for (const registerRecord &r : it.value()) {
            // The key and the record joined with | make the failure message.
            const QString where = it.key() + " / " + r.join('|');
            QVERIFY2(r.size() == 9, qPrintable(where));
            bool ok = false;
            // This is a base-10 parse with an ok flag, so hex or non-numeric text fails. A
            // negative number parses but is then rejected by the range check.
            const int address = r.at(0).toInt(&ok, 10);
            QVERIFY2(ok && address >= 0 && address <= 55, qPrintable(where));
            QVERIFY2(address > lastAddress, qPrintable(where));
            lastAddress = address;
            QVERIFY2(!r.at(1).isEmpty(), qPrintable(where));
            // The initial value is always the text 0.
            QVERIFY2(r.at(2) == "0", qPrintable(where));
            QVERIFY2(access.count(r.at(3)) == 1, qPrintable(where));
            // Minimum, maximum and unit must be non-empty. The description, field 7, may be empty.
            QVERIFY2(!r.at(4).isEmpty() && !r.at(5).isEmpty() && !r.at(6).isEmpty(), qPrintable(where));
            QVERIFY2(models.count(r.at(8)) == 1, qPrintable(where));
            // Only registers 0 to 4 are read only.
            QVERIFY2((r.at(3) == "只读") == (address <= 4), qPrintable(where));
        }
    }
}

void TestRegisterTables::jointsOfOneModelShareRows()
{
    const Table &table = SeleteWidget::registerTable();
    for (const QString &k : kModel3606Keys)
        QVERIFY2(table.value(k) == table.value(kModel3606Keys.first()), qPrintable(k));
    for (const QString &k : kModel2304Keys)
        QVERIFY2(table.value(k) == table.value(kModel2304Keys.first()), qPrintable(k));
}

void TestRegisterTables::modelsDifferOnlyWhereExpected()
{
    const Table &table = SeleteWidget::registerTable();
    const QList<registerRecord> m3606 = table.value("1#大拇指侧摆");
    const QList<registerRecord> m2304 = table.value("4#食指侧摆");

    // These 18 addresses exist in both models. different lists the subset whose records are not
    // identical.
    const QStringList shared{"7", "8", "9", "11", "13", "14", "15", "16", "18",
                             "19", "20", "21", "22", "24", "37", "38", "39", "40"};
    const QStringList different{"7", "24", "37", "38", "39"};
    // These 15 addresses exist only in 3606; together with the shared ones they make 33.
    const QStringList only3606{"23", "25", "26", "27", "28", "30", "31", "33",
                               "34", "35", "50", "51", "52", "53", "55"};
    // Only address 48 is unique to 2304, giving 18 + 1 = 19.
    const QStringList only2304{"48"};

    for (const QString &a : shared) {
        const registerRecord *r1 = findRow(m3606, a);
        const registerRecord *r2 = findRow(m2304, a);
        QVERIFY2(r1 && r2, qPrintable(a));
        // A shared address has differing records exactly when it appears in different.
        QVERIFY2((*r1 != *r2) == different.contains(a), qPrintable(a));
    }
    for (const QString &a : only3606) {
        QVERIFY2(findRow(m3606, a), qPrintable(a));
        QVERIFY2(!findRow(m2304, a), qPrintable(a));
    }
    for (const QString &a : only2304) {
        QVERIFY2(!findRow(m3606, a), qPrintable(a));
        QVERIFY2(findRow(m2304, a), qPrintable(a));
    }
    // The size checks show the three lists cover each set completely, with no unlisted rows.
    QCOMPARE(m3606.size(), shared.size() + only3606.size());
    QCOMPARE(m2304.size(), shared.size() + only2304.size());

    // The rows that differ carry the model of their own set.
    for (const QString &a : different) {
        QCOMPARE(findRow(m3606, a)->at(8), QStringLiteral("3606"));
        QCOMPARE(findRow(m2304, a)->at(8), QStringLiteral("2304"));
    }
}

void TestRegisterTables::rowsComparedWhole_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<registerRecord>("row");

    // These rows spot-check complete records, including full-width punctuation, an empty
    // description, a negative minimum and per-model ranges, all compared exactly.
    QTest::newRow("ID, broadcast (OxFE)")
        << kWholeHandKey
        << registerRecord{"5", "ID", "0", "读写", "0", "253", "号",
                          "总线上唯一的身份识别码，同一总线不可出现重复ID号254号(OxFE)为广播ID，广播不返回应答包",
                          "3606、2304"};
    QTest::newRow("baud rate, full-width text")
        << kWholeHandKey
        << registerRecord{"6", "波特率", "0", "读写", "0", "7", "无",
                          "0-7分别代表波特率如下（出厂默认是0）1000000，500000，250000，128000，115200，76800，57600，38400",
                          "3606、2304"};
    QTest::newRow("END, read only")
        << kWholeHandKey
        << registerRecord{"2", "END", "0", "只读", "--", "--", "无", "0表示小端存储结构", "3606、2304"};
    // This record is looked up under a 2304 joint, yet its models field lists both models.
    QTest::newRow("max angle, per-model range, 2304 joint")
        << QStringLiteral("7#无名指侧摆")
        << registerRecord{"11", "最大角度限制", "0", "读写", "0（2304）1（3606）", "1023（2304）4095（3606）", "步",
                          "设置最大运行角度限制，取值大于最小角度限制，电机模式时此值为0", "3606、2304"};
    QTest::newRow("phase names 3606 only, 2304 joint")
        << QStringLiteral("4#食指侧摆")
        << registerRecord{"18", "相位", "0", "读写", "0", "254", "无",
                          "特殊功能字节，无特别需求不可修改,详见特殊字节位解析", "3606"};
    QTest::newRow("temperature unit")
        << QStringLiteral("2#大拇指自旋")
        << registerRecord{"13", "最高温度上限", "0", "读写", "0", "100", "°C",
                          "最高工作温度限制，如设置为80 则最高温度为80摄氏度，设置精度为1摄氏度", "3606、2304"};
    QTest::newRow("torque switch")
        << QStringLiteral("9#小指侧摆")
        << registerRecord{"40", "扭矩开关", "0", "读写", "0", "3", "无",
                          "写0：关闭扭力输出/自由状态； 写1：打开扭力输出； 写2：阻尼状态", "3606、2304"};
    QTest::newRow("position offset, minimum -4095")
        << QStringLiteral("3#大拇指弯曲")
        << registerRecord{"31", "位置偏移", "0", "读写", "-4095", "4095", "0.087度",
                          "BIT15表示正负方向，其他位可表示范围为0-4095", "3606"};
    QTest::newRow("overcurrent time, empty description")
        << QStringLiteral("10#小指弯曲")
        << registerRecord{"38", "过流保护时间", "0", "读写", "0", "254", "10ms", "", "3606"};
    QTest::newRow("protection time, 2304")
        << QStringLiteral("9#小指侧摆")
        << registerRecord{"38", "保护时间", "0", "读写", "0", "254", "40ms",
                          "当前负载输出超过过载扭力并保持的计时时长，如设100表示4秒，最大可设10秒", "2304"};
    QTest::newRow("return delay, 2304")
        << QStringLiteral("4#食指侧摆")
        << registerRecord{"7", "返回延时", "0", "读写", "0", "254", "2us",
                          "最小单位为2us,最大可设置返回延时 254*2=508us", "2304"};
    QTest::newRow("protection current, 3606")
        << QStringLiteral("5#食指弯曲")
        << registerRecord{"28", "保护电流", "0", "读写", "0", "2047", "6.5mA", "上电赋值给44号地址目标扭矩", "3606"};
    QTest::newRow("lock flag 3606")
        << QStringLiteral("1#大拇指侧摆")
        << registerRecord{"55", "锁标志", "0", "读写", "0", "1", "无",
                          "写0关闭写入锁，写入EPROM地址的值掉电保存；写1打开写入锁，写入EPROM地址的值掉电不保存", "3606"};
    // The 2304 lock-flag description differs from the 3606 one only by a missing semicolon.
    QTest::newRow("lock flag 2304, no semicolon")
        << QStringLiteral("7#无名指侧摆")
        << registerRecord{"48", "锁标志", "0", "读写", "0", "1", "无",
                          "写0关闭写入锁，写入EPROM地址的值掉电保存写1打开写入锁，写入EPROM地址的值掉电不保存", "2304"};
}

void TestRegisterTables::rowsComparedWhole()
{
    QFETCH(QString, key);
    QFETCH(registerRecord, row);
    // The row is looked up by its address, field 0.
    const registerRecord *found = findRow(SeleteWidget::registerTable().value(key), row.at(0));
    QVERIFY2(found, qPrintable(row.at(0)));
    // The sizes are compared first so that found->at(i) stays in range in the loop.
    QCOMPARE(found->size(), row.size());
    // These are the field labels in record order, used only to name the field in a failure
    // message.
    const char *fields[] = {"address", "name", "initial", "access", "minimum",
                            "maximum", "unit", "description", "models"};
    // Each field is checked separately, so a failure names the field and shows both texts.
    for (int i = 0; i < row.size(); ++i)
        QVERIFY2(found->at(i) == row.at(i),
                 qPrintable(QString("%1: got \"%2\", want \"%3\"").arg(fields[i], found->at(i), row.at(i))));
}

void TestRegisterTables::unknownKeyGivesNoRows_data()
{
    QTest::addColumn<QString>("key");
    // These are near misses of real keys: a trailing space, a full-width hash, a number paired
    // with another joint's name, and a joint number that does not exist. Matching is exact.
    QTest::newRow("empty") << QString();
    QTest::newRow("number only") << QStringLiteral("4");
    QTest::newRow("joint 11") << QStringLiteral("11#小指弯曲");
    QTest::newRow("trailing space") << QStringLiteral("0整手信息 ");
    QTest::newRow("wrong name for number") << QStringLiteral("4#食指弯曲");
    QTest::newRow("full-width hash") << QStringLiteral("1＃大拇指侧摆");
}

void TestRegisterTables::unknownKeyGivesNoRows()
{
    QFETCH(QString, key);
    const Table &table = SeleteWidget::registerTable();
    QVERIFY(!table.contains(key));
    QVERIFY(table.value(key).isEmpty());
    // Looking up a missing key must not add it; the table stays at 11 keys.
    QCOMPARE(table.size(), 11);
}

// No QApplication with widgets is needed, since nothing is shown.
QTEST_GUILESS_MAIN(TestRegisterTables)
#include "tst_registertables.moc"
