#pragma once
// The engineering main page: one link of its own to the hand, ten joint
// axes with their plot windows, the 500 ms status poll, the device
// information and the details of one joint, the whole-hand commands, the log
// view, and the tabs of the action player and tester.

#include "links/faultlatch.h"

#include <QString>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

class ActionTester;
class Axis;
class ComPortSerial;
class ErrorData;
class QTimer;

namespace tavro {
class TavroHandController;
}

namespace Ui {
class Widget;
}

class Widget : public QWidget
{
    Q_OBJECT
public:
    // The poll period and the lines the log view keeps.
    static constexpr int kPollIntervalMs = 500;
    static constexpr int kMaxLogLines = 10000;
    // The lines LogSlot leaves in the view after it has added the buffer.
    static constexpr int kLogSlotLines = 4096;

    explicit Widget(QWidget *parent = nullptr);
    ~Widget() override;

    // Fills the joint detail tab for selectedJoint from the cached state.
    void updateJointDetails();
    // The controller's reply callback: replies to command 50 feed the plots.
    void onControllerReply(uint8_t command);
    // Reads the action file into actions and refills the action lists.
    bool loadActions();
    // Real-time data refresh on or off (connected to the box's stateChanged).
    void on_check_cvp_enable_checkStateChanged(Qt::CheckState state);

    // Starts a test of the chosen actions when connected and none runs.
    void startTester();
    // Ends the running test.
    void stopTester();

signals:
    void send_all_pos_signal();
    void send_log_interface(QString s);
    void send_tester_count(int count);

public slots:
    void UpdateSlot();
    void on_btn_connect_clicked();
    void on_btn_disconnect_clicked();
    void ShowAxisSlot(int index);
    void SetPosiionSlot(int index, uint16_t pos);
    void on_btn_detail_switch_clicked();
    void on_btn_axis_plot_clicked();
    void on_btn_enable_clicked();
    void on_btn_disable_clicked();
    void on_btn_homing_all_clicked();
    void on_btn_zero_all_clicked();
    void on_btn_current_pos_clicked();
    void on_btn_save_clicked();
    void on_btn_action_player_internal_play_clicked();
    void on_btn_open_action_2_clicked();
    void recv_log_clicked(QString s);
    void LogSlot();
    void on_btn_tester_save_log_clicked();
    void on_btn_teseter_clear_log_clicked();

    // The action file.
    void on_btn_update_actions_clicked();
    void on_btn_open_action_clicked();
    void on_btn_save_current_pos_clicked();

    // The action player and tester.
    void on_btn_action_player_load_clicked();
    void on_btn_action_player_play_clicked();
    void on_btn_action_player_zero_clicked();
    void on_btn_tester_start_clicked();
    void on_check_tester_infinite_repeat_stateChanged(int state);
    void send_all_pos_slot();
    void recv_tester_count(int count);

private:
    friend class TestMainPage;
    friend class TestMainPageActions;
    friend struct MainPageDriver;

    // Takes the link down, then tells the user why.
    void dropLink(const QString &warning);
    void warn(const QString &text);
    // Shows the hand's reported positions as the joints' targets, once per
    // connection, when the first position reading has arrived: a slider left
    // at 0 would send its joint across its whole travel at the first nudge.
    void seedTargetsOnce();
    // The hand's identity from the controller's cache: type, versions,
    // enable state and id.
    void showIdentity();

    Ui::Widget *ui;
    QTimer *pollTimer = nullptr;
    std::atomic<bool> connected{false};
    int selectedJoint = 1;
    // Connected, but the targets still wait for the first position reading.
    bool targetsPending = false;
    // Connected, but the handshake's reply had not come in when the identity
    // was shown.
    bool identityPending = false;
    // The ten targets of the tester step sent last.
    std::vector<uint16_t> targetPositions;
    std::map<int, Axis *> axes;
    std::shared_ptr<ComPortSerial> port;
    std::shared_ptr<tavro::TavroHandController> controller;
    std::map<QString, std::vector<uint16_t>> actions;
    std::stringstream logBuffer;
    ErrorData *errorData = nullptr;
    std::atomic<uint16_t> lastFaultCode{0};
    std::atomic<int> currentFaultCode{0};
    // Every fault code the poll sees, kept from the start of a test until
    // the tester looks at it.
    tavro::FaultLatch faultLatch;
    // The action tester: its worker thread, counters and stop request. It
    // reads connected and faultLatch, so it is built after them and
    // destroyed (stopped and joined) before anything else of the page.
    ActionTester *tester = nullptr;
    int handModel = 0;
};
