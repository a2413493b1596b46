#pragma once
// A developer test page for the USB CAN-FD adapter: one button that opens
// the adapter (type 41, index 0) through the adapter library directly, sets
// up and starts both channels at 1 Mbit/s arbitration and 5 Mbit/s data
// rate, starts a receive thread, writes and reads back a custom property,
// sends one test frame (standard identifier 9, data CD 00, bit-rate switch)
// twice and prints what has arrived. Every result goes to the debug output.
//
// A failing set-up step prints its text, closes the adapter and waits for
// the user to acknowledge the failure in a modal prompt; nothing further is
// sent and no receive thread starts. A failed transmission or read ends the
// test and leaves the adapter open.
//
// Every click starts afresh: a receive thread of an earlier click is stopped
// and joined and the adapter it read is closed before the adapter is opened
// again, so no device stays open without its handle and two threads never
// read one adapter.
//
// Threads: the click runs in the GUI thread; the receive thread runs up to
// 101 cycles, one every second (through tavro::TimeScale), each reading what
// waits. Every call into the adapter library and every use of the device
// handle happen under one lock, so the page's own read never overlaps a
// cycle. The receive thread's pause wakes at once when the page stops it;
// the destructor stops and joins it and closes the adapter.

#include "links/zcan.h"

#include <QMutex>
#include <QString>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace Ui {
class Axis3;
}

class Axis3 : public QWidget
{
    Q_OBJECT
public:
    static constexpr quint32 kDeviceType = zcan::kUsbCanFd200U;
    static constexpr quint32 kDeviceIndex = 0;
    static constexpr int kChannels = 2;
    // Cycles of the receive thread and the pause after each.
    static constexpr int kReceiveCycles = 101;
    static constexpr int kCyclePauseMs = 1000;
    // Records read at most per read, and the read's wait.
    static constexpr int kReceiveCapacity = 100;
    static constexpr int kReceiveWaitMs = 50;
    // Pause between sending the test frames and looking for received ones.
    static constexpr int kSettleMs = 10;

    explicit Axis3(QWidget *parent = nullptr);
    // Stops and joins the receive thread, then closes the adapter.
    ~Axis3() override;

    // One printed frame: "帧[%1]: 类型=%2, ID=0x%3, 长度=%4, 数据=%5" for the
    // frame at `position` of a read.
    static QString frameLine(int position, const zcan::FdFrame &frame);
    // The test frame the click sends.
    static zcan::TransmitRecord testFrame();

    // Whether a receive thread is running its cycles.
    bool isReceiving() const { return m_receiving.load(); }
    // Whether the page holds an open adapter.
    bool hasDevice() const;

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void labelSignls();

public slots:
    void labelSlots();
    // The whole test (see above).
    void on_pushButton_clicked();

private:
    // The body of the receive thread.
    void receiveLoop();
    // Reads what waits (the caller holds m_adapterLock) and prints it.
    void readWaiting();
    // Sets up and starts one channel; false after a failed step, whose text
    // is in *failure.
    bool setUpChannel(int channel, QString *failure);
    // Prints the failure, closes the adapter and waits for the user.
    void failSetUp(const QString &failure);
    // Stops the receive thread and joins it; nothing when none was started.
    void stopReceiving();
    // Closes the adapter the page holds, if any.
    void closeDevice();

    Ui::Axis3 *ui;

    // Guards every call into the adapter library and m_device.
    mutable QMutex m_adapterLock;
    zcan::DeviceHandle m_device;
    std::vector<zcan::ReceiveRecord> m_records; // used under m_adapterLock

    std::thread m_receiveThread;
    std::mutex m_stopMutex;
    std::condition_variable m_stopWake;
    bool m_stopRequested = false; // under m_stopMutex
    std::atomic<bool> m_receiving{false};
};
