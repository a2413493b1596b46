// The Enter-key filter and the dark navigation tree.

#include "shell/enterfilter.h"
#include "shell/platformstyletreewidget.h"

#include <QKeyEvent>
#include <QMetaType>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

namespace {
// Counts the key events that get past the filters installed after it.
class KeyRecorder : public QObject
{
public:
    // Counts key presses and releases that reach this filter; returning false lets every event
    // carry on to the widget.
    int seen = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
            ++seen;
        return false;
    }
};
}

class TestEnterFilter : public QObject
{
    Q_OBJECT
private slots:
    void keys_data();
    void keys();
    void otherKeysReachSpinBox();
    void treeLook();
};

// Columns: event type, key, modifiers, expected EnterPressedSignal emissions and whether the event
// reaches the recorder. Return and Enter presses emit once and are consumed whatever the modifier;
// their releases and all other keys pass through without a signal.
void TestEnterFilter::keys_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("emitted");
    QTest::addColumn<bool>("passedOn");

    const int press = QEvent::KeyPress;
    const int release = QEvent::KeyRelease;
    QTest::newRow("Return pressed") << press << int(Qt::Key_Return) << 0 << 1 << false;
    QTest::newRow("keypad Enter pressed") << press << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 1 << false;
    QTest::newRow("Enter with Shift") << press << int(Qt::Key_Enter) << int(Qt::ShiftModifier) << 1 << false;
    QTest::newRow("Return released") << release << int(Qt::Key_Return) << 0 << 0 << true;
    QTest::newRow("Enter released") << release << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 0 << true;
    QTest::newRow("digit") << press << int(Qt::Key_5) << 0 << 0 << true;
    QTest::newRow("Up") << press << int(Qt::Key_Up) << 0 << 0 << true;
    QTest::newRow("Escape") << press << int(Qt::Key_Escape) << 0 << 0 << true;
    QTest::newRow("Space") << press << int(Qt::Key_Space) << 0 << 0 << true;
}

void TestEnterFilter::keys()
{
    QFETCH(int, type);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, emitted);
    QFETCH(bool, passedOn);

    QSpinBox spin;
    KeyRecorder recorder;
    spin.installEventFilter(&recorder); // runs after the filter installed below
    EnterFilter filter(&spin);
    // Qt calls the most recently installed filter first, so the recorder sees only what
    // EnterFilter lets through.
    spin.installEventFilter(&filter);
    QSignalSpy spy(&filter, &EnterFilter::EnterPressedSignal);

    QKeyEvent event(QEvent::Type(type), key, Qt::KeyboardModifiers(modifiers));
    QCoreApplication::sendEvent(&spin, &event);

    // The send is synchronous, so both counts are final here.
    QCOMPARE(spy.count(), emitted);
    QCOMPARE(recorder.seen, passedOn ? 1 : 0);
}

// Up raises the value from 100 to 101, which shows other keys still reach the spin box. The two
// Enter keys that follow emit twice and leave the value alone.
void TestEnterFilter::otherKeysReachSpinBox()
{
    QSpinBox spin;
    spin.setRange(0, 4096);
    spin.setValue(100);
    EnterFilter filter(&spin);
    spin.installEventFilter(&filter);
    QSignalSpy spy(&filter, &EnterFilter::EnterPressedSignal);

    QTest::keyClick(&spin, Qt::Key_Up);
    QCOMPARE(spin.value(), 101);
    QTest::keyClick(&spin, Qt::Key_Return);
    QTest::keyClick(&spin, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spin.value(), 101);
}

void TestEnterFilter::treeLook()
{
    PlatformStyleTreeWidget tree;
    QVERIFY(tree.isHeaderHidden());
    QCOMPARE(tree.indentation(), 12);
    QVERIFY(tree.isAnimated());
    const QString style = tree.styleSheet();
    // Each fragment doubles as the failure message when the style sheet lacks it.
    for (const char *part : {"#2C3E50", "#ECF0F1", "#34495E", "#3498DB", "#1ABC9C", "height: 36px"})
        QVERIFY2(style.contains(QLatin1String(part)), part);
    // The pointer type must be known to the meta-type system by this name.
    QVERIFY(QMetaType::fromName("PlatformStyleTreeWidget*").isValid());
}

QTEST_MAIN(TestEnterFilter)
#include "tst_enterfilter.moc"
