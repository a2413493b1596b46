#pragma once
// The CAN-FD link to the twelve-joint hand through a USB CAN-FD adapter:
// opens and starts the adapter, sends each request (CanFdFrame and payload)
// as one extended CAN-FD frame and turns the hand's answers and reports into
// signals with the decoded values. Threads and lifetime: links/canfdmanagerbase.h.
//
// An owner moves the manager into a QThread of its own, calls openDevice and
// startChannel there with a blocking queued call, sends through a queued
// connection to send_canfd_data_clicket and connects closeDevice to its
// close signal. The signals below leave the receive thread (the transmit
// failure the manager thread) and carry their data by value; every reply
// flag and otaResult are set before the signal that announces their answer,
// so a receiver that reads them in its slot sees this answer's values.
//
// Decoding, per received frame (command = identifier bits 16-23, joint
// entry j = bits 24-28 minus 1, L = the frame's length):
//   error frame (bit 29)   canfdErrorSignals(2, identifier word); not decoded
//   1   L >= 38: model (bytes 0-15) and serial number (16-29) as Latin-1
//       text up to the first NUL, hardware (30-32) and software version
//       (33-35) as "a.b.c", supply voltage (36-37, LE) -> manufacturerInformation
//   2   L = 5: the five bytes -> deviceInformationAll
//   3, 4, 0x11, 0x12, 0x20, 0x21, 0x22
//       L = 24: the list becomes the twelve LE words; otherwise entry j takes
//       the word of bytes 0-1 (when the frame holds it and j is 0-11) -> the
//       command's list signal with the whole list
//   0x10  L = 12: the list becomes the twelve bytes; otherwise entry j takes
//         byte 0 (when present) -> controlModeAll
//   0x13  L = 24: the positions become the twelve words -> positionControlAll;
//         other lengths change nothing and signal nothing
//   0xF1, 0xF2  L >= 4: otaResult = bytes 0-3 (LE); flags of the command and
//         of 0xF1 = 1 -> canfd_reponse(result), then otaAnswer(command,
//         sub-command, result). Shorter answers carry no result and are
//         dropped whole, flags included.
//   others: ignored.
// Commands 1 to 0x22 above set their own reply flag to 1 for every answer.

#include "links/canfdmanagerbase.h"

#include <QList>
#include <QStringList>

class CanFdControlManager : public CanFdManagerBase
{
    Q_OBJECT
public:
    explicit CanFdControlManager(QObject *parent = nullptr);
    ~CanFdControlManager() override;

    using CanFdManagerBase::openDevice;
    using CanFdManagerBase::startChannel;

    // The decoding of received records, as the receive thread runs it on
    // what it reads. A harness that owns no adapter may call it while the
    // channel is closed (the receive thread then decodes nothing).
    void decodeRecords(const zcan::ReceiveRecord *records, int count);

    // The result word of the last firmware answer.
    std::atomic<int> otaResult{0};

signals:
    void canfd_reponse(int ret);
    // type 1: a transmission failed, data = the system's error code;
    // type 2: an error frame arrived, data = its identifier word (all 32 bits).
    void canfdErrorSignals(int type, int data);
    void manufacturerInformation(QStringList list);
    void deviceInformationAll(QList<int> list);
    void currentThresholdAll(QList<int> list);
    void temperatureThresholdAll(QList<int> list);
    void controlModeAll(QList<int> list);
    void torqueControlAll(QList<int> list);
    void speedControlAll(QList<int> list);
    void positionControlAll(QList<int> list);
    void errorReportingAll(QList<int> list);
    void temperatureReportingAll(QList<int> list);
    void currentReportingAll(QList<int> list);
    // Every firmware answer, right after its canfd_reponse: the command
    // (0xF1, 0xF2), the sub-command the identifier names (bits 24-27) and
    // the result. With these a receiver tells which step an answer belongs
    // to, which the result alone can't say once a later step has gone out.
    void otaAnswer(int command, int subCommand, int result);

protected:
    void handleRecords(const zcan::ReceiveRecord *records, int count) override;
    void transmitFailed(int error, const QByteArray &payload) override;

private:
    void decodeFrame(const zcan::FdFrame &frame);

    // Written by the decoding only; others see the copies the signals carry.
    QList<int> currentThresholdList = QList<int>(canfd::kJoints, 0);
    QList<int> temperatureThresholdList = QList<int>(canfd::kJoints, 0);
    QList<int> controlModeList = QList<int>(canfd::kJoints, 0);
    QList<int> torqueControlList = QList<int>(canfd::kJoints, 0);
    QList<int> speedControlList = QList<int>(canfd::kJoints, 0);
    QList<int> positionControlList = QList<int>(canfd::kJoints, 0);
    QList<int> errorReportingList = QList<int>(canfd::kJoints, 0);
    QList<int> temperatureReportingList = QList<int>(canfd::kJoints, 0);
    QList<int> currentReportingList = QList<int>(canfd::kJoints, 0);
};
