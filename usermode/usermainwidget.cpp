#include "usermode/usermainwidget.h"
#include "ui_usermainwidget.h"

#include "engineering/usbotahost.h"
#include "engineering/usbotaupdate.h"
#include "links/comportserial.h"
#include "links/handlink.h"
#include "links/tavrohandcontroller.h"
#include "shell/portlist.h"
#include "shell/prompts.h"
#include "shell/scrollpage.h"
#include "shell/statestyle.h"
#include "usermode/navbutton.h"
#include "usermode/pagenavigation.h"
#include "usermode/pressuredisplaywidget.h"
#include "usermode/usercontrolnewwidget.h"
#include "usermode/userseletewidget.h"

#include <QTimer>

#include <cstring>
#include <mutex>

namespace {

using tavro::TavroHandController;

const char *const kStateOnlineStyle = statestyle::kOnline;
const char *const kStateOfflineStyle = statestyle::kOffline;

// The user window shows the joints' angles by the ranges of hand model 0.
constexpr int kHandModel = 0;

QString enableText(int enableState)
{
    return enableState != 0 ? QStringLiteral("使能") : QStringLiteral("失能");
}

// The hand sends its serial number as 19 bytes, zero-padded when shorter;
// the padding is no part of it. Byte for character, so no byte is lost or
// replaced.
QString serialNumberText(const std::string &serial)
{
    const size_t length = std::min(serial.size(), std::strlen(serial.c_str()));
    return QString::fromLatin1(serial.data(), qsizetype(length));
}

} // namespace

UserMainWidget::UserMainWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::UserMainWidget)
{
    ui->setupUi(this);

    port = std::make_shared<ComPortSerial>(this);
    controller = std::make_shared<TavroHandController>();
    controller->attachPort(port.get());

    controlPage = new UserControlNewWidget(this);
    parameterPage = new UserSeleteWidget(this);
    pressurePage = new PressureDisplayWidget(this);
    otaPage = new UsbOtaUpdate(this);
    ui->stackedWidget->addWidget(controlPage);
    ui->stackedWidget->addWidget(parameterPage);
    ui->stackedWidget->addWidget(pressurePage);
    ui->stackedWidget->addWidget(otaPage);
    // A page higher or wider than the window's room scrolls; the boxes whose
    // children stand at fixed places keep room for all of them.
    for (QWidget *page : {static_cast<QWidget *>(controlPage), static_cast<QWidget *>(parameterPage),
                          static_cast<QWidget *>(pressurePage), static_cast<QWidget *>(otaPage)})
        scrollpage::wrap(page);
    scrollpage::holdPlacedChildren(this);

    pollTimer = new QTimer(this);
    connect(pollTimer, &QTimer::timeout, this, &UserMainWidget::user_main_update);
    pollTimer->start(kPollMs);

    connect(controlPage, &UserControlNewWidget::send_set_pos_signal, this, &UserMainWidget::recv_set_pos_clicked);
    connect(controlPage, &UserControlNewWidget::send_all_pos_signal, this, &UserMainWidget::recv_all_pos_clicked);
    connect(controlPage, &UserControlNewWidget::send_save_json_file_signal, this,
            &UserMainWidget::recv_save_json_file_clicked);
    // The upgrade page's signals come from its own thread's procedure, in
    // the order it produced them; they are served here, in the GUI thread.
    connect(otaPage, &UsbOtaUpdate::sendOtaRequet, this, &UserMainWidget::sendOtaUpdateRequetClicked);
    connect(otaPage, &UsbOtaUpdate::sendOtaPacket, this, &UserMainWidget::sendOtaUpdatePacket);
    connect(otaPage, &UsbOtaUpdate::resert_signal, this, &UserMainWidget::resert_clicked);
    connect(otaPage, &UsbOtaUpdate::obtain_upgrade_return_value, this,
            &UserMainWidget::obtain_upgrade_return_value_clicked);
    connect(otaPage, &UsbOtaUpdate::upgradeEnded, this, &UserMainWidget::upgradeEndedClicked);
    usbotahost::UpgradeSession::Host host;
    host.goOffline = [this] { goOfflineForUpgrade(); };
    host.reopen = usbotahost::UpgradeSession::serialReopen([this](const QString &name) { return reopenPort(name); });
    host.reconnect = [this](const QString &name) {
        // The hand has restarted: a full connect on its port, and the poll again.
        pollTimer->start(kPollMs);
        if (!usbotahost::choosePort(*ui->combo_serial_list, name))
            return false;
        // The hand the upgrade restarted, still booting perhaps: its silence
        // counts from its last frame, not from this connect.
        return connectLink(tavro::handlink::Hand::Same);
    };
    // The control page's loop tester and player are what moves the hand
    // from this window; its sliders and everything else are refused by the
    // controller while the upgrade owns the link.
    host.holdTests = [this](bool held) { controlPage->holdForUpgrade(held); };
    host.parent = this;
    upgradeSession = std::make_unique<usbotahost::UpgradeSession>(*otaPage, *controller, std::move(host));
    connect(otaPage, &UsbOtaUpdate::upgradeStarted, this, [this] { upgradeSession->begin(portName); });
    connect(parameterPage, &UserSeleteWidget::send_switch_signal, this, &UserMainWidget::recv_switch_clicked);

    setupNavButtons();
    ui->btn_disconnect->setEnabled(false);

    // Called while the controller parses a reply, in this thread; the
    // controller is released before anything of the window goes.
    controller->replyCallback = [this](uint8_t command) { onControllerReply(command); };
}

UserMainWidget::~UserMainWidget()
{
    upgradeSession.reset();
    delete ui;
    controller.reset();
    port.reset();
}

// ---------------------------------------------------------------- navigation

void UserMainWidget::setupNavButtons()
{
    navButtons = {ui->pb_usermain_1, ui->pb_usermain_2, ui->pb_usermain_3, ui->pb_usermain_4};
    pagenavigation::setupButtons(navButtons, this, SLOT(button_clicked()));
}

void UserMainWidget::button_clicked()
{
    auto *button = qobject_cast<NavButton *>(sender());
    if (!button)
        return;
    const QString text = button->text();
    pagenavigation::fadeOut(ui->stackedWidget, [this, button, text] { showPage(button, text); });
}

void UserMainWidget::showPage(NavButton *button, const QString &text)
{
    pagenavigation::showPage(ui->stackedWidget, navButtons, button, text);
}

// ---------------------------------------------------------------- link

void UserMainWidget::on_btn_connect_clicked()
{
    connectLink(tavro::handlink::Hand::New);
}

bool UserMainWidget::connectLink(tavro::handlink::Hand hand)
{
    // A port that does not open, or a handshake that cannot be written,
    // leaves the window as it was, without a message.
    const QString name = ui->combo_serial_list->currentText();
    if (tavro::handlink::open(*port, *controller, name,
                              tavro::handlink::baudRate(ui->combo_baudrate_list->currentText()), hand)
        != tavro::handlink::OpenResult::Open)
        return false;
    // The handshake's reply is taken in while these wait for their own.
    controller->readSerialNumber();
    controller->readPositionRanges();
    controller->readErrorCode();

    portName = name;
    ui->btn_connect->setEnabled(false);
    ui->btn_disconnect->setEnabled(true);
    ui->combo_serial_list->setEnabled(false);
    ui->combo_baudrate_list->setEnabled(false);
    ui->label_connect_state->setText(QStringLiteral("设备在线"));
    handshakeAwaited = true;
    serialAwaited = true;
    takeInIdentity(false);
    ui->label_error->setText(QString::number(controller->errorCode));
    controller->notifyMode = 1;
    connected = true;
    ui->label_connect_state->setStyleSheet(QLatin1String(kStateOnlineStyle));

    otaPage->deviceOnline = true;
    // A new hand, or one an upgrade restarted (whose pose the link forgot):
    // the sliders stand where it reports its joints, and take no input
    // before (the poll asks for the positions at its next tick).
    controlPage->awaitHandPositions(true);
    updateJointDetails();
    return true;
}

void UserMainWidget::takeInIdentity(bool late)
{
    const bool handshakeIn = controller->replyFlags[205].load() == 1;
    const bool serialIn = controller->replyFlags[194].load() == 1;
    if (late && !(handshakeAwaited && handshakeIn) && !(serialAwaited && serialIn))
        return;
    handshakeAwaited = handshakeAwaited && !handshakeIn;
    serialAwaited = serialAwaited && !serialIn;
    showIdentity();
    otaPage->softwareVersion = ui->label_sw_ver->text();
    otaPage->hardwareVersion = ui->label_hw_ver->text();
    otaPage->serialNumber = ui->label_port->text();
}

void UserMainWidget::showIdentity()
{
    ui->label_device_type->setText(QString::number(controller->deviceModel));
    ui->label_port->setText(serialNumberText(controller->serialNumber));
    ui->label_sw_ver->setText(QString::fromStdString(controller->softwareVersion));
    ui->label_hw_ver->setText(QString::fromStdString(controller->hardwareVersion));
    ui->label_enable_state->setText(enableText(controller->enableState));
    ui->label_device_id->setText(QString::number(controller->deviceId));
}

void UserMainWidget::on_btn_disconnect_clicked()
{
    // "断开" ends an upgrade on this link first, so none of its retries
    // opens the port again.
    upgradeSession->userDisconnect();
    takeDownLink();
}

void UserMainWidget::takeDownLink()
{
    connected = false;
    handshakeAwaited = false;
    serialAwaited = false;
    controlPage->deviceOnline = false;
    controlPage->stopAwaitingHandPositions();
    ui->label_connect_state->setStyleSheet(QLatin1String(kStateOfflineStyle));
    otaPage->deviceOnline = false;
    tavro::handlink::takeDown(*port);
    ui->btn_connect->setEnabled(true);
    ui->btn_disconnect->setEnabled(false);
    ui->combo_serial_list->setEnabled(true);
    ui->combo_baudrate_list->setEnabled(true);
    ui->label_connect_state->setText(QStringLiteral("设备离线"));
}

void UserMainWidget::dropLink(const QString &text)
{
    // Not "断开": the user ends an upgrade, the poll does not. The poll is
    // paused from an upgrade's first command to the hand's restart; after
    // it the image is in, and a hand that does not come back must not turn
    // that upgrade into a stopped one.
    takeDownLink();
    Prompts::instance().warning(this, QStringLiteral("警告"), text);
}

void UserMainWidget::user_main_update()
{
    if (!connected) {
        portlist::refresh(ui->combo_serial_list);
        ui->label_connect_state->setStyleSheet(QLatin1String(kStateOfflineStyle));
        return;
    }

    const tavro::handlink::Health health = tavro::handlink::check(*port, *controller);
    if (health != tavro::handlink::Health::Fine) {
        dropLink(tavro::handlink::warning(health));
        return;
    }
    // Replies of the connect that came after its waits: shown now, before
    // this tick's handshake asks again.
    takeInIdentity(true);
    // Keeps the link alive and refreshes model, versions and enable state.
    controller->handshake();

    controlPage->deviceOnline = true;
    controller->readJointPositions(false);
    const std::vector<uint16_t> positions(controller->jointPositions.begin(), controller->jointPositions.end());
    controlPage->showCurrentPositions(positions);
    // Once the hand has answered a position reading since the connect, its
    // positions are its own, not the zeros of a controller that knows
    // nothing yet: the sliders take them, once.
    if (controller->replyFlags[9].load() == 1)
        controlPage->seedSliders(positions);
    ui->label_enable_state->setText(enableText(controller->enableState));
    controller->readErrorCode();
    controlPage->setFaultCode(controller->errorCode);
    // The connect asks the fault code without waiting for it, so the label
    // it writes shows the code known before; the poll keeps it current.
    ui->label_error->setText(QString::number(controller->errorCode));
    controller->readTemperatures();
    controller->requestCommand41();
    controller->readMotorLoads();
    controller->readCurrents();
    updateJointDetails();

    if (ui->stackedWidget->currentIndex() == 2) {
        controller->readTactileThumbIndexMiddle();
        controller->readTactileRingLittle();
        controller->readTactilePalmBack();
        updatePressureDisplay();
    }
}

void UserMainWidget::updateJointDetails()
{
    const int j = controlPage->detailJoint.load();
    const bool valid = j >= 1 && j <= TavroHandController::kJointCount;
    const size_t i = valid ? size_t(j - 1) : 0;

    double angle = 0;
    float range = 0;
    int temperature = 0;
    uint16_t speed = 0;
    uint16_t current = 0;
    float load = 0;
    if (valid) {
        angle = tavro::handlink::jointAngle(kHandModel, j, controller->jointPositions[i]);
        range = controller->positionRanges[i];
        temperature = controller->temperatures[i];
        speed = controller->speeds[i];
        current = controller->currents[i];
        load = controller->motorLoads[i];
    }
    controlPage->showJointDetails({
        QString::number(angle, 'f', 2),
        QString::number(range, 'g', 6),
        QString::number(temperature),
        QString::number(speed),
        QString::number(current),
        QString::number(load, 'g', 6),
    });
    controlPage->plotValue(current);
}

void UserMainWidget::updatePressureDisplay()
{
    std::vector<std::vector<uint8_t>> blocks;
    blocks.reserve(PressureDisplayWidget::kSensorCount);
    for (int id = 1; id <= PressureDisplayWidget::kSensorCount; ++id)
        blocks.push_back(controller->tactileBlock(id));
    pressurePage->updateAllPressures(PressureDisplayWidget::RobotHandData::fromSensorBlocks(blocks));
}

void UserMainWidget::onControllerReply(uint8_t command)
{
    if (command != 50)
        return;
    const int j = controlPage->plotJoint.load();
    if (j >= 1 && j <= TavroHandController::kJointCount) {
        const size_t i = size_t(j - 1);
        controlPage->plotValues(controller->jointPositions[i], controller->speeds[i], controller->currents[i]);
    } else {
        controlPage->plotValues(0, 0, 0);
    }
}

// ---------------------------------------------------------------- registers

std::vector<int> UserMainWidget::registerRowValues(int joint, const std::vector<int> &record)
{
    std::vector<int> values;
    const int size = TavroHandController::statusRecordSize(joint);
    if (size == 0 || int(record.size()) != size)
        return values;
    for (int address : UserSeleteWidget::registerAddresses(joint)) {
        const int index = TavroHandController::statusRecordIndex(joint, address);
        values.push_back(index >= 0 && index < size ? record[size_t(index)] : 0);
    }
    return values;
}

void UserMainWidget::recv_switch_clicked(int in)
{
    controller->readStatusRecord(in);
    std::vector<int> record;
    {
        std::lock_guard<std::mutex> lock(controller->statusMutex);
        record = controller->statusRecord;
    }
    if (record.empty())
        return;
    const std::vector<int> values = registerRowValues(in, record);
    if (!values.empty())
        parameterPage->setData(values);
}
