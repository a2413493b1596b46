#include "teststation/debugwidget.h"
#include "ui_debugwidget.h"

#include "shell/statestyle.h"
#include "teststation/singlemotorcontrol.h"
#include "teststation/tablewidgets.h"

#include "engineering/curvedgraph.h"
#include "engineering/seletewidget.h"
#include "engineering/usbotahost.h"
#include "engineering/usbotaupdate.h"
#include "links/comportserial.h"
#include "links/handlink.h"
#include "links/portnames.h"
#include "links/tavrohandcontroller.h"
#include "shell/portlist.h"
#include "shell/prompts.h"
#include "shell/scrollpage.h"

#include <QDebug>
#include <QLabel>
#include <QMetaType>
#include <QThread>
#include <QTimer>

#include <cstring>
#include <mutex>

namespace {

const char kWarningTitle[] = "警告";
const char kPassed[] = "合格";
const char kFailed[] = "不合格";

// Commands whose replies this page waits for or looks for later.
constexpr uint8_t kCmdCurrents = 10;
constexpr uint8_t kCmdMotorIds = 38;
constexpr uint8_t kCmdSerialNumber = 194;
constexpr uint8_t kCmdHandshake = 205;
constexpr uint8_t kCmdStatusRecord = 208;

// A text the hand sent: its bytes up to the first NUL (the hand fills short
// serial numbers with zeros), read as UTF-8.
QString handText(const std::string &bytes)
{
    const size_t length = strnlen(bytes.data(), bytes.size());
    return QString::fromUtf8(bytes.data(), qsizetype(length));
}

// The value of a joint (1 to 10) in a joint array; 0 for any other joint.
template<typename Array>
auto jointValue(const Array &values, int joint) -> typename Array::value_type
{
    if (joint < 1 || joint > int(values.size()))
        return typename Array::value_type{};
    return values[size_t(joint - 1)];
}

} // namespace

DebugWidget::DebugWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::DebugWidget)
{
    ui->setupUi(this);
    // Scrolls where its window gives it less room than its form; wrapped
    // before the sub-pages come, so they never move with it.
    scrollpage::wrap(this);
    setWindowTitle(QStringLiteral("TavroHand V0.3.0"));

    // Both travel through queued connections and connections named by
    // signature (the station's poses, the upgrade page's commands).
    qRegisterMetaType<std::vector<uint16_t>>("std::vector<uint16_t>");
    qRegisterMetaType<QByteArray>("QByteArray");

    port = std::make_shared<ComPortSerial>(this);
    controller = std::make_shared<tavro::TavroHandController>();
    controller->attachPort(port.get());

    // Built as children of the stack: a sub-page moved there from another
    // parent would have the style sheet applied to its whole tree again.
    station = new SingleMotorControl(ui->stackedWidget);
    registers = new SeleteWidget(ui->stackedWidget);
    curves = new CurvedGraph(ui->stackedWidget);
    checklist = new TableWidgets(ui->stackedWidget);
    upgrade = new UsbOtaUpdate(ui->stackedWidget);
    ui->stackedWidget->addWidget(station);
    ui->stackedWidget->addWidget(registers);
    ui->stackedWidget->addWidget(curves);
    ui->stackedWidget->addWidget(checklist);
    ui->stackedWidget->addWidget(upgrade);
    ui->stackedWidget->setCurrentIndex(0);
    // A sub-page wider or higher than the hub's room scrolls.
    for (QWidget *page : {static_cast<QWidget *>(station), static_cast<QWidget *>(registers),
                          static_cast<QWidget *>(curves), static_cast<QWidget *>(checklist),
                          static_cast<QWidget *>(upgrade)})
        scrollpage::wrap(page);

    for (int n = 1; n <= kJointCount; ++n) {
        motorIdLabels[size_t(n - 1)] = ui->groupBox_5->findChild<QLabel *>(QStringLiteral("label_motor_%1").arg(n));
        currentLabels[size_t(n - 1)] = ui->groupBox_6->findChild<QLabel *>(QStringLiteral("label_current_%1").arg(n));
    }

    ui->btn_disconnect->setEnabled(false);
    pollTimer = new QTimer(this);
    connect(pollTimer, &QTimer::timeout, this, &DebugWidget::UpdateSlot2);
    pollTimer->start(kPollIntervalMs);

    connect(station, SIGNAL(setActualPosSignal(uint8_t,uint16_t)), this, SLOT(setActualPosClicked(uint8_t,uint16_t)));
    connect(station, SIGNAL(setPercentagePosSignal(uint8_t,uint16_t)), this,
            SLOT(setPercentagePosClicked(uint8_t,uint16_t)));
    connect(station, SIGNAL(flashNodeSignal(int)), this, SLOT(flashNodeClicked(int)));
    connect(station, SIGNAL(send_all_pos_signal(std::vector<uint16_t>)), this,
            SLOT(send_all_pos_Clicked(std::vector<uint16_t>)));
    connect(station, SIGNAL(recv_all_pos_signal()), this, SLOT(recv_all_pos_clicked()));
    connect(station, SIGNAL(setTemperatureFlag(bool)), this, SLOT(setTemperatureFlagClicked(bool)));
    connect(station, &SingleMotorControl::stateTransitionSignal, this, &DebugWidget::stateTransitionClicked);
    connect(station, &SingleMotorControl::send_initial_position_signal, this,
            &DebugWidget::recv_initial_position_clicket);
    connect(station, SIGNAL(Aging_test_results(bool)), this, SLOT(Aging_test_results_cliecked(bool)));
    connect(station, SIGNAL(sendTestTimeFlag(bool,int)), this, SLOT(sendTestTimeFlagClicked(bool,int)));
    connect(registers, &SeleteWidget::send_switch_signal, this, &DebugWidget::recv_switch_clicked);
    connect(registers, &SeleteWidget::selete_parameters_signal, this, &DebugWidget::selete_parameters_clicked);
    connect(upgrade, &UsbOtaUpdate::sendOtaRequet, this, &DebugWidget::sendOtaUpdateRequetClicked);
    connect(upgrade, &UsbOtaUpdate::sendOtaPacket, this, &DebugWidget::sendOtaUpdatePacket);
    connect(upgrade, &UsbOtaUpdate::resert_signal, this, &DebugWidget::resert_clicked);
    connect(upgrade, &UsbOtaUpdate::obtain_upgrade_return_value, this,
            &DebugWidget::obtain_upgrade_return_value_clicked);
    usbotahost::UpgradeSession::Host host;
    host.goOffline = [this] { goOfflineForUpgrade(); };
    host.reopen =
        usbotahost::UpgradeSession::serialReopen([this](const QString &name) { return reopenForUpgrade(name); });
    host.reconnect = [this](const QString &name) { return reconnectAfterUpgrade(name); };
    // Everything on this link that moves or measures the hand is the
    // station's; the register page's writes and the hub's own requests are
    // refused by the controller while the upgrade owns the link.
    host.holdTests = [this](bool held) { station->holdForUpgrade(held); };
    host.parent = this;
    upgradeSession = std::make_unique<usbotahost::UpgradeSession>(*upgrade, *controller, std::move(host));
    connect(upgrade, &UsbOtaUpdate::upgradeStarted, this, [this] { upgradeSession->begin(lastPortName); });
    // Every end of an upgrade, whatever its outcome, gives the link back and
    // brings the poll back.
    connect(upgrade, &UsbOtaUpdate::upgradeEnded, this, [this] {
        upgradeSession->end();
        restartPoll();
    });
}

DebugWidget::~DebugWidget()
{
    pollTimer->stop();
    // The session refers to the upgrade page and the station.
    upgradeSession.reset();
    // The sub-pages go first: the station closes and joins its test and
    // instrument threads, the upgrade page its worker; nothing of theirs can
    // ask for the link once they are gone.
    delete upgrade;
    delete checklist;
    delete curves;
    delete registers;
    delete station;
    upgrade = nullptr;
    checklist = nullptr;
    curves = nullptr;
    registers = nullptr;
    station = nullptr;

    delete ui;
    ui = nullptr;
    // The serial port is a Qt child of this page, so it is released here, by
    // its owner, before the children go; the controller before the port it
    // writes to.
    tavro::handlink::takeDown(*port);
    controller.reset();
    port.reset();
}

void DebugWidget::warn(const QString &text)
{
    Prompts::instance().warning(this, QString::fromUtf8(kWarningTitle), text);
}

void DebugWidget::setResult(int row, const QString &text)
{
    checklist->setResultText(row, kResultColumn, text);
}

// ---------------------------------------------------------------------------
// The link

void DebugWidget::on_btn_connect_clicked()
{
    connectLink(tavro::handlink::Hand::New);
}

bool DebugWidget::connectLink(tavro::handlink::Hand hand)
{
    const tavro::handlink::OpenResult opened =
        tavro::handlink::open(*port, *controller, ui->combo_serial_list->currentText(),
                              tavro::handlink::baudRate(ui->combo_baudrate_list->currentText()), hand);
    if (opened != tavro::handlink::OpenResult::Open) {
        warn(tavro::handlink::warning(opened));
        return false;
    }
    // The handshake's reply is taken in while this read waits for its own.
    // A hand restarted by an upgrade may still be booting: it keeps the
    // ranges it told before, so nothing falls back to 360° and there is
    // nothing to warn of.
    if (!controller->readPositionRanges() && hand == tavro::handlink::Hand::New)
        warn(QStringLiteral("读取位置范围失败,将使用默认值360°"));

    ui->btn_connect->setEnabled(false);
    ui->combo_serial_list->setEnabled(false);
    ui->combo_baudrate_list->setEnabled(false);
    ui->btn_disconnect->setEnabled(true);
    ui->label_connect_state->setText(QStringLiteral("设备在线"));
    ui->label_connect_state->setStyleSheet(QString()); // the offline colour goes

    controller->readSerialNumber();

    lastPortName = ui->combo_serial_list->currentText();
    isConnected = true;
    upgrade->deviceOnline = true;
    station->isConnected.store(true);
    controller->notifyMode = 2;

    handshakeAwaited = true;
    serialAwaited = true;
    takeInIdentity();
    return true;
}

void DebugWidget::takeInIdentity()
{
    const bool handshakeIn = controller->replyFlags[kCmdHandshake].load() == 1;
    const bool serialIn = controller->replyFlags[kCmdSerialNumber].load() == 1;

    const QString software = QString::fromStdString(controller->softwareVersion);
    const QString hardware = QString::fromStdString(controller->hardwareVersion);
    const QString serial = handText(controller->serialNumber);
    const QString model = QString::number(controller->deviceModel);
    ui->label_sw_ver->setText(software);
    ui->label_hw_ver->setText(hardware);
    ui->label_sn->setText(serial);

    checklist->serialNumber = serial;
    checklist->deviceModel = model;
    checklist->softwareVersion = software;
    checklist->hardwareVersion = hardware;
    station->serialNumber = serial;
    station->deviceModel = model;
    station->softwareVersion = software;
    station->hardwareVersion = hardware;
    upgrade->softwareVersion = software;
    upgrade->hardwareVersion = hardware;
    upgrade->serialNumber = serial;

    // An open port proves no hand: the rows of a connected hand wait for its
    // answer to the handshake.
    if (handshakeAwaited && handshakeIn) {
        setResult(kRowConnection, QString::fromUtf8(kPassed));
        setResult(kRowConnection + 1, QString::fromUtf8(kPassed));
    }
    handshakeAwaited = handshakeAwaited && !handshakeIn;
    serialAwaited = serialAwaited && !serialIn;
}

void DebugWidget::on_btn_disconnect_clicked()
{
    // A disconnect ends an upgrade that is still sending through this link.
    upgradeSession->userDisconnect();
    disconnectLink();
}

void DebugWidget::disconnectLink()
{
    isConnected = false;
    upgrade->deviceOnline = false;
    station->isConnected.store(false);
    station->handGone();
    curves->plotting = false;
    handshakeAwaited = false;
    serialAwaited = false;
    motorIdsAwaited = false;
    registersAwaited = false;
    tavro::handlink::takeDown(*port);
    ui->btn_connect->setEnabled(true);
    ui->combo_serial_list->setEnabled(true);
    ui->combo_baudrate_list->setEnabled(true);
    ui->btn_disconnect->setEnabled(false);
    ui->label_connect_state->setText(QStringLiteral("设备离线"));
}

void DebugWidget::dropLink(const QString &warning)
{
    // Down first: a tick that comes while the box is open finds the page
    // disconnected.
    disconnectLink();
    warn(warning);
}

// ---------------------------------------------------------------------------
// The poll

void DebugWidget::UpdateSlot2()
{
    if (!isConnected) {
        portlist::refresh(ui->combo_serial_list);
        return;
    }
    const tavro::handlink::Health health = tavro::handlink::check(*port, *controller);
    if (health != tavro::handlink::Health::Fine) {
        dropLink(tavro::handlink::warning(health));
        return;
    }

    takeInLateReplies();
    // Until the hand has answered the connect's handshake (a hand still
    // booting after an upgrade answers nothing at the reconnect), each tick
    // asks again, so the versions shown are those of the firmware it runs.
    if (handshakeAwaited)
        controller->handshake();

    controller->readErrorCode();
    controller->readJointPositions(false);
    controller->readMotorPositions();
    controller->sendCommand(kCmdCurrents, nullptr, 0);
    controller->readMotorLoads();
    controller->readTemperatures();

    updateDisplays();
}

void DebugWidget::takeInLateReplies()
{
    if ((handshakeAwaited && controller->replyFlags[kCmdHandshake].load() == 1)
        || (serialAwaited && controller->replyFlags[kCmdSerialNumber].load() == 1))
        takeInIdentity();
    if (motorIdsAwaited && controller->replyFlags[kCmdMotorIds].load() == 1)
        showMotorIds();
    if (registersAwaited && controller->replyFlags[kCmdStatusRecord].load() == 1)
        showRegisterRecord(registerJoint);
}

void DebugWidget::updateDisplays()
{
    const tavro::TavroHandController &c = *controller;
    const int j = currentJoint;
    std::vector<int> status{int(jointValue(c.jointPositions, j)), int(jointValue(c.motorPositions, j)),
                            int(c.errorCode), int(jointValue(c.motorLoads, j))};
    std::vector<uint16_t> positions(c.jointPositions.begin(), c.jointPositions.end());
    std::vector<int8_t> temperatures(c.temperatures.begin(), c.temperatures.end());
    station->updateJointStatus(std::move(status), std::move(positions), std::move(temperatures));
    station->setMotorCurrents(std::vector<uint16_t>(c.currents.begin(), c.currents.end()));

    if (curves->plotting) {
        const int k = curves->selectedJoint;
        curves->addPoint(jointValue(c.jointPositions, k), jointValue(c.motorPositions, k), jointValue(c.speeds, k),
                         jointValue(c.currents, k));
    }

    for (int n = 1; n <= kJointCount; ++n) {
        if (QLabel *label = currentLabels[size_t(n - 1)])
            label->setText(QString::number(c.currents[size_t(n - 1)]));
    }
}

// ---------------------------------------------------------------------------
// Motor ids

void DebugWidget::on_btn_all_motorId_clicked()
{
    // Marked as awaited so that only a reply to this read counts.
    controller->replyFlags[kCmdMotorIds].store(-1);
    controller->readMotorIds();
    const bool answered = controller->waitForReply(kCmdMotorIds, kMotorIdWaitMs);
    showMotorIds();
    motorIdsAwaited = !answered;
}

void DebugWidget::showMotorIds()
{
    for (int n = 1; n <= kJointCount; ++n) {
        if (QLabel *label = motorIdLabels[size_t(n - 1)])
            label->setText(QString::number(controller->motorIds[size_t(n - 1)]));
    }
    motorIdsAwaited = false;
}

// ---------------------------------------------------------------------------
// Page buttons

void DebugWidget::on_pb_axis_data_clicked()
{
    ui->stackedWidget->setCurrentIndex(0);
}

void DebugWidget::on_pb_selete_clicked()
{
    ui->stackedWidget->setCurrentIndex(1);
    recv_switch_clicked(registerJoint);
}

void DebugWidget::on_pb_graph_clicked()
{
    ui->stackedWidget->setCurrentIndex(2);
}

void DebugWidget::on_pb_testReport_clicked()
{
    ui->stackedWidget->setCurrentIndex(3);
}

void DebugWidget::on_pb_ota_clicked()
{
    ui->stackedWidget->setCurrentIndex(4);
}

// ---------------------------------------------------------------------------
// The station's requests

void DebugWidget::setActualPosClicked(uint8_t id, uint16_t pos)
{
    controller->setMotorPosition(id, pos);
}

void DebugWidget::flashNodeClicked(int id)
{
    currentJoint = id;
}

void DebugWidget::recv_all_pos_clicked()
{
    controller->readJointPositions(true);
    QThread::msleep(kPositionsPauseMs);
    updateDisplays();
}

void DebugWidget::setTemperatureFlagClicked(bool ret)
{
    setResult(kRowTemperature, QString::fromUtf8(ret ? kFailed : kPassed));
}

void DebugWidget::setPercentagePosClicked(uint8_t id, uint16_t pos)
{
    // Only a command that went out counts for the checklist.
    if (controller->setJointPosition(id, pos))
        setResult(kRowPositionCommand, QString::fromUtf8(kPassed));
}

void DebugWidget::send_all_pos_Clicked(std::vector<uint16_t> pos)
{
    tavro::TavroHandController::JointU16 pose{};
    if (pos.size() != pose.size()) {
        qWarning("whole-hand pose of %zu values refused: it needs %zu", pos.size(), pose.size());
        return;
    }
    std::copy(pos.begin(), pos.end(), pose.begin());
    if (controller->setAllPositions(pose)) {
        setResult(kRowPose, QString::fromUtf8(kPassed));
        station->poseWritten();
    }
}

void DebugWidget::stateTransitionClicked(int index, QList<int> values)
{
    if (values.size() != 3)
        return;
    const auto number = [](double v) { return QString::number(v, 'g', 6); };
    checklist->setResultText(index, 7, number(values[2] / 100.0));
    checklist->setResultText(index, 8, number(values[1] / 100.0));
    checklist->setResultText(index, 9, number(values[0] / 100.0));
    checklist->setResultText(index, 10, number((double(values[2]) - double(values[0])) / 100.0));
}

void DebugWidget::selfCheckResult(QList<int>)
{
    for (int row : {5, 7, 8})
        setResult(row, QString::fromUtf8(kPassed));
}

void DebugWidget::Aging_test_results_cliecked(bool ret)
{
    // Only a run that played its cycles passes; a failed one marks the aging
    // row failed and leaves the pose row to the poses that were sent.
    if (!ret) {
        setResult(kRowAging, QString::fromUtf8(kFailed));
        return;
    }
    setResult(kRowPose, QString::fromUtf8(kPassed));
    setResult(kRowAging, QString::fromUtf8(kPassed));
}

void DebugWidget::sendTestTimeFlagClicked(bool ret, int flag)
{
    const QString text = QString::fromUtf8(ret ? kPassed : kFailed);
    if (flag == 1)
        setResult(kRowThumbSpeed, text);
    else if (flag == 0)
        setResult(kRowFingerSpeed, text);
}

void DebugWidget::recv_initial_position_clicket()
{
    tavro::TavroHandController::JointU16 pose = tavro::handlink::kInitialPose;
    controller->setAllPositions(pose);
}

// ---------------------------------------------------------------------------
// Registers

void DebugWidget::recv_switch_clicked(int index)
{
    registerJoint = index;
    const bool answered = controller->readStatusRecord(index);
    // A record the hand did not send for this read may be another joint's;
    // it is shown only once this read is answered.
    registersAwaited = !answered;
    if (answered)
        showRegisterRecord(index);
}

void DebugWidget::showRegisterRecord(int index)
{
    std::vector<int> record;
    {
        std::lock_guard<std::mutex> lock(controller->statusMutex);
        record = controller->statusRecord;
    }
    registersAwaited = false;
    if (!record.empty())
        registers->setRecord(index, record);
}

void DebugWidget::selete_parameters_clicked(int id, int pid, int value)
{
    qDebug().noquote() << QStringLiteral("index_: %1, pid_: %2, value: %3").arg(id).arg(pid).arg(value);
    const uint8_t joint = uint8_t(id & 0xFF);
    tavro::TavroHandController &c = *controller;
    switch (pid) {
    case 5:
        c.setDeviceId(uint16_t(value));
        break;
    case 9:
        c.setMinLimit(joint, uint16_t(value));
        break;
    case 11:
        c.setMaxLimit(joint, uint16_t(value));
        break;
    case 16:
        c.setMaxTorque(joint, uint16_t(value));
        break;
    case 24:
        c.setMinStartForce(joint, uint8_t(value));
        break;
    case 28:
        c.setProtectionCurrent(joint, uint16_t(value));
        break;
    case 33:
        c.setRunMode(joint, uint8_t(value));
        break;
    case 38:
        c.setProtectionTime(joint, uint16_t(value));
        break;
    case 39:
        c.setRegister39(joint, uint16_t(value));
        break;
    case 40:
        c.setTorqueSwitch(joint, uint8_t(value));
        break;
    case 55:
        c.setLockFlag(uint8_t(value));
        break;
    default:
        break; // not a register this page writes
    }
}

// ---------------------------------------------------------------------------
// Firmware upgrade host

void DebugWidget::sendOtaUpdateRequetClicked(QByteArray data, int len)
{
    usbotahost::sendRequest(*controller, data, len);
    // No poll traffic mixes with the upgrade; its end starts the poll again.
    if (pollTimer->isActive())
        pollTimer->stop();
}

void DebugWidget::sendOtaUpdatePacket(QByteArray data)
{
    usbotahost::sendPacket(*controller, data);
}

void DebugWidget::obtain_upgrade_return_value_clicked(quint32 ask)
{
    usbotahost::answer(*upgrade, ask, *controller);
}

void DebugWidget::restartPoll()
{
    if (!pollTimer->isActive())
        pollTimer->start(kPollIntervalMs);
}

void DebugWidget::resert_clicked(int a, int b)
{
    upgradeSession->linkReset(a, b);
}

void DebugWidget::goOfflineForUpgrade()
{
    // The sub-pages follow the link: nothing starts on a closed port, and a
    // reconnect that fails leaves them offline.
    disconnectLink();
    ui->btn_connect->setStyleSheet(QString());
    ui->label_connect_state->setStyleSheet(QString::fromLatin1(statestyle::kOffline));
}

bool DebugWidget::reopenForUpgrade(const QString &portName)
{
    // Only the port: the upgrade reopens the link between the retries of its
    // request, and asks for the full connect (handshake included) after the
    // hand's reboot.
    if (!usbotahost::choosePort(*ui->combo_serial_list, portName)
        || !port->open(portName, tavro::handlink::baudRate(ui->combo_baudrate_list->currentText())))
        return false;
    ui->btn_connect->setStyleSheet(QStringLiteral("background-color: green;"));
    ui->label_connect_state->setText(QStringLiteral("设备在线"));
    ui->label_connect_state->setStyleSheet(QString()); // the offline colour goes
    ui->btn_connect->setEnabled(false);
    ui->btn_disconnect->setEnabled(true);
    ui->label_sw_ver->setText(QString::fromStdString(controller->softwareVersion));
    ui->label_hw_ver->setText(QString::fromStdString(controller->hardwareVersion));
    isConnected = true;
    upgrade->deviceOnline = true;
    station->isConnected.store(true);
    return true;
}

bool DebugWidget::reconnectAfterUpgrade(const QString &portName)
{
    pollTimer->start(kPollIntervalMs);
    if (!usbotahost::choosePort(*ui->combo_serial_list, portName)) {
        warn(tavro::handlink::warning(tavro::handlink::OpenResult::PortFailed));
        return false;
    }
    // The hand the upgrade restarted, still booting perhaps: its silence
    // counts from its last frame, not from this connect.
    return connectLink(tavro::handlink::Hand::Same);
}
