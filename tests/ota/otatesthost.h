#pragma once
// A host of the serial upgrade page for tests, doing what the debug hub and
// the user window do: it owns a link (a serial port on the simulated hand's
// pty and a controller), polls the hand every 500 ms while connected, sends
// the page's commands with its controller, answers its asks, takes the link
// down and up on request and starts its poll again when an upgrade ends.
// It records what the page asked of it.

#include "engineering/usbotaupdate.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class ComPortSerial;
class QTimer;

namespace tavro {
class TavroHandController;
}

class OtaTestHost : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kPollIntervalMs = 500;

    explicit OtaTestHost(const QString &portName);
    ~OtaTestHost() override;

    // The hosts' connect: open, handshake and serial number (waiting for the
    // replies as long as a slow machine needs), the page told it is online
    // with the texts shown, the poll started. False when the port does not
    // open or the hand does not answer.
    bool connectLink();
    // Answers an ask the way the hosts do, from the controller's state.
    void answer(quint32 ask);

    UsbOtaUpdate *page = nullptr;
    std::shared_ptr<ComPortSerial> port;
    std::shared_ptr<tavro::TavroHandController> controller;
    QTimer *pollTimer = nullptr;
    QString portName;
    bool connected = false;

    // Recorded requests of the page.
    QList<QPair<int, int>> resets;
    QList<quint32> asks;
    int polls = 0;
    int openFailures = 0;

    // Scripting: a host that never answers, or one that answers its own way
    // (the hook gets the ask instead of the default answer).
    bool answerAsks = true;
    std::function<void(quint32 ask)> askHook;

public slots:
    void sendOtaUpdateRequetClicked(QByteArray data, int len);
    void sendOtaUpdatePacket(QByteArray data);
    void obtain_upgrade_return_value_clicked(quint32 ask);
    void resert_clicked(int a, int b);
    void upgradeEndedClicked(bool succeeded);
    void UpdateSlot();
};
