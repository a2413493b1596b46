// The aging station panel and its temperature window: the forms as built,
// the start's checks and the settings it hands over, the buttons through a
// run (Start stays off until the run has ended), the reactions to each
// status code, progress and temperature displays, the port and action
// lists, and one station end to end against the simulated hand.

#include "shell/statestyle.h"
#include "tests/aging/agingkit.h"

#include "aging/agingtest.h"
#include "aging/displaytemperature.h"
#include "tests/support/fakeprompts.h"
#include "links/portnames.h"
#include "links/timescale.h"
#include "tools/simhand/simhand.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace agingkit;

namespace {

// This serial is 19 characters long, the only length the start-check rows accept.
const QString kSerial = QStringLiteral("TAVRO-TEST-00000019");

// Looks a child up by object name and warns with that name when it is missing, so a renamed widget
// is named in the test output.
template <typename T>
T *child(QWidget &w, const char *name)
{
    T *c = w.findChild<T *>(QString::fromLatin1(name));
    if (!c)
        qWarning("no child %s", name);
    return c;
}

// A library of three actions. pose(4000, 0) sets all ten joints to 4000, and pose(2048, 3) gives
// 2048, 2051 and so on up to 2075.
AgingActionMap library()
{
    AgingActionMap map;
    map.insert(QStringLiteral("握拳"), pose(4000, 0));
    map.insert(QStringLiteral("open"), pose(100, 1));
    map.insert(QStringLiteral("Pinch"), pose(2048, 3));
    return map;
}

// Types a text into a line edit as a user does and ends with Return.
void typeInto(QLineEdit *edit, const QString &text)
{
    // The field is cleared first, so the typed text replaces what was there instead of adding to
    // it.
    edit->clear();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

// Picks an action by name in each of the four selectors. Positions past the end of texts get
// "None", so choose(panel, {"open"}) leaves selectors 2 to 4 on "None".
void choose(AgingTest &panel, const QStringList &texts)
{
    const char *names[] = {"cBox_action_1", "cBox_action_2", "cBox_action_3", "cBox_action_4"};
    for (int i = 0; i < 4; ++i) {
        auto *box = child<QComboBox>(panel, names[i]);
        box->setCurrentIndex(box->findText(texts.value(i, QStringLiteral("None"))));
    }
}

QStringList comboItems(QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// Returns the log of the station's temperature window, split into lines.
QStringList logText(AgingTest &panel)
{
    return panel.stationTemperatureWindow()->findChild<QTextEdit *>("textEdit")->toPlainText().split('\n');
}

} // namespace

class TestAgingStation : public QObject
{
    Q_OBJECT

private slots:
    void formAsBuilt();
    void startChecksAndHandsOverTheSettings_data();
    void startChecksAndHandsOverTheSettings();
    void startStaysOffUntilTheRunHasEnded();
    void statusReactions_data();
    void statusReactions();
    void progressDisplay_data();
    void progressDisplay();
    void highestTemperatureDisplay_data();
    void highestTemperatureDisplay();
    void temperatureWindowShowsLogsAlwaysAndTemperaturesDuringARun();
    void portListRefilledOnlyWhenItChanged();
    void actionLibraryFillsTheSelectors();
    void serialNumberFromTheHand();
    void stationEndToEnd();

    void temperatureWindowAsBuilt();
    void temperatureWindowValuesAndLog();
};

void TestAgingStation::formAsBuilt()
{
    ScopedCurrentDir dir;
    FakePrompts prompts;
    // The number given to the constructor is the one number() reports.
    AgingTest panel(7);
    QCOMPARE(panel.number(), 7);
    QCOMPARE(panel.objectName(), QStringLiteral("AgingTest"));
    QCOMPARE(panel.windowTitle(), QStringLiteral("Form"));
    QVERIFY(child<QGroupBox>(panel, "groupBox")->title().isEmpty());

    const QList<QPair<const char *, QString>> labels = {
        {"label", "SN："}, {"label_5", "最高温度"}, {"label_staus_2", ""}, {"label_2", "端口号"},
        {"label_3", "波特率："}, {"label_4", "连接状态"}, {"label_staus", "离线"}, {"label_11", "动作1"},
        {"label_15", "动作2"}, {"label_8", "动作3"}, {"label_9", "动作4"}, {"label_12", "播放间隔"},
        {"label_13", "重复次数"}, {"label_14", "老化进度"}, {"label_staus_3", ""},
    };
    for (const auto &[name, text] : labels)
        QCOMPARE(child<QLabel>(panel, name)->text(), text);

    const QList<QPair<const char *, QString>> buttons = {
        {"pb_check_ature", "查看"}, {"pb_connect", "连接"}, {"pb_disconnect", "断开"},
        {"pb_start", "开始测试"}, {"pb_stop", "停止测试"},
    };
    for (const auto &[name, text] : buttons)
        QCOMPARE(child<QPushButton>(panel, name)->text(), text);
    // Connect, Disconnect, Start and Stop are fixed at exactly 100 pixels wide.
    for (const char *name : {"pb_connect", "pb_disconnect", "pb_start", "pb_stop"}) {
        QCOMPARE(child<QPushButton>(panel, name)->minimumWidth(), 100);
        QCOMPARE(child<QPushButton>(panel, name)->maximumWidth(), 100);
    }
    QVERIFY(child<QPushButton>(panel, "pb_connect")->isEnabled());
    QVERIFY(!child<QPushButton>(panel, "pb_disconnect")->isEnabled());
    QVERIFY(child<QPushButton>(panel, "pb_start")->isEnabled());
    QVERIFY(!child<QPushButton>(panel, "pb_stop")->isEnabled());

    // The baud rate is shown and cannot be edited. 460800 is also the rate agingkit's connectTo
    // passes to the worker.
    QCOMPARE(child<QLineEdit>(panel, "lineEdit_2")->text(), QStringLiteral("460800"));
    QVERIFY(!child<QLineEdit>(panel, "lineEdit_2")->isEnabled());
    QCOMPARE(child<QLineEdit>(panel, "le_invel")->text(), QStringLiteral("1000"));
    QCOMPARE(child<QLineEdit>(panel, "le_num")->text(), QStringLiteral("10"));
    QVERIFY(child<QLineEdit>(panel, "le_sn")->text().isEmpty());
    // No field has a validator, so any text reaches the start check. The "numbers that are no
    // numbers" row relies on this.
    for (const char *name : {"le_sn", "le_invel", "le_num", "lineEdit_2"})
        QVERIFY(!child<QLineEdit>(panel, name)->validator());

    for (const char *name : {"checkBox", "checkBox_2"}) {
        QCOMPARE(child<QCheckBox>(panel, name)->layoutDirection(), Qt::RightToLeft);
        QVERIFY(!child<QCheckBox>(panel, name)->isChecked());
    }
    QCOMPARE(child<QCheckBox>(panel, "checkBox")->text(), QStringLiteral("动作检查"));
    QCOMPARE(child<QCheckBox>(panel, "checkBox_2")->text(), QStringLiteral("2个小时"));

    for (const char *name : {"cBox_action_1", "cBox_action_2", "cBox_action_3", "cBox_action_4"})
        QCOMPARE(comboItems(child<QComboBox>(panel, name)), QStringList{"None"});
    auto *bar = child<QProgressBar>(panel, "progressBar");
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->value(), 0);
    QCOMPARE(bar->styleSheet(), QStringLiteral("QProgressBar::chunk {background-color:  rgb(85, 255, 0);}"));

    // The poll ticks every second from construction on. The worker lives on a thread of its own,
    // and the temperature window is a hidden top-level window with no parent.
    QCOMPARE(panel.stationPollTimer()->interval(), 1000);
    QVERIFY(panel.stationPollTimer()->isActive());
    QVERIFY(panel.stationWorker()->thread() != panel.thread());
    QVERIFY(panel.stationTemperatureWindow()->parent() == nullptr);
    QVERIFY(!panel.stationTemperatureWindow()->isVisible());
}

void TestAgingStation::startChecksAndHandsOverTheSettings_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QStringList>("chosen");
    QTest::addColumn<QString>("interval");
    QTest::addColumn<QString>("repeat");
    QTest::addColumn<bool>("check");
    QTest::addColumn<QString>("box");        // "title/text" of the box, empty when the run starts
    QTest::addColumn<QStringList>("actions"); // names whose poses are handed over, in order
    QTest::addColumn<int>("intervalMs");
    QTest::addColumn<int>("repeatCount");

    // The same box text is expected for a serial of 18 characters, 20 characters or none at all.
    const QString snBox = QStringLiteral("sn码/没有SN或SN码少于19位");
    QTest::newRow("18 characters: no run") << kSerial.left(18) << QStringList{"open"} << "1000" << "10" << false
                                         << snBox << QStringList() << 0 << 0;
    QTest::newRow("no serial number: no run") << QString() << QStringList{"open"} << "1000" << "10" << false << snBox
                                            << QStringList() << 0 << 0;
    QTest::newRow("20 characters: no run") << kSerial + "0" << QStringList{"open"} << "1000" << "10" << false
                                         << snBox << QStringList() << 0 << 0;
    // An empty chosen list leaves all four selectors on "None", which is refused with its own box.
    QTest::newRow("all None: no run") << kSerial << QStringList{} << "1000" << "10" << false
                                    << QStringLiteral("选择动作/没有选择动作") << QStringList() << 0 << 0;
    // Only the non-None selectors add poses, in selector order. A ticked check box is expected to
    // hand over 2.
    QTest::newRow("only the third selector: one action per cycle")
        << kSerial << QStringList{"None", "None", "Pinch", "None"} << "250" << "3" << true << QString()
        << QStringList{"Pinch"} << 250 << 3;
    // A repeated name is kept each time, so three poses go over for four selectors.
    QTest::newRow("one action twice, in selector order")
        << kSerial << QStringList{"open", "None", "握拳", "open"} << "1000" << "10" << false << QString()
        << QStringList{"open", "握拳", "open"} << 1000 << 10;
    // Texts that are not numbers are expected to be handed over as 0 for the interval and the
    // repeat count.
    QTest::newRow("numbers that are no numbers count 0")
        << kSerial << QStringList{"open"} << "fast" << "x" << false << QString() << QStringList{"open"} << 0 << 0;
}

void TestAgingStation::startChecksAndHandsOverTheSettings()
{
    QFETCH(QString, serial);
    QFETCH(QStringList, chosen);
    QFETCH(QString, interval);
    QFETCH(QString, repeat);
    QFETCH(bool, check);
    QFETCH(QString, box);
    QFETCH(QStringList, actions);
    QFETCH(int, intervalMs);
    QFETCH(int, repeatCount);

    ScopedCurrentDir dir;
    FakePrompts prompts;
    AgingTest panel(1);
    // The poll timer is stopped so only the start path acts on the panel.
    panel.stationPollTimer()->stop();
    panel.add_spin_box_list(library());
    QSignalSpy started(&panel, &AgingTest::start_test_signsl);
    child<QLineEdit>(panel, "le_sn")->setText(serial);
    child<QLineEdit>(panel, "le_invel")->setText(interval);
    child<QLineEdit>(panel, "le_num")->setText(repeat);
    child<QCheckBox>(panel, "checkBox")->setChecked(check);
    choose(panel, chosen);
    child<QPushButton>(panel, "pb_start")->click();

    auto *start = child<QPushButton>(panel, "pb_start");
    // On a refused start, the test expects exactly one warning, no start signal, and Start still
    // enabled with its idle text.
    if (!box.isEmpty()) {
        QCOMPARE(prompts.count("warning"), 1);
        QCOMPARE(prompts.calls.at(0).title + "/" + prompts.calls.at(0).text, box);
        QCOMPARE(started.count(), 0);
        QVERIFY(start->isEnabled());
        QCOMPARE(start->text(), QStringLiteral("开始测试"));
        return;
    }
    QCOMPARE(prompts.count("warning"), 0);
    QCOMPARE(started.count(), 1);
    const auto p = started.at(0).at(0).value<AgingTestParameters>();
    // The expected poses are looked up by name in a fresh copy of the same library.
    QList<QVector<uint16_t>> poses;
    for (const QString &name : actions)
        poses << library().value(name);
    QCOMPARE(p.actions, poses);
    QCOMPARE(p.intervals, QList<int>{intervalMs});
    QCOMPARE(p.repeatCount, repeatCount);
    // 2 is the value of Qt::Checked, and 0 the value of Qt::Unchecked.
    QCOMPARE(p.actionCheck, check ? 2 : 0);
    // The two-hour box is never ticked here, so 0 is expected.
    QCOMPARE(p.twoHourMode, 0);
    QStringList names;
    // The names hand over all four selector texts, "None" included, not just the chosen ones.
    for (const char *n : {"cBox_action_1", "cBox_action_2", "cBox_action_3", "cBox_action_4"})
        names << child<QComboBox>(panel, n)->currentText();
    QCOMPARE(p.actionNames, names);
    // While a run is on, Start is disabled with its busy text and colour, Stop is enabled, and the
    // progress label reads 0%.
    QVERIFY(!start->isEnabled());
    QCOMPARE(start->text(), QStringLiteral("测试中"));
    QCOMPARE(start->styleSheet(), QStringLiteral("background-color: rgb(0, 85, 127);"));
    QVERIFY(child<QPushButton>(panel, "pb_stop")->isEnabled());
    QCOMPARE(child<QLabel>(panel, "label_staus_3")->text(), QStringLiteral("0%"));
}

void TestAgingStation::startStaysOffUntilTheRunHasEnded()
{
    ScopedCurrentDir dir;
    FakePrompts prompts;
    AgingTest panel(2);
    panel.stationPollTimer()->stop();
    panel.add_spin_box_list(library());
    child<QLineEdit>(panel, "le_sn")->setText(kSerial);
    // The interval is an hour, so no step happens before the stop.
    child<QLineEdit>(panel, "le_invel")->setText("3600000"); // no step before the stop
    choose(panel, {"open", "Pinch"});
    auto *start = child<QPushButton>(panel, "pb_start");
    auto *stop = child<QPushButton>(panel, "pb_stop");
    start->click();
    // The worker runs in its own thread, so the test waits until it reports that it is testing.
    QTRY_VERIFY(panel.stationWorker()->isTesting());

    // The worker's report of the end is what brings Start back.
    stop->click();
    // Right after the click, Stop is off but Start is still busy. Only the worker's end report
    // re-enables Start.
    QVERIFY(!stop->isEnabled());
    QVERIFY(!start->isEnabled());
    QCOMPARE(start->text(), QStringLiteral("测试中"));
    QTRY_VERIFY(start->isEnabled());
    QCOMPARE(start->text(), QStringLiteral("开始测试"));
    // Back at idle, Start's style sheet is empty again.
    QVERIFY(start->styleSheet().isEmpty());
    QVERIFY(!stop->isEnabled());
    QVERIFY(!panel.stationWorker()->isTesting());

    // A second run starts and ends the same way, with its own log lines.
    start->click();
    QTRY_VERIFY(panel.stationWorker()->isTesting());
    stop->click();
    QTRY_VERIFY(start->isEnabled());
    // Each run logs its own start line. The stopped runs add no completion line.
    QTRY_COMPARE(withoutTime(logText(panel)), (QStringList{" 开始测试", " 开始测试"}));
    QCOMPARE(prompts.count("warning"), 0);
}

void TestAgingStation::statusReactions_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("box");   // "title/text", empty for none
    QTest::addColumn<QString>("state"); // "label_staus" afterwards
    QTest::addColumn<bool>("connectOn");
    QTest::addColumn<bool>("snCleared");

    // Codes 1 and 2 are expected to drop to offline, re-enable Connect and clear the serial. Codes
    // 3, 4, 7 and 8 warn but keep the panel connected.
    QTest::newRow("1 port closed") << 1 << "警告/串口已断开" << "离线" << true << true;
    QTest::newRow("2 link lost") << 2 << "警告/设备掉线" << "离线" << true << true;
    QTest::newRow("3 port not opened") << 3 << "警告/打开串口失败" << "已连接" << false << false;
    QTest::newRow("4 handshake not sent") << 4 << "警告/握手失败" << "已连接" << false << false;
    QTest::newRow("5 connected") << 5 << "" << "已连接" << false << false;
    QTest::newRow("7 serial number length") << 7 << "SN/sn少于19位" << "已连接" << false << false;
    QTest::newRow("8 serial number not confirmed") << 8 << "SN/SN写入失败" << "已连接" << false << false;
    // A code the panel has no reaction for, such as 42, changes nothing and opens no box.
    QTest::newRow("other codes ignored") << 42 << "" << "已连接" << false << false;
}

void TestAgingStation::statusReactions()
{
    QFETCH(int, code);
    QFETCH(QString, box);
    QFETCH(QString, state);
    QFETCH(bool, connectOn);
    QFETCH(bool, snCleared);

    ScopedCurrentDir dir;
    FakePrompts prompts;
    AgingTest panel(3);
    panel.stationPollTimer()->stop();
    // The panel is first put into the connected state, so each code's effect is seen from there.
    panel.updata_device_status(AgingDeviceStatus::Connected);
    child<QLineEdit>(panel, "le_sn")->setText(kSerial);
    QString stateWhenWarned;
    // Records the status label at the moment the warning opens, to check the order of label change
    // and warning.
    prompts.onWarning = [&](const QString &) { stateWhenWarned = child<QLabel>(panel, "label_staus")->text(); };

    panel.updata_device_status(code);
    QCOMPARE(prompts.count("warning"), box.isEmpty() ? 0 : 1);
    if (!box.isEmpty())
        QCOMPARE(prompts.calls.at(0).title + "/" + prompts.calls.at(0).text, box);
    QCOMPARE(child<QLabel>(panel, "label_staus")->text(), state);
    QCOMPARE(child<QPushButton>(panel, "pb_connect")->isEnabled(), connectOn);
    QCOMPARE(child<QPushButton>(panel, "pb_disconnect")->isEnabled(), !connectOn);
    QCOMPARE(child<QLineEdit>(panel, "le_sn")->text().isEmpty(), snCleared);
    // A lost link shows as lost before the warning opens.
    if (snCleared)
        QCOMPARE(stateWhenWarned, QStringLiteral("离线"));
}

void TestAgingStation::progressDisplay_data()
{
    QTest::addColumn<double>("percent");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("bar");
    // The bar shows at least 1, so 0 and 0.5 both show 1. 100/3 shows 33 on the bar.
    QTest::newRow("0 shows the bar at 1") << 0.0 << "0%" << 1;
    QTest::newRow("half a percent") << 0.5 << "0.5%" << 1;
    // The label shows at most six significant digits, so 33.333… reads "33.3333".
    QTest::newRow("a third") << 100.0 / 3 << "33.3333%" << 33;
    QTest::newRow("50") << 50.0 << "50%" << 50;
    QTest::newRow("100") << 100.0 << "100%" << 100;
    // Values over 100 still show in the text, but the bar stays at its maximum of 100.
    QTest::newRow("a timed run's last cycle past the two hours") << 100.25 << "100.25%" << 100;
    QTest::newRow("small fractions in six digits") << 1e-4 << "0.0001%" << 1;
}

void TestAgingStation::progressDisplay()
{
    QFETCH(double, percent);
    QFETCH(QString, text);
    QFETCH(int, bar);
    ScopedCurrentDir dir;
    FakePrompts prompts;
    AgingTest panel(4);
    panel.set_percentage_clicked(percent);
    QCOMPARE(child<QLabel>(panel, "label_staus_3")->text(), text);
    QCOMPARE(child<QProgressBar>(panel, "progressBar")->value(), bar);
}

void TestAgingStation::highestTemperatureDisplay_data()
{
    QTest::addColumn<int>("temperature");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("style");
    const QString black = QString::fromLatin1(statestyle::kNormal);
    const QString red = QString::fromLatin1(statestyle::kOffline);
    // 55 is the highest value expected in the normal style. From 56 up the offline style is
    // expected.
    QTest::newRow("55 black") << 55 << "55度" << black;
    QTest::newRow("56 red") << 56 << "56度" << red;
    QTest::newRow("127 red") << 127 << "127度" << red;
    // A negative value keeps its minus sign in the label.
    QTest::newRow("below zero, with its sign") << -5 << "-5度" << black;
}

void TestAgingStation::highestTemperatureDisplay()
{
    QFETCH(int, temperature);
    QFETCH(QString, text);
    QFETCH(QString, style);
    ScopedCurrentDir dir;
    FakePrompts prompts;
    AgingTest panel(5);
    panel.show_max_temp(temperature, 1);
    QCOMPARE(child<QLabel>(panel, "label_staus_2")->text(), text);
    QCOMPARE(child<QLabel>(panel, "label_staus_2")->styleSheet(), style);
}

void TestAgingStation::temperatureWindowShowsLogsAlwaysAndTemperaturesDuringARun()
{
    ScopedCurrentDir dir;
    FakePrompts prompts;
    AgingTest panel(6);
    panel.stationPollTimer()->stop();
    DisplayTemperature *window = panel.stationTemperatureWindow();
    auto *t3 = window->findChild<QLabel *>("label_t3");
    const std::vector<int8_t> t{1, 2, -3, 4, 5, 6, 7, 8, 9, 10};

    // The log is recorded even while the window is closed.
    panel.recv_test_log_clicked("2024-01-01_00-00-00 开始测试");
    // With the window closed, temperatures are not shown.
    panel.show_all_temp(t, kSerial); // window closed: dropped
    child<QPushButton>(panel, "pb_check_ature")->click();
    QVERIFY(window->isVisible());
    QCOMPARE(logText(panel), QStringList{"2024-01-01_00-00-00 开始测试"});
    // With the window open but no run going, temperatures are still not shown. t3 stays empty.
    panel.show_all_temp(t, kSerial); // open, but no run: dropped
    QVERIFY(t3->text().isEmpty());

    panel.add_spin_box_list(library());
    child<QLineEdit>(panel, "le_sn")->setText(kSerial);
    child<QLineEdit>(panel, "le_invel")->setText("3600000");
    choose(panel, {"open"});
    child<QPushButton>(panel, "pb_start")->click();
    panel.show_all_temp(t, kSerial);
    // The third value of t is -3, so label_t3 shows it.
    QCOMPARE(t3->text(), QStringLiteral("-3"));
    QCOMPARE(window->findChild<QLabel *>("label_SN")->text(), kSerial);

    // The stop button ends the updates at once; the labels keep their values.
    child<QPushButton>(panel, "pb_stop")->click();
    // After Stop, temperatures are ignored at once, without waiting for the worker's end report.
    panel.show_all_temp({9, 9, 9, 9, 9, 9, 9, 9, 9, 9}, kSerial);
    QCOMPARE(t3->text(), QStringLiteral("-3"));
    window->close();
    QVERIFY(!window->isVisible());
    // Log lines are kept after the window closes too.
    panel.recv_test_log_clicked("closed, still kept");
    QCOMPARE(logText(panel).last(), QStringLiteral("closed, still kept"));
}

void TestAgingStation::portListRefilledOnlyWhenItChanged()
{
    ScopedCurrentDir dir;
    FakePrompts prompts;
    AgingTest panel(8);
    panel.stationPollTimer()->stop();
    auto *box = child<QComboBox>(panel, "cBox_num");
    panel.add_port_nums({"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB1"});
    box->setCurrentIndex(2);
    // The same list again leaves the items alone, so the user's choice of index 2 stays.
    panel.add_port_nums({"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB1"});
    QCOMPARE(box->currentText(), QStringLiteral("/dev/ttyUSB1"));
    // The same names in another order are another list.
    panel.add_port_nums({"/dev/ttyUSB1", "/dev/ttyS0", "/dev/ttyUSB0"});
    QCOMPARE(comboItems(box), (QStringList{"/dev/ttyUSB1", "/dev/ttyS0", "/dev/ttyUSB0"}));
    QCOMPARE(box->currentIndex(), 0);
    // An empty list empties the box.
    panel.add_port_nums({});
    QCOMPARE(box->count(), 0);
}

void TestAgingStation::actionLibraryFillsTheSelectors()
{
    ScopedCurrentDir dir;
    FakePrompts prompts;
    AgingTest panel(9);
    panel.add_spin_box_list(library());
    for (const char *name : {"cBox_action_1", "cBox_action_2", "cBox_action_3", "cBox_action_4"})
        QCOMPARE(comboItems(child<QComboBox>(panel, name)), (QStringList{"None", "Pinch", "open", "握拳"}));
}

void TestAgingStation::serialNumberFromTheHand()
{
    ScopedCurrentDir dir;
    FakePrompts prompts;
    AgingTest panel(10);
    auto *sn = child<QLineEdit>(panel, "le_sn");
    sn->setText("typed");
    // An empty serial from the hand leaves the typed text alone. A non-empty one replaces it as it
    // stands, markup included.
    panel.show_sn_clicked(QString());
    QCOMPARE(sn->text(), QStringLiteral("typed"));
    panel.show_sn_clicked("<b>SIMHAND</b>");
    QCOMPARE(sn->text(), QStringLiteral("<b>SIMHAND</b>"));
}

void TestAgingStation::stationEndToEnd()
{
    ScopedCurrentDir dir;
    tavro::ScopedTimeScale fast(0.01);
    FakePrompts prompts;
    SimHand hand;
    hand.setSerialNumber("HANDS-OWN-NUMBER-01");
    hand.setBehaviour(194, SimHand::Behaviour::silence());
    // Joint j reads 15 + j, so the temperatures run from 16 to 25 and the highest is 25.
    for (int j = 1; j <= 10; ++j)
        hand.setTemperature(j, qint8(15 + j));
    // The hand's port is added to the listing, so the panel's poll can offer it.
    tavro::ScopedExtraPortNames extraPorts({hand.portName()});
    AgingTest panel(11);
    panel.add_spin_box_list(library());
    panel.show();

    // The one-second poll lists the hand's port and keeps running while the
    // panel connects, as it does for a user.
    auto *ports = child<QComboBox>(panel, "cBox_num");
    QTRY_VERIFY_WITH_TIMEOUT(ports->findText(hand.portName()) >= 0, 20000);
    ports->setCurrentIndex(ports->findText(hand.portName()));
    child<QPushButton>(panel, "pb_connect")->click();
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(panel, "label_staus")->text(), QStringLiteral("已连接"), kSlowMs);
    QVERIFY(!child<QPushButton>(panel, "pb_connect")->isEnabled());
    QVERIFY(child<QPushButton>(panel, "pb_disconnect")->isEnabled());
    // The hand does not tell its number; the user types it after the
    // connect, and the report is named after it. A number of the wrong
    // length is refused by the worker.
    auto *sn = child<QLineEdit>(panel, "le_sn");
    // The field is still empty after the connect, so nothing from the hand filled it in.
    QCOMPARE(sn->text(), QString());
    // Counts the typed numbers the panel hands on after Return.
    QSignalSpy edited(&panel, &AgingTest::sn_edited_signal);
    // 18 characters: the worker refuses the number with a box titled "SN".
    typeInto(sn, "SIMHAND00000000007");
    QTRY_COMPARE_WITH_TIMEOUT(prompts.messages(), QStringList{QStringLiteral("sn少于19位")}, kSlowMs);
    QCOMPARE(prompts.calls.at(0).title, QStringLiteral("SN"));
    // The refusal prompt is cleared so the warning counts below start from zero.
    prompts.clear();
    typeInto(sn, "SIMHAND000000000077");
    // 25 is the highest of the temperatures 16 to 25 set above.
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(panel, "label_staus_2")->text(), QStringLiteral("25度"), 20000);

    choose(panel, {"open", "Pinch"});
    // Two repeats of "open" then "Pinch" make a short run at the scaled time.
    child<QLineEdit>(panel, "le_num")->setText("2");
    child<QPushButton>(panel, "pb_start")->click();
    QTRY_COMPARE_WITH_TIMEOUT(child<QPushButton>(panel, "pb_start")->text(), QStringLiteral("开始测试"), 30000);
    QCOMPARE(child<QLabel>(panel, "label_staus_3")->text(), QStringLiteral("100%"));
    // The worker's last log line is queued apart from the end of the run.
    QTRY_COMPARE_WITH_TIMEOUT(withoutTime(logText(panel)), (QStringList{" 开始测试", " 测试完成。测试次数：2"}),
                              kSlowMs);
    QTRY_COMPARE_WITH_TIMEOUT(dir.reports().size(), 1, 30000);
    // The report takes its name from the typed 19-character serial, not from the hand's own
    // number.
    QVERIFY(dir.reports().first().startsWith("SIMHAND000000000077_"));
    QCOMPARE(prompts.count("warning"), 0);

    // The hand's adapter is pulled out.
    hand.vanish();
    // Losing the hand's port is expected to give exactly one warning, the port-closed one.
    QTRY_COMPARE_WITH_TIMEOUT(prompts.count("warning"), 1, 20000);
    QCOMPARE(prompts.calls.at(0).text, QStringLiteral("串口已断开"));
    QCOMPARE(child<QLabel>(panel, "label_staus")->text(), QStringLiteral("离线"));
    QVERIFY(child<QPushButton>(panel, "pb_connect")->isEnabled());
    // Disconnected, a typed number waits for the next connect, which takes it.
    QCOMPARE(edited.size(), 2);
    typeInto(sn, "short");
    QCOMPARE(edited.size(), 2);
}

void TestAgingStation::temperatureWindowAsBuilt()
{
    DisplayTemperature window;
    QCOMPARE(window.objectName(), QStringLiteral("DisplayTemperature"));
    QCOMPARE(window.windowTitle(), QStringLiteral("设备温度"));
    QCOMPARE(window.size(), QSize(520, 237));
    QVERIFY(!(window.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));

    auto geometry = [&](const QString &name) {
        QWidget *w = window.findChild<QWidget *>(name);
        return w ? w->geometry() : QRect();
    };
    QCOMPARE(geometry("label_22"), QRect(10, 10, 81, 20));
    QCOMPARE(window.findChild<QLabel *>("label_22")->text(), QStringLiteral("设备温度"));
    QCOMPARE(window.findChild<QLabel *>("label_22")->font().pointSize(), 12);
    QCOMPARE(geometry("label_23"), QRect(10, 40, 61, 20));
    QCOMPARE(window.findChild<QLabel *>("label_23")->text(), QStringLiteral("设备SN:"));
    QCOMPARE(geometry("label_SN"), QRect(70, 40, 201, 20));
    QCOMPARE(geometry("textEdit"), QRect(240, 60, 271, 161));

    const QStringList names{"label", "label_4", "label_7", "label_5", "label_13",
                            "label_16", "label_15", "label_12", "label_17", "label_18"};
    for (int j = 1; j <= 10; ++j) {
        // Odd joints go in the left column at x 40 and even joints at x 160, two per row, 30
        // pixels apart. Joint 5, for example, sits at (40, 130), and its value label 40 pixels to
        // its right.
        const int x = j % 2 ? 40 : 160;
        const int y = 70 + 30 * ((j - 1) / 2);
        auto *name = window.findChild<QLabel *>(names.at(j - 1));
        QVERIFY(name);
        QCOMPARE(name->text(), QStringLiteral("%1#").arg(j));
        QCOMPARE(name->geometry(), QRect(x, y, 41, 19));
        QCOMPARE(name->font().pointSize(), 11);
        QCOMPARE(geometry(QStringLiteral("label_t%1").arg(j)), QRect(x + 40, y, 41, 19));
    }
}

void TestAgingStation::temperatureWindowValuesAndLog()
{
    DisplayTemperature window;
    // The values cover the whole int8_t range, from -128 to 127, and each shows as its plain
    // decimal.
    window.showTemperatures({-128, -1, 0, 1, 55, 56, 60, 61, 100, 127}, "<i>SN</i>");
    QStringList shown;
    for (int j = 1; j <= 10; ++j)
        shown << window.findChild<QLabel *>(QStringLiteral("label_t%1").arg(j))->text();
    QCOMPARE(shown, (QStringList{"-128", "-1", "0", "1", "55", "56", "60", "61", "100", "127"}));
    auto *sn = window.findChild<QLabel *>("label_SN");
    QCOMPARE(sn->text(), QStringLiteral("<i>SN</i>"));
    // Plain-text format makes the markup show as literal characters.
    QCOMPARE(sn->textFormat(), Qt::PlainText);

    // Fewer than ten values change only their own labels.
    window.showTemperatures({7, 8}, "X");
    QCOMPARE(window.findChild<QLabel *>("label_t2")->text(), QStringLiteral("8"));
    // Only two values came in, so label_t3 keeps the 0 from the first call.
    QCOMPARE(window.findChild<QLabel *>("label_t3")->text(), QStringLiteral("0"));

    // Log lines are plain text, one paragraph each, the last 10,000 kept.
    auto *log = window.findChild<QTextEdit *>("textEdit");
    window.appendLog("<b>not bold</b> & <a href=x>no link</a>");
    // An empty line still makes its own paragraph, which is why the text shows "\n\n" before
    // "third".
    window.appendLog(QString());
    window.appendLog("third");
    QCOMPARE(log->toPlainText(), QStringLiteral("<b>not bold</b> & <a href=x>no link</a>\n\nthird"));
    for (int i = 0; i < DisplayTemperature::kMaxLogLines + 5; ++i)
        window.appendLog(QStringLiteral("line %1").arg(i));
    const QStringList lines = log->toPlainText().split('\n');
    QCOMPARE(lines.size(), DisplayTemperature::kMaxLogLines);
    QCOMPARE(lines.first(), QStringLiteral("line 5"));
    QCOMPARE(lines.last(), QStringLiteral("line %1").arg(DisplayTemperature::kMaxLogLines + 4));
}

QTEST_MAIN(TestAgingStation)
#include "tst_agingstation.moc"
