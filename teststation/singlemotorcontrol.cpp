#include "teststation/singlemotorcontrol.h"
#include "ui_singlemotorcontrol.h"

#include "engineering/usbotahost.h"
#include "links/externalserialport.h"
#include "shell/actioncombo.h"
#include "shell/actionfile.h"
#include "shell/enterfilter.h"
#include "workbook/xlsxdocument.h"

#include <QComboBox>
#include <QDateTime>
#include <QDebug>
#include <QMetaObject>
#include <QMetaType>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QTimer>

#include <algorithm>

SingleMotorControl::SingleMotorControl(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::SingleMotorControl)
{
    ui->setupUi(this);
    linkRun = testThreads.newRun();

    qRegisterMetaType<QList<int>>();
    // The page's own workers emit poses queued; the hub registers the same.
    qRegisterMetaType<std::vector<uint16_t>>("std::vector<uint16_t>");

    currentJoint = ui->spin_node->value();

    temperatureLabels = {ui->label_ver_1, ui->label_ver_2, ui->label_ver_3, ui->label_ver_4, ui->label_ver_5,
                         ui->label_ver_6, ui->label_ver_7, ui->label_ver_8, ui->label_ver_9, ui->label_ver_10};
    actionFields = {ui->line_single_action_1, ui->line_single_action_2, ui->line_single_action_3,
                    ui->line_single_action_4, ui->line_single_action_5, ui->line_single_action_6,
                    ui->line_single_action_7, ui->line_single_action_8, ui->line_single_action_9,
                    ui->line_single_action_10};

    // One filter on both spin boxes: Enter in either applies both typed values.
    enterFilter = new EnterFilter(this);
    ui->spin_actualPos->installEventFilter(enterFilter);
    connect(enterFilter, &EnterFilter::EnterPressedSignal, this,
            [this] { ui->slider_actualPos->setValue(ui->spin_actualPos->value()); });
    connect(ui->slider_actualPos, &QSlider::valueChanged, this, &SingleMotorControl::onActualPosChanged);
    ui->spin_percentagePos->installEventFilter(enterFilter);
    connect(enterFilter, &EnterFilter::EnterPressedSignal, this,
            [this] { ui->slider_percentagePos->setValue(ui->spin_percentagePos->value()); });
    connect(ui->slider_percentagePos, &QSlider::valueChanged, this, &SingleMotorControl::onPercentagePosChanged);

    for (QComboBox *combo : actionLists())
        actioncombo::prepare(combo);
    loadActions();

    // The log view never grows past its bound, however the text arrives.
    ui->text_tester_log->document()->setMaximumBlockCount(kMaxLogLines);
    logTimer = new QTimer(this);
    logTimer->setSingleShot(true);
    logTimer->setInterval(kLogIntervalMs);
    connect(logTimer, &QTimer::timeout, this, &SingleMotorControl::drainLogStream);

    ui->pb_stop_timer->setEnabled(false);

    connect(this, SIGNAL(TemperatureTestResult(bool)), this, SLOT(TemperatureTestResultClicked(bool)));

    // Grip-force gauge.
    gripGaugeThread = new QThread(this);
    gripGaugePort = createInstrument(ExternalSerialPort::GripGauge, gripGaugeThread);
    connect(this, &SingleMotorControl::openSerialRequested, gripGaugePort, &ExternalSerialPort::openPort);
    connect(this, &SingleMotorControl::closeSerial, gripGaugePort, &ExternalSerialPort::closePort);
    connect(gripGaugePort, &ExternalSerialPort::dataReceived, this, &SingleMotorControl::onDataReceived);
    connect(gripGaugePort, &ExternalSerialPort::errorOccurred, this, &SingleMotorControl::onErrorOccurred);
    connect(this, &SingleMotorControl::send_serial_flag, gripGaugePort, &ExternalSerialPort::setFlag);
    connect(gripGaugePort, &ExternalSerialPort::portOpened, this, &SingleMotorControl::strength_serial);
    ui->pb_disconnect_1->setEnabled(false);
    gripGaugeThread->start();

    // Laser displacement sensor.
    laserThread = new QThread(this);
    laserPort = createInstrument(ExternalSerialPort::LaserSensor, laserThread);
    connect(this, &SingleMotorControl::openSerialRequested_2, laserPort, &ExternalSerialPort::openPort);
    connect(this, &SingleMotorControl::closeSerial_2, laserPort, &ExternalSerialPort::closePort);
    connect(this, &SingleMotorControl::send_serial_data_2, laserPort, &ExternalSerialPort::sendLaserRequest);
    connect(this, &SingleMotorControl::send_serial_flag_2, laserPort, &ExternalSerialPort::setFlag);
    connect(laserPort, &ExternalSerialPort::portOpened, this, &SingleMotorControl::strength_serial_2);
    connect(laserPort, &ExternalSerialPort::errorOccurred, this, &SingleMotorControl::onErrorOccurred);
    connect(laserPort, &ExternalSerialPort::dataReceived_2, this, &SingleMotorControl::onDataReceived_2);
    connect(this, &SingleMotorControl::send_serial_to_main, this, &SingleMotorControl::recv_serial_clickec);
    laserThread->start();

    // Single-finger force gauge.
    fingerGaugeThread = new QThread(this);
    fingerGaugePort = createInstrument(ExternalSerialPort::FingerGauge, fingerGaugeThread);
    connect(this, &SingleMotorControl::openSerialRequested_3, fingerGaugePort, &ExternalSerialPort::openPort);
    connect(this, &SingleMotorControl::closeSerial_3, fingerGaugePort, &ExternalSerialPort::closePort);
    connect(fingerGaugePort, &ExternalSerialPort::portOpened, this, &SingleMotorControl::strength_serial_3);
    connect(fingerGaugePort, &ExternalSerialPort::errorOccurred, this, &SingleMotorControl::onErrorOccurred);
    connect(this, &SingleMotorControl::send_serial_flag_3, fingerGaugePort, &ExternalSerialPort::setFlag);
    connect(fingerGaugePort, &ExternalSerialPort::dataReceived_3, this, &SingleMotorControl::onDataReceived_3);
    ui->pb_disconnect_3->setEnabled(false);
    fingerGaugeThread->start();

    connect(this, &SingleMotorControl::send_temp_test_signal, this, &SingleMotorControl::recv_temp_test_clicked);
    connect(this, &SingleMotorControl::send_cur_test_signal, this, &SingleMotorControl::recv_cur_test_clicked);
}

SingleMotorControl::~SingleMotorControl()
{
    // Test threads first: they read the state below and emit the page's
    // signals. Every wait of theirs ends at once, and none waits for this
    // thread, so the joins return promptly.
    testThreads.close();

    endInstrument(gripGaugeThread, gripGaugePort);
    endInstrument(laserThread, laserPort);
    endInstrument(fingerGaugeThread, fingerGaugePort);

    logTimer->stop();
    delete ui;
    ui = nullptr;
}

ExternalSerialPort *SingleMotorControl::createInstrument(int type, QThread *thread)
{
    // No parent: the port lives in its own thread and is deleted by the page
    // once that thread has ended.
    auto *port = new ExternalSerialPort(type);
    port->moveToThread(thread);
    return port;
}

void SingleMotorControl::endInstrument(QThread *thread, ExternalSerialPort *&port)
{
    if (thread->isRunning()) {
        thread->quit();
        thread->wait();
    }
    delete port;
    port = nullptr;
}

// ---------------------------------------------------------------------------
// The hub's state

void SingleMotorControl::updateJointStatus(std::vector<int> info, std::vector<uint16_t> positions,
                                           std::vector<int8_t> temperatures)
{
    if (info.size() > 0)
        ui->label_34->setText(QString::number(info[0]));
    if (info.size() > 1)
        ui->label_33->setText(QString::number(info[1]));
    if (info.size() > 2) {
        errorCode.exchange(info[2]);
        faultLatch.see(info[2]);
    }
    if (info.size() > 3)
        ui->label_load->setText(QString::number(info[3]));

    {
        std::unique_lock<std::shared_mutex> lock(positionsLock);
        jointPositions = positions;
    }
    {
        std::lock_guard<std::mutex> lock(temperaturesMutex);
        this->temperatures = temperatures;
    }
    const int shown = std::min(int(temperatures.size()), int(temperatureLabels.size()));
    for (int i = 0; i < shown; ++i)
        temperatureLabels[i]->setText(QString::number(int(temperatures[size_t(i)])));
}

void SingleMotorControl::setMotorCurrents(std::vector<uint16_t> currents)
{
    std::lock_guard<std::mutex> lock(currentsMutex);
    motorCurrents = std::move(currents);
}

std::vector<uint16_t> SingleMotorControl::jointPositionsSnapshot() const
{
    std::shared_lock<std::shared_mutex> lock(positionsLock);
    return jointPositions;
}

std::vector<int8_t> SingleMotorControl::temperaturesSnapshot() const
{
    std::lock_guard<std::mutex> lock(temperaturesMutex);
    return temperatures;
}

std::vector<uint16_t> SingleMotorControl::motorCurrentsSnapshot() const
{
    std::lock_guard<std::mutex> lock(currentsMutex);
    return motorCurrents;
}

void SingleMotorControl::runInGuiThread(std::function<void()> fn)
{
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------
// The joint panel

void SingleMotorControl::onActualPosChanged(int value)
{
    ui->spin_actualPos->setValue(value);
    if (isConnected.load())
        emit setActualPosSignal(uint8_t(currentJoint), uint16_t(value));
}

void SingleMotorControl::onPercentagePosChanged(int value)
{
    ui->spin_percentagePos->setValue(value);
    if (isConnected.load())
        emit setPercentagePosSignal(uint8_t(currentJoint), uint16_t(value));
}

void SingleMotorControl::on_pb_flashNode_clicked()
{
    if (!isConnected.load())
        return;
    currentJoint = ui->spin_node->value();
    emit flashNodeSignal(currentJoint);
}

void SingleMotorControl::on_pb_current_pos_clicked()
{
    if (!linkFreeForTest())
        return;
    emit send_initial_position_signal();
}

// ---------------------------------------------------------------------------
// A firmware upgrade on the hub's link

bool SingleMotorControl::linkFreeForTest()
{
    if (!upgradeHold.load())
        return true;
    appendLog(QString::fromUtf8(usbotahost::kTestRefusedText));
    return false;
}

void SingleMotorControl::holdForUpgrade(bool held)
{
    if (upgradeHold.exchange(held) == held || !held)
        return;
    appendLog(QString::fromUtf8(usbotahost::kTestsStoppedText));
    if (agingRunning)
        endAgingRun(AgingEnd::LinkTaken);
    // One stop for every test run on the link; later runs go under a new one.
    testThreads.requestStop(linkRun);
    linkRun = testThreads.newRun();

    // The tests driven from here end without a result.
    if (ui->pb_stop_timer->isEnabled()) {
        ui->pb_start_timer->setEnabled(true);
        ui->pb_stop_timer->setEnabled(false);
    }
    const QString what = QStringLiteral(" ") + QString::fromUtf8(usbotahost::kTestsStoppedText);
    for (int type : {int(ExternalSerialPort::GripGauge), int(ExternalSerialPort::FingerGauge),
                     int(ExternalSerialPort::LaserSensor)}) {
        endInstrumentTests(type, what);
        resetInstrumentButtons(type);
    }
}

void SingleMotorControl::handGone()
{
    // The readings taken so far were taken on the hand that went: they make
    // no triple with those of the next hand. The attempt ends as the laser's
    // own going ends it (its runs listed while they still run).
    endInstrumentTests(ExternalSerialPort::LaserSensor, QStringLiteral(" 手已断开，测试未完成"));
    resetInstrumentButtons(ExternalSerialPort::LaserSensor);
    // A run on its way has no hand left to move: stopped, it neither asks
    // for its reading nor sends a move that the next hand would take as its
    // own, and gives its button back as soon as it has ended.
    for (const StationThreads::RunHandle &run : displacementRuns)
        testThreads.requestStop(run);
}

void SingleMotorControl::poseWritten()
{
    // Only the write of the pose in hand answers the run: a foreign pose
    // written during a run would otherwise pass a run that lost one of its
    // own, or fail a run that lost none.
    if (!agingRunPoseAwaitingWrite)
        return;
    agingRunPoseAwaitingWrite = false;
    ++agingRunPosesWritten;
}

// ---------------------------------------------------------------------------
// The action player

bool SingleMotorControl::loadActions()
{
    const actionfile::ReadResult result = actionfile::readActionFile(kJointCount, this);
    if (!result.arrayRead())
        return false; // the library and the lists stay as they were
    actionMap = result.library();
    const QStringList names = actioncombo::names(actionMap);
    for (QComboBox *combo : actionLists())
        actioncombo::setNames(combo, names, QStringLiteral("None"));
    return !actionMap.empty();
}

QList<QComboBox *> SingleMotorControl::actionLists() const
{
    return {ui->combo_tester_action_list_0, ui->combo_tester_action_list_1, ui->combo_tester_action_list_2,
            ui->combo_tester_action_list_3, ui->combo_tester_action_list_4};
}

std::vector<std::vector<uint16_t>> SingleMotorControl::chosenTesterActions() const
{
    std::vector<std::vector<uint16_t>> chosen;
    for (const QComboBox *combo : {ui->combo_tester_action_list_1, ui->combo_tester_action_list_2,
                                   ui->combo_tester_action_list_3, ui->combo_tester_action_list_4}) {
        // Looked up, never inserted: an unknown name must not turn into an
        // empty pose.
        const auto it = actionMap.find(combo->currentText());
        if (combo->currentText() == QLatin1String("None") || it == actionMap.end())
            continue;
        chosen.push_back(it->second);
    }
    return chosen;
}

void SingleMotorControl::on_btn_action_player_load_2_clicked()
{
    const auto it = actionMap.find(ui->combo_tester_action_list_0->currentText());
    if (it == actionMap.end())
        return;
    const std::vector<uint16_t> &positions = it->second;
    for (int i = 0; i < actionFields.size() && size_t(i) < positions.size(); ++i)
        actionFields[i]->setText(QString::number(positions[size_t(i)]));
}

void SingleMotorControl::on_btn_action_player_play_2_clicked()
{
    if (!linkFreeForTest() || !isConnected.load())
        return;
    std::vector<uint16_t> pos;
    pos.reserve(size_t(actionFields.size()));
    for (QLineEdit *field : actionFields) {
        bool ok = false;
        const qulonglong value = field->text().toULongLong(&ok, 10);
        // Not an unsigned decimal number: 0. Otherwise its low 16 bits; the
        // hand controller clamps what lies beyond its position scale.
        pos.push_back(ok ? uint16_t(value & 0xFFFF) : uint16_t(0));
    }
    emit send_all_pos_signal(pos);
}

void SingleMotorControl::on_btn_action_player_zero_2_clicked()
{
    if (!linkFreeForTest())
        return;
    emit send_all_pos_signal(std::vector<uint16_t>(size_t(kJointCount), 0));
}

// ---------------------------------------------------------------------------
// The test log

void SingleMotorControl::appendLog(QString line)
{
    std::lock_guard<std::mutex> lock(logMutex);
    logBuffer.append(std::move(line));
    // Lines beyond the view's bound would be cut from it at once; keeping
    // them would only let a busy worker grow the buffer without end.
    if (logBuffer.size() > kMaxLogLines)
        logBuffer.remove(0, logBuffer.size() - kMaxLogLines);
    // The lines of the next 10 ms go with this one. Queued, never waiting
    // for the GUI thread, whatever thread this is.
    if (!logDrainPending) {
        logDrainPending = true;
        QMetaObject::invokeMethod(logTimer, qOverload<>(&QTimer::start), Qt::QueuedConnection);
    }
}

void SingleMotorControl::drainLogStream()
{
    QStringList lines;
    {
        std::lock_guard<std::mutex> lock(logMutex);
        logDrainPending = false;
        if (logBuffer.isEmpty())
            return;
        lines.swap(logBuffer);
    }
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString entry = QStringLiteral("[%1] %2\n").arg(stamp, lines.join(QLatin1Char('\n')));

    // Plain text at the end of the view, wherever the user left the cursor;
    // the document drops the oldest lines beyond kMaxLogLines.
    QTextCursor end(ui->text_tester_log->document());
    end.movePosition(QTextCursor::End);
    end.insertText(entry);
    ui->text_tester_log->moveCursor(QTextCursor::End);
}

// ---------------------------------------------------------------------------
// Instruments

void SingleMotorControl::onErrorOccurred(QString err)
{
    qDebug().noquote() << QStringLiteral("err: ") + err;
}

void SingleMotorControl::writeReportHead(xlsx::Document &doc, const QString &item, const QDateTime &now) const
{
    const QStringList heading = {QStringLiteral("SN"),       QStringLiteral("测试项目"), QStringLiteral("设备型号"),
                                 QStringLiteral("软件版本"), QStringLiteral("硬件版本"), QStringLiteral("测试时间")};
    const QStringList values = {serialNumber,    item,
                                deviceModel,     softwareVersion,
                                hardwareVersion, now.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"))};
    for (int c = 0; c < heading.size(); ++c) {
        doc.write(1, c + 1, heading.at(c));
        doc.write(2, c + 1, values.at(c));
    }
}
