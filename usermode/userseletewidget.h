#pragma once
// The parameter page of the serial user window: the servo registers of one
// of the ten joints at a time, ten rows each, by the joint's servo model. The
// page only displays; the host reads the chosen joint's register values and
// passes them back through setData.

#include "usermode/jointregisterpage.h"

class UserSeleteWidget : public JointRegisterPage
{
    Q_OBJECT
public:
    // The ten joint names of the tree, joint 1 first.
    static const QStringList &jointNames();
    // The rows of each joint, keyed by the exact joint name: the ten rows of
    // servo model "2304" for joints 4, 7 and 9, the ten rows of model "3606"
    // for the others. Built once on the first call, never changed, shared by
    // every page. A text that is no key gives no rows.
    static const RegisterTable &registerTable();
    // The register addresses of the rows of a joint (1 to 10) in row order;
    // empty for any other joint. The host takes the values in this order.
    static QList<int> registerAddresses(int joint);

    static JointRegisterLayout serialLayout();

    explicit UserSeleteWidget(QWidget *parent = nullptr);
    ~UserSeleteWidget() override;
};
