// The station's force tests: grip force ("握力测试", gauge on port 1, every
// joint) and single-finger force ("单指力测试", gauge on port 3, the five
// flexion joints). A press drives the joint against the gauge and arms the
// gauge's port; the test's value (the first the port delivers for the joint)
// is shown, logged and kept, the joint is released and the port disarmed.
// Each tab writes a report of the latest value per joint with its verdict.

#include "teststation/singlemotorcontrol.h"
#include "ui_singlemotorcontrol.h"

#include "links/externalserialport.h"
#include "links/timescale.h"
#include "shell/prompts.h"
#include "shell/reportsave.h"
#include "workbook/xlsxdocument.h"

#include <QDateTime>
#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

// A force above this passes; the limit itself fails.
constexpr double kForceLimit = 10.0;

// Where a joint goes once its value is in (or its test has ended).
uint16_t releasePosition(int joint)
{
    switch (joint) {
    case 1: return 0;
    case 2:
    case 4:
    case 7:
    case 9: return 2000;
    default: return 4000;
    }
}

// The single-finger tests release every joint to the same position.
constexpr uint16_t kFingerRelease = 4000;

bool hasTwoGripButtons(int joint)
{
    return joint == 2 || joint == 4 || joint == 7 || joint == 9;
}

QString general(double value)
{
    return QString::number(value, 'g', 6);
}

QString verdict(double value)
{
    return value > kForceLimit ? QStringLiteral("合格") : QStringLiteral("不合格");
}

} // namespace

// ---------------------------------------------------------------------------
// Grip force

void SingleMotorControl::on_pb_thrust_1_clicked() { startGripTest(ui->pb_thrust_1, 1, 4096); }
void SingleMotorControl::on_pb_thrust_2_clicked() { startGripTest(ui->pb_thrust_2, 2, 0); }
void SingleMotorControl::on_pb_thrust_22_clicked() { startGripTest(ui->pb_thrust_22, 2, 4000); }
void SingleMotorControl::on_pb_thrust_3_clicked() { startGripTest(ui->pb_thrust_3, 3, 0); }
void SingleMotorControl::on_pb_thrust_4_clicked() { startGripTest(ui->pb_thrust_4, 4, 0); }
void SingleMotorControl::on_pb_thrust_42_clicked() { startGripTest(ui->pb_thrust_42, 4, 4000); }
void SingleMotorControl::on_pb_thrust_5_clicked() { startGripTest(ui->pb_thrust_5, 5, 0); }
void SingleMotorControl::on_pb_thrust_6_clicked() { startGripTest(ui->pb_thrust_6, 6, 0); }
void SingleMotorControl::on_pb_thrust_7_clicked() { startGripTest(ui->pb_thrust_7, 7, 0); }
void SingleMotorControl::on_pb_thrust_72_clicked() { startGripTest(ui->pb_thrust_72, 7, 4000); }
void SingleMotorControl::on_pb_thrust_8_clicked() { startGripTest(ui->pb_thrust_8, 8, 0); }
void SingleMotorControl::on_pb_thrust_9_clicked() { startGripTest(ui->pb_thrust_9, 9, 0); }
void SingleMotorControl::on_pb_thrust_92_clicked() { startGripTest(ui->pb_thrust_92, 9, 4000); }
void SingleMotorControl::on_pb_thrust_10_clicked() { startGripTest(ui->pb_thrust_10, 10, 0); }

SingleMotorControl::GaugeTests &SingleMotorControl::gaugeTests(int type)
{
    return type == ExternalSerialPort::GripGauge ? gripTests : fingerTests;
}

QTimer *SingleMotorControl::gaugeSilenceTimer(int type)
{
    QTimer *&timer = gaugeTests(type).silence;
    if (!timer) {
        timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, type] { onGaugeSilent(type); });
    }
    return timer;
}

void SingleMotorControl::armGauge(int type, int flag, int joint)
{
    if (type == ExternalSerialPort::GripGauge)
        emit send_serial_flag(flag, joint);
    else
        emit send_serial_flag_3(flag, joint);
}

void SingleMotorControl::afterInstrumentQueue(ExternalSerialPort *port, std::function<void()> fn)
{
    // The page outlives the port's thread (the destructor joins it first),
    // and a call queued to the page after that is dropped with the page.
    QMetaObject::invokeMethod(
        port, [this, fn = std::move(fn)]() mutable { runInGuiThread(std::move(fn)); }, Qt::QueuedConnection);
}

void SingleMotorControl::startGaugeTest(int type, int joint, uint16_t press)
{
    GaugeTests &tests = gaugeTests(type);
    emit setActualPosSignal(uint8_t(joint), press);
    armGauge(type, 1, joint);
    tests.armedJoint = joint;
    if (!tests.pending.contains(joint))
        tests.pending.append(joint);
    gaugeSilenceTimer(type)->start(int(tavro::TimeScale::scaledMs(kGaugeSilenceMs)));
}

bool SingleMotorControl::isGaugeTestValue(int type, int joint, double value)
{
    // Only the value that ends a test counts. Values that the port sent
    // before its disarming reached it (it delivers one per notification
    // once it has enough) come after the joint was released, or after the
    // tester pressed the next test: they belong to no test and never reach
    // a report, nor release or disarm anything.
    const GaugeTests &tests = gaugeTests(type);
    if (tests.pending.contains(joint) && !tests.draining.contains(joint))
        return true;
    qDebug().noquote() << QStringLiteral("gauge %1: value %2 of joint %3 belongs to no test, dropped")
                              .arg(type)
                              .arg(general(value))
                              .arg(joint);
    return false;
}

void SingleMotorControl::endGaugeTest(int type, int joint, uint16_t release)
{
    GaugeTests &tests = gaugeTests(type);
    tests.pending.removeAll(joint);
    if (tests.pending.isEmpty() && tests.silence)
        tests.silence->stop();
    if (joint >= 1 && joint <= kJointCount)
        emit setActualPosSignal(uint8_t(joint), release);
    // A port armed since for another joint serves that joint's test and
    // stays armed.
    if (tests.armedJoint == joint) {
        armGauge(type, 0, 0);
        tests.armedJoint = 0;
    }
    fenceGaugeValues(type, {joint});
}

void SingleMotorControl::fenceGaugeValues(int type, const QList<int> &joints)
{
    if (joints.isEmpty())
        return;
    gaugeTests(type).draining += joints;
    ExternalSerialPort *port = type == ExternalSerialPort::GripGauge ? gripGaugePort : fingerGaugePort;
    afterInstrumentQueue(port, [this, type, joints] {
        for (int joint : joints)
            gaugeTests(type).draining.removeOne(joint);
    });
}

void SingleMotorControl::startGripTest(QPushButton *button, int joint, uint16_t press)
{
    if (!linkFreeForTest() || !isConnected.load() || !gripGaugeConnected.load())
        return;
    startGaugeTest(ExternalSerialPort::GripGauge, joint, press);
    button->setText(QStringLiteral("测试中"));
    button->setEnabled(false);
}

// The grip buttons of a joint back to idle.
static void resetGripButtons(Ui::SingleMotorControl *ui, int joint)
{
    QPushButton *const first[] = {ui->pb_thrust_1, ui->pb_thrust_2, ui->pb_thrust_3, ui->pb_thrust_4,
                                  ui->pb_thrust_5, ui->pb_thrust_6, ui->pb_thrust_7, ui->pb_thrust_8,
                                  ui->pb_thrust_9, ui->pb_thrust_10};
    if (joint < 1 || joint > 10)
        return;
    QPushButton *button = first[joint - 1];
    button->setText(hasTwoGripButtons(joint) ? QStringLiteral("0") : QStringLiteral("测试"));
    button->setEnabled(true);
    if (!hasTwoGripButtons(joint))
        return;
    QPushButton *second = joint == 2 ? ui->pb_thrust_22 : joint == 4 ? ui->pb_thrust_42
                        : joint == 7 ? ui->pb_thrust_72 : ui->pb_thrust_92;
    second->setText(QStringLiteral("4096"));
    second->setEnabled(true);
}

void SingleMotorControl::onDataReceived(double value, int joint)
{
    if (!isGaugeTestValue(ExternalSerialPort::GripGauge, joint, value))
        return;
    QLabel *const labels[] = {ui->label_thrust_1, ui->label_thrust_2, ui->label_thrust_3, ui->label_thrust_4,
                              ui->label_thrust_5, ui->label_thrust_6, ui->label_thrust_7, ui->label_thrust_8,
                              ui->label_thrust_9, ui->label_thrust_10};
    if (joint >= 1 && joint <= kJointCount)
        labels[joint - 1]->setText(general(value));
    resetGripButtons(ui, joint);
    gripResults[joint].push_back(value);
    endGaugeTest(ExternalSerialPort::GripGauge, joint, releasePosition(joint));
    ui->te_strength->append(QString::number(joint) + QStringLiteral("#握力值") + general(value));
}

// ---------------------------------------------------------------------------
// Single-finger force

void SingleMotorControl::on_pb_thrust_a3_clicked() { startFingerTest(3); }
void SingleMotorControl::on_pb_thrust_a5_clicked() { startFingerTest(5); }
void SingleMotorControl::on_pb_thrust_a6_clicked() { startFingerTest(6); }
void SingleMotorControl::on_pb_thrust_a8_clicked() { startFingerTest(8); }
void SingleMotorControl::on_pb_thrust_a10_clicked() { startFingerTest(10); }

namespace {

// The single-finger widgets of a joint; null for a joint without them.
struct FingerWidgets
{
    QPushButton *button = nullptr;
    QLabel *value = nullptr;
    QLineEdit *serial = nullptr;
};

FingerWidgets fingerWidgets(Ui::SingleMotorControl *ui, int joint)
{
    switch (joint) {
    case 3: return {ui->pb_thrust_a3, ui->label_thrustSN_3, ui->le_thrustSN_3};
    case 5: return {ui->pb_thrust_a5, ui->label_thrustSN_5, ui->le_thrustSN_5};
    case 6: return {ui->pb_thrust_a6, ui->label_thrustSN_6, ui->le_thrustSN_6};
    case 8: return {ui->pb_thrust_a8, ui->label_thrustSN_8, ui->le_thrustSN_8};
    case 10: return {ui->pb_thrust_a10, ui->label_thrustSN_10, ui->le_thrustSN_10};
    default: return {};
    }
}

} // namespace

void SingleMotorControl::startFingerTest(int joint)
{
    if (!linkFreeForTest() || !isConnected.load() || !fingerGaugeConnected.load())
        return;
    startGaugeTest(ExternalSerialPort::FingerGauge, joint, 0);
    QPushButton *button = fingerWidgets(ui, joint).button;
    button->setText(QStringLiteral("测试中"));
    button->setEnabled(false);
}

void SingleMotorControl::onDataReceived_3(double value, int joint)
{
    if (!isGaugeTestValue(ExternalSerialPort::FingerGauge, joint, value))
        return;
    const FingerWidgets w = fingerWidgets(ui, joint);
    if (w.value)
        w.value->setText(general(value));
    if (w.button) {
        w.button->setText(QStringLiteral("测试"));
        w.button->setEnabled(true);
    }
    fingerResults[joint].push_back(value);
    endGaugeTest(ExternalSerialPort::FingerGauge, joint, kFingerRelease);
    ui->te_strength_2->append(QString::number(joint) + QStringLiteral("#握力值") + general(value));
}

// ---------------------------------------------------------------------------
// A gauge that stays silent, or goes away

void SingleMotorControl::onGaugeSilent(int type)
{
    // No value came for the joints still pressed on the gauge (it is
    // silent): each of their tests ends without a result. The joints are
    // released and the port disarmed as after a value.
    const bool grip = type == ExternalSerialPort::GripGauge;
    GaugeTests &tests = gaugeTests(type);
    const QList<int> joints = tests.pending;
    tests.pending.clear();
    if (joints.isEmpty())
        return;

    QStringList names;
    for (int joint : joints) {
        names << QString::number(joint) + QLatin1Char('#');
        if (grip) {
            resetGripButtons(ui, joint);
            emit setActualPosSignal(uint8_t(joint), releasePosition(joint));
        } else if (QPushButton *button = fingerWidgets(ui, joint).button) {
            button->setText(QStringLiteral("测试"));
            button->setEnabled(true);
            emit setActualPosSignal(uint8_t(joint), kFingerRelease);
        }
    }
    armGauge(type, 0, 0);
    tests.armedJoint = 0;
    // A value may still be on its way, sent just before the disarming.
    fenceGaugeValues(type, joints);

    const QString text = names.join(QLatin1Char(' ')) + QStringLiteral(" 测力计无读数，测试未完成");
    (grip ? ui->te_strength : ui->te_strength_2)->append(text);
    Prompts::instance().warning(this, grip ? QStringLiteral("握力测试") : QStringLiteral("单指力测试"), text);
}

// ---------------------------------------------------------------------------
// Reports

void SingleMotorControl::on_pb_strength_report_clicked()
{
    if (gripResults.isEmpty())
        return;
    const QDateTime now = QDateTime::currentDateTime();

    xlsx::Document doc;
    writeReportHead(doc, QStringLiteral("握力测试"), now);
    doc.write(3, 1, QStringLiteral("测试数据"));
    doc.write(4, 1, QStringLiteral("当前关节"));
    doc.write(4, 2, QStringLiteral("测试数据"));
    int row = 5;
    for (auto it = gripResults.cbegin(); it != gripResults.cend(); ++it) {
        if (it.value().empty())
            continue;
        const double last = it.value().back();
        doc.write(row, 1, QString::number(it.key()) + QLatin1Char('#'));
        doc.write(row, 2, general(last));
        doc.write(row, 3, verdict(last));
        ++row;
    }

    const QString title = QStringLiteral("导出握力报告");
    const reportsave::Outcome saved = reportsave::save(doc, QStringLiteral("/握力测试"), serialNumber, now);
    if (saved.saved())
        Prompts::instance().information(this, title, QStringLiteral("导出成功"));
    reportsave::tell(this, title, saved);
}

void SingleMotorControl::on_pb_strength_report_2_clicked()
{
    if (fingerResults.isEmpty())
        return;
    const QDateTime now = QDateTime::currentDateTime();

    xlsx::Document doc;
    writeReportHead(doc, QStringLiteral("单指测试"), now);
    doc.write(3, 1, QStringLiteral("测试数据"));
    const QStringList caption = {QStringLiteral("当前关节"), QStringLiteral("关节SN码"), QStringLiteral("测试数据"),
                                 QStringLiteral("TRUE/FALSE")};
    for (int c = 0; c < caption.size(); ++c)
        doc.write(4, c + 1, caption.at(c));
    int row = 5;
    for (auto it = fingerResults.cbegin(); it != fingerResults.cend(); ++it) {
        if (it.value().empty())
            continue;
        const double last = it.value().back();
        const QLineEdit *serial = fingerWidgets(ui, it.key()).serial;
        const QString fingerSerial = serial && !serial->text().isEmpty() ? serial->text() : QStringLiteral(" ");
        doc.write(row, 1, QString::number(it.key()) + QLatin1Char('#'));
        doc.write(row, 2, fingerSerial);
        doc.write(row, 3, general(last));
        doc.write(row, 4, verdict(last));
        ++row;
    }

    const QString title = QStringLiteral("导出单指力报告");
    const reportsave::Outcome saved = reportsave::save(doc, QStringLiteral("/单指测试报告"), serialNumber, now);
    if (saved.saved())
        Prompts::instance().information(this, title, QStringLiteral("导出成功"));
    reportsave::tell(this, title, saved);
}
