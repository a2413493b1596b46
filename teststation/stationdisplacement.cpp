// The station's displacement accuracy test ("位移测试"): per joint, three runs
// that each move the joint to its measuring position and take one reading of
// the laser displacement sensor; the sorted triple goes to the log, the
// checklist (through the hub) and the accuracy report.

#include "teststation/singlemotorcontrol.h"
#include "ui_singlemotorcontrol.h"

#include "links/timescale.h"
#include "shell/prompts.h"
#include "shell/reportsave.h"
#include "workbook/xlsxdocument.h"

#include <QDateTime>
#include <QDebug>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace {

const char *const kTimeFormat = "yyyy-MM-dd_HH-mm-ss";

// The moves of one run of a joint: start position, measuring position (none
// for the side-swing joints, which are measured at their start) and home.
struct DisplacementMoves
{
    uint16_t measure; // 0: measured at the start position
    uint16_t home;
};

DisplacementMoves displacementMoves(int joint)
{
    switch (joint) {
    case 1: return {2000, 4000};
    case 2: return {100, 1000};
    case 4:
    case 7:
    case 9: return {0, 4000};
    default: return {3700, 4000};
    }
}

constexpr int kToMeasureMs = 700;
constexpr int kSettleMs = 2000;
constexpr int kAfterRequestMs = 500;

QString general(double value)
{
    return QString::number(value, 'g', 6);
}

} // namespace

QPushButton *SingleMotorControl::displacementButton(int joint) const
{
    QPushButton *const buttons[] = {ui->pb_displacement_1, ui->pb_displacement_2, ui->pb_displacement_3,
                                    ui->pb_displacement_4, ui->pb_displacement_5, ui->pb_displacement_6,
                                    ui->pb_displacement_7, ui->pb_displacement_8, ui->pb_displacement_9,
                                    ui->pb_displacement_10};
    if (joint < 1 || joint > kJointCount)
        return nullptr;
    return buttons[joint - 1];
}

void SingleMotorControl::on_pb_displacement_1_clicked() { startDisplacement(1); }
void SingleMotorControl::on_pb_displacement_2_clicked() { startDisplacement(2); }
void SingleMotorControl::on_pb_displacement_3_clicked() { startDisplacement(3); }
void SingleMotorControl::on_pb_displacement_4_clicked() { startDisplacement(4); }
void SingleMotorControl::on_pb_displacement_5_clicked() { startDisplacement(5); }
void SingleMotorControl::on_pb_displacement_6_clicked() { startDisplacement(6); }
void SingleMotorControl::on_pb_displacement_7_clicked() { startDisplacement(7); }
void SingleMotorControl::on_pb_displacement_8_clicked() { startDisplacement(8); }
void SingleMotorControl::on_pb_displacement_9_clicked() { startDisplacement(9); }
void SingleMotorControl::on_pb_displacement_10_clicked() { startDisplacement(10); }

void SingleMotorControl::setLaserAttempt(int joint)
{
    laserAttemptJoint = joint;
    for (int j = 1; j <= kJointCount; ++j)
        showDisplacementButton(j);
}

void SingleMotorControl::showDisplacementButton(int joint)
{
    QPushButton *button = displacementButton(joint);
    if (!button)
        return;
    const bool refused = laserAttemptJoint != 0 && laserAttemptJoint != joint;
    button->setEnabled(!displacementRunHoldsButton[size_t(joint)] && !refused);
    button->setToolTip(refused ? QStringLiteral("%1#关节测试中").arg(laserAttemptJoint) : QString());
}

void SingleMotorControl::startDisplacement(int joint)
{
    if (!linkFreeForTest() || !isConnected.load() || !laserConnected.load())
        return;
    // Another joint's attempt is running: its button shows why.
    if (laserAttemptJoint != 0 && laserAttemptJoint != joint)
        return;
    // A joint still on its way home is not started again: the old run's
    // home command would land in the middle of the new run.
    StationThreads::RunHandle &slot = displacementRuns[size_t(joint)];
    if (testThreads.isRunning(slot))
        return;

    displacementButton(joint)->setText(QStringLiteral("测试中"));
    displacementRunHoldsButton[size_t(joint)] = true;
    setLaserAttempt(joint);
    emit send_serial_flag_2(1, joint);
    laserArmedJoint = joint;
    displacementSession[size_t(joint)] = laserSession;

    const StationThreads::RunHandle run = testThreads.newRun(linkRun);
    slot = run;
    testThreads.start([this, joint, run] { displacementSequence(joint, run); }, run); // refused while closing
}

void SingleMotorControl::displacementSequence(int joint, const StationThreads::RunHandle &run)
{
    // The joint's button comes back when the run has really ended, however
    // it ended: after its home command (queued before this), or when the
    // hand going or an upgrade taking the link cut it short. Nothing else
    // gives it back while the run goes on (a click would be refused
    // meanwhile). A closing page shows nothing more.
    struct ButtonBack
    {
        SingleMotorControl *page;
        int joint;
        ~ButtonBack()
        {
            if (page->testThreads.closing())
                return;
            page->runInGuiThread([page = page, joint = joint] {
                if (QPushButton *button = page->displacementButton(joint)) {
                    button->setText(QStringLiteral("测试"));
                    page->displacementRunHoldsButton[size_t(joint)] = false;
                    page->showDisplacementButton(joint);
                }
            });
        }
    } buttonBack{this, joint};

    // Only the page's closing, the hand going and an upgrade taking the
    // link cut this short; a run completes otherwise, so the joint is never
    // left at its measuring position by the tester.
    const DisplacementMoves moves = displacementMoves(joint);
    const uint8_t id = uint8_t(joint);

    emit setPercentagePosSignal(id, 0);
    if (moves.measure != 0) {
        if (!testThreads.wait(kToMeasureMs, run))
            return;
        emit setPercentagePosSignal(id, moves.measure);
    }
    if (!testThreads.wait(kSettleMs, run))
        return;
    emit send_serial_to_main(joint);
    if (!testThreads.wait(kAfterRequestMs, run))
        return;
    emit setPercentagePosSignal(id, moves.home);
}

void SingleMotorControl::recv_serial_clickec(int joint)
{
    // The button is usable again once the run has sent the joint home.
    if (QPushButton *button = displacementButton(joint))
        button->setText(QStringLiteral("测试"));
    // The laser (or the hand) went away during this run: its attempt ended
    // then, with its line in the log, and a reading asked for now would
    // count toward the next attempt. After the laser's going the run only
    // brings the joint home; after the hand's it has been stopped, and this
    // is a request it sent just before.
    if (joint >= 1 && joint <= kJointCount) {
        if (displacementSession[size_t(joint)] != laserSession)
            return;
        displacementSession[size_t(joint)] = kReadingAsked;
    }
    if (!laserConnected.load()) {
        // The sensor's port closed during the run: no reading can come.
        if (laserSilenceTimer)
            laserSilenceTimer->stop();
        endLaserAttempt(joint, QStringLiteral("%1# 激光位移传感器未连接，测试未完成").arg(joint));
        return;
    }
    emit send_serial_data_2(joint);

    // The port collects the readings of one joint; one of another joint
    // starts a new collection there, and here.
    if (joint != laserTripleJoint) {
        laserTripleJoint = joint;
        laserRequestsSinceTriple = 0;
    }
    ++laserRequestsSinceTriple;
    if (laserRequestsSinceTriple >= 3) {
        if (!laserSilenceTimer) {
            laserSilenceTimer = new QTimer(this);
            laserSilenceTimer->setSingleShot(true);
            connect(laserSilenceTimer, &QTimer::timeout, this, &SingleMotorControl::onLaserSilent);
        }
        laserSilenceTimer->start(int(tavro::TimeScale::scaledMs(kLaserSilenceMs)));
    }
}

void SingleMotorControl::onLaserSilent()
{
    // The request that should have completed a triple went unanswered (the
    // sensor is silent or gone).
    const int joint = laserTripleJoint;
    endLaserAttempt(joint, QStringLiteral("%1# 激光位移传感器无读数，测试未完成").arg(joint));
}

void SingleMotorControl::endLaserAttempt(int joint, const QString &text)
{
    // No result for this joint. The port's collection starts afresh, so
    // readings of this attempt never mix with those of the next: arming for
    // no joint makes the port drop them.
    setLaserAttempt(0);
    laserTripleJoint = 0;
    laserRequestsSinceTriple = 0;
    resetLaserCollection();
    // The reply that was awaited may still complete a triple on its way.
    fenceLaserTriples();

    ui->te_displacement->append(text);
    Prompts::instance().warning(this, QStringLiteral("%1#关节").arg(joint), text);
}

void SingleMotorControl::resetLaserCollection()
{
    laserArmedJoint = 0;
    emit send_serial_flag_2(1, 0);
    emit send_serial_flag_2(0, 0);
}

void SingleMotorControl::fenceLaserTriples()
{
    ++laserDraining;
    afterInstrumentQueue(laserPort, [this] { --laserDraining; });
}

void SingleMotorControl::onDataReceived_2(QList<int> num, int index)
{
    if (num.size() != 3) {
        qWarning("laser triple of %d values ignored", int(num.size()));
        return;
    }
    if (laserDraining > 0) {
        qDebug("laser triple of joint %d completed before the end of its attempt, dropped", index);
        return;
    }
    if (laserSilenceTimer)
        laserSilenceTimer->stop();
    laserRequestsSinceTriple = 0;

    QList<int> sorted = num;
    std::sort(sorted.begin(), sorted.end());
    displacementResults[index] = sorted;

    ui->te_displacement->append(QStringLiteral("%1# 第一次 %2, 第二次 %3， 第三次 %4")
                                    .arg(index)
                                    .arg(num[0])
                                    .arg(num[1])
                                    .arg(num[2]));
    // The attempt ends with its triple, and like every other end it leaves
    // the port's collection empty: a reply the port took in after the
    // triple would otherwise open the joint's next attempt, where no fence
    // can tell it apart. No other joint armed the port meanwhile: their
    // buttons refused until now.
    if (index == laserAttemptJoint)
        setLaserAttempt(0);
    resetLaserCollection();
    fenceLaserTriples();
    Prompts::instance().information(this, QStringLiteral("%1#关节").arg(index), QStringLiteral("测试完成"));
    if (index >= 1 && index <= kJointCount)
        emit stateTransitionSignal(28 + index, sorted);
}

void SingleMotorControl::on_pb_accuracy_report_clicked()
{
    const QString endTime = QDateTime::currentDateTime().toString(QString::fromLatin1(kTimeFormat));
    // The file is named after the laser port's last open; before any open
    // the time part stays empty.
    const QDateTime openTime = QDateTime::fromString(laserOpenTime, QString::fromLatin1(kTimeFormat));

    xlsx::Document doc;
    const QStringList heading = {QStringLiteral("SN"),       QStringLiteral("测试项"),
                                 QStringLiteral("设备"),     QStringLiteral("软件版本"),
                                 QStringLiteral("硬件版本"), QStringLiteral("测试开始时间"),
                                 QStringLiteral("测试结束时间")};
    const QStringList values = {serialNumber,    QStringLiteral("运动精度"), deviceModel, softwareVersion,
                                hardwareVersion, laserOpenTime,             endTime};
    for (int c = 0; c < heading.size(); ++c) {
        doc.write(1, c + 1, heading.at(c));
        doc.write(2, c + 1, values.at(c));
    }
    doc.write(3, 1, QStringLiteral("测试数值"));
    const QStringList caption = {QStringLiteral("当前关节"), QStringLiteral("最大值"), QStringLiteral("中间值"),
                                 QStringLiteral("最小值"), QStringLiteral("差值")};
    for (int c = 0; c < caption.size(); ++c)
        doc.write(4, c + 1, caption.at(c));

    int row = 5;
    for (auto it = displacementResults.cbegin(); it != displacementResults.cend(); ++it) {
        const QList<int> &v = it.value();
        if (v.size() != 3)
            continue;
        doc.write(row, 1, QString::number(it.key()) + QLatin1Char('#'));
        doc.write(row, 2, general(v[2] / 100.0));
        doc.write(row, 3, general(v[1] / 100.0));
        doc.write(row, 4, general(v[0] / 100.0));
        doc.write(row, 5, general((double(v[2]) - double(v[0])) / 100.0));
        ++row;
    }

    // A report of the same open time and serial number never replaces an
    // earlier one: it takes the next free name. A written report is not
    // announced; one that could not be written is.
    const reportsave::Outcome saved = reportsave::save(doc, QStringLiteral("/运动精度测试"), serialNumber, openTime);
    if (!saved.saved() && !saved.folderFailed)
        qDebug().noquote() << QStringLiteral("导出失败！");
    reportsave::tell(this, QStringLiteral("导出精度报告"), saved);
}
