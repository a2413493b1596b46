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
    // The link is the window's again.
    upgradeSession->end();
    // Every end, a failed one included: an upgrade that ends before the
    // hand's restart sends no reconnect, and the poll would stay paused.
    if (!pollTimer->isActive())
        pollTimer->start(kPollMs);
}

void UserMainWidget::resert_clicked(int a, int b)
{
    upgradeSession->linkReset(a, b);
}

void UserMainWidget::goOfflineForUpgrade()
{
    // Offline while the hand restarts, the pages with it: a reconnect that
    // fails leaves nothing showing a link that is not there.
    takeDownLink();
    ui->btn_connect->setStyleSheet(QString());
    ui->label_enable_state->setText(QStringLiteral("失能"));
}

void UserMainWidget::recv_usb_update_connect_clicked(int id)
{
    qDebug().noquote() << "usb 升级重连";
    if (id == 1) {
        goOfflineForUpgrade();
    } else if (id == 0 && !reopenPort(portName)) {
        // The port of the last connect or none: never a hand nobody chose.
        Prompts::instance().warning(this, QStringLiteral("警告"), QStringLiteral("打开串口失败"));
    }
}

bool UserMainWidget::reopenPort(const QString &name)
{
    // The upgrade's port and no other: a hand on another port was never
    // chosen for this upgrade.
    const bool listed = usbotahost::choosePort(*ui->combo_serial_list, name);
    qDebug().noquote().nospace() << "打开串口: " << (listed ? ui->combo_serial_list->currentIndex() : -1)
                                 << ", port_name: " << name;
    if (!listed || !port->open(name, tavro::handlink::baudRate(ui->combo_baudrate_list->currentText())))
        return false;
    ui->btn_connect->setStyleSheet(QLatin1String(kConnectOnlineStyle));
    ui->label_connect_state->setText(QStringLiteral("设备在线"));
    ui->label_connect_state->setStyleSheet(QLatin1String(kStateOnlineStyle));
    ui->btn_connect->setEnabled(false);
    ui->btn_disconnect->setEnabled(true);
    showIdentity();
    connected = true;
    controller->notifyMode = 1;
    controlPage->deviceOnline = true;
    otaPage->deviceOnline = true;
    return true;
}
