#pragma once
// The reduced CAN-FD manager of another hand model: the same requests,
// reply flags and receive thread as CanFdControlManager, without lists,
// signals or result. It differs in that
//   - a firmware request resets only the reply flag of 0xF2;
//   - the identifier is transmitted as it is, without the extended-frame bit;
//   - a failed transmission writes "发送数据失败 | 错误码: " and the system's
//     error code to the debug output and emits nothing;
//   - received frames are read ("数据请求应答") and discarded;
//   - no operation opens an adapter: its device handle stays null, so every
//     transmission fails. Its destructor ends the receive thread and closes
//     as CanFdControlManager's does.
// Threads and lifetime: links/canfdmanagerbase.h.

#include "links/canfdmanagerbase.h"

class K10_CanFdControlManager : public CanFdManagerBase
{
    Q_OBJECT
public:
    explicit K10_CanFdControlManager(QObject *parent = nullptr);
    ~K10_CanFdControlManager() override;

protected:
    void handleRecords(const zcan::ReceiveRecord *records, int count) override;
    void transmitFailed(int error, const QByteArray &payload) override;
};

Q_DECLARE_METATYPE(K10_CanFdControlManager *)
