#include "aging/communication.h"

#include "links/clock.h"
#include "links/comportserial.h"
#include "links/handlink.h"
#include "links/portnames.h"
#include "links/tavrohandcontroller.h"
#include "links/timescale.h"

#include <QDateTime>
#include <QDebug>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace {

const int kJoints = tavro::TavroHandController::kJointCount;

qint64 nowMs()
{
    return tavro::Clock::instance()->nowMs();
}

} // namespace

Communication::Communication(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<AgingTestParameters>("AgingTestParameters");
    qRegisterMetaType<std::vector<int8_t>>("std::vector<int8_t>");

    port = std::make_shared<ComPortSerial>(this);
    controller = std::make_shared<tavro::TavroHandController>();
    controller->attachPort(port.get());

    stepTimer = new QTimer(this);
    logTimer = new QTimer(this);
    connect(stepTimer, &QTimer::timeout, this, &Communication::test_fun);
    connect(this, &Communication::send_stop_clicked, this, &Communication::stop_test);
    connect(logTimer, &QTimer::timeout, this, &Communication::test_log_write);

    writer = new FileWriter(nullptr);
    // A report that could not be written is told in the station's log.
    connect(writer, &FileWriter::failed, this,
            [this](const QString &message) { sendLog(timeText() + QLatin1Char(' ') + message); });
}

Communication::~Communication()
{
    stopWatcher();
    delete writer; // saves the rows of a run still going on
    writer = nullptr;
    tavro::handlink::takeDown(*port);
    controller.reset();
    port.reset();
}

QString Communication::timeText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
}

void Communication::sendLog(const QString &text)
{
    emit send_test_log(text);
}

// ---------------------------------------------------------------- link

QString Communication::readHandSerialNumber()
{
    // The connect has forgotten the number of the hand connected before, so
    // a hand that does not answer reads as empty.
    controller->readSerialNumber();
    return cachedSerialNumber();
}

QString Communication::cachedSerialNumber() const
{
    // The hand sends 19 bytes; a shorter number is padded with zero bytes.
    const std::string &sn = controller->serialNumber;
    return QString::fromLatin1(sn.c_str(), int(std::min(sn.size(), std::strlen(sn.c_str()))));
}

// ---------------------------------------------------------------- link slots

void Communication::connect_serial_port(QString serial, int baud, QString sn)
{
    switch (tavro::handlink::open(*port, *controller, serial, baud)) {
    case tavro::handlink::OpenResult::PortFailed:
        emit send_device_status(AgingDeviceStatus::OpenFailed);
        return;
    case tavro::handlink::OpenResult::HandshakeFailed: // the port is closed again
        emit send_device_status(AgingDeviceStatus::HandshakeFailed);
        return;
    case tavro::handlink::OpenResult::Open:
        break;
    }
    ++linkSession;
    connected = true;
    emit send_device_status(AgingDeviceStatus::Connected);

    if (sn.size() == kSerialNumberLength) {
        const QByteArray bytes = sn.toLatin1();
        controller->writeSerialNumber(std::vector<uint8_t>(bytes.cbegin(), bytes.cend()));
        QThread::msleep(2);
        serialNumber = readHandSerialNumber();
        // The number is only taken as written once the hand reads it back.
        if (serialNumber != sn)
            emit send_device_status(AgingDeviceStatus::SerialNumberNotConfirmed);
    } else {
        serialNumber = readHandSerialNumber();
        serialAwaited = controller->replyFlags[194].load() != 1;
        emit send_sn_signals(serialNumber);
    }
}

void Communication::disconnect_serial_port()
{
    connected = false;
    serialAwaited = false;
    tavro::handlink::takeDown(*port);
}

void Communication::timer_update()
{
    if (!connected) {
        emit send_port_nums(tavro::PortNames::available());
        return;
    }
    // A lost link is taken down before it is reported, so the ticks after
    // list the ports and the loss is reported once.
    switch (tavro::handlink::check(*port, *controller)) {
    case tavro::handlink::Health::PortClosed:
        connected = false;
        serialAwaited = false;
        tavro::handlink::takeDown(*port);
        emit send_device_status(AgingDeviceStatus::PortClosed);
        return;
    case tavro::handlink::Health::HandOffline:
        connected = false;
        serialAwaited = false;
        tavro::handlink::takeDown(*port);
        emit send_device_status(AgingDeviceStatus::LinkLost);
        return;
    case tavro::handlink::Health::Fine:
        break;
    }
    // The hand's number, when its reply missed the connect's wait.
    if (serialAwaited && controller->replyFlags[194].load() == 1) {
        serialAwaited = false;
        serialNumber = cachedSerialNumber();
        emit send_sn_signals(serialNumber);
    }

    controller->readJointPositions(false);
    controller->readTemperatures();
    controller->readCurrents();
    controller->readErrorCode();

    std::vector<int8_t> copy(controller->temperatures.cbegin(), controller->temperatures.cend());
    const int8_t highest = *std::max_element(copy.cbegin(), copy.cend());
    {
        std::lock_guard<std::mutex> lock(temperatureMutex);
        temperatures = copy;
        maxTemperature = highest;
    }
    temperaturesReplaced.notify_all();

    emit send_max_temp(highest, 1);
    emit send_all_temp(copy, serialNumber);
}

// ---------------------------------------------------------------- the run

void Communication::start_test(AgingTestParameters parameters)
{
    if (testing) {
        // The page keeps its start button off during a run; a start that
        // still arrives must not touch the run, its writer or its watcher.
        qWarning("aging run already active; start refused");
        return;
    }
    const bool complete = !parameters.actions.isEmpty()
        && std::all_of(parameters.actions.cbegin(), parameters.actions.cend(),
                       [](const QVector<uint16_t> &a) { return a.size() == kJoints; });
    if (!complete) {
        qWarning("aging run without a complete action refused");
        emit send_device_status(AgingDeviceStatus::RunEnded);
        return;
    }

    params.clear();
    const QDateTime now = QDateTime::currentDateTime();
    startText = now.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    startMs = nowMs();
    sendLog(startText + QStringLiteral(" 开始测试"));

    writer->beginRun(serialNumber, now, QThread::currentThread()->priority());
    writer->enqueueRow({{QStringLiteral("SN"), QStringLiteral("测试项"), QStringLiteral("开始时间"),
                         QStringLiteral("结束时间"), QStringLiteral("测试次数"), QStringLiteral("最高温度"),
                         QStringLiteral("间隔时间"), QStringLiteral("动作1"), QStringLiteral("动作2"),
                         QStringLiteral("动作3"), QStringLiteral("动作4"), QStringLiteral("测试结果")},
                        false});
    writer->enqueueRow({{QStringLiteral("记录时间"), QStringLiteral("1#"), QStringLiteral("2#"),
                         QStringLiteral("3#"), QStringLiteral("4#"), QStringLiteral("5#"), QStringLiteral("6#"),
                         QStringLiteral("7#"), QStringLiteral("8#"), QStringLiteral("9#"), QStringLiteral("10#")},
                        false});

    params = parameters;
    ++runId;
    runLinkSession = linkSession;
    runSerialNumber = serialNumber;
    testing = true;
    actionIndex = 0;
    cycleCount = 0;
    logRowPending = false;

    interval = params.intervals.value(0, 0);
    stepTimer->start(int(tavro::TimeScale::scaledMs(interval)));
    logTimer->start(int(tavro::TimeScale::scaledMs(kTemperatureRowIntervalMs)));
    actionNames = params.actionNames;
}

void Communication::stop_test()
{
    if (!testing)
        return;
    testing = false;
    stepTimer->stop();
    logTimer->stop();
    stopWatcher();
    emit send_device_status(AgingDeviceStatus::RunEnded);

    int8_t highest;
    {
        std::lock_guard<std::mutex> lock(temperatureMutex);
        highest = maxTemperature;
    }
    FileWriter::Row summary;
    summary.cells << runSerialNumber << QStringLiteral("老化测试") << startText << timeText()
                  << QString::number(cycleCount) << QString::number(highest) << QString::number(interval);
    for (int i = 0; i < 4; ++i)
        summary.cells << actionNames.value(i);
    summary.cells << QString();
    summary.isFinal = true;
    writer->enqueueRow(summary);
}

void Communication::test_fun()
{
    if (logRowPending.exchange(false))
        writer->enqueueRow({temperatureRow(), false});

    const QString now = timeText();
    const qint64 elapsedMs = nowMs() - startMs;
    if (!testing)
        return;

    const QString count = QString::number(cycleCount);
    // A link lost and made again between two steps may lead to another
    // hand: the run belongs to the link it started on.
    if (controller->errorCode != 0 || !connected || linkSession != runLinkSession) {
        stop_test();
        sendLog(now + QStringLiteral("设备断开或出错, 测试停止。测试次数：") + count);
        return;
    }

    const qint64 twoHours = tavro::TimeScale::scaledMs(kTwoHoursMs);
    if (actionIndex == 0) {
        if (cycleCount >= params.repeatCount && params.twoHourMode == 0) {
            stop_test();
            sendLog(now + QStringLiteral(" 测试完成。测试次数：") + count);
            return;
        }
        if (elapsedMs > twoHours) {
            sendLog(now + QStringLiteral(" 测试完成。测试次数：") + count);
            stop_test();
            return;
        }
        ++cycleCount;
    }

    if (cycleCount >= 2 && params.actionCheck != 0) {
        const QString cycles = QString::number(cycleCount);
        if (!controller->readJointPositions(true)) {
            stop_test();
            sendLog(now + QStringLiteral(" 位置读取错误。测试次数：") + cycles);
            return;
        }
        bool missed = false;
        for (int j = 0; j < kJoints && j < lastTarget.size(); ++j) {
            if (std::abs(int(controller->jointPositions[size_t(j)]) - int(lastTarget.at(j))) > kPoseTolerance) {
                sendLog(now + QStringLiteral(" 动作执行不到位。测试次数：") + cycles);
                missed = true;
            }
        }
        if (missed) {
            stop_test();
            return;
        }
    }

    if (!watcherRunning && anyTemperatureAbove(kWatchLimit)) {
        startWatcher();
        sendLog(now + QStringLiteral(" 温度超过了55摄氏度："));
    }

    tavro::TavroHandController::JointU16 targets{};
    const QVector<uint16_t> &action = params.actions.at(actionIndex);
    for (int j = 0; j < kJoints; ++j)
        targets[size_t(j)] = action.at(j);
    ++actionIndex;
    controller->setAllPositions(targets);
    // The targets as sent (clamped to 4096) are what the next check compares.
    lastTarget = QVector<uint16_t>(targets.cbegin(), targets.cend());

    if (actionIndex >= params.actions.size()) {
        actionIndex = 0;
        const double progress = params.twoHourMode != 0 ? double(elapsedMs) * 100.0 / double(twoHours)
                                                        : double(cycleCount) * 100.0 / double(params.repeatCount);
        emit send_prog_num(progress);
    }
}

void Communication::le_sn_text_clicked(QString str)
{
    if (str.size() == kSerialNumberLength) {
        serialNumber = str;
        serialAwaited = false; // the number given wins over a late reply
    } else {
        emit send_device_status(AgingDeviceStatus::SerialNumberLength);
    }
}

void Communication::test_log_write()
{
    logRowPending = true;
}

QStringList Communication::temperatureRow()
{
    std::lock_guard<std::mutex> lock(temperatureMutex);
    QStringList cells;
    for (int8_t t : temperatures)
        cells << QString::number(int(t));
    return cells;
}

// ---------------------------------------------------------------- over-temperature watch

bool Communication::anyTemperatureAbove(int limit)
{
    std::lock_guard<std::mutex> lock(temperatureMutex);
    return std::any_of(temperatures.cbegin(), temperatures.cend(), [limit](int8_t t) { return t > limit; });
}

void Communication::startWatcher()
{
    // The watcher of an earlier episode has ended (or is returning): its
    // flag is clear. Joining it here keeps the thread object reusable.
    if (watcher.joinable())
        watcher.join();
    {
        std::lock_guard<std::mutex> lock(temperatureMutex);
        watcherStop = false;
    }
    watcherRunning = true;
    const uint64_t episode = ++watcherEpisode;
    const uint64_t run = runId;
    watcher = std::thread([this, episode, run] { overTemperatureWatch(episode, run, kWatchLimit); });
}

void Communication::stopWatcher()
{
    {
        std::lock_guard<std::mutex> lock(temperatureMutex);
        watcherStop = true;
    }
    temperaturesReplaced.notify_all();
    if (watcher.joinable())
        watcher.join();
    watcherRunning = false;
}

void Communication::overTemperatureWatch(uint64_t episode, uint64_t run, int limit)
{
    const qint64 start = nowMs();
    const qint64 span = tavro::TimeScale::scaledMs(kWatchSpanMs);
    std::unique_lock<std::mutex> lock(temperatureMutex);
    for (;;) {
        if (watcherStop)
            return;
        if (std::none_of(temperatures.cbegin(), temperatures.cend(), [limit](int8_t t) { return t > limit; })) {
            watcherRunning = false;
            return;
        }
        const qint64 elapsed = nowMs() - start;
        if (elapsed > span) {
            // Never a blocking call into the station thread: it may be
            // joining this thread right now.
            QMetaObject::invokeMethod(
                this, [this, episode, run] { watchExpired(episode, run); }, Qt::QueuedConnection);
            return;
        }
        // The poll wakes this wait when it replaces the temperatures, a stop
        // wakes it at once.
        temperaturesReplaced.wait_for(lock, std::chrono::milliseconds(span - elapsed + 1));
    }
}

void Communication::watchExpired(uint64_t episode, uint64_t run)
{
    if (episode != watcherEpisode)
        return; // a later episode has begun since
    // The run pauses: no more steps until the user stops it. The timer
    // stops before the flag clears, so no step can begin a second episode.
    if (run == runId && testing)
        stepTimer->stop();
    watcherRunning = false;
}
