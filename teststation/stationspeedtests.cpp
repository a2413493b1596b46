// The station's tests without an instrument: the temperature watch, the
// joint check and the two speed tests (four fingers, thumb) with their
// report. Each runs on a worker thread of the page and reaches the hand only
// through the page's signals to the hub.

#include "teststation/singlemotorcontrol.h"
#include "ui_singlemotorcontrol.h"

#include "links/clock.h"
#include "shell/reportsave.h"
#include "workbook/xlsxdocument.h"

#include <QDateTime>
#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <array>

namespace {

// The temperature test fails above this while it runs ...
constexpr int kHotLimit = 50;
// ... and, when stopped by the tester, above this.
constexpr int kStopLimit = 40;
constexpr int kFirstCheckMs = 2000;
constexpr int kCheckPauseMs = 200;

constexpr int kJointCheckStepMs = 1000;
constexpr int kSpeedMoveMs = 700;
constexpr int kSpeedRounds = 10;

using Pose = std::vector<uint16_t>;
const Pose kStraightPose = {970, 2007, 4056, 2048, 100, 100, 2048, 100, 2048, 100};
const Pose kBentPose = {910, 1990, 4055, 2048, 4055, 4055, 2048, 4055, 2048, 4055};

bool anyAbove(const std::vector<int8_t> &temperatures, int limit)
{
    return std::any_of(temperatures.begin(), temperatures.end(), [limit](int8_t t) { return int(t) > limit; });
}

// The one verdict of a speed test, for its checklist row and its report: an
// average move below the limit passes.
bool speedPassed(unsigned averageMs)
{
    return averageMs < SingleMotorControl::kSpeedLimitMs;
}

} // namespace

// ---------------------------------------------------------------------------
// Temperature test

void SingleMotorControl::on_pb_start_timer_clicked()
{
    if (!linkFreeForTest() || !isConnected.load())
        return;
    ui->pb_start_timer->setEnabled(false);
    ui->pb_stop_timer->setEnabled(true);

    bool ok = false;
    const short seconds = ui->line_tester_timer->text().toShort(&ok, 10);
    const int interval = ok ? seconds : 0;

    // One temperature worker at a time: the previous one has been asked to
    // stop (or has ended by itself), so it returns at once.
    if (temperatureTestStop) {
        testThreads.requestStop(temperatureTestStop);
        testThreads.join(temperatureTestStop);
    }
    const StationThreads::RunHandle run = testThreads.newRun(linkRun);
    temperatureTestStop = run;
    testThreads.start([this, interval, run] { temperatureTestWorker(interval, run); }, run);
}

void SingleMotorControl::temperatureTestWorker(int interval, StationThreads::RunHandle run)
{
    // Every wait ends at once on the tester's stop or the page's closing.
    if (!testThreads.wait(kFirstCheckMs, run))
        return;
    for (;;) {
        if (anyAbove(temperaturesSnapshot(), kHotLimit)) {
            // Only the run still current ends the test: a result that comes
            // after the tester's stop, or after a new start, is dropped.
            runInGuiThread([this, run] {
                if (run == temperatureTestStop && !run->stopRequested())
                    emit TemperatureTestResult(true);
            });
            appendLog(QStringLiteral("当前电机温度超过设定温度，测温实验停止 !"));
            return;
        }
        if (interval > 0 && !testThreads.wait(qint64(interval) * 1000, run))
            return;
        if (!testThreads.wait(kCheckPauseMs, run))
            return;
    }
}

void SingleMotorControl::TemperatureTestResultClicked(bool ret)
{
    ui->pb_start_timer->setEnabled(true);
    ui->pb_stop_timer->setEnabled(false);
    emit setTemperatureFlag(ret);
}

void SingleMotorControl::on_pb_stop_timer_clicked()
{
    if (!isConnected.load())
        return;
    // The stop is raised under the lock of the worker's waits and wakes them.
    testThreads.requestStop(temperatureTestStop);
    ui->pb_start_timer->setEnabled(true);
    ui->pb_stop_timer->setEnabled(false);
    emit setTemperatureFlag(anyAbove(temperaturesSnapshot(), kStopLimit));
}

// ---------------------------------------------------------------------------
// Joint check

void SingleMotorControl::on_pb_youcheck__clicked()
{
    if (!linkFreeForTest())
        return;
    const StationThreads::RunHandle run = testThreads.newRun(linkRun);
    testThreads.start([this, run] { jointCheckSequence(run); }, run);
}

void SingleMotorControl::jointCheckSequence(const StationThreads::RunHandle &run)
{
    static constexpr std::array<uint16_t, 10> out = {3500, 300, 300, 300, 300, 300, 300, 300, 300, 300};
    static constexpr std::array<uint16_t, 10> back = {910, 1900, 4000, 2000, 4000, 4000, 2000, 4000, 2000, 4000};
    for (int j = 1; j <= kJointCount; ++j) {
        emit setActualPosSignal(uint8_t(j), out[size_t(j - 1)]);
        if (!testThreads.wait(kJointCheckStepMs, run))
            return;
        emit setActualPosSignal(uint8_t(j), back[size_t(j - 1)]);
        if (j < kJointCount && !testThreads.wait(kJointCheckStepMs, run))
            return;
    }
}

// ---------------------------------------------------------------------------
// Speed tests

void SingleMotorControl::on_pb_testspeed1_clicked()
{
    if (!linkFreeForTest() || !isConnected.load() || !fourFingerSpeedIdle.load())
        return;
    fourFingerSpeedIdle = false;
    const StationThreads::RunHandle run = testThreads.newRun(linkRun);
    if (!testThreads.start([this, run] { fourFingerSpeedTest(run); }, run))
        fourFingerSpeedIdle = true;
}

void SingleMotorControl::on_pb_testspeed2_clicked()
{
    if (!linkFreeForTest() || !isConnected.load() || !thumbSpeedIdle.load())
        return;
    thumbSpeedIdle = false;
    const StationThreads::RunHandle run = testThreads.newRun(linkRun);
    if (!testThreads.start([this, run] { thumbSpeedTest(run); }, run))
        thumbSpeedIdle = true;
}

void SingleMotorControl::fourFingerSpeedTest(const StationThreads::RunHandle &run)
{
    // A stopped test has no result and may be started again.
    struct Idle
    {
        std::atomic<bool> &flag;
        ~Idle() { flag = true; }
    } idle{fourFingerSpeedIdle};
    // The waits are part of the measured time: the average is the duration
    // of the twenty moves with their waits.
    const qint64 start = tavro::Clock::instance()->nowMs();
    for (int i = 0; i < kSpeedRounds; ++i) {
        emit send_all_pos_signal(kStraightPose);
        if (!testThreads.wait(kSpeedMoveMs, run))
            return;
        emit send_all_pos_signal(kBentPose);
        if (!testThreads.wait(kSpeedMoveMs, run))
            return;
    }
    const qint64 elapsed = std::max<qint64>(0, tavro::Clock::instance()->nowMs() - start);
    const unsigned average = unsigned(elapsed) / unsigned(2 * kSpeedRounds);
    runInGuiThread([this, average] {
        ui->label_testspeed1->setText(QString::number(average));
        emit sendTestTimeFlag(speedPassed(average), 0);
    });
}

void SingleMotorControl::thumbSpeedTest(const StationThreads::RunHandle &run)
{
    struct Idle
    {
        std::atomic<bool> &flag;
        ~Idle() { flag = true; }
    } idle{thumbSpeedIdle};
    const qint64 start = tavro::Clock::instance()->nowMs();
    for (int i = 0; i < kSpeedRounds; ++i) {
        emit setPercentagePosSignal(3, 100);
        if (!testThreads.wait(kSpeedMoveMs, run))
            return;
        emit setPercentagePosSignal(3, 4055);
        if (!testThreads.wait(kSpeedMoveMs, run))
            return;
    }
    const qint64 elapsed = std::max<qint64>(0, tavro::Clock::instance()->nowMs() - start);
    const unsigned average = unsigned(elapsed) / unsigned(2 * kSpeedRounds);
    runInGuiThread([this, average] {
        ui->label_testspeed2->setText(QString::number(average));
        emit sendTestTimeFlag(speedPassed(average), 1);
    });
}

void SingleMotorControl::on_pb_speed_report_clicked()
{
    const QString fingers = ui->label_testspeed1->text();
    const QString thumb = ui->label_testspeed2->text();
    if (fingers.isEmpty() || thumb.isEmpty())
        return;
    const QDateTime now = QDateTime::currentDateTime();

    // The same verdict as the checklist row of the test.
    const auto verdict = [](const QString &average) {
        bool ok = false;
        const unsigned value = average.toUInt(&ok);
        return ok && speedPassed(value) ? QStringLiteral("合格") : QStringLiteral("不合格");
    };

    xlsx::Document doc;
    writeReportHead(doc, QStringLiteral("运动速度测试"), now);
    doc.write(3, 1, QStringLiteral("测试数据"));
    doc.write(4, 1, QStringLiteral("关节运动速度"));
    doc.write(4, 2, QStringLiteral("测试数据"));
    doc.write(4, 3, QStringLiteral("是否合格"));
    doc.write(5, 1, QStringLiteral("大拇指"));
    doc.write(5, 2, thumb);
    doc.write(5, 3, verdict(thumb));
    doc.write(6, 1, QStringLiteral("四指"));
    doc.write(6, 2, fingers);
    doc.write(6, 3, verdict(fingers));

    // A written report is not announced; one that could not be written is.
    const reportsave::Outcome saved = reportsave::save(doc, QStringLiteral("/关节运动速度"), serialNumber, now);
    if (!saved.saved() && !saved.folderFailed)
        qDebug().noquote() << QStringLiteral("导出失败！");
    reportsave::tell(this, QStringLiteral("导出运动速度报告"), saved);
}
