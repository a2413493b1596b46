/*
 * Maps fault codes to texts by the first matching range of faultCodeTable and formats the rows
 * that recordPolledFault adds to an ErrorData list.
 */
#include "shell/faultcodes.h"

#include "shell/errordata.h"

const FaultCodeRange faultCodeTable[] = {
    {0x01, 0x10, "电机堵转"},
    {0x21, 0x30, "电机过温"},
    {0x41, 0x50, "电机电流异常"},
    {0x61, 0x70, "电机通讯异常"},
    {0x81, 0x90, "通讯异常"},
    {0x101, 0x101, "通讯异常"},
    {0x102, 0x102, "电机初始化异常"},
    {0x103, 0x103, "触觉传感器初始化异常"},
    {0x104, 0x104, "自动校准故障"},
    {0x105, 0x105, "参数错误"},
};
const int faultCodeTableSize = int(sizeof(faultCodeTable) / sizeof(faultCodeTable[0]));

QString faultCodeText(uint32_t code)
{
    // Ranges are tried in table order and the first hit wins; 0x25 falls in 0x21 to 0x30 and gets
    // that row's text.
    for (int i = 0; i < faultCodeTableSize; ++i)
        if (code >= faultCodeTable[i].first && code <= faultCodeTable[i].last)
            return QString::fromUtf8(faultCodeTable[i].text);
    return QStringLiteral("其他异常");
}

QString faultCodeHex(uint32_t code)
{
    return QStringLiteral("0x") + QString::number(code, 16);
}

QStringList faultRow(uint32_t code, const QTime &time)
{
    return {time.toString(QStringLiteral("HH:mm:ss zzz")), faultCodeHex(code), faultCodeText(code)};
}

bool recordPolledFault(std::atomic<uint16_t> &lastFaultCode, int currentCode, ErrorData *list, const QTime &time)
{
    // Zero and a repeat of the last recorded code add nothing; only a new code updates
    // lastFaultCode, even when list is null.
    if (currentCode == 0 || currentCode == int(lastFaultCode.load()))
        return false;
    lastFaultCode.store(uint16_t(currentCode));
    if (list)
        list->addErrorRow(faultRow(uint32_t(uint16_t(currentCode)), time.isValid() ? time : QTime::currentTime()));
    return true;
}
