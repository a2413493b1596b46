#pragma once
// The CAN-FD user window: the user window of the twelve-joint hand, reached
// through a USB CAN-FD adapter. It owns the CAN-FD link, a
// CanFdControlManager on a thread of the window, and four pages it builds at
// once: 0 control (K12_UserControlNewWidget), 1 parameters
// (K12_UserSeleteWidget), 2 tactile pressure (PressureDisplayWidget, fed by
// nothing here), 3 firmware upgrade (K12_CanFdOta), switched by the four
// tabs above them with a fade, exactly as the serial user window switches
// its pages (usermode/pagenavigation.h). The panel on the left holds the
// adapter settings, the hand's identity and four action buttons.
//
// The link. "连接" opens the chosen adapter type and index and starts
// channel 0, both run in the manager's thread while the window waits for
// their results ("打开失败" / "启动失败" under "打开CANFD" / "启动CANFD"
// when one fails). Once started the window is online: the settings are
// locked, the pages are told, and the hand's manufacturer and device
// information are asked. "断开" closes the adapter. Nothing watches the
// link: a request the adapter cannot send is reported by the manager and
// written to the debug output.
//
// A firmware upgrade of page 3 owns the link from its start to the hand's
// restart (usbotahost::UpgradeSession, the serial windows' own): the manager
// sends nothing but the upgrade's frames, the control page's loop tester and
// player stop and refuse to start, the reconnection after the reboot opens
// the adapter the upgrade started on, and "断开" stops the upgrade.
//
// Requests and reports. Every request of a page leaves as one CanFdFrame and
// its payload through send_canfd_data_signal, queued into the manager's
// thread with the payload by value; the window waits for nothing. The
// manager's reports arrive queued from its receive thread and go to the
// labels, the parameter rows, the control page's readouts (the first
// position report after a connect to its sliders too) and plot panel and
// the upgrade page (every firmware answer with its command and
// sub-command, so the page takes it only for the step it answers).
//
// Multi-byte values in payloads are unsigned 16-bit, low byte first.
//
// Destruction: the pages go first (their workers stopped and joined), then
// the manager's thread ends its event loop and is joined, and only then is
// the manager deleted, whose destructor stops its receive thread and closes
// the adapter.

#include "links/canfdframe.h"
#include "links/handlink.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class CanFdControlManager;
class QLabel;
class K12_CanFdOta;
class K12_UserControlNewWidget;
class K12_UserSeleteWidget;
class NavButton;
class PressureDisplayWidget;
class QThread;
class QTimer;

namespace usbotahost {
class UpgradeSession;
struct Warning;
}

namespace Ui {
class K12_UserMainWidget;
}

class K12_UserMainWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kUpdateMs = 400;
    static constexpr int kJoints = canfd::kJoints;
    // The initial pose of the twelve-joint hand, joint 1 first.
    static const std::vector<uint16_t> &initialPose();

    // Builds the form, the manager on its started thread, the four pages and
    // their wiring. Offline until "连接".
    explicit K12_UserMainWidget(QWidget *parent = nullptr);
    ~K12_UserMainWidget() override;

    QList<NavButton *> navButtons;
    CanFdControlManager *manager = nullptr;
    QThread *managerThread = nullptr;
    K12_UserControlNewWidget *controlPage = nullptr;
    K12_UserSeleteWidget *parameterPage = nullptr;
    PressureDisplayWidget *pressurePage = nullptr;
    K12_CanFdOta *otaPage = nullptr;
    QTimer *updateTimer = nullptr;

    // The joint chosen on the parameter page; its values fill the rows.
    std::atomic<int> selectedJoint{1};
    // A tactile matrix number kept for others to set; read by nothing.
    std::atomic<int> matrixId{1};
    // The joint positions last reported by the hand, joint 1 first.
    QList<int> lastPositions = QList<int>(kJoints, 0);

signals:
    // Asks the manager to close the adapter.
    void close_canfd_signal();
    // One request for the hand: the frame and the first `len` bytes of
    // `data` (-1: all of them).
    void send_canfd_data_signal(CanFdFrame cfd, QByteArray data = QByteArray(), int len = -1);

public slots:
    void recv_matrix_id(int id);
    // "连接": opens and starts the adapter; online and the two identity
    // requests on success, a warning box on failure.
    void on_btn_connect_clicked();
    // "断开": closes the adapter; the window and its pages are offline. The
    // value labels keep their texts.
    void on_btn_disconnect_clicked();
    // A slider: {0x13, joint, 1} with the position.
    void recv_set_pos_clicked(int index, int pos);
    // A whole pose: {0x13, 0, 1} with every position in order.
    void recv_all_pos_clicked(std::vector<uint16_t> pos);
    // The 400 ms tick; does nothing.
    void user_main_update();
    // An upgrade command: {0xF1, id, 1} with the first len bytes of data.
    void sendOtaUpdateRequetClicked(int id, QByteArray data, int len);
    // An upgrade packet: {0xF0, 0, 1} with the first 64 bytes of data.
    void sendOtaUpdatePacket(QByteArray data);
    // The upgrade page's link control: a != 0 takes the window offline and
    // closes the adapter; while an upgrade runs, (0, 2) connects again in
    // full and (0, other) reopens the adapter without any request, both on
    // the upgrade's adapter only (usbotahost::UpgradeSession). A reopen that
    // fails ends the upgrade, takes the window offline and then warns once
    // in the words of the step that failed, as "连接" does.
    void resert_clicked(int a, int b = 1);
    // The upgrade page asks for its result; the answers come by themselves.
    void obtain_upgrade_return_value_clicked();
    // A firmware answer was decoded; the page gets it through
    // otaAnswerClicked, which says which step it answers.
    void canfd_reponse_clicked(int ret);
    // "打开配置": the action file in the system's text editor.
    void on_btn_open_action_clicked();
    // "刷新配置": the control page reloads the action file; "更新成功" or
    // "更新失败".
    void on_btn_update_actions_clicked();
    // "保存当前位置": asks a name and saves the positions last reported when
    // the button was pressed (twelve keys; zeros before the first report).
    void on_btn_save_current_pos_clicked();
    // The control page's action: asks a name and saves the twelve positions
    // under it or under the page's proposed name s.
    void recv_save_json_file_clicked(QString s, QList<uint16_t> vec);
    // A navigation tab was clicked (the sender): switches to its page.
    void button_clicked();
    // The parameter page chose joint `in`: reads the five parameters of
    // every joint (3, 4, 0x10, 0x11, 0x12, each with index 0).
    void recv_switch_clicked(int in);
    // "回到初始位置": {0x13, 0, 1} with the initial pose.
    void on_btn_initial_position_clicked();
    // A parameter write: {cmd, index, 1} with the low 16 bits of value.
    void send_set_data_clicked(int index, int cmd, int value);
    // A failed transmission (type 1) or a received error frame (type 2),
    // written to the debug output.
    void canfdErrorClicket(int type, int data);
    // Model, serial number, hardware and software version, supply voltage.
    void manufacturerInformationClicked(QStringList list);
    // The device information; its first value is the device id.
    void deviceInformationAllClicked(QList<int> list);
    void positionControlAllClicked(QList<int> list);
    void currentThresholdAllClicked(QList<int> list);
    void temperatureThresholdAllClicked(QList<int> list);
    void controlModeAllClicked(QList<int> list);
    void torqueControlAllClicked(QList<int> list);
    void speedControlAllClicked(QList<int> list);
    void errorReportingAllClicked(QList<int> list);
    void temperatureReportingAllClicked(QList<int> list);
    void currentReportingAllClicked(QList<int> list);
    // A firmware answer with the command (0xF1, 0xF2) and sub-command it
    // names, for the upgrade page.
    void otaAnswerClicked(int command, int subCommand, int result);

private:
    void setupNavButtons();
    void showPage(NavButton *button, const QString &text);
    QString askActionName();

    enum class AdapterStart { Started, OpenFailed, StartFailed };
    // Opens the adapter of type `device` and index `index` and starts
    // channel 0 in the manager's thread, waiting for both. Shows nothing.
    AdapterStart openAndStart(const QString &device, int index);
    // The warning of the step that failed: "打开失败" under "打开CANFD",
    // "启动失败" under "启动CANFD".
    static usbotahost::Warning adapterWarning(AdapterStart failure);
    // Its warning box.
    void warnAdapter(AdapterStart failure);
    // The full connect of "连接" (Hand::New) and of the reconnection after
    // an upgrade (Hand::Same), on the adapter the panel shows; a warning box
    // when it fails, and the window as it was. Once connected, where the
    // hand stands is what it reports from now on ("保存当前位置" saves twelve
    // zeros until then); a new hand also leaves nothing of the last one's
    // identity on the panel or with the upgrade page.
    bool connectAdapter(tavro::handlink::Hand hand);
    // The panel's labels of what the hand told of itself.
    QList<QLabel *> identityLabels() const;
    // The adapter the panel shows, as the upgrade session names it
    // ("ZCAN_USBCANFD_200U 0"), and the panel turned to a named one.
    QString adapterName() const;
    bool showAdapter(const QString &name);
    // The panel shows the adapter closed: settings choosable, "设备离线" red.
    void showOffline();
    void setPagesOnline(bool online);
    // Hands one request to the manager.
    void send(quint8 cmd, quint8 index, quint8 rw, const QByteArray &payload = QByteArray());
    // The upgrade's hold on the link and its link requests.
    std::unique_ptr<usbotahost::UpgradeSession> upgradeSession;
    // Shows the selected joint's entry of `list` in the row `key`.
    void showRow(const QString &key, const QList<int> &list);
    // The entry of the control page's plot joint, as an unsigned 16-bit value;
    // false when the list has none.
    bool plotValue(const QList<int> &list, uint16_t *value) const;

    Ui::K12_UserMainWidget *ui;
};
