// The joint axis box: what it sends, what it only shows, and its plot window.

#include "shell/axis.h"
#include "shell/axisplot.h"

#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QtTest>

namespace {

// Builds an Axis with the given index and finds its slider and spin box by object name. The
// members must stay in this order, because `slider`, `spin` and `sent` are all taken from `axis`,
// which has to be constructed first. The spy is attached after construction, so it only records
// sends made later.
struct AxisFixture
{
    Axis axis;
    QSlider *slider;
    QSpinBox *spin;
    // Each recorded entry holds the axis index and the position argument of one SetPositionSignal.
    QSignalSpy sent;

    explicit AxisFixture(int index)
        : axis(index)
        , slider(axis.findChild<QSlider *>(QStringLiteral("slider_pos")))
        , spin(axis.findChild<QSpinBox *>(QStringLiteral("spin_pos")))
        , sent(&axis, &Axis::SetPositionSignal)
    {
    }

    // Returns null when no push button has that object name.
    QPushButton *button(const char *name) const { return axis.findChild<QPushButton *>(QLatin1String(name)); }

    // Every emission as (index, position).
    QList<QPair<int, int>> emissions() const
    {
        QList<QPair<int, int>> out;
        // The position arrives as uint16_t, so it is read that way and widened to int so it can be
        // compared with Emissions.
        for (const QList<QVariant> &args : sent)
            out << qMakePair(args.at(0).toInt(), int(args.at(1).value<uint16_t>()));
        return out;
    }
};

using Emissions = QList<QPair<int, int>>;

} // namespace

class TestAxis : public QObject
{
    Q_OBJECT
private slots:
    void construction();
    void buttons_data();
    void buttons();
    void setPositionNeverSends_data();
    void setPositionNeverSends();
    void enterSendsChangedValueOnly_data();
    void enterSendsChangedValueOnly();
    void typedValueWithoutEnter();
    void showButton();
    void actualPosition();
    void destroyingFreesPlot();
};

// Index 7 appears both in the group title and in the title of the plot window. The plot exists
// from construction on as a separate window that stays hidden.
void TestAxis::construction()
{
    AxisFixture f(7);
    QCOMPARE(f.axis.findChild<QGroupBox *>(QStringLiteral("group_axis"))->title(), QStringLiteral("#7"));
    QCOMPARE(f.slider->maximum(), 4096);
    QCOMPARE(f.spin->maximum(), 4096);
    QVERIFY(f.axis.plot);
    QVERIFY(f.axis.plot->isWindow());
    QVERIFY(!f.axis.plot->isVisible());
    QCOMPARE(f.axis.plot->windowTitle(), QStringLiteral("关节曲线 #7"));
}

void TestAxis::buttons_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("button");
    QTest::addColumn<Emissions>("expected");

    // The slider's own change sends first, then the button sends again.
    QTest::newRow("4096 from 0") << 0 << "btn_homing" << Emissions{{2, 4095}, {2, 4095}};
    // Starting at 4096, homing moves the slider to 4095. The slider sends that change itself and
    // the button then sends again.
    QTest::newRow("4096 from 4096") << 4096 << "btn_homing" << Emissions{{2, 4095}, {2, 4095}};
    // The slider is already at 4095, so only the button sends.
    QTest::newRow("4096 at 4095") << 4095 << "btn_homing" << Emissions{{2, 4095}};
    QTest::newRow("0 from 2000") << 2000 << "btn_zero" << Emissions{{2, 0}, {2, 0}};
    QTest::newRow("0 at 0") << 0 << "btn_zero" << Emissions{{2, 0}};
}

void TestAxis::buttons()
{
    QFETCH(int, start);
    QFETCH(QString, button);
    QFETCH(Emissions, expected);

    AxisFixture f(2);
    // setPosition sends nothing, so the spy only holds what the click causes.
    f.axis.setPosition(uint16_t(start));
    QTest::mouseClick(f.button(button.toLatin1().constData()), Qt::LeftButton);
    QCOMPARE(f.emissions(), expected);
    QCOMPARE(f.slider->value(), expected.first().second);
    QCOMPARE(f.spin->value(), expected.first().second);

    // Pressing the same button again sends once.
    f.sent.clear();
    // By now the value already matches the target, so the slider does not change and only the
    // button's send remains.
    f.button(button.toLatin1().constData())->click();
    QCOMPARE(f.emissions(), Emissions{expected.first()});
}

void TestAxis::setPositionNeverSends_data()
{
    QTest::addColumn<int>("pos");
    QTest::newRow("zero") << 0;
    QTest::newRow("middle") << 2048;
    QTest::newRow("top") << 4096;
    QTest::newRow("above the range") << 5000;
}

void TestAxis::setPositionNeverSends()
{
    QFETCH(int, pos);
    AxisFixture f(4);
    // The slider is moved to 100 so that every row, zero included, is a real change. The spy is
    // then cleared to drop the slider's own send of 100.
    f.slider->setValue(100);
    f.sent.clear();

    f.axis.setPosition(uint16_t(pos));
    QCOMPARE(f.sent.count(), 0);
    QCOMPARE(f.slider->value(), qMin(pos, 4096));
    QCOMPARE(f.spin->value(), qMin(pos, 4096));

    // The slider still sends its own later changes.
    f.slider->setValue(1);
    QCOMPARE(f.emissions(), (Emissions{{4, 1}}));
}

void TestAxis::enterSendsChangedValueOnly_data()
{
    QTest::addColumn<int>("slider");
    QTest::addColumn<int>("typed");
    QTest::addColumn<int>("key");
    QTest::addColumn<Emissions>("expected");

    QTest::newRow("Return, new value") << 100 << 2500 << int(Qt::Key_Return) << Emissions{{9, 2500}};
    QTest::newRow("keypad Enter, new value") << 100 << 0 << int(Qt::Key_Enter) << Emissions{{9, 0}};
    // Enter only sends a value that differs from the slider; here both are 1234, so nothing is
    // sent.
    QTest::newRow("Return, same value") << 1234 << 1234 << int(Qt::Key_Return) << Emissions{};
    QTest::newRow("Enter, same value") << 4096 << 4096 << int(Qt::Key_Enter) << Emissions{};
}

void TestAxis::enterSendsChangedValueOnly()
{
    QFETCH(int, slider);
    QFETCH(int, typed);
    QFETCH(int, key);
    QFETCH(Emissions, expected);

    AxisFixture f(9);
    f.axis.setPosition(uint16_t(slider));
    f.spin->setValue(typed); // the spin box's own changes send nothing
    QCOMPARE(f.sent.count(), 0);

    // Qt::Key_Enter is the keypad key, so it needs the keypad modifier to be delivered the way a
    // real keypad press would be.
    QTest::keyClick(f.spin, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QCOMPARE(f.emissions(), expected);
    // The slider follows the typed value after Enter even when nothing is sent.
    QCOMPARE(f.slider->value(), typed);

    // A second Enter with nothing changed sends nothing more.
    QTest::keyClick(f.spin, Qt::Key(key));
    QCOMPARE(f.emissions(), expected);
}

void TestAxis::typedValueWithoutEnter()
{
    AxisFixture f(1);
    f.spin->setValue(3000);
    // Moving focus away with Tab does not commit the typed value.
    QTest::keyClick(f.spin, Qt::Key_Tab);
    QCOMPARE(f.sent.count(), 0);
    // 0 is the slider's value right after construction.
    QCOMPARE(f.slider->value(), 0);

    // The next slider change overwrites the typed value.
    f.slider->setValue(700);
    QCOMPARE(f.spin->value(), 700);
    QCOMPARE(f.emissions(), (Emissions{{1, 700}}));
}

void TestAxis::showButton()
{
    AxisFixture f(6);
    // ShowSignal carries the axis index (6 here) and no position.
    QSignalSpy shown(&f.axis, &Axis::ShowSignal);
    QTest::mouseClick(f.button("btn_show"), Qt::LeftButton);
    QCOMPARE(shown.count(), 1);
    QCOMPARE(shown.first().first().toInt(), 6);
    QCOMPARE(f.sent.count(), 0);
}

void TestAxis::actualPosition()
{
    AxisFixture f(3);
    auto *label = f.axis.findChild<QLabel *>(QStringLiteral("label_pos_state"));

    // Shown always, plotted only while the plot window runs.
    f.axis.setActualPosition(1234);
    QCOMPARE(label->text(), QStringLiteral("1234"));
    // The plot is not running by default, so nothing is sampled.
    QVERIFY(f.axis.plot->samples().isEmpty());

    f.axis.plot->setRunning(true);
    f.axis.setActualPosition(4096);
    QCOMPARE(label->text(), QStringLiteral("4096"));
    const QList<AxisPlot::Sample> kept = f.axis.plot->samples();
    QCOMPARE(kept.size(), 1);
    // setActualPosition gives the plot only a position; speed and current are recorded as 0.
    QCOMPARE(kept.at(0).position, 4096.0);
    QCOMPARE(kept.at(0).speed, 0.0);
    QCOMPARE(kept.at(0).current, 0.0);
    QCOMPARE(f.sent.count(), 0);
}

void TestAxis::destroyingFreesPlot()
{
    QWidget page;
    auto *axis = new Axis(10, &page);
    // The QPointer becomes null once the plot is destroyed. Although the plot is its own top-level
    // window and is running and shown, deleting the axis must destroy it too.
    QPointer<AxisPlot> plot = axis->plot;
    plot->setRunning(true);
    plot->show();
    QVERIFY(QTest::qWaitForWindowExposed(plot.data()));
    delete axis;
    QVERIFY(plot.isNull());
}

QTEST_MAIN(TestAxis)
#include "tst_axis.moc"
