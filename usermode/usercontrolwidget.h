#pragma once
// An earlier, self-contained form of the user control page: ten joint rows,
// each a horizontal slider with a spin box, and beneath them three tabs: the
// details of one joint, an action player and an action tester that plays up
// to four stored actions in cycles.
//
// The page owns no link. A host embeds it, turns send_set_pos_signal and
// send_all_pos_signal into hand commands, and keeps the page's view of the
// hand current: `deviceOnline` while the hand is connected and answering,
// and every fault code its poll reads through faultCode.see(). The page
// never writes either.
//
// The tester is the shared ActionTester on a thread the page owns: a start
// joins the worker of a previous run, every wait ends at once on a stop, the
// end of a run can never stop the next one, and the run stops on any fault
// the host saw since it began, even one that has gone again by the next
// step. Every position the page sends is clamped to the hand's range,
// 0 to 4096.

#include "links/faultlatch.h"
#include "shell/actionfile.h"

#include <QString>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class ActionTester;
class EnterFilter;

class UserControlWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kJoints = 10;
    static constexpr int kPositionMaximum = 4096;
    static constexpr int kTesterStepPauseMs = 200;

    Q_INVOKABLE explicit UserControlWidget(QWidget *parent = nullptr);
    // Stops a running test and joins its worker before anything else goes.
    ~UserControlWidget() override;

    // Reads the action file (ten joint keys per action) into `actionMap` and
    // the five action lists; true when at least one action was read. A file
    // that cannot be read as an array leaves the library and lists as they
    // were.
    bool loadActions();
    // Starts a test run with the actions of the four tester lists; does
    // nothing while one runs.
    void startTester();
    // Ends the running test ("测试结束，共循环%1次"); nothing while none runs.
    void stopTester();
    bool testerRunning() const;
    // Moves the slider and the spin box of joint (1 to 10) to value, clamped
    // to 0 to 4096, without emitting; other joints are ignored.
    void setJoint(int joint, uint16_t value);

    // The action library: name to ten positions as stored, by name.
    actionfile::ActionLibrary actionMap;
    // The actions of the current or last test run, in list order.
    std::vector<std::vector<uint16_t>> selectedActions;

    // The joint chosen on the details tab (1 to 10), for the host.
    std::atomic<int> detailJoint{1};
    // Written by the host: whether the hand is connected and answering.
    std::atomic<bool> deviceOnline{false};
    // Written by the host: every fault code its poll reads (see()). A run
    // stops on any fault seen since it began.
    tavro::FaultLatch faultCode;
    // The state of "无限循环" (0 off, 2 on).
    std::atomic<int> infiniteRepeat{0};

signals:
    // The user moved the slider of joint index (1 to 10) to pos.
    void send_set_pos_signal(int index, int pos);
    // Move the whole hand: ten positions, joint 1 first, each 0 to 4096.
    void send_all_pos_signal(std::vector<uint16_t> pos);
    // A line for the tester's log.
    void send_tester_log_signal(QString s);

public slots:
    void on_btn_show_1_clicked();
    void on_btn_show_2_clicked();
    void on_btn_show_3_clicked();
    void on_btn_show_4_clicked();
    void on_btn_show_5_clicked();
    void on_btn_show_6_clicked();
    void on_btn_show_7_clicked();
    void on_btn_show_8_clicked();
    void on_btn_show_9_clicked();
    void on_btn_show_10_clicked();
    void on_btn_detail_switch_clicked();
    void on_pb_read_action_file_clicked();
    void on_btn_action_player_load_clicked();
    void on_btn_action_player_play_clicked();
    void on_btn_action_player_zero_clicked();
    void on_btn_tester_start_clicked();
    void on_check_tester_infinite_repeat_stateChanged(int state);
    // Appends "yyyy-MM-dd_HH-mm-ss: s" to the log, as plain text.
    void recv_tester_log_clicked(QString s);

private:
    void setupUi();
    void retranslateUi();
    void showDetails(int joint);
    // Appends one plain-text line to the tester log.
    void appendLog(const QString &line);
    // Sends ten positions, each clamped to 0 to 4096.
    void sendAll(const std::vector<uint16_t> &positions);

    struct Form;
    std::unique_ptr<Form> ui;
    EnterFilter *m_enterFilter = nullptr;
    // Reads deviceOnline and faultCode, so it is declared after them and
    // stopped and joined first of all.
    std::unique_ptr<ActionTester> m_tester;
};
