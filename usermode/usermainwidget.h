#pragma once
// The user window: the window the login opens for every input other than the
// engineering accounts. It owns one serial link to the hand and four pages it
// builds at once and keeps while hidden: 0 control (UserControlNewWidget),
// 1 parameters (UserSeleteWidget), 2 tactile pressure (PressureDisplayWidget),
// 3 firmware upgrade (UsbOtaUpdate), switched by the four tabs above them
// with a fade (usermode/pagenavigation.h). The panel on the left holds the
// connection settings, the hand's identity and status, and four action
// buttons.
//
// The link: "连接" opens the chosen port, sends the handshake and asks the
// hand's serial number, position ranges and fault code; the window is then
// connected and shows what the hand told. A 300 ms poll runs from
// construction on. While disconnected it keeps the port list current
// (keeping the user's choice while the set of ports is unchanged); while
// connected it checks the link, then sends without waiting the handshake and
// the requests of joint positions, fault code, temperatures, command 41,
// motor loads and currents, and on the pressure page also the three tactile
// requests, and shows on the panel and hands the pages what the replies of
// earlier ticks brought in (the fault code label included: the connect asks
// the code without waiting for it). The first position reading after a
// connect also sets the control page's sliders, so that they stand where
// the hand stands. A poll that finds the port closed or the hand silent for 15 s takes the
// link down first and warns after ("串口已断开", "设备掉线"), so ticks that run
// while the warning is open find the window disconnected.
//
// A firmware upgrade of page 3 owns the link from its start to the hand's
// restart (usbotahost::UpgradeSession): nothing else writes to the hand, the
// control page's loop tester and player stop and refuse to start, a reopen
// opens only the upgrade's port, and "断开" stops the upgrade. The reconnect
// after the hand's restart is the same hand on the same port: it keeps what
// the window knew of the hand and the time of its last frame, but not where
// the hand stood: the restarted hand tells its pose again, and the control
// page's sliders wait for it as after "连接". The poll's drop of a lost link
// is no "断开": it leaves the upgrade to its own end.
//
// The pages own no link: the host writes the link state and fault code into
// the control page, hands it positions, joint details and plot values, hands
// the pressure page whole tactile frames and the parameter page the register
// values of the joint chosen there.
//
// Everything runs in the GUI thread: the poll, the slots and the controller's
// reply handling (in the port's ready-read and in the controller's reply
// waits), which calls onControllerReply.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace usbotahost {
class UpgradeSession;
}

class ComPortSerial;
class NavButton;
class PressureDisplayWidget;
class QTimer;
class UsbOtaUpdate;
class UserControlNewWidget;
class UserSeleteWidget;

namespace tavro {
class TavroHandController;
namespace handlink {
enum class Hand;
}
}

namespace Ui {
class UserMainWidget;
}

class UserMainWidget : public QWidget
{
    Q_OBJECT
public:
    // Period of the status poll.
    static constexpr int kPollMs = 300;

    // Builds the form, the link, the four pages and the poll (started). The
    // login passes no parent, so the window is top-level.
    explicit UserMainWidget(QWidget *parent = nullptr);
    // Releases the controller and then the port, which closes an open port.
    ~UserMainWidget() override;

    // The register values of `joint` in the rows' order, from the dense
    // register record of that joint: each row's register is looked up by its
    // address in the record's layout. A record whose length is not the
    // joint's (40 entries, 26 on joints 4, 7 and 9) gives nothing, so no row
    // is read past the record or from another joint's layout.
    static std::vector<int> registerRowValues(int joint, const std::vector<int> &record);

    QList<NavButton *> navButtons;
    UserControlNewWidget *controlPage = nullptr;
    UserSeleteWidget *parameterPage = nullptr;
    PressureDisplayWidget *pressurePage = nullptr;
    UsbOtaUpdate *otaPage = nullptr;

    std::shared_ptr<ComPortSerial> port;
    std::shared_ptr<tavro::TavroHandController> controller;
    // Link state of the window: true from a successful connect until the
    // link is taken down.
    bool connected = false;
    // The connect's handshake and serial number, while their replies have
    // not been shown.
    bool handshakeAwaited = false;
    bool serialAwaited = false;
    QTimer *pollTimer = nullptr;
    // Tactile matrix number.
    std::atomic<int> matrixId{1};
    // Port of the last successful connect.
    QString portName;

public slots:
    // "连接": opens the chosen port at the chosen rate and sends the
    // handshake; a port that does not open, or a handshake that cannot be
    // written, leaves the window disconnected without a message. Otherwise
    // asks the serial number and position ranges (up to 100 ms each) and the
    // fault code, and shows the window connected with the cached identity.
    void on_btn_connect_clicked();
    // "断开", and the poll on a lost link: the window and the pages are
    // offline, the port closed; the value labels keep their texts.
    void on_btn_disconnect_clicked();
    // One poll tick.
    void user_main_update();
    // A navigation tab was clicked (the sender): switches to its page.
    void button_clicked();
    // The parameter page chose `in`: reads that joint's register record (up
    // to 100 ms) and hands the page its rows' values.
    void recv_switch_clicked(int in);

    // Moves (usermode/usermainwidgetactions.cpp). None of them looks at the
    // link state: on a closed port the controller sends nothing.
    // The control page's slider of joint `index` (1 to 10; any other joint
    // sends nothing): command 6, the position limited to the hand's range.
    void recv_set_pos_clicked(int index, int pos);
    // A whole-hand move of exactly ten positions, joint 1 first, as command
    // 50 with speeds 2000 and currents 100, the positions limited to the
    // hand's range; a list of another length sends nothing.
    void recv_all_pos_clicked(std::vector<uint16_t> pos);
    // "回到初始位置": the initial pose as command 8.
    void on_btn_initial_position_clicked();

    // The action file. "保存当前位置": asks a name and saves the hand's
    // cached pose with ten keys; a cancelled or empty name saves nothing.
    void on_btn_save_current_pos_clicked();
    // The control page's "保存当前动作": asks a name (s when none is given)
    // and saves the twelve positions of vec.
    void recv_save_json_file_clicked(QString s, QList<uint16_t> vec);
    // "刷新配置": reloads the control page's library; "更新成功" or "更新失败".
    void on_btn_update_actions_clicked();
    // "打开配置": the action file in the system's text editor.
    void on_btn_open_action_clicked();
    // Connected by nobody: a debug line.
    void selete_parameters_clicked(int id, int pid, int value);
    // Connected by nobody: keeps the tactile matrix number.
    void recv_matrix_id(int id);

    // The upgrade page's host. The first upgrade command pauses the poll;
    // every end of an upgrade, a failed one included, starts it again.
    void sendOtaUpdateRequetClicked(QByteArray data, int len);
    void sendOtaUpdatePacket(QByteArray data);
    void obtain_upgrade_return_value_clicked(quint32 ask);
    // a != 0: offline (the port closed, the pages offline too);
    // a == 0, b == 2: a full connect on the upgrade's port and the poll
    // again, to the same hand; a == 0, any other b: reopen the upgrade's
    // port, and no other, without a handshake; when that fails the upgrade
    // ends, the window is offline and warns "打开串口失败" once
    // (usbotahost::UpgradeSession).
    void resert_clicked(int a, int b = 1);
    void upgradeEndedClicked(bool succeeded);
    // Connected by nobody: id 1 takes the link offline, id 0 reopens the
    // first port listed.
    void recv_usb_update_connect_clicked(int id);

private:
    void setupNavButtons();
    void showPage(NavButton *button, const QString &text);
    // The controller parsed a reply of command `command`.
    void onControllerReply(uint8_t command);
    // The six details of the control page's detail joint and its current.
    void updateJointDetails();
    // The tactile frame of the cached blocks, to the pressure page.
    void updatePressureDisplay();
    // The connect of "连接" (Hand::New) and of the upgrade's reconnect after
    // the hand's restart (Hand::Same); true when the window is connected.
    bool connectLink(tavro::handlink::Hand hand);
    // The poll's end of a lost link: takes the link down as "断开" does, but
    // leaves a running upgrade to its own end, then shows `text` under
    // "警告".
    void dropLink(const QString &text);
    void showIdentity();
    // The identity on the panel and in the upgrade page; with `late`, only
    // once a reply the connect's waits missed (the handshake's, the serial
    // number's) has come in since.
    void takeInIdentity(bool late);
    // Refills the port box, chooses `name` and opens it when it is listed;
    // shows "设备在线". False (nothing opened) otherwise.
    bool reopenPort(const QString &name);
    // The upgrade's go-offline: the port closed, the window and its pages
    // offline.
    void goOfflineForUpgrade();
    // "断开" without its upgrade stop: flags, port, buttons, state text.
    void takeDownLink();

    // The upgrade running on this link, if any.
    std::unique_ptr<usbotahost::UpgradeSession> upgradeSession;

    Ui::UserMainWidget *ui;
};
