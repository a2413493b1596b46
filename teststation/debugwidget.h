#pragma once
// The debug and test hub: page "调试界面" of the engineering window.
//
// The page owns one hand link (a ComPortSerial and a hand controller, each
// held by one std::shared_ptr member and joined with attachPort), connects on
// request, polls the hand every 500 ms for as long as the page lives (also
// while another page of the window is shown) and hosts five sub-pages in its
// stack: the test station, the register editor, the curves, the production
// checklist and the firmware upgrade page.
//
// No sub-page talks to the hand. Each asks by a signal, which this page turns
// into an operation of its own controller; what the hand reports (identity,
// versions, positions, currents, temperatures, fault code, register values,
// upgrade answers) this page writes back into the sub-pages, and it writes
// the verdicts of its link and of the station's tests into the checklist.
//
// A firmware upgrade of the upgrade page owns the link from its start to the
// hand's restart (usbotahost::UpgradeSession): the controller refuses every
// other request, the station's tests stop and refuse to start, the reopens
// between the request's retries open the port the upgrade started on and no
// other, and "断开" stops the upgrade. Offline for the upgrade, the sub-pages
// are offline too. The reconnect after the hand's restart is the same hand
// on the same port: it keeps what the page knew of the hand and the time of
// its last frame, but not where the hand stood, which the restarted hand
// tells again. The poll's drop of a lost link leaves the upgrade to its own
// end.
//
// Threads. The page, its widgets, its port and its controller live in the
// GUI thread, and every controller operation of the page runs there. The
// station's test threads and the upgrade worker reach the page only through
// the sub-pages' signals, which arrive here queued, carrying their data by
// value. The destructor deletes the sub-pages first (each stops and joins
// its threads), then takes the link down and releases the controller before
// its port.
//
// Replies come in while the page waits for one (the 100 ms waits of the
// controller, the 20 ms of the motor-id read) or from the port's ready-read.
// A reply that comes later than its wait is still shown: the hand's identity
// (and the checklist rows of a connected hand), the motor ids and a register
// record are taken in by the first poll tick after they arrived.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace usbotahost {
class UpgradeSession;
}

class ComPortSerial;
class CurvedGraph;
class QLabel;
class QTimer;
class SeleteWidget;
class SingleMotorControl;
class TableWidgets;
class UsbOtaUpdate;

namespace tavro {
class TavroHandController;
namespace handlink {
enum class Hand;
}
}

namespace Ui {
class DebugWidget;
}

class DebugWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kPollIntervalMs = 500;
    static constexpr int kJointCount = 10;
    // How long the motor-id read takes in the hand's reply.
    static constexpr int kMotorIdWaitMs = 20;
    // The pause between the waited position read and the display update.
    static constexpr int kPositionsPauseMs = 5;

    // The checklist's result column and the rows this page fills.
    static constexpr int kResultColumn = 4;
    static constexpr int kRowConnection = 2;     // and 3: a connected hand that answered
    static constexpr int kRowPositionCommand = 4;
    static constexpr int kRowThumbSpeed = 13;
    static constexpr int kRowFingerSpeed = 14;
    static constexpr int kRowTemperature = 19;
    static constexpr int kRowPose = 20;
    static constexpr int kRowAging = 21;

    explicit DebugWidget(QWidget *parent = nullptr);
    // Sub-pages first (their threads stopped and joined), then the link.
    ~DebugWidget() override;

    // Writes the cached state into the station, the curve page and the
    // current labels.
    void updateDisplays();

    // The five sub-pages, stack indices 0 to 4.
    SingleMotorControl *stationPage() const { return station; }
    SeleteWidget *registerPage() const { return registers; }
    CurvedGraph *curvePage() const { return curves; }
    TableWidgets *checklistPage() const { return checklist; }
    UsbOtaUpdate *upgradePage() const { return upgrade; }

signals:
    // Declared for the upgrade page's contract; this page emits none of them.
    void showOtaLog(QString text);
    void sendOtaRequet(QByteArray data, int len);
    void sendOtaPacket(QByteArray data);

public slots:
    void on_btn_connect_clicked();
    void on_btn_disconnect_clicked();
    void on_btn_all_motorId_clicked();
    void UpdateSlot2();
    void on_pb_axis_data_clicked();
    void on_pb_selete_clicked();
    void on_pb_graph_clicked();
    void setActualPosClicked(uint8_t id, uint16_t pos);
    void flashNodeClicked(int id);
    void recv_all_pos_clicked();
    void on_pb_testReport_clicked();
    void setTemperatureFlagClicked(bool ret);
    void setPercentagePosClicked(uint8_t id, uint16_t pos);
    void send_all_pos_Clicked(std::vector<uint16_t> pos);
    void stateTransitionClicked(int index, QList<int> values);
    void selfCheckResult(QList<int> values);
    void Aging_test_results_cliecked(bool ret);
    void sendTestTimeFlagClicked(bool ret, int flag);
    void recv_initial_position_clicket();
    void recv_switch_clicked(int index);
    void selete_parameters_clicked(int id, int pid, int value);
    void on_pb_ota_clicked();
    void sendOtaUpdateRequetClicked(QByteArray data, int len);
    void sendOtaUpdatePacket(QByteArray data);
    void resert_clicked(int a, int b);
    void obtain_upgrade_return_value_clicked(quint32 ask);

private:
    friend class TestDebugWidget;

    // The whole connect: the button's (Hand::New) and the upgrade's
    // reconnect after the hand's restart (Hand::Same); true when the page
    // ended connected.
    bool connectLink(tavro::handlink::Hand hand);
    // The user's disconnect and the poll's: flags, port, buttons, state text.
    void disconnectLink();
    // The poll's end of a lost link: takes the link down first, then warns.
    // A running upgrade goes on to its own end: the poll is no "断开".
    void dropLink(const QString &warning);
    void warn(const QString &text);
    // Shows the hand's identity from the controller's cache in the labels and
    // the sub-pages; marks the connection rows once the handshake is answered.
    void takeInIdentity();
    // Replies that came after their wait, taken in by a poll tick.
    void takeInLateReplies();
    void showMotorIds();
    // Hands the register record, as last read, to the register page.
    void showRegisterRecord(int index);
    void setResult(int row, const QString &text);
    // The poll stopped by an upgrade runs again.
    void restartPoll();
    // The upgrade's hooks: offline with every flag, the port alone opened
    // again, the whole connect.
    void goOfflineForUpgrade();
    bool reopenForUpgrade(const QString &portName);
    bool reconnectAfterUpgrade(const QString &portName);

    Ui::DebugWidget *ui = nullptr;
    QTimer *pollTimer = nullptr;
    bool isConnected = false;
    std::shared_ptr<ComPortSerial> port;
    std::shared_ptr<tavro::TavroHandController> controller;
    SingleMotorControl *station = nullptr;
    int currentJoint = 1;
    SeleteWidget *registers = nullptr;
    CurvedGraph *curves = nullptr;
    TableWidgets *checklist = nullptr;
    UsbOtaUpdate *upgrade = nullptr;
    int registerJoint = 0;
    QString lastPortName;
    // The upgrade running on this link, if any.
    std::unique_ptr<usbotahost::UpgradeSession> upgradeSession;

    // Value labels found by name, joint 1 first; null where none is found.
    std::array<QLabel *, kJointCount> motorIdLabels{};
    std::array<QLabel *, kJointCount> currentLabels{};

    // Replies still awaited after their wait ended.
    bool handshakeAwaited = false;   // the connect's handshake (identity, connection rows)
    bool serialAwaited = false;      // the connect's serial number
    bool motorIdsAwaited = false;
    bool registersAwaited = false;   // the record of registerJoint
};
