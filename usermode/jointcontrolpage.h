#pragma once
// The joint control page of a user window, for a hand of any joint count: a
// picture of the hand, one vertical slider, one position readout and one
// "详情" button per joint, and the tab widget of the page's functions below.
//
// The page owns no link. Every move it asks for leaves as a signal to its
// host window, which owns the link and sends the commands; the host writes
// the link state into the page (`deviceOnline`, `faultCode`) and calls the
// display operations from its poll. A slider the user moves emits
// send_set_pos_signal at every step, unthrottled; the page's own display
// moves (setJointSlider) emit nothing.
//
// The serial and the CAN-FD pages are this one page with another
// JointControlLayout: joint count, slider range, joints per grid row and the
// name labels. Each adds its own tabs and details (functionTabs(),
// detailTab()); the detail buttons have no behaviour until a page gives them
// one.

#include <QList>
#include <QPair>
#include <QSize>
#include <QString>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <vector>

class QLabel;
class QPushButton;
class QSlider;
class QTabWidget;

// What tells one joint control page from another.
struct JointControlLayout
{
    QString objectName;
    QSize size;
    int jointCount = 0;
    int positionMaximum = 0;                 // sliders run from 0 to this
    int jointsPerRow = 0;                    // the grid's joints per row, left to right
    QList<QPair<QString, QString>> nameLabels; // per joint, the two labels that read its name
};

class JointControlPage : public QWidget
{
    Q_OBJECT
public:
    JointControlPage(const JointControlLayout &layout, QWidget *parent = nullptr);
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

    // The widgets of joint (1 to jointCount()); nullptr for any other joint.
    QSlider *jointSlider(int joint) const;
    QLabel *positionLabel(int joint) const;
    QPushButton *detailButton(int joint) const;

    // The function tabs ("tab_function"; its bar hides while it has fewer
    // than two tabs) and their first tab "关节详情" ("tab"), empty here.
    QTabWidget *functionTabs() const { return m_tabs; }
    QWidget *detailTab() const { return m_detailTab; }

    // Written by the host: whether the hand answers, and its fault code.
    // Atomic, because a worker of the page may read them while the host writes.
    std::atomic<bool> deviceOnline{false};
    std::atomic<int> faultCode{0};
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

private:
    void buildHandPicture(QWidget *area);
    QWidget *buildJointColumn(int joint, const QPair<QString, QString> &name, QWidget *grid);

    int m_jointCount;
    int m_positionMaximum;
    QList<QSlider *> m_sliders;
    QList<QLabel *> m_positionLabels;
    QList<QPushButton *> m_detailButtons;
    QTabWidget *m_tabs = nullptr;
    QWidget *m_detailTab = nullptr;
};
