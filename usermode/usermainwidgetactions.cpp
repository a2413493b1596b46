// The user window's hand-control and action slots and its side of the
// firmware upgrade: the moves its control page asks for, the action file
// buttons of the left panel, and the commands, answers and link changes the
// upgrade page asks for.

#include "usermode/usermainwidget.h"
#include "ui_usermainwidget.h"

#include "engineering/usbotahost.h"
#include "engineering/usbotaupdate.h"
#include "links/comportserial.h"
#include "links/handlink.h"
#include "links/portnames.h"
#include "links/tavrohandcontroller.h"
#include "shell/actionfile.h"
#include "shell/actiontester.h"
#include "shell/prompts.h"
#include "shell/statestyle.h"
#include "usermode/usercontrolnewwidget.h"

#include <QDebug>
#include <QTimer>

#include <algorithm>

namespace {

using tavro::TavroHandController;

const char *const kStateOnlineStyle = statestyle::kOnline;
const char *const kStateOfflineStyle = statestyle::kOffline;
const char *const kConnectOnlineStyle = "background-color: green;";

} // namespace

// ---------------------------------------------------------------- moves

void UserMainWidget::recv_set_pos_clicked(int index, int pos)
{
    // The joint is checked before it is narrowed to a byte, so joint 257
    // never reaches the hand as joint 1; the controller limits the position.
    if (index < 1 || index > TavroHandController::kJointCount)
        return;
    controller->setJointPosition(uint8_t(index), uint16_t(std::clamp(pos, 0, 0xFFFF)));
}

void UserMainWidget::recv_all_pos_clicked(std::vector<uint16_t> pos)
{
    // One position per joint or nothing: a missing joint must not be sent
    // to 0, nor a surplus value taken for another joint.
    if (pos.size() != size_t(TavroHandController::kJointCount)) {
        qWarning("whole-hand move of %zu positions refused, %d needed", pos.size(), TavroHandController::kJointCount);
        return;
    }
    const QList<int> values = ActionTester::stepCommandValues(pos);
    controller->setPositionsWithSpeeds(std::vector<uint16_t>(values.begin(), values.end()));
}

void UserMainWidget::on_btn_initial_position_clicked()
{
    TavroHandController::JointU16 pose = tavro::handlink::kInitialPose;
    controller->setAllPositions(pose);
}

// ---------------------------------------------------------------- action file

void UserMainWidget::on_btn_save_current_pos_clicked()
{
    // The pose as the controller knows it at this moment, one key per joint.
    const std::vector<uint16_t> positions(controller->jointPositions.begin(), controller->jointPositions.end());
    actionfile::askNameAndSaveAction(this, positions);
}

void UserMainWidget::recv_save_json_file_clicked(QString s, QList<uint16_t> vec)
{
    actionfile::askNameAndSaveEditedAction(this, s, vec);
}

void UserMainWidget::on_btn_update_actions_clicked()
{
    if (controlPage->loadActions())
        Prompts::instance().information(this, QStringLiteral("提示"), QStringLiteral("更新成功"));
    else
        Prompts::instance().warning(this, QStringLiteral("警告"), QStringLiteral("更新失败"));
}

void UserMainWidget::on_btn_open_action_clicked()
{
    actionfile::openActionFileInEditor(this);
}

void UserMainWidget::selete_parameters_clicked(int id, int pid, int value)
{
    qDebug().nospace() << "index_: " << id << ", pid_: " << pid << ", value: " << value;
}

void UserMainWidget::recv_matrix_id(int id)
{
    matrixId = id;
}

// ---------------------------------------------------------------- firmware upgrade

void UserMainWidget::sendOtaUpdateRequetClicked(QByteArray data, int len)
{
    usbotahost::sendRequest(*controller, data, len);
    // No poll traffic mixes with the upgrade; its end starts the poll again.
    if (pollTimer->isActive())
        pollTimer->stop();
}

void UserMainWidget::sendOtaUpdatePacket(QByteArray data)
{
    usbotahost::sendPacket(*controller, data);
}

void UserMainWidget::obtain_upgrade_return_value_clicked(quint32 ask)
{
    usbotahost::answer(*otaPage, ask, *controller);
}

void UserMainWidget::upgradeEndedClicked(bool succeeded)
{
    Q_UNUSED(succeeded);
    // Every end, a failed one included: an upgrade that ends before the
    // hand's restart sends no reconnect, and the poll would stay paused.
    if (!pollTimer->isActive())
        pollTimer->start(kPollMs);
}

void UserMainWidget::resert_clicked(int a, int b)
{
    if (a != 0) {
        // Offline while the hand restarts; the pages keep their flags.
        ui->btn_connect->setStyleSheet(QString());
        ui->btn_connect->setEnabled(true);
        ui->combo_serial_list->setEnabled(true);
        ui->combo_baudrate_list->setEnabled(true);
        ui->btn_disconnect->setEnabled(false);
        ui->label_enable_state->setText(QStringLiteral("失能"));
        ui->label_connect_state->setText(QStringLiteral("设备离线"));
        ui->label_connect_state->setStyleSheet(QLatin1String(kStateOfflineStyle));
        connected = false;
        tavro::handlink::takeDown(*port);
        return;
    }
    if (b == 2) {
        // The hand has restarted: a full connect, and the poll again.
        on_btn_connect_clicked();
        pollTimer->start(kPollMs);
        return;
    }
    if (!reopenPort())
        return;
    ui->btn_connect->setEnabled(false);
    ui->btn_disconnect->setEnabled(true);
    showIdentity();
    connected = true;
    controller->notifyMode = 1;
}

void UserMainWidget::recv_usb_update_connect_clicked(int id)
{
    qDebug().noquote() << "usb 升级重连";
    if (id == 1) {
        ui->btn_connect->setStyleSheet(QString());
        connected = false;
        tavro::handlink::takeDown(*port);
        ui->label_connect_state->setText(QStringLiteral("设备离线"));
    } else if (id == 0) {
        ui->combo_serial_list->clear();
        ui->combo_serial_list->addItems(tavro::PortNames::available());
        if (!port->open(ui->combo_serial_list->currentText(),
                        tavro::handlink::baudRate(ui->combo_baudrate_list->currentText()))) {
            Prompts::instance().warning(this, QStringLiteral("警告"), QStringLiteral("打开串口失败"));
            return;
        }
        ui->btn_connect->setStyleSheet(QLatin1String(kConnectOnlineStyle));
        ui->label_connect_state->setText(QStringLiteral("设备在线"));
        ui->label_connect_state->setStyleSheet(QLatin1String(kStateOnlineStyle));
        showIdentity();
        connected = true;
    }
}

bool UserMainWidget::reopenPort()
{
    // The ports present now; the one of the last connect when it is still
    // there, else the first.
    ui->combo_serial_list->clear();
    ui->combo_serial_list->addItems(tavro::PortNames::available());
    const int index = ui->combo_serial_list->findText(portName, Qt::MatchExactly | Qt::MatchCaseSensitive);
    qDebug().noquote().nospace() << "打开串口: " << index << ", port_name: " << portName;
    if (index >= 0)
        ui->combo_serial_list->setCurrentIndex(index);
    if (!port->open(ui->combo_serial_list->currentText(),
                    tavro::handlink::baudRate(ui->combo_baudrate_list->currentText()))) {
        Prompts::instance().warning(this, QStringLiteral("警告"), QStringLiteral("打开串口失败"));
        return false;
    }
    ui->btn_connect->setStyleSheet(QLatin1String(kConnectOnlineStyle));
    ui->label_connect_state->setText(QStringLiteral("设备在线"));
    ui->label_connect_state->setStyleSheet(QLatin1String(kStateOnlineStyle));
    return true;
}
