// The station's aging test (tab "老化测试"): up to four actions of the
// action library played in cycles, each followed by its dwell, while the
// hand's fault code, its link, its temperatures and its motor currents are
// watched; at the end an aging report workbook and the verdict for the hub.
//
// Threads. The slots, the start, every end of a run and the report run in
// the GUI thread. A worker of testThreads plays the run; watchdogs run on
// threads of their own. Neither touches a widget or the hub: poses and the
// end of a run are handed to the GUI thread queued, tagged with their run,
// and dropped there when that run has ended, so nothing of a finished run
// reaches the next one. Every wait of the worker and of the watchdogs is a
// wait of their run: the tester's stop (and the page closing) ends it at once.

#include "teststation/singlemotorcontrol.h"
#include "ui_singlemotorcontrol.h"

#include "links/clock.h"
#include "links/timescale.h"
#include "shell/prompts.h"
#include "shell/reportsave.h"
#include "workbook/xlsxdocument.h"

#include <QDebug>

#include <algorithm>

namespace {

const char kAgingFolder[] = "/老化测试";
const char kTimeFormat[] = "yyyy-MM-dd_HH-mm-ss";

// A line edit's text as a decimal integer; 0 when it is no number.
int decimalOf(const QLineEdit *edit)
{
    bool ok = false;
    const int value = edit->text().toInt(&ok, 10);
    return ok ? value : 0;
}

template<typename T>
bool anyAbove(const std::vector<T> &values, int limit)
{
    return std::any_of(values.begin(), values.end(), [limit](T v) { return int(v) > limit; });
}

} // namespace

void SingleMotorControl::on_btn_tester_start_clicked()
{
    if (agingRunning)
        stopAgingTest();
    else
        startAgingTest();
}

void SingleMotorControl::on_check_tester_infinite_repeat_stateChanged(int state)
{
    // Read by the worker at every cycle start, also during a run.
    infiniteRepeat.store(state != 0);
}

void SingleMotorControl::startAgingTest()
{
    if (agingRunning || !linkFreeForTest() || !isConnected.load())
        return;
    agingActions = chosenTesterActions();
    if (agingActions.empty()) {
        Prompts::instance().warning(this, QStringLiteral("警告"), QStringLiteral("未选择任何动作"));
        return;
    }
    // The previous run was stopped when it ended, and every wait of its
    // worker ends on that stop: the join returns at once.
    testThreads.join(agingRun);

    AgingPlan plan;
    plan.actions = agingActions;
    plan.repeatCount = decimalOf(ui->line_tester_repeat_time);
    const QLineEdit *const dwells[] = {ui->line_tester_interval_1, ui->line_tester_interval_2,
                                       ui->line_tester_interval_3, ui->line_tester_interval_4};
    for (size_t i = 0; i < plan.dwellMs.size(); ++i)
        plan.dwellMs[i] = decimalOf(dwells[i]);

    repeatCount = plan.repeatCount;
    loopCount.store(0);
    cyclesDone.store(0);
    agingRunPosesAsked = 0;
    agingRunPosesWritten = 0;
    // Faults that have gone are forgotten; one the hand still reports ends
    // the run at its first step.
    faultLatch.rearm();
    agingStart = QDateTime::currentDateTime();
    agingStartTime = agingStart.toString(QString::fromLatin1(kTimeFormat));
    agingReportRows.clear();
    agingReportRows.append({QStringLiteral("SN"), QStringLiteral("测试项"), QStringLiteral("开始时间"),
                            QStringLiteral("结束时间"), QStringLiteral("测试次数"), QStringLiteral("最高温度"),
                            QStringLiteral("动作1时间"), QStringLiteral("动作2时间"), QStringLiteral("动作3时间"),
                            QStringLiteral("动作4时间")});

    const StationThreads::RunHandle run = testThreads.newRun(linkRun);
    agingRun = run;
    agingRunning = true;
    // Logged before the worker can log anything of its own.
    appendLog(QStringLiteral("测试开始"));
    if (!testThreads.start([this, run, plan] { agingTestWorker(run, plan); }, run)) {
        agingRunning = false; // the page is closing
        return;
    }
    ui->btn_tester_start->setText(QStringLiteral("停止"));
}

void SingleMotorControl::stopAgingTest()
{
    if (!agingRunning)
        return;
    endAgingRun(AgingEnd::Stopped);
}

void SingleMotorControl::endAgingRun(AgingEnd why)
{
    appendLog(QStringLiteral("测试结束, 共循环测试") + QString::number(loopCount.load()) + QStringLiteral("次"));
    agingRunning = false;
    // Ends every wait of the run's worker and watchdogs at once.
    testThreads.requestStop(agingRun);
    ui->btn_tester_start->setText(QStringLiteral("开始"));

    bool passed = false;
    switch (why) {
    case AgingEnd::CyclesDone:
        passed = cyclesDone.load() > 0;
        break;
    case AgingEnd::Stopped:
        // A run without end has no count to reach: stopped after whole cycles, it passed.
        passed = infiniteRepeat.load() && cyclesDone.load() > 0;
        break;
    case AgingEnd::Fault:
    case AgingEnd::Watchdog:
    case AgingEnd::LinkTaken:
        passed = false;
        break;
    }
    // Played means moved: a run whose poses did not all reach the hand (a
    // link that was down, or owned by an upgrade) has not aged it.
    if (agingRunPosesWritten == 0 || agingRunPosesWritten != agingRunPosesAsked)
        passed = false;
    emit Aging_test_results(passed);

    writeAgingReport();
}

QString SingleMotorControl::writeAgingReport()
{
    const std::vector<int8_t> temps = temperaturesSnapshot();
    int highest = 0;
    if (!temps.empty())
        highest = *std::max_element(temps.begin(), temps.end());
    agingReportRows.append({serialNumber, QStringLiteral("老化测试"), agingStartTime,
                            QDateTime::currentDateTime().toString(QString::fromLatin1(kTimeFormat)),
                            QString::number(loopCount.load()), QString::number(highest),
                            ui->line_tester_interval_1->text(), ui->line_tester_interval_2->text(),
                            ui->line_tester_interval_3->text(), ui->line_tester_interval_4->text()});
    for (size_t i = 0; i < temps.size(); ++i) {
        const int t = temps[i];
        agingReportRows.append({QString::number(i + 1) + QLatin1Char('#'), QString::number(t),
                                t <= kAgingLimit ? QStringLiteral("温度正常") : QStringLiteral("温度过高")});
    }

    xlsx::Document doc;
    xlsx::Format format;
    format.fontSize = 16;
    for (int r = 0; r < agingReportRows.size(); ++r) {
        const QStringList &cells = agingReportRows[r];
        for (int c = 0; c < cells.size(); ++c)
            doc.write(r + 1, c + 1, cells[c], format);
    }
    agingReportRows.clear();

    // Named after the run's start; the folder is created when missing. A new
    // name when a report of the same name exists already (the aging matrix
    // writes into the same folder): no report replaces another.
    const reportsave::Outcome saved = reportsave::save(doc, QString::fromUtf8(kAgingFolder), serialNumber, agingStart);
    // The test tells everything in its log, where the tester reads how the
    // run ended; a report that is missing is told there too, with where and
    // why, so that it is never lost without a trace.
    if (saved.folderFailed) {
        qDebug().noquote() << QStringLiteral("目录创建失败：") + saved.failedPath;
        appendLog(QStringLiteral("目录创建失败：") + xlsx::failedPathText(saved.failedPath, saved.reason));
    } else if (!saved.saved()) {
        qDebug().noquote() << QStringLiteral("导出失败！");
        appendLog(QStringLiteral("导出失败！") + xlsx::failedPathText(saved.failedPath, saved.reason));
    }
    agingReportPath = saved.path;
    return saved.path;
}

bool SingleMotorControl::agingDeviceFailed() const
{
    return faultLatch.fault() != 0 || !isConnected.load();
}

void SingleMotorControl::agingTestWorker(const StationThreads::RunHandle &run, const AgingPlan &plan)
{
    const size_t n = plan.actions.size();
    // The step of the cycle to play next; 0 begins a cycle. A step's dwell
    // belongs to its place among the chosen actions.
    size_t step = 0;
    while (!testThreads.stopped(run)) {
        if (agingDeviceFailed()) {
            appendLog(QStringLiteral("设备出错，测试停止。错误码: ") + QString::number(faultLatch.fault()));
            requestAgingEnd(run, AgingEnd::Fault);
            return;
        }
        if (step == 0) {
            if (loopCount.load() >= uint32_t(plan.repeatCount) && !infiniteRepeat.load()) {
                requestAgingEnd(run, AgingEnd::CyclesDone);
                return;
            }
            loopCount.fetch_add(1);
        }
        if (!temperatureWatchRunning.load() && anyAbove(temperaturesSnapshot(), kAgingLimit)) {
            emit send_temp_test_signal();
            appendLog(QStringLiteral("温度超过50摄氏度"));
        }
        if (!currentWatchRunning.load() && anyAbove(motorCurrentsSnapshot(), kAgingLimit)) {
            emit send_cur_test_signal();
            appendLog(QStringLiteral("电流超过了50"));
        }
        sendAgingPose(run, plan.actions[step]);
        const size_t played = step;
        step = (step + 1) % n;

        if (!agingDwell(plan.dwellMs[played], run))
            return;
        if (step == 0 && !agingDeviceFailed())
            cyclesDone.fetch_add(1);
        if (!testThreads.wait(kAgingStepWaitMs, run))
            return;
    }
}

bool SingleMotorControl::agingDwell(qint64 nominalMs, const StationThreads::RunHandle &run) const
{
    for (qint64 left = nominalMs; left > 0; left -= kAgingDeviceCheckMs) {
        if (!testThreads.wait(std::min(left, kAgingDeviceCheckMs), run))
            return false;
        if (agingDeviceFailed())
            return true; // the next step ends the run
    }
    return !testThreads.stopped(run);
}

void SingleMotorControl::sendAgingPose(const StationThreads::RunHandle &run, std::vector<uint16_t> pose)
{
    runInGuiThread([this, run, pose = std::move(pose)] {
        if (agingRunning && run == agingRun) {
            ++agingRunPosesAsked;
            // The hub lives in this thread: it writes the pose, and answers
            // with poseWritten(), before the emission returns.
            agingRunPoseAwaitingWrite = true;
            emit send_all_pos_signal(pose);
            agingRunPoseAwaitingWrite = false;
        }
    });
}

void SingleMotorControl::requestAgingEnd(const StationThreads::RunHandle &run, AgingEnd why)
{
    runInGuiThread([this, run, why] {
        if (agingRunning && run == agingRun)
            endAgingRun(why);
    });
}

void SingleMotorControl::recv_temp_test_clicked()
{
    startAgingWatchdog(true);
}

void SingleMotorControl::recv_cur_test_clicked()
{
    startAgingWatchdog(false);
}

void SingleMotorControl::startAgingWatchdog(bool temps)
{
    // A request of a run that has ended meanwhile starts nothing.
    if (!agingRunning)
        return;
    std::atomic<bool> &running = temps ? temperatureWatchRunning : currentWatchRunning;
    bool idle = false;
    if (!running.compare_exchange_strong(idle, true))
        return; // one of this kind runs already
    // The previous watchdog of this kind has cleared its flag as its last
    // act: the join only waits for its return.
    StationThreads::RunHandle &handle = temps ? temperatureWatchRun : currentWatchRun;
    testThreads.join(handle);
    handle = testThreads.newRun();
    const StationThreads::RunHandle run = agingRun;
    // Its time counts from the request, not from whenever its thread gets going.
    const qint64 since = tavro::Clock::instance()->nowMs();
    if (!testThreads.start([this, temps, run, since] { agingWatchdog(temps, run, since); }, handle))
        running.store(false);
}

void SingleMotorControl::agingWatchdog(bool temps, const StationThreads::RunHandle &run, qint64 start)
{
    const qint64 limit = tavro::TimeScale::scaledMs(kAgingWatchdogMs);
    for (;;) {
        const bool above = temps ? anyAbove(temperaturesSnapshot(), kAgingLimit)
                                 : anyAbove(motorCurrentsSnapshot(), kAgingLimit);
        if (!above)
            break; // back to normal: the run goes on
        if (tavro::Clock::instance()->nowMs() - start > limit) {
            requestAgingEnd(run, AgingEnd::Watchdog);
            break;
        }
        if (!testThreads.wait(kAgingWatchdogPollMs, run))
            break; // the run has ended, or the page closes
    }
    (temps ? temperatureWatchRunning : currentWatchRunning).store(false);
}
