#pragma once
// The user control page of the serial user window: the ten-joint control
// page with the joint detail panel and the joint plot window.
//
// The detail panel shows six values of one joint (`detailJoint`, chosen by
// the "详情" buttons and the switch button) that the host computes and hands
// over from its poll. "实时曲线" opens the plot window for the joint in the
// spin box (`plotJoint`); the host feeds the plot through plotValue and
// plotValues, which reach the window only while its plotting flag is set.
// `plotJoint` follows the spin box when the plot opens and when it closes,
// not at every selection.

#include "usermode/jointcontrolpage.h"

#include <QString>

#include <cstdint>
#include <vector>

class QLineEdit;
class QPushButton;
class QSpinBox;
class UserPlot;

class UserControlNewWidget : public JointControlPage
{
    Q_OBJECT
public:
    // Ten joints on sliders from 0 to 4096, five per row.
    static JointControlLayout serialLayout();

    explicit UserControlNewWidget(QWidget *parent = nullptr);
    ~UserControlNewWidget() override;

    // Exactly six texts: the angle, the angle range, the motor temperature,
    // the speed, the current and the load of `detailJoint`, in that order.
    // A list of another length is ignored.
    void showJointDetails(std::vector<QString> values);
    // The current of `detailJoint`, to the plot's current chart while the
    // plot is plotting.
    void plotValue(uint16_t value);
    // Position, speed and current of `plotJoint`, to the plot while it is
    // plotting.
    void plotValues(uint16_t position, uint16_t speed, uint16_t current);

    // The joint plot window: top-level, created with the page, deleted by it.
    UserPlot *plot = nullptr;

public slots:
    // "详情" of joint N: `detailJoint` and the spin box become N.
    void on_pb_details_1_clicked();
    void on_pb_details_2_clicked();
    void on_pb_details_3_clicked();
    void on_pb_details_4_clicked();
    void on_pb_details_5_clicked();
    void on_pb_details_6_clicked();
    void on_pb_details_7_clicked();
    void on_pb_details_8_clicked();
    void on_pb_details_9_clicked();
    void on_pb_details_10_clicked();
    // "切换": `detailJoint` becomes the spin box's joint.
    void on_btn_detail_switch_clicked();
    // "实时曲线": plot the spin box's joint, start plotting, show the window
    // and disable the button until the window closes.
    void on_btn_axis_plot_clicked();
    // The plot window closed: enable "实时曲线" and take the spin box's joint
    // as `plotJoint`; the plotting flag stays as the window left it.
    void plot_close_clicked();

private:
    void buildDetailPanel();
    void selectDetailJoint(int joint);

    QSpinBox *m_jointSpin = nullptr;
    QPushButton *m_plotButton = nullptr;
    QList<QLineEdit *> m_detailEdits; // in the order of showJointDetails
};
