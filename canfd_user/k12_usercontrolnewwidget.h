#pragma once
// The control page of the CAN-FD user window: the joint control page for the
// twelve-joint hand (sliders from 0 to 2000, joints 1 to 6 above and 7 to 12
// below), with the plot panel K12_UserPlot as the whole of its "关节详情"
// tab. Every position list of the page holds twelve positions, joint 1 first.
//
// The page owns no link: its signals go to the host window, which sends them
// as CAN-FD requests, and the host writes `deviceOnline`. The host feeds the
// plot panel with the values of `plotJoint`, which stays 1 (nothing on this
// page changes it); `detailJoint` is unused here. The detail buttons have no
// behaviour on this page. The CAN-FD host has no fault code to write, so the
// loop tester ends on a lost hand only.
//
// The action library, the player and the loop tester are the shared ones
// with twelve positions per action: the action file is read with the keys
// "pos_axis_1" to "pos_axis_12", so an action saved by a ten-joint page
// (ten keys) is reported missing its eleventh and skipped. The tester's log
// stamps its lines to the second. The player tab also offers "读取" and
// "写入" for the hand's built-in actions, without behaviour, like its
// built-in "播放".

#include "usermode/jointcontrolpage.h"

class K12_UserPlot;

class K12_UserControlNewWidget : public JointControlPage
{
    Q_OBJECT
public:
    // Twelve joints on sliders from 0 to 2000, six per row.
    static JointControlLayout canFdLayout();

    explicit K12_UserControlNewWidget(QWidget *parent = nullptr);
    ~K12_UserControlNewWidget() override;

    // The plot panel in the "关节详情" tab; it goes with the page.
    K12_UserPlot *plot = nullptr;
};
