/*
 * Implements the reduced manager's two hooks, which only write a debug line; the constructor hands
 * the base a Variant of two false flags.
 */
#include "links/k10_canfdcontrolmanager.h"

#include <QDebug>

K10_CanFdControlManager::K10_CanFdControlManager(QObject *parent)
    : CanFdManagerBase(Variant{false, false}, parent)
{
}

K10_CanFdControlManager::~K10_CanFdControlManager()
{
    stopReceiving();
}

void K10_CanFdControlManager::handleRecords(const zcan::ReceiveRecord *, int)
{
    qDebug("数据请求应答");
}

void K10_CanFdControlManager::transmitFailed(int error, const QByteArray &)
{
    qDebug("发送数据失败 | 错误码: %d", error);
}
