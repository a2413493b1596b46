// The CAN-FD control page: the twelve joint columns and their sliders from 0
// to 2000, positions from the host, and the plot panel in its detail tab.

#include "canfd_user/k12_usercontrolnewwidget.h"
#include "canfd_user/k12_userplot.h"

#include <QGridLayout>
#include <QLabel>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Looks up a descendant of type T named `name`, searching below direct children as well, and
// returns null when there is none.
template <typename T>
T *child(const QWidget &page, const QString &name)
{
    return page.findChild<T *>(name);
}

// Finds the grid of the child named "widget", takes the slider's parent as the joint's column, and
// returns the column's (row, column) cell in that grid; the -1 start values stay in the pair if
// the grid does not set them.
QPair<int, int> gridCell(const JointControlPage &page, int joint)
{
    auto *grid = qobject_cast<QGridLayout *>(child<QWidget>(page, QStringLiteral("widget"))->layout());
    QWidget *column = page.jointSlider(joint)->parentWidget();
    int row = -1, col = -1, rowSpan = 0, colSpan = 0;
    grid->getItemPosition(grid->indexOf(column), &row, &col, &rowSpan, &colSpan);
    return {row, col};
}

// Collects the twelve position readouts in joint order, so entry k holds joint k + 1.
QStringList readouts(const K12_UserControlNewWidget &page)
{
    QStringList out;
    for (int joint = 1; joint <= 12; ++joint)
        out << page.positionLabel(joint)->text();
    return out;
}

} // namespace

class TestK12ControlPage : public QObject
{
    Q_OBJECT
private slots:
    void form();
    void jointColumns();
    void slidersEmitTwelveJoints();
    void positionsFromTheHost();
    void plotPanelInTheDetailTab();
};

void TestK12ControlPage::form()
{
    K12_UserControlNewWidget page;
    QCOMPARE(page.objectName(), QStringLiteral("K12_UserControlNewWidget"));
    QCOMPARE(page.size(), QSize(1044, 785));
    QCOMPARE(page.jointCount(), 12);
    QCOMPARE(page.positionMaximum(), 2000);
    QVERIFY(!page.deviceOnline);
    QCOMPARE(page.faultCode(), 0);
    QCOMPARE(page.plotJoint.load(), 1);
    QCOMPARE(page.detailJoint.load(), 1);

    // An OpenGL widget where the platform has OpenGL, a plain one elsewhere.
    auto *picture = child<QWidget>(page, QStringLiteral("openGLWidget"));
    QVERIFY(picture);
    QOpenGLContext context;
    // Creating a fresh context probes for OpenGL: the picture must be a QOpenGLWidget exactly when
    // that creation succeeds.
    QCOMPARE(qobject_cast<QOpenGLWidget *>(picture) != nullptr, context.create());
    QVERIFY(picture->testAttribute(Qt::WA_AlwaysStackOnTop));
    auto *hand = child<QLabel>(page, QStringLiteral("label_hand_picture"));
    QVERIFY(hand);
    QVERIFY(!hand->pixmap().isNull());

    QTabWidget *tabs = page.functionTabs();
    QCOMPARE(tabs->objectName(), QStringLiteral("tab_function"));
    // The tab's text, its widget and its being current together pin tab 0 as the detail tab.
    QCOMPARE(tabs->tabText(0), QStringLiteral("关节详情"));
    QCOMPARE(tabs->widget(0), page.detailTab());
    QCOMPARE(tabs->currentIndex(), 0);
}

void TestK12ControlPage::jointColumns()
{
    K12_UserControlNewWidget page;
    const QList<QPair<QString, QString>> names{
        {" 1#拇指", "   自旋"},  {" 2#拇指", "   侧摆"},  {" 3#拇指", "   弯曲"}, {" 4#食指", "   侧摆"},
        {" 5#食指", "   侧摆"},  {" 6#中指", "   弯曲"},  {"7#无名", "指侧摆"},   {"8#无名", "指弯曲"},
        {" 9#小指", "  侧摆"},   {"10#小指", "    弯曲"}, {" 11#食指", "   侧摆"}, {" 12#食指", "   侧摆"},
    };
    for (int joint = 1; joint <= 12; ++joint) {
        const QString n = QString::number(joint);
        QSlider *slider = child<QSlider>(page, "slider_pos_" + n);
        QCOMPARE(slider, page.jointSlider(joint));
        QCOMPARE(slider->orientation(), Qt::Vertical);
        QCOMPARE(slider->minimum(), 0);
        QCOMPARE(slider->maximum(), 2000);
        QCOMPARE(child<QLabel>(page, "label_pos_" + n)->text(), QStringLiteral("0"));
        QCOMPARE(child<QPushButton>(page, "pb_details_" + n)->text(), QStringLiteral("详情"));
        // `names` is indexed from 0, so joint n reads entry n - 1; each joint has two name labels,
        // suffixed _1 and _2.
        QCOMPARE(child<QLabel>(page, "label_joint_" + n + "_1")->text(), names.at(joint - 1).first);
        QCOMPARE(child<QLabel>(page, "label_joint_" + n + "_2")->text(), names.at(joint - 1).second);
        // Joints 1 to 6 above, 7 to 12 below, left to right.
        QCOMPARE(gridCell(page, joint), qMakePair((joint - 1) / 6, (joint - 1) % 6));
    }
    // A joint past twelve has no slider and yields null.
    QVERIFY(!page.jointSlider(13));

    // The detail buttons do nothing on this page.
    QSignalSpy moves(&page, &JointControlPage::send_set_pos_signal);
    // Joint 7's button leaves both joint numbers at 1 and emits no move.
    page.detailButton(7)->click();
    QCOMPARE(page.detailJoint.load(), 1);
    QCOMPARE(page.plotJoint.load(), 1);
    QCOMPARE(moves.count(), 0);
}

void TestK12ControlPage::slidersEmitTwelveJoints()
{
    K12_UserControlNewWidget page;
    QSignalSpy moves(&page, &JointControlPage::send_set_pos_signal);

    page.jointSlider(12)->setValue(1500);
    // QSlider clamps 5000 to its maximum, so the emitted move carries 2000.
    page.jointSlider(11)->setValue(5000); // dragged to its end
    QSlider *slider = page.jointSlider(5);
    // Each single step adds 1 from 0, so joint 5 emits 1 and then 2, for four moves in all.
    slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(moves.count(), 4);
    QCOMPARE(moves.at(0), (QList<QVariant>{12, 1500}));
    QCOMPARE(moves.at(1), (QList<QVariant>{11, 2000}));
    QCOMPARE(moves.at(2), (QList<QVariant>{5, 1}));
    QCOMPARE(moves.at(3), (QList<QVariant>{5, 2}));

    // Display moves are silent and clamp to the slider's range.
    page.setJointSlider(12, 3000);
    // A joint past twelve is ignored.
    page.setJointSlider(13, 100);
    QCOMPARE(page.jointSlider(12)->value(), 2000);
    QCOMPARE(moves.count(), 4);
}

void TestK12ControlPage::positionsFromTheHost()
{
    K12_UserControlNewWidget page;
    QList<int> positions;
    // The list holds 100 to 1300, one more entry than there are joints.
    for (int k = 1; k <= 13; ++k)
        positions << 100 * k;
    page.showCurrentPositions(positions); // the thirteenth is ignored
    QCOMPARE(readouts(page), (QStringList{"100", "200", "300", "400", "500", "600", "700", "800", "900", "1000",
                                          "1100", "1200"}));
    // A shorter list updates only its own joints; joint 3 keeps 300 from the call before.
    page.showCurrentPositions(QList<int>{7, 8});
    QCOMPARE(readouts(page).mid(0, 3), (QStringList{"7", "8", "300"}));
}

void TestK12ControlPage::plotPanelInTheDetailTab()
{
    K12_UserControlNewWidget page;
    QVERIFY(page.plot);
    QCOMPARE(page.plot->parentWidget(), page.detailTab());
    QVERIFY(!page.plot->isWindow());
    auto *layout = qobject_cast<QVBoxLayout *>(page.detailTab()->layout());
    QVERIFY(layout);
    // The tab's layout holds exactly one item, and that item is the plot.
    QCOMPARE(layout->count(), 1);
    QCOMPARE(layout->itemAt(0)->widget(), page.plot);
    // The tab holds the panel and nothing else of its own.
    QCOMPARE(page.detailTab()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly),
             (QList<QWidget *>{page.plot}));

    QPointer<K12_UserPlot> plot = page.plot;
    {
        // The page is built on the heap so it can be deleted here; the QPointer then shows whether
        // the plot died with it.
        auto *owned = new K12_UserControlNewWidget;
        plot = owned->plot;
        delete owned;
    }
    QVERIFY(plot.isNull()); // it goes with its page
}

QTEST_MAIN(TestK12ControlPage)
#include "tst_k12controlpage.moc"
