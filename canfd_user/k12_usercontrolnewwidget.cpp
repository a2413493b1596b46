#include "canfd_user/k12_usercontrolnewwidget.h"

#include "canfd_user/k12_userplot.h"

#include <QPushButton>
#include <QVBoxLayout>

JointControlLayout K12_UserControlNewWidget::canFdLayout()
{
    JointControlLayout layout;
    layout.objectName = QStringLiteral("K12_UserControlNewWidget");
    layout.size = QSize(1044, 785);
    layout.jointCount = 12;
    layout.positionMaximum = 2000;
    layout.jointsPerRow = 6;
    layout.testerLogTimeFormat = QStringLiteral("yyyy-MM-dd_HH-mm-ss");
    // The twelve-joint hand's labels as users know them, blanks included:
    // joints 5, 11 and 12 read "食指 侧摆", and the thumb's joint 1 "自旋"
    // and joint 2 "侧摆". No joint list of this hand names its joints
    // otherwise (its parameter page calls every joint "大拇指侧摆"), and its
    // joints are not the ten-joint hand's (joint 5 is no flexion here), so
    // the ten-joint hand's order of the thumb's joints is not assumed.
    layout.nameLabels = {
        {QStringLiteral(" 1#拇指"), QStringLiteral("   自旋")},
        {QStringLiteral(" 2#拇指"), QStringLiteral("   侧摆")},
        {QStringLiteral(" 3#拇指"), QStringLiteral("   弯曲")},
        {QStringLiteral(" 4#食指"), QStringLiteral("   侧摆")},
        {QStringLiteral(" 5#食指"), QStringLiteral("   侧摆")},
        {QStringLiteral(" 6#中指"), QStringLiteral("   弯曲")},
        {QStringLiteral("7#无名"), QStringLiteral("指侧摆")},
        {QStringLiteral("8#无名"), QStringLiteral("指弯曲")},
        {QStringLiteral(" 9#小指"), QStringLiteral("  侧摆")},
        {QStringLiteral("10#小指"), QStringLiteral("    弯曲")},
        {QStringLiteral(" 11#食指"), QStringLiteral("   侧摆")},
        {QStringLiteral(" 12#食指"), QStringLiteral("   侧摆")},
    };
    return layout;
}

K12_UserControlNewWidget::K12_UserControlNewWidget(QWidget *parent)
    : JointControlPage(canFdLayout(), parent)
{
    // The panel is the whole of the detail tab; no signal of it is needed.
    auto *tabLayout = new QVBoxLayout(detailTab());
    plot = new K12_UserPlot(detailTab());
    tabLayout->addWidget(plot);

    // Beside the built-in "播放": reading and writing the hand's built-in
    // actions, offered without behaviour.
    QWidget *player = actionPlayerTab();
    const auto builtIn = [player](const char *name, const QString &text, int x) {
        auto *button = new QPushButton(text, player);
        button->setObjectName(QString::fromLatin1(name));
        button->setGeometry(x, 190, 100, 30);
    };
    builtIn("btn_action_player_internal_play_2", QStringLiteral("读取"), 340);
    builtIn("btn_action_player_internal_play_3", QStringLiteral("写入"), 450);
}

K12_UserControlNewWidget::~K12_UserControlNewWidget()
{
    shutDownTester();
}
