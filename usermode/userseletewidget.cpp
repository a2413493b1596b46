/*
 * Builds the serial page's layout (object name, size, the shared joint names and register table)
 * and hands it to the JointRegisterPage constructor.
 */
#include "usermode/userseletewidget.h"

JointRegisterLayout UserSeleteWidget::serialLayout()
{
    JointRegisterLayout layout;
    layout.objectName = QStringLiteral("UserSeleteWidget");
    layout.size = QSize(860, 685);
    layout.joints = jointNames();
    layout.table = &registerTable();
    layout.addressBase = 10;
    layout.initialAddress = 0;
    return layout;
}

UserSeleteWidget::UserSeleteWidget(QWidget *parent)
    : JointRegisterPage(serialLayout(), parent)
{
}

UserSeleteWidget::~UserSeleteWidget() = default;
