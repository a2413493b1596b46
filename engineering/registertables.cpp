// The servo register tables of the hand: the whole-hand registers and the rows of the two servo
// models ("3606" on joints 1, 2, 3, 5, 6, 8, 10; "2304" on joints 4, 7, 9).
//
// The rows are data, one register per line, nine fields each:
//   address, name, initial value, access, minimum, maximum, unit, description, servo models.
// Users and stored texts know these wordings: keep them character for character, irregularities
// included (full-width punctuation, "(OxFE)" with the letter O, the lock-flag text of model 2304
// without its "；", rows 18 and 19 naming only model "3606" although model 2304 has them too).

#include "engineering/seletewidget.h"

#include <algorithm>

namespace {

using RowText = const char *const[9];

// Whole hand, registers 0 to 6.
const RowText kWholeHandRows[] = {
    {"0", "固件主版本号", "0", "只读", "--", "--", "无", "", "3606、2304"},
    {"1", "固件次版本号", "0", "只读", "--", "--", "无", "", "3606、2304"},
    {"2", "END", "0", "只读", "--", "--", "无", "0表示小端存储结构", "3606、2304"},
    {"3", "舵机主版本号", "0", "只读", "--", "--", "无", "", "3606、2304"},
    {"4", "舵机次版本号", "0", "只读", "--", "--", "无", "", "3606、2304"},
    {"5", "ID", "0", "读写", "0", "253", "号", "总线上唯一的身份识别码，同一总线不可出现重复ID号254号(OxFE)为广播ID，广播不返回应答包", "3606、2304"},
    {"6", "波特率", "0", "读写", "0", "7", "无", "0-7分别代表波特率如下（出厂默认是0）1000000，500000，250000，128000，115200，76800，57600，38400", "3606、2304"},
};

// Rows both servo models have, identical in every field.
const RowText kSharedJointRows[] = {
    {"8", "应答状态级别", "0", "读写", "0", "1", "无", "0:除读指令与PING指令外其它指令不返回应答包1:对所有指令返回应答包", "3606、2304"},
    {"9", "最小角度限制", "0", "读写", "0", "1022（2304）4094（3606）", "步", "设置最小运行角度限制，取值小于最大角度限制，电机模式时此值为0", "3606、2304"},
    {"11", "最大角度限制", "0", "读写", "0（2304）1（3606）", "1023（2304）4095（3606）", "步", "设置最大运行角度限制，取值大于最小角度限制，电机模式时此值为0", "3606、2304"},
    {"13", "最高温度上限", "0", "读写", "0", "100", "°C", "最高工作温度限制，如设置为80 则最高温度为80摄氏度，设置精度为1摄氏度", "3606、2304"},
    {"14", "最高输入电压", "0", "读写", "0", "254", "0.1V", "最高输入电压如设置为90，则最高工作电压限制为9.0V，设置精度为0.1V", "3606、2304"},
    {"15", "最低输入电压", "0", "读写", "0", "254", "0.1V", "最低输入电压如设置为50，则最低工作电压限制为5.0V，设置精度为0.1V", "3606、2304"},
    {"16", "最大扭矩", "0", "读写", "0", "1000", "0.001", "设置舵机的最大输出扭矩限制，设1000 = 100% * 堵转扭力", "3606、2304"},
    {"18", "相位", "0", "读写", "0", "254", "无", "特殊功能字节，无特别需求不可修改,详见特殊字节位解析", "3606"},
    {"19", "卸载条件", "0", "读写", "0", "254", "无", "对应位设置1为开启相应保护,对应位设置0为关闭相应保护,详见特殊字节位解析", "3606"},
    {"20", "LED报警条件", "0", "读写", "0", "254", "无", "对应位设置1为开启闪灯报警,对应位设置0为关闭闪灯报警,详见特殊字节位解析", "3606、2304"},
    {"21", "P 比例系数", "0", "读写", "0", "254", "无", "控制电机的比例系数", "3606、2304"},
    {"22", "D 微分系数", "0", "读写", "0", "254", "无", "控制电机的微分系数", "3606、2304"},
    {"40", "扭矩开关", "0", "读写", "0", "3", "无", "写0：关闭扭力输出/自由状态； 写1：打开扭力输出； 写2：阻尼状态", "3606、2304"},
};

// Rows of model 3606 only (addresses 7, 24, 37, 38 and 39 mean something else on model 2304).
const RowText kModel3606Rows[] = {
    {"7", "副ID", "0", "读写", "0", "253", "号", "副ID标识（第二标识），副ID只适用于写指令", "3606"},
    {"23", "I 积分系数", "0", "读写", "0", "254", "无", "控制电机的积分系数", "3606"},
    {"24", "最小启动力", "0", "读写", "0", "254", "0.001", "设置舵机的最小输出启动扭矩", "3606"},
    {"25", "积分限制值", "0", "读写", "0", "254", "无", "最大积分值=积分限制值*4，0表示关闭积分限制功能，位置模式0与模式4生效", "3606"},
    {"26", "顺时针不灵敏区", "0", "读写", "0", "32", "步", "最小单位为一个最小分辨角度", "3606"},
    {"27", "逆时针不灵敏区", "0", "读写", "0", "32", "步", "最小单位为一个最小分辨角度", "3606"},
    {"28", "保护电流", "0", "读写", "0", "2047", "6.5mA", "上电赋值给44号地址目标扭矩", "3606"},
    {"30", "角度分辨率", "0", "读写", "1", "128", "无", "对传感器最小分辨角度的放大系数", "3606"},
    {"31", "位置偏移", "0", "读写", "-4095", "4095", "0.087度", "BIT15表示正负方向，其他位可表示范围为0-4095", "3606"},
    {"33", "运行模式", "0", "读写", "0", "3", "无", "0：位置伺服模式；1：电机恒速模式；2：电机恒流模式；3：PWM开环调速度模式", "3606"},
    {"34", "电流环P 比例系数", "0", "读写", "0", "254", "无", "控制电机电流环的比例系数", "3606"},
    {"35", "电流环I 积分系数", "0", "读写", "0", "254", "无", "控制电机电流环的积分系数", "3606"},
    {"37", "速度闭环P比例系数", "0", "读写", "0", "254", "无", "电机恒速模式（模式1）下,速度环比例系数", "3606"},
    {"38", "过流保护时间", "0", "读写", "0", "254", "10ms", "", "3606"},
    {"39", "速度闭环I积分系数", "0", "读写", "0", "254", "无", "电机恒速模式（模式1）下,速度环积分系数", "3606"},
    {"50", "Kp", "0", "读写", "0", "254", "无", "控制电机位置环的比例系数", "3606"},
    {"51", "Kd", "0", "读写", "0", "254", "无", "控制电机位置环的微分系数", "3606"},
    {"52", "Ki", "0", "读写", "0", "254", "无", "控制电机位置环的积分系数", "3606"},
    {"53", "km", "0", "读写", "0", "1", "无", "0表示位置+恒流双环控制，1表示位置单环控制，固件版本>=2.42，删除km参数（自动切换）", "3606"},
    {"55", "锁标志", "0", "读写", "0", "1", "无", "写0关闭写入锁，写入EPROM地址的值掉电保存；写1打开写入锁，写入EPROM地址的值掉电不保存", "3606"},
};

// Rows of model 2304 only.
const RowText kModel2304Rows[] = {
    {"7", "返回延时", "0", "读写", "0", "254", "2us", "最小单位为2us,最大可设置返回延时 254*2=508us", "2304"},
    {"24", "最小启动力", "0", "读写", "0", "1000", "0.001", "设置舵机的最小输出启动扭矩，设1000 = 100% * 堵转扭力", "2304"},
    {"37", "保护扭力", "0", "读写", "0", "100", "0.01", "进入过载保护后输出扭矩，如设20表示20%的最大扭矩", "2304"},
    {"38", "保护时间", "0", "读写", "0", "254", "40ms", "当前负载输出超过过载扭力并保持的计时时长，如设100表示4秒，最大可设10秒", "2304"},
    {"39", "过载扭力", "0", "读写", "0", "100", "0.01", "启动过载保护时间计时的最大扭力阀值，如设80表示80%的最大扭矩", "2304"},
    {"48", "锁标志", "0", "读写", "0", "1", "无", "写0关闭写入锁，写入EPROM地址的值掉电保存写1打开写入锁，写入EPROM地址的值掉电不保存", "2304"},
};

// Turns the nine C strings of one row into a registerRecord, keeping field order. The texts are
// decoded as UTF-8 because the names, access words and descriptions are Chinese. Nine slots are
// reserved because every RowText has exactly nine fields.
registerRecord toRecord(const RowText &row)
{
    registerRecord record;
    record.reserve(9);
    for (const char *field : row)
        record.append(QString::fromUtf8(field));
    return record;
}

// N is deduced from the array, so a row added to any of the tables above needs no count kept
// elsewhere. Rows come out in source order; only jointRowSet sorts them.
template <std::size_t N>
QList<registerRecord> toRecords(const RowText (&rows)[N])
{
    QList<registerRecord> records;
    records.reserve(int(N));
    for (const RowText &row : rows)
        records.append(toRecord(row));
    return records;
}

// A model's row set: the shared rows and the model's own rows, in ascending address order.
template <std::size_t N>
QList<registerRecord> jointRowSet(const RowText (&ownRows)[N])
{
    // The shared and own rows are joined first and then sorted, so 3606 gets 13 + 20 = 33 rows and
    // 2304 gets 13 + 6 = 19. Together with the 7 whole-hand entries, these match the 40 and 26
    // entries of a joint's register record. setRecord passes entries 7 onward to setData, which
    // fills rows by position, so a row added or removed here shifts every value shown after it.
    QList<registerRecord> rows = toRecords(kSharedJointRows) + toRecords(ownRows);
    std::stable_sort(rows.begin(), rows.end(), [](const registerRecord &a, const registerRecord &b) {
        // Addresses are compared as numbers: compared as text, "11" would sort before "7" and "40"
        // before "8". stable_sort keeps shared rows ahead of own rows if two ever share an
        // address.
        return a.at(0).toInt() < b.at(0).toInt();
    });
    return rows;
}

// The keys must equal the tree texts in seletewidget.cpp character for character, because the page
// looks up rows by the item's text and an unknown key yields an empty table. The QMap orders its
// keys as strings ("10#…" before "1#…"); the tree takes its order from its own list, not from this
// map.
QMap<QString, QList<registerRecord>> buildRegisterTable()
{
    const QList<registerRecord> wholeHand = toRecords(kWholeHandRows);
    const QList<registerRecord> model3606 = jointRowSet(kModel3606Rows);
    const QList<registerRecord> model2304 = jointRowSet(kModel2304Rows);

    QMap<QString, QList<registerRecord>> table;
    // The whole hand has its own seven rows. Every joint gets the full row set of its model, and
    // joints of one model get equal lists.
    table.insert(QStringLiteral("0整手信息"), wholeHand);
    table.insert(QStringLiteral("1#大拇指侧摆"), model3606);
    table.insert(QStringLiteral("2#大拇指自旋"), model3606);
    table.insert(QStringLiteral("3#大拇指弯曲"), model3606);
    table.insert(QStringLiteral("4#食指侧摆"), model2304);
    table.insert(QStringLiteral("5#食指弯曲"), model3606);
    table.insert(QStringLiteral("6#中指弯曲"), model3606);
    table.insert(QStringLiteral("7#无名指侧摆"), model2304);
    table.insert(QStringLiteral("8#无名指弯曲"), model3606);
    table.insert(QStringLiteral("9#小指侧摆"), model2304);
    table.insert(QStringLiteral("10#小指弯曲"), model3606);
    return table;
}

} // namespace

// A function-local static is built on the first call only, even if two threads make that call at
// once (C++11 static initialisation). It lives until the program ends, so the returned reference
// stays valid.
const QMap<QString, QList<registerRecord>> &SeleteWidget::registerTable()
{
    static const QMap<QString, QList<registerRecord>> table = buildRegisterTable();
    return table;
}
