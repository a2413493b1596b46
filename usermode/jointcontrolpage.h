#pragma once
// The joint control page of a user window, for a hand of any joint count: a
// picture of the hand, one vertical slider, one position readout and one
// "详情" button per joint, and the tab widget of the page's functions below.
//
// The page owns no link. Every move it asks for leaves as a signal to its
// host window, which owns the link and sends the commands; the host writes
// the link state into the page (`deviceOnline`, setFaultCode) and calls the
// display operations from its poll. A slider the user moves emits
// send_set_pos_signal at every step, unthrottled; the page's own display
// moves (setJointSlider) emit nothing.
//
// The sliders stand where the hand stands: at every connect the host asks
// the page to await the hand's positions (awaitHandPositions), and the first
// positions the hand reports after it move every slider there, silently
// (seedSliders). A slider left where the last hand, or nobody, put it would
// send its joint across its travel at the first touch. Later reports leave
// the sliders to the user.
//
// Below the joints the page has its function tabs: "关节详情" (filled by
// each page), "动作播放" (the action library and player) and "动作循环播放"
// (the action loop tester).
//
// The action library is the action file read with the page's joint count K:
// each action holds K positions. The player copies an action into its twelve
// edits, plays edits 1 to K as one move (send_all_pos_signal) and proposes
// all twelve for saving (send_save_json_file_signal); the host asks for the
// name and writes the file. The loop tester plays up to four actions of the
// library over and over on the shared ActionTester core; every move goes
// through recv_sync_pos_clicked to the host like a play does. A test ends by
// itself at its next step once the host reports the hand offline or a fault.
//
// The serial and the CAN-FD pages are this one page with another
// JointControlLayout: joint count, slider range, joints per grid row, the
// name labels and the time stamp of the tester's log. Each adds its own
// details (detailTab()); the detail buttons have no behaviour until a page
// gives them one.

#include "links/faultlatch.h"
#include "shell/actionfile.h"

#include <QList>
#include <QPair>
#include <QSize>
#include <QString>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class ActionTester;
class QCheckBox;
class QComboBox;
class QDateTime;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTabWidget;
class QTextBrowser;

// What tells one joint control page from another.
struct JointControlLayout
{
    QString objectName;
    QSize size;
    int jointCount = 0;
    int positionMaximum = 0;                 // sliders run from 0 to this
    int jointsPerRow = 0;                    // the grid's joints per row, left to right
    QList<QPair<QString, QString>> nameLabels; // per joint, the two labels that read its name
    QString testerLogTimeFormat;             // the local time before each line of the tester's log
};

class JointControlPage : public QWidget
{
    Q_OBJECT
public:
    // The player's edits: twelve on every page, whatever its joint count.
    static constexpr int kPlayerFields = 12;
    // The tester's action slots.
    static constexpr int kTesterSlots = 4;
    // The tester's log view keeps this many lines at most.
    static constexpr int kMaxLogLines = 10000;

    JointControlPage(const JointControlLayout &layout, QWidget *parent = nullptr);
    // Stops a running test and joins its worker first.
    ~JointControlPage() override;

    int jointCount() const { return m_jointCount; }
    int positionMaximum() const { return m_positionMaximum; }

    // Moves the slider of joint (1 to jointCount()) to value, clamped to the
    // slider's range, without emitting send_set_pos_signal. Any other joint
    // does nothing.
    void setJointSlider(int joint, uint16_t value);

    // Entry k (from 1) goes to the readout of joint k as a decimal; entries
    // beyond the last joint are ignored, missing ones leave their readout.
    void showCurrentPositions(const std::vector<uint16_t> &positions);
    void showCurrentPositions(const QList<int> &positions);

    // The host connected to a hand (every connect is a new hand, and a hand
    // a firmware upgrade restarted tells its pose anew): the sliders await
    // its positions. With holdSliders (a host that asks the hand for its
    // positions at once) the sliders take no input until they stand where
    // the hand stands: a touch before the hand's first report would send
    // its joint from the slider's old place, across its travel. A host
    // whose hand reports positions only in answer to a move cannot hold
    // them.
    void awaitHandPositions(bool holdSliders);
    // The link went down before the hand reported: the sliders are free
    // again and no later report moves them.
    void stopAwaitingHandPositions();
    // The hand's positions, joint 1 first, as it reported them. The first
    // after awaitHandPositions() move the sliders of the joints they hold
    // there without emitting send_set_pos_signal, and free held sliders; any
    // other call (and an empty list) changes nothing.
    void seedSliders(const std::vector<uint16_t> &positions);
    void seedSliders(const QList<int> &positions);

    // The widgets of joint (1 to jointCount()); nullptr for any other joint.
    QSlider *jointSlider(int joint) const;
    QLabel *positionLabel(int joint) const;
    QPushButton *detailButton(int joint) const;

    // The function tabs ("tab_function"; its bar hides while it has fewer
    // than two tabs): "关节详情" ("tab", empty here), "动作播放"
    // ("tab_action_player") and "动作循环播放" ("tab_2").
    QTabWidget *functionTabs() const { return m_tabs; }
    QWidget *detailTab() const { return m_detailTab; }
    QWidget *actionPlayerTab() const { return m_playerTab; }
    QWidget *actionLoopTab() const { return m_loopTab; }

    // Reads the action file with this page's joint count into the library
    // and lists its names, ordered, in the player's combo and, after "None",
    // in the four tester combos. True when at least one action was read.
    // A file that is missing, unreadable, not JSON or not an array leaves
    // library and combos as they were (with a box, except for bad JSON); an
    // array without a complete action empties them (the tester combos keep
    // "None") and returns false. Each element that has a name but lacks a
    // position key is reported by one box "字段缺失" and skipped.
    bool loadActions();
    // The actions read by the last successful load.
    const actionfile::ActionLibrary &actionLibrary() const { return actionMap; }

    // Starts a loop test with the tester tab's choices, unless one runs:
    // the actions of the four combos ("None", an empty or an unknown text
    // choose nothing), the dwell times and the repeat count (texts that are
    // no number count as 0). Logs "没有选择动作" and starts nothing when no
    // action is chosen. The test runs on a worker thread and copies what it
    // plays, so a reload during a run does not change the run.
    void startTester();
    // Ends the running test once: logs "测试结束，共循环%1次" and wakes the
    // worker at once. Does nothing while no test runs.
    void stopTester();
    bool isTesterRunning() const;
    // Blocks until the worker of the last test has returned (a stopped
    // worker returns at once).
    void joinTester();

    // One line of the tester's log as recv_tester_log_clicked writes it.
    QString testerLogLine(const QDateTime &time, const QString &text) const;

    // The host's link belongs to a firmware upgrade (true) until it ends
    // (false). Taking it stops a running loop test, which logs
    // usbotahost::kTestsStoppedText; while it is held the tester and the
    // player refuse to start ("执行失败" / usbotahost::kTestRefusedText).
    void holdForUpgrade(bool held);
    bool heldForUpgrade() const { return m_upgradeHold; }

    // Written by the host: whether the hand answers. Atomic, because the
    // tester's worker reads it while the host writes.
    std::atomic<bool> deviceOnline{false};
    // Written by the host's poll: the hand's fault code. A running loop test
    // ends on any non-zero code seen since it started, even one that showed
    // for a single poll between two of its steps.
    void setFaultCode(int code) { m_faults.see(code); }
    // The code the host wrote last.
    int faultCode() const { return m_faults.current(); }
    // Read by the host: the joint whose details it shows and the joint whose
    // values it feeds to the plot (1 to jointCount()).
    std::atomic<int> detailJoint{1};
    std::atomic<int> plotJoint{1};

signals:
    // The user moved the slider of joint index to pos.
    void send_set_pos_signal(int index, int pos);
    // Move the whole hand to these positions, joint 1 first.
    void send_all_pos_signal(std::vector<uint16_t> pos);
    void send_tester_log_signal(QString s, int count = 0);
    void show_tester_count(int count);
    void send_sync_pos_signal(std::vector<uint16_t> pos);
    // Save these positions as an action; s is the name the page proposes.
    void send_save_json_file_signal(QString s, QList<uint16_t> vec);

public slots:
    // "无限循环": a running test takes the new state at its next cycle start.
    void on_check_tester_infinite_repeat_stateChanged(int state);
    // One step of the tester: the sliders of joints 1 to K show pos (no
    // send_set_pos_signal), and pos goes to the host as send_all_pos_signal.
    void recv_sync_pos_clicked(std::vector<uint16_t> pos);
    // Appends the local time, ": " and s to the tester's log; count is unused.
    void recv_tester_log_clicked(QString s, int count = 0);
    void recv_show_tester_count_clicked(int count);
    // "加载": the chosen action's K positions into edits 1 to K; the other
    // edits keep their text. Nothing when the combo names no action.
    void on_btn_action_player_load_clicked();
    // "播放": refused with "执行失败" / "设备不在线" while the hand is offline;
    // else edits 1 to K (unsigned numbers, their low 16 bits; 0 when not a
    // number) move the sliders silently and go out as send_all_pos_signal.
    void on_btn_action_player_play_clicked();
    // "回零": the same check; all sliders to 0 and K zeros to the host.
    void on_btn_action_player_zero_clicked();
    // "读取动作文件": loadActions, and "配置文件读取失败" when it fails.
    void on_pb_read_action_file_clicked();
    // "开始" / "停止": "执行失败" / "设备未连接" while the hand is offline
    // (a running test then ends at its own next step); else stops a running
    // test or starts one.
    void on_btn_tester_start_clicked();
    void on_btn_teseter_clear_log_clicked();
    // "保存日志": the log's plain text to a file the user picks.
    void on_btn_tester_save_log_clicked();
    // "保存当前动作": the player's combo text and all twelve edits (signed
    // numbers, their low 16 bits) to the host, online or not.
    void on_pb_save_action_file_clicked();

protected:
    // Stops a running test and joins its worker; for destructors that must
    // end the test before they release what they own. Idempotent.
    void shutDownTester();

private:
    void buildHandPicture(QWidget *area);
    QWidget *buildJointColumn(int joint, const QPair<QString, QString> &name, QWidget *grid);
    void buildActionPlayerTab();
    void buildActionLoopTab();
    void wireTester();
    // Shows "执行失败" / text and returns false while the hand is offline,
    // and the refusal while an upgrade holds the link.
    bool checkOnline(const QString &text);
    bool m_upgradeHold = false;

    int m_jointCount;
    int m_positionMaximum;
    bool m_awaitingPositions = false;
    QList<QSlider *> m_sliders;
    QList<QLabel *> m_positionLabels;
    QList<QPushButton *> m_detailButtons;
    QTabWidget *m_tabs = nullptr;
    QWidget *m_detailTab = nullptr;
    QWidget *m_playerTab = nullptr;
    QWidget *m_loopTab = nullptr;
    QString m_logTimeFormat;

    // Action library: name to K positions, ordered by the names' UTF-16 code units.
    actionfile::ActionLibrary actionMap;

    QComboBox *m_playerCombo = nullptr;
    QList<QLineEdit *> m_playerEdits; // kPlayerFields, joint 1 first
    QList<QComboBox *> m_testerCombos;
    QList<QLineEdit *> m_testerIntervals;
    QLineEdit *m_repeatEdit = nullptr;
    QCheckBox *m_infiniteCheck = nullptr;
    QPushButton *m_testerButton = nullptr;
    QTextBrowser *m_testerLog = nullptr;
    QLabel *m_cycleLabel = nullptr;

    // The fault codes the host's poll saw, for the tester.
    tavro::FaultLatch m_faults;
    // The loop tester reads deviceOnline and the fault latch from its
    // worker: the destructor ends it before anything else goes.
    std::unique_ptr<ActionTester> m_tester;
};
