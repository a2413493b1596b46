#include "canfd_user/k12_usermainwidget.h"
#include "ui_k12_usermainwidget.h"

#include "canfd_user/k12_canfdota.h"
#include "canfd_user/k12_usercontrolnewwidget.h"
#include "canfd_user/k12_userplot.h"
#include "canfd_user/k12_userseletewidget.h"
#include "engineering/usbotahost.h"
#include "links/canfdcontrolmanager.h"
#include "shell/actionfile.h"
#include "shell/prompts.h"
#include "shell/scrollpage.h"
#include "shell/statestyle.h"
#include "usermode/navbutton.h"
#include "usermode/pagenavigation.h"
#include "usermode/pressuredisplaywidget.h"

#include <QDebug>
#include <QLabel>
#include <QThread>
#include <QTimer>

namespace {

void appendWord(QByteArray &out, uint16_t value)
{
    out.append(char(value & 0xFF));
    out.append(char((value >> 8) & 0xFF));
}

const QString kOnlineStyle = QString::fromLatin1(statestyle::kOnline);
const QString kOfflineStyle = QString::fromLatin1(statestyle::kOffline);

} // namespace

const std::vector<uint16_t> &K12_UserMainWidget::initialPose()
{
    static const std::vector<uint16_t> pose{4000, 4000, 4000, 2048, 4000, 4000, 2048, 4000, 2048, 4000, 2000, 2000};
    return pose;
}

K12_UserMainWidget::K12_UserMainWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::K12_UserMainWidget)
{
    ui->setupUi(this);
    // Texts of the hand are shown as they are, never as rich text.
    for (QLabel *label : identityLabels())
        label->setTextFormat(Qt::PlainText);

    manager = new CanFdControlManager;
    managerThread = new QThread(this);
    manager->moveToThread(managerThread);
    managerThread->start(QThread::InheritPriority);

    qRegisterMetaType<CanFdFrame>("CanFdFrame");

    using M = CanFdControlManager;
    connect(this, &K12_UserMainWidget::send_canfd_data_signal, manager, &M::send_canfd_data_clicket);
    connect(this, &K12_UserMainWidget::close_canfd_signal, manager, &M::closeDevice);
    connect(manager, &M::canfdErrorSignals, this, &K12_UserMainWidget::canfdErrorClicket);
    connect(manager, &M::manufacturerInformation, this, &K12_UserMainWidget::manufacturerInformationClicked);
    connect(manager, &M::positionControlAll, this, &K12_UserMainWidget::positionControlAllClicked);
    connect(manager, &M::currentThresholdAll, this, &K12_UserMainWidget::currentThresholdAllClicked);
    connect(manager, &M::temperatureThresholdAll, this, &K12_UserMainWidget::temperatureThresholdAllClicked);
    connect(manager, &M::controlModeAll, this, &K12_UserMainWidget::controlModeAllClicked);
    connect(manager, &M::torqueControlAll, this, &K12_UserMainWidget::torqueControlAllClicked);
    connect(manager, &M::speedControlAll, this, &K12_UserMainWidget::speedControlAllClicked);
    connect(manager, &M::currentReportingAll, this, &K12_UserMainWidget::currentReportingAllClicked);
    connect(manager, &M::temperatureReportingAll, this, &K12_UserMainWidget::temperatureReportingAllClicked);
    // The device id is asked at every connect; its report fills the id label.
    connect(manager, &M::deviceInformationAll, this, &K12_UserMainWidget::deviceInformationAllClicked);

    controlPage = new K12_UserControlNewWidget(this);
    parameterPage = new K12_UserSeleteWidget(this);
    pressurePage = new PressureDisplayWidget(this);
    otaPage = new K12_CanFdOta(this);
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

    updateTimer = new QTimer(this);
    connect(updateTimer, &QTimer::timeout, this, &K12_UserMainWidget::user_main_update);
    updateTimer->start(kUpdateMs);

    connect(controlPage, &K12_UserControlNewWidget::send_set_pos_signal, this, &K12_UserMainWidget::recv_set_pos_clicked);
    connect(controlPage, &K12_UserControlNewWidget::send_all_pos_signal, this, &K12_UserMainWidget::recv_all_pos_clicked);
    connect(controlPage, &K12_UserControlNewWidget::send_save_json_file_signal, this,
            &K12_UserMainWidget::recv_save_json_file_clicked);
    connect(manager, &M::canfd_reponse, this, &K12_UserMainWidget::canfd_reponse_clicked);
    connect(manager, &M::otaAnswer, this, &K12_UserMainWidget::otaAnswerClicked);
    connect(otaPage, &K12_CanFdOta::sendOtaRequet, this, &K12_UserMainWidget::sendOtaUpdateRequetClicked);
    connect(otaPage, &K12_CanFdOta::sendOtaPacket, this, &K12_UserMainWidget::sendOtaUpdatePacket);
    connect(otaPage, &K12_CanFdOta::resert_signal, this, &K12_UserMainWidget::resert_clicked);
    connect(otaPage, &K12_CanFdOta::obtain_upgrade_return_value, this,
            &K12_UserMainWidget::obtain_upgrade_return_value_clicked);

    // The upgrade's hold on the link is the serial windows' own; what differs
    // is the link: the manager's guard, set through the queue that carries
    // the requests, so it holds from the request after it on, and the
    // adapter as the port.
    usbotahost::UpgradeSession::Link link;
    link.own = [this](bool owned) {
        QMetaObject::invokeMethod(manager, [m = manager, owned] { m->setUpgradeOwnsLink(owned); },
                                  Qt::QueuedConnection);
    };
    usbotahost::UpgradeSession::Host host;
    host.goOffline = [this] {
        ui->btn_connect->setStyleSheet(QString());
        showOffline();
        // Offline in full: the pages no longer count the hand as there.
        setPagesOnline(false);
        emit close_canfd_signal();
    };
    host.reopen = [this](const QString &name) -> std::optional<usbotahost::Warning> {
        if (!showAdapter(name))
            return adapterWarning(AdapterStart::OpenFailed);
        // The upgrade's adapter that did not open, or whose channel did not
        // start, each in its own words.
        const AdapterStart started =
            openAndStart(ui->combo_canfd_device->currentText(), ui->combo_canfd_index->currentText().toInt());
        if (started != AdapterStart::Started)
            return adapterWarning(started);
        ui->btn_connect->setStyleSheet(QStringLiteral("background-color: green;"));
        ui->label_connect_state->setText(QStringLiteral("设备在线"));
        ui->label_connect_state->setStyleSheet(kOnlineStyle);
        ui->btn_connect->setEnabled(false);
        ui->btn_disconnect->setEnabled(true);
        setPagesOnline(true);
        return std::nullopt;
    };
    host.reconnect = [this](const QString &name) {
        // The hand has restarted: a full connect on the upgrade's adapter.
        updateTimer->start(kUpdateMs);
        return showAdapter(name) && connectAdapter(tavro::handlink::Hand::Same);
    };
    // The control page's loop tester and player are what moves the hand
    // from this window; everything else is refused by the manager.
    host.holdTests = [this](bool held) { controlPage->holdForUpgrade(held); };
    host.parent = this;
    upgradeSession = std::make_unique<usbotahost::UpgradeSession>(*otaPage, std::move(link), std::move(host));
    connect(otaPage, &K12_CanFdOta::upgradeStarted, this, [this] { upgradeSession->begin(adapterName()); });
    connect(otaPage, &K12_CanFdOta::upgradeEnded, this, [this] { upgradeSession->end(); });
    connect(parameterPage, &K12_UserSeleteWidget::send_switch_signal, this, &K12_UserMainWidget::recv_switch_clicked);
    connect(parameterPage, &K12_UserSeleteWidget::send_set_data_signal, this,
            &K12_UserMainWidget::send_set_data_clicked);

    setupNavButtons();
    ui->btn_disconnect->setEnabled(false);
}

K12_UserMainWidget::~K12_UserMainWidget()
{
    // The session refers to the upgrade page and the control page.
    upgradeSession.reset();
    // The pages first: their workers (the upgrade, the loop tester) are
    // stopped and joined while the link they talk to still stands.
    delete otaPage;
    delete controlPage;
    delete parameterPage;
    delete pressurePage;
    // The manager's event loop ends before the adapter closes: no queued
    // request runs on a closing link. Then the manager stops its receive
    // thread and closes the adapter.
    managerThread->quit();
    managerThread->wait();
    delete manager;
    delete ui;
}

// ---- navigation

void K12_UserMainWidget::setupNavButtons()
{
    navButtons = {ui->pb_usermain_1, ui->pb_usermain_2, ui->pb_usermain_3, ui->pb_usermain_4};
    pagenavigation::setupButtons(navButtons, this, SLOT(button_clicked()));
}

void K12_UserMainWidget::button_clicked()
{
    auto *button = qobject_cast<NavButton *>(sender());
    if (!button)
        return;
    const QString text = button->text();
    pagenavigation::fadeOut(ui->stackedWidget, [this, button, text] { showPage(button, text); });
}

void K12_UserMainWidget::showPage(NavButton *button, const QString &text)
{
    pagenavigation::showPage(ui->stackedWidget, navButtons, button, text);
}

// ---- the link

K12_UserMainWidget::AdapterStart K12_UserMainWidget::openAndStart(const QString &device, int index)
{
    bool opened = false;
    QMetaObject::invokeMethod(
        manager, [this, device, index] { return manager->openDevice(device, index); }, Qt::BlockingQueuedConnection,
        &opened);
    if (!opened)
        return AdapterStart::OpenFailed;

    const QStringList settings{QStringLiteral("0"), ui->combo_baudrate_1->currentText(),
                               ui->combo_baudrate_2->currentText()};
    bool started = false;
    QMetaObject::invokeMethod(
        manager, [this, settings] { return manager->startChannel(settings); }, Qt::BlockingQueuedConnection,
        &started);
    return started ? AdapterStart::Started : AdapterStart::StartFailed;
}

usbotahost::Warning K12_UserMainWidget::adapterWarning(AdapterStart failure)
{
    if (failure == AdapterStart::StartFailed)
        return {QStringLiteral("启动CANFD"), QStringLiteral("启动失败")};
    return {QStringLiteral("打开CANFD"), QStringLiteral("打开失败")};
}

void K12_UserMainWidget::warnAdapter(AdapterStart failure)
{
    if (failure == AdapterStart::Started)
        return;
    const usbotahost::Warning warning = adapterWarning(failure);
    Prompts::instance().warning(this, warning.title, warning.text);
}

QList<QLabel *> K12_UserMainWidget::identityLabels() const
{
    return {ui->label_device_type, ui->label_sw_ver, ui->label_hw_ver, ui->label_voltage,
            ui->label_device_id,   ui->label_port};
}

bool K12_UserMainWidget::connectAdapter(tavro::handlink::Hand hand)
{
    const AdapterStart result =
        openAndStart(ui->combo_canfd_device->currentText(), ui->combo_canfd_index->currentText().toInt(nullptr, 10));
    if (result != AdapterStart::Started) {
        warnAdapter(result);
        return false;
    }
    setPagesOnline(true);
    for (QWidget *w : {static_cast<QWidget *>(ui->combo_canfd_device), static_cast<QWidget *>(ui->combo_canfd_index),
                       static_cast<QWidget *>(ui->combo_agreement), static_cast<QWidget *>(ui->combo_baudrate_1),
                       static_cast<QWidget *>(ui->combo_baudrate_2), static_cast<QWidget *>(ui->btn_connect)})
        w->setEnabled(false);
    ui->btn_disconnect->setEnabled(true);
    ui->label_connect_state->setText(QStringLiteral("设备在线"));
    ui->label_connect_state->setStyleSheet(kOnlineStyle);
    // A new hand, or the one an upgrade restarted (its pose is its new
    // firmware's): the sliders stand where it reports its joints. They
    // cannot be held until then: the hand reports its positions only in
    // answer to a move.
    controlPage->awaitHandPositions(false);
    lastPositions = QList<int>(kJoints, 0);
    if (hand == tavro::handlink::Hand::New) {
        for (QLabel *label : identityLabels())
            label->clear();
        otaPage->softwareVersion.clear();
        otaPage->hardwareVersion.clear();
        otaPage->serialNumber.clear();
    }

    send(1, 0, 0);
    send(2, 0, 0);
    return true;
}

QString K12_UserMainWidget::adapterName() const
{
    return ui->combo_canfd_device->currentText() + QLatin1Char(' ') + ui->combo_canfd_index->currentText();
}

bool K12_UserMainWidget::showAdapter(const QString &name)
{
    const int device = ui->combo_canfd_device->findText(name.section(QLatin1Char(' '), 0, -2));
    const int index = ui->combo_canfd_index->findText(name.section(QLatin1Char(' '), -1));
    if (device < 0 || index < 0)
        return false;
    ui->combo_canfd_device->setCurrentIndex(device);
    ui->combo_canfd_index->setCurrentIndex(index);
    return true;
}

void K12_UserMainWidget::on_btn_connect_clicked()
{
    connectAdapter(tavro::handlink::Hand::New);
}

void K12_UserMainWidget::showOffline()
{
    ui->btn_connect->setEnabled(true);
    ui->combo_canfd_device->setEnabled(true);
    ui->combo_canfd_index->setEnabled(true);
    ui->btn_disconnect->setEnabled(false);
    ui->label_connect_state->setText(QStringLiteral("设备离线"));
    ui->label_connect_state->setStyleSheet(kOfflineStyle);
}

void K12_UserMainWidget::setPagesOnline(bool online)
{
    otaPage->deviceOnline = online;
    controlPage->deviceOnline = online;
}

void K12_UserMainWidget::on_btn_disconnect_clicked()
{
    // "断开" ends an upgrade that still sends through this adapter first, so
    // none of its steps opens the adapter again.
    upgradeSession->userDisconnect();
    emit close_canfd_signal();
    setPagesOnline(false);
    showOffline();
}

void K12_UserMainWidget::resert_clicked(int a, int b)
{
    upgradeSession->linkReset(a, b);
}

void K12_UserMainWidget::user_main_update() {}

// ---- requests

void K12_UserMainWidget::send(quint8 cmd, quint8 index, quint8 rw, const QByteArray &payload)
{
    emit send_canfd_data_signal(CanFdFrame{cmd, index, rw}, payload, int(payload.size()));
}

void K12_UserMainWidget::recv_switch_clicked(int in)
{
    selectedJoint = in;
    for (quint8 cmd : {0x03, 0x04, 0x10, 0x11, 0x12})
        send(cmd, 0, 0);
}

void K12_UserMainWidget::recv_set_pos_clicked(int index, int pos)
{
    QByteArray payload;
    appendWord(payload, uint16_t(pos));
    send(0x13, quint8(index), 1, payload);
}

void K12_UserMainWidget::recv_all_pos_clicked(std::vector<uint16_t> pos)
{
    QByteArray payload;
    for (uint16_t p : pos)
        appendWord(payload, p);
    send(0x13, 0, 1, payload);
}

void K12_UserMainWidget::on_btn_initial_position_clicked()
{
    recv_all_pos_clicked(initialPose());
}

void K12_UserMainWidget::send_set_data_clicked(int index, int cmd, int value)
{
    QByteArray payload;
    appendWord(payload, uint16_t(value));
    send(quint8(cmd), quint8(index), 1, payload);
}

void K12_UserMainWidget::sendOtaUpdateRequetClicked(int id, QByteArray data, int len)
{
    // Only bytes the command carries: a length beyond them sends what there is.
    const int n = qBound(0, len, int(data.size()));
    send(canfd::kOtaCommand, quint8(id), 1, data.left(n));
}

void K12_UserMainWidget::sendOtaUpdatePacket(QByteArray data)
{
    send(canfd::kOtaPacket, 0, 1, data.left(canfd::kMaxPayload));
}

void K12_UserMainWidget::obtain_upgrade_return_value_clicked() {}

void K12_UserMainWidget::canfd_reponse_clicked(int ret)
{
    // The answer reaches the page through otaAnswerClicked, which names the
    // step it answers; the bare result can't tell an answer to the command
    // last sent from a late one to an earlier command.
    Q_UNUSED(ret);
}

void K12_UserMainWidget::otaAnswerClicked(int command, int subCommand, int result)
{
    otaPage->setOtaAnswer(command, subCommand, result);
}

void K12_UserMainWidget::recv_matrix_id(int id)
{
    matrixId = id;
}

// ---- reports

void K12_UserMainWidget::canfdErrorClicket(int type, int data)
{
    if (type == 1)
        qDebug().noquote() << QStringLiteral("发送数据失败, 错误码：%1").arg(data);
    else if (type == 2)
        qDebug().noquote() << QStringLiteral("错误帧id: %1").arg(quint32(data), 0, 16);
}

void K12_UserMainWidget::manufacturerInformationClicked(QStringList list)
{
    ui->label_device_type->setText(list.value(0));
    ui->label_port->setText(list.value(1));
    ui->label_hw_ver->setText(list.value(2));
    ui->label_sw_ver->setText(list.value(3));
    ui->label_voltage->setText(list.value(4));
    otaPage->softwareVersion = ui->label_sw_ver->text();
    otaPage->hardwareVersion = ui->label_hw_ver->text();
    otaPage->serialNumber = ui->label_port->text();
}

void K12_UserMainWidget::deviceInformationAllClicked(QList<int> list)
{
    if (!list.isEmpty())
        ui->label_device_id->setText(QString::number(list.first()));
}

void K12_UserMainWidget::positionControlAllClicked(QList<int> list)
{
    lastPositions = list;
    controlPage->showCurrentPositions(list);
    controlPage->seedSliders(list);
}

void K12_UserMainWidget::showRow(const QString &key, const QList<int> &list)
{
    const int joint = selectedJoint;
    if (joint >= 1 && joint <= list.size())
        parameterPage->setRowValue(key, list.at(joint - 1));
}

void K12_UserMainWidget::currentThresholdAllClicked(QList<int> list)
{
    showRow(QStringLiteral("3"), list);
}

void K12_UserMainWidget::temperatureThresholdAllClicked(QList<int> list)
{
    showRow(QStringLiteral("4"), list);
}

void K12_UserMainWidget::controlModeAllClicked(QList<int> list)
{
    showRow(QStringLiteral("10"), list);
}

void K12_UserMainWidget::torqueControlAllClicked(QList<int> list)
{
    showRow(QStringLiteral("11"), list);
}

void K12_UserMainWidget::speedControlAllClicked(QList<int> list)
{
    showRow(QStringLiteral("12"), list);
}

void K12_UserMainWidget::errorReportingAllClicked(QList<int> list)
{
    Q_UNUSED(list);
}

bool K12_UserMainWidget::plotValue(const QList<int> &list, uint16_t *value) const
{
    const int joint = controlPage->plotJoint;
    if (joint < 1 || joint > list.size())
        return false;
    *value = uint16_t(list.at(joint - 1));
    return true;
}

// The hand's tools draw each report on the chart of the other quantity: the
// current report on the temperature chart and the temperature report on the
// current chart. Kept so, as the users know the charts.
void K12_UserMainWidget::currentReportingAllClicked(QList<int> list)
{
    uint16_t value = 0;
    if (plotValue(list, &value))
        controlPage->plot->addTemperaturePoint(value);
}

void K12_UserMainWidget::temperatureReportingAllClicked(QList<int> list)
{
    uint16_t value = 0;
    if (plotValue(list, &value))
        controlPage->plot->addCurrentPoint(value);
}

// ---- actions

QString K12_UserMainWidget::askActionName()
{
    return actionfile::askActionName(this);
}

void K12_UserMainWidget::on_btn_open_action_clicked()
{
    actionfile::openActionFileInEditor(this);
}

void K12_UserMainWidget::on_btn_update_actions_clicked()
{
    if (controlPage->loadActions())
        Prompts::instance().information(this, QStringLiteral("提示"), QStringLiteral("更新成功"));
    else
        Prompts::instance().warning(this, QStringLiteral("警告"), QStringLiteral("更新失败"));
}

void K12_UserMainWidget::on_btn_save_current_pos_clicked()
{
    std::vector<uint16_t> positions;
    for (int i = 0; i < kJoints; ++i)
        positions.push_back(uint16_t(lastPositions.value(i)));
    actionfile::askNameAndSaveAction(this, positions);
}

void K12_UserMainWidget::recv_save_json_file_clicked(QString s, QList<uint16_t> vec)
{
    actionfile::askNameAndSaveEditedAction(this, s, vec);
}
