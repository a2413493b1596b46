// The station's instrument connection panels: port 1 the grip-force gauge
// (tab "握力测试"), port 2 the laser displacement sensor (tab "位移测试"),
// port 3 the single-finger force gauge (tab "单指力测试").
//
// The panels only ask: an open, a close or a disarm leaves as a signal queued
// to the port's own thread, and the panel follows what the port reports
// (portOpened), so it shows the port's state, not the request.

#include "teststation/singlemotorcontrol.h"
#include "ui_singlemotorcontrol.h"

#include "links/externalserialport.h"
#include "shell/portlist.h"

#include <QDateTime>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>

namespace {

// The selected baud rate; 0 when its text is no number.
int baudOf(const QComboBox *box)
{
    bool ok = false;
    const int baud = box->currentText().toInt(&ok, 10);
    return ok ? baud : 0;
}

} // namespace

void SingleMotorControl::showInstrumentState(int type, bool open)
{
    std::atomic<bool> *connected = nullptr;
    QLabel *state = nullptr;
    QPushButton *connectButton = nullptr;
    QPushButton *disconnectButton = nullptr;
    switch (type) {
    case ExternalSerialPort::GripGauge:
        connected = &gripGaugeConnected;
        state = ui->label_connect_state;
        connectButton = ui->pb_connect_1;
        disconnectButton = ui->pb_disconnect_1;
        break;
    case ExternalSerialPort::LaserSensor:
        connected = &laserConnected;
        state = ui->label_connect_state_2;
        connectButton = ui->pb_connect_2;
        disconnectButton = ui->pb_disconnect_2;
        break;
    case ExternalSerialPort::FingerGauge:
        connected = &fingerGaugeConnected;
        state = ui->label_connect_state_3;
        connectButton = ui->pb_connect_3;
        disconnectButton = ui->pb_disconnect_3;
        break;
    default:
        return;
    }
    const bool wasOpen = connected->exchange(open);
    state->setText(open ? QStringLiteral("已连接") : QStringLiteral("未连接"));
    connectButton->setEnabled(!open);
    disconnectButton->setEnabled(open);
    if (open && type == ExternalSerialPort::LaserSensor)
        laserOpenTime = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    // A port that was open and is gone (the instrument vanished, or the
    // tester disconnected): its readings will never come, so its tests end
    // and are released as a disconnect releases them. "断开" is disabled
    // now, so the tester could not do it himself.
    if (wasOpen && !open) {
        instrumentGone(type);
        resetInstrumentButtons(type);
    }
}

void SingleMotorControl::instrumentGone(int type)
{
    endInstrumentTests(type, type == ExternalSerialPort::LaserSensor ? QStringLiteral(" 激光位移传感器已断开，测试未完成")
                                                                     : QStringLiteral(" 测力计已断开，测试未完成"));
}

void SingleMotorControl::endInstrumentTests(int type, const QString &what)
{
    QList<int> joints;
    QTextEdit *log = nullptr;
    if (type == ExternalSerialPort::LaserSensor) {
        // The attempt at a triple, and the runs that have not asked for
        // their reading yet: none of them asks now, and no box follows. The
        // runs still bring their joints home.
        for (int joint = 1; joint <= kJointCount; ++joint) {
            const bool running = testThreads.isRunning(displacementRuns[size_t(joint)])
                                 && displacementSession[size_t(joint)] == laserSession;
            if (running || joint == laserArmedJoint || (joint == laserTripleJoint && laserRequestsSinceTriple > 0))
                joints.append(joint);
        }
        ++laserSession;
        setLaserAttempt(0);
        laserTripleJoint = 0;
        laserRequestsSinceTriple = 0;
        if (laserSilenceTimer)
            laserSilenceTimer->stop();
        if (!joints.isEmpty())
            resetLaserCollection();
        // A triple the port completed before it closed comes after this.
        fenceLaserTriples();
        log = ui->te_displacement;
    } else {
        // The pressed joints stay where they are (the gauge may be in the
        // tester's hands); the port, still open when an upgrade ends the
        // tests, is disarmed, and a value of theirs that it sent before
        // no longer counts.
        GaugeTests &tests = gaugeTests(type);
        joints = tests.pending;
        std::sort(joints.begin(), joints.end());
        tests.pending.clear();
        if (tests.armedJoint != 0) {
            armGauge(type, 0, 0);
            tests.armedJoint = 0;
        }
        fenceGaugeValues(type, joints);
        if (tests.silence)
            tests.silence->stop();
        log = type == ExternalSerialPort::GripGauge ? ui->te_strength : ui->te_strength_2;
    }
    if (joints.isEmpty())
        return;
    QStringList names;
    for (int joint : joints)
        names << QString::number(joint) + QLatin1Char('#');
    log->append(names.join(QLatin1Char(' ')) + what);
}

void SingleMotorControl::resetInstrumentButtons(int type)
{
    const QString test = QStringLiteral("测试");
    QList<QPair<QPushButton *, QString>> buttons;
    switch (type) {
    case ExternalSerialPort::GripGauge:
        for (QPushButton *b : {ui->pb_thrust_1, ui->pb_thrust_3, ui->pb_thrust_5, ui->pb_thrust_6, ui->pb_thrust_8,
                               ui->pb_thrust_10})
            buttons.append({b, test});
        for (QPushButton *b : {ui->pb_thrust_2, ui->pb_thrust_4, ui->pb_thrust_7, ui->pb_thrust_9})
            buttons.append({b, QStringLiteral("0")});
        for (QPushButton *b : {ui->pb_thrust_22, ui->pb_thrust_42, ui->pb_thrust_72, ui->pb_thrust_92})
            buttons.append({b, QStringLiteral("4096")});
        break;
    case ExternalSerialPort::LaserSensor:
        // A joint whose run is still going keeps its button: the run gives
        // it back when it ends (a click would be refused meanwhile). The
        // others follow the attempt at a triple, if one runs.
        for (int joint = 1; joint <= kJointCount; ++joint) {
            if (!displacementRunHoldsButton[size_t(joint)])
                displacementButton(joint)->setText(test);
            showDisplacementButton(joint);
        }
        return;
    case ExternalSerialPort::FingerGauge:
        for (QPushButton *b : {ui->pb_thrust_a3, ui->pb_thrust_a5, ui->pb_thrust_a6, ui->pb_thrust_a8,
                               ui->pb_thrust_a10})
            buttons.append({b, test});
        break;
    default:
        return;
    }
    for (const auto &b : buttons) {
        b.first->setText(b.second);
        b.first->setEnabled(true);
    }
}

// --- Port 1: the grip-force gauge ---

void SingleMotorControl::on_pb_find_device_clicked()
{
    portlist::search(ui->combo_serial_list);
}

void SingleMotorControl::on_pb_connect_1_clicked()
{
    emit openSerialRequested(ui->combo_serial_list->currentText(), baudOf(ui->combo_baudrate_list));
}

void SingleMotorControl::on_pb_disconnect_1_clicked()
{
    emit closeSerial();
    emit send_serial_flag(0, 1);
    instrumentGone(ExternalSerialPort::GripGauge);
    resetInstrumentButtons(ExternalSerialPort::GripGauge);
}

void SingleMotorControl::strength_serial(bool ret)
{
    showInstrumentState(ExternalSerialPort::GripGauge, ret);
}

// --- Port 2: the laser displacement sensor ---

void SingleMotorControl::on_pb_find_device_2_clicked()
{
    portlist::search(ui->combo_serial_list_2);
}

void SingleMotorControl::on_pb_connect_2_clicked()
{
    emit openSerialRequested_2(ui->combo_serial_list_2->currentText(), baudOf(ui->combo_baudrate_list_2));
}

void SingleMotorControl::on_pb_disconnect_2_clicked()
{
    emit closeSerial_2();
    emit send_serial_flag_2(0, 1);
    instrumentGone(ExternalSerialPort::LaserSensor);
    resetInstrumentButtons(ExternalSerialPort::LaserSensor);
}

void SingleMotorControl::strength_serial_2(bool ret)
{
    showInstrumentState(ExternalSerialPort::LaserSensor, ret);
}

// --- Port 3: the single-finger force gauge ---

void SingleMotorControl::on_pb_find_device_3_clicked()
{
    portlist::search(ui->combo_serial_list_3);
}

void SingleMotorControl::on_pb_connect_3_clicked()
{
    emit openSerialRequested_3(ui->combo_serial_list_3->currentText(), baudOf(ui->combo_baudrate_list_3));
}

void SingleMotorControl::on_pb_disconnect_3_clicked()
{
    emit closeSerial_3();
    emit send_serial_flag_3(0, 1);
    instrumentGone(ExternalSerialPort::FingerGauge);
    resetInstrumentButtons(ExternalSerialPort::FingerGauge);
}

void SingleMotorControl::strength_serial_3(bool ret)
{
    showInstrumentState(ExternalSerialPort::FingerGauge, ret);
}
