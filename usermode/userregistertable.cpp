// The register rows of the user parameter page: ten rows per joint, one set
// per servo model ("3606" on joints 1, 2, 3, 5, 6, 8, 10; "2304" on joints
// 4, 7, 9).
//
// The rows are data, one register per line, nine fields each:
//   address, name, initial value, access, minimum, maximum, unit, description, servo models.
// Users know these wordings: keep them character for character, irregularities
// included (full-width punctuation, "(OxFE)" with the letter O, the lock-flag
// text of model 2304 without its "；", the empty description of address 38 on
// model 3606).

#include "usermode/userseletewidget.h"

namespace {

using RowText = const char *const[9];

const RowText kModel3606Rows[] = {
    {"5", "ID", "0", "读写", "0", "253", "号", "总线上唯一的身份识别码，同一总线不可出现重复ID号254号(OxFE)为广播ID，广播不返回应答包", "3606、2304"},
    {"9", "最小角度限制", "0", "读写", "0", "1022（2304）4094（3606）", "步", "设置最小运行角度限制，取值小于最大角度限制，电机模式时此值为0", "3606、2304"},
    {"11", "最大角度限制", "0", "读写", "0（2304）1（3606）", "1023（2304）4095（3606）", "步", "设置最大运行角度限制，取值大于最小角度限制，电机模式时此值为0", "3606、2304"},
    {"16", "最大扭矩", "0", "读写", "0", "1000", "0.001", "设置舵机的最大输出扭矩限制，设1000 = 100% * 堵转扭力", "3606、2304"},
    {"24", "最小启动力", "0", "读写", "0", "254", "0.001", "设置舵机的最小输出启动扭矩", "3606"},
    {"28", "保护电流", "0", "读写", "0", "2047", "6.5mA", "上电赋值给44号地址目标扭矩", "3606"},
    {"33", "运行模式", "0", "读写", "0", "3", "无", "0：位置伺服模式；1：电机恒速模式；2：电机恒流模式；3：PWM开环调速度模式", "3606"},
    {"38", "过流保护时间", "0", "读写", "0", "254", "10ms", "", "3606"},
    {"40", "扭矩开关", "0", "读写", "0", "3", "无", "写0：关闭扭力输出/自由状态； 写1：打开扭力输出； 写2：阻尼状态", "3606、2304"},
    {"55", "锁标志", "0", "读写", "0", "1", "无", "写0关闭写入锁，写入EPROM地址的值掉电保存；写1打开写入锁，写入EPROM地址的值掉电不保存", "3606"},
};

const RowText kModel2304Rows[] = {
    {"5", "ID", "0", "读写", "0", "253", "号", "总线上唯一的身份识别码，同一总线不可出现重复ID号254号(OxFE)为广播ID，广播不返回应答包", "3606、2304"},
    {"9", "最小角度限制", "0", "读写", "0", "1022（2304）4094（3606）", "步", "设置最小运行角度限制，取值小于最大角度限制，电机模式时此值为0", "3606、2304"},
    {"11", "最大角度限制", "0", "读写", "0（2304）1（3606）", "1023（2304）4095（3606）", "步", "设置最大运行角度限制，取值大于最小角度限制，电机模式时此值为0", "3606、2304"},
    {"16", "最大扭矩", "0", "读写", "0", "1000", "0.001", "设置舵机的最大输出扭矩限制，设1000 = 100% * 堵转扭力", "3606、2304"},
    {"24", "最小启动力", "0", "读写", "0", "1000", "0.001", "设置舵机的最小输出启动扭矩，设1000 = 100% * 堵转扭力", "2304"},
    {"37", "保护扭力", "0", "读写", "0", "100", "0.01", "进入过载保护后输出扭矩，如设20表示20%的最大扭矩", "2304"},
    {"38", "保护时间", "0", "读写", "0", "254", "40ms", "当前负载输出超过过载扭力并保持的计时时长，如设100表示4秒，最大可设10秒", "2304"},
    {"39", "过载扭力", "0", "读写", "0", "100", "0.01", "启动过载保护时间计时的最大扭力阀值，如设80表示80%的最大扭矩", "2304"},
    {"40", "扭矩开关", "0", "读写", "0", "3", "无", "写0：关闭扭力输出/自由状态； 写1：打开扭力输出； 写2：阻尼状态", "3606、2304"},
    {"48", "锁标志", "0", "读写", "0", "1", "无", "写0关闭写入锁，写入EPROM地址的值掉电保存写1打开写入锁，写入EPROM地址的值掉电不保存", "2304"},
};

// Joints driven by a servo of model 2304; the others have model 3606.
bool hasModel2304(int joint)
{
    return joint == 4 || joint == 7 || joint == 9;
}

template <size_t N>
QList<registerRecord> toRecords(const RowText (&rows)[N])
{
    QList<registerRecord> records;
    for (const RowText &row : rows) {
        registerRecord record;
        for (const char *field : row)
            record << QString::fromUtf8(field);
        records << record;
    }
    return records;
}

} // namespace

const QStringList &UserSeleteWidget::jointNames()
{
    static const QStringList names{
        QStringLiteral("1#大拇指侧摆"), QStringLiteral("2#大拇指自旋"), QStringLiteral("3#大拇指弯曲"),
        QStringLiteral("4#食指侧摆"),   QStringLiteral("5#食指弯曲"),   QStringLiteral("6#中指弯曲"),
        QStringLiteral("7#无名指侧摆"), QStringLiteral("8#无名指弯曲"), QStringLiteral("9#小指侧摆"),
        QStringLiteral("10#小指弯曲"),
    };
    return names;
}

const RegisterTable &UserSeleteWidget::registerTable()
{
    static const RegisterTable table = [] {
        const QList<registerRecord> model3606 = toRecords(kModel3606Rows);
        const QList<registerRecord> model2304 = toRecords(kModel2304Rows);
        RegisterTable rows;
        const QStringList &names = jointNames();
        for (int joint = 1; joint <= names.size(); ++joint)
            rows.insert(names.at(joint - 1), hasModel2304(joint) ? model2304 : model3606);
        return rows;
    }();
    return table;
}

QList<int> UserSeleteWidget::registerAddresses(int joint)
{
    QList<int> addresses;
    if (joint < 1 || joint > jointNames().size())
        return addresses;
    for (const registerRecord &record : registerTable().value(jointNames().at(joint - 1)))
        addresses << record.at(0).toInt();
    return addresses;
}
