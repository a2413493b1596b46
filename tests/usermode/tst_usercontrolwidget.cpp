// The prototype user control page: its form, the joint sliders and spin
// boxes (Return in any box applies them all), the action library and
// player, the details tab, and the tester against a recording host: runs
// that play through, stop at once, end on a fault or a lost hand, and never
// send a position beyond the hand's range.

#include "usermode/usercontrolwidget.h"

#include "tests/support/fakeprompts.h"
#include "shell/enterfilter.h"
#include "shell/seams.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

#include <memory>

namespace {

using Positions = std::vector<uint16_t>;

// What a host window would receive from the page.
struct RecordingHost : QObject
{
    // Each send_set_pos_signal is stored as a (joint, position) pair in the order it was emitted.
    // Each send_all_pos_signal is stored as a whole pose. The tests compare these lists whole, so
    // they check both the values and the order.
    QList<QPair<int, int>> singleMoves;
    QList<Positions> poses;

    // Both connections use this object as their context, so they end when the host is destroyed. A
    // signal emitted from another thread is delivered only when this thread's event loop runs.
    // That is why the tester tests wait with QTRY_ macros, which process events while they poll.
    explicit RecordingHost(UserControlWidget &page)
    {
        connect(&page, &UserControlWidget::send_set_pos_signal, this,
                [this](int joint, int pos) { singleMoves << qMakePair(joint, pos); });
        connect(&page, &UserControlWidget::send_all_pos_signal, this, [this](Positions p) { poses << p; });
    }
};

// Builds a ten-joint pose where entry k holds base + k. For example, pose(1000) gives 1000, 1001,
// …, 1009. The uint16_t cast wraps if base + k passes 65535.
Positions pose(uint16_t base)
{
    Positions p;
    for (int k = 0; k < 10; ++k)
        p.push_back(uint16_t(base + k));
    return p;
}

// Writes a pose as one action object: the name plus the keys pos_axis_1 to pos_axis_N, counted
// from 1. For example, p[0] is stored under pos_axis_1, and every value is written as a JSON
// integer.
QJsonObject action(const QString &name, const Positions &p)
{
    QJsonObject o;
    o.insert(QStringLiteral("name"), name);
    for (size_t k = 0; k < p.size(); ++k)
        o.insert(QStringLiteral("pos_axis_%1").arg(k + 1), int(p[k]));
    return o;
}

// Returns a combo box's entries in index order, so a whole list can be compared at once. This
// includes the leading "None" entry that the tester lists carry.
QStringList items(const QComboBox *combo)
{
    QStringList list;
    for (int i = 0; i < combo->count(); ++i)
        list << combo->itemText(i);
    return list;
}

// The log's lines with their time stamps taken off.
QStringList logTexts(const UserControlWidget &page)
{
    // The pattern is static, so it compiles once. It strips a leading "YYYY-MM-DD_HH-MM-SS: "
    // stamp only when one is present, so lines written without a stamp, such as the tester's
    // refusal line, pass through unchanged.
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}: "));
    // Splitting on newlines gives one entry per log line. An empty log gives a single empty
    // string.
    QStringList lines = page.findChild<QTextBrowser *>("text_tester_log")->toPlainText().split(QLatin1Char('\n'));
    for (QString &line : lines)
        line.remove(stamp);
    return lines;
}

// %1 takes the loop count the run reports at its end. The tests fill it with .arg(n), e.g.
// kEnd.arg(2) after two full passes.
const QString kEnd = QStringLiteral("测试结束，共循环%1次");
// This is the line a run logs just before its end line when it stops early on a reported fault or
// a lost hand, as testerEndsOnFaultOrLostHand expects.
const QString kFault = QStringLiteral("设备不在线或设备出错,停止测试");

} // namespace

// Qt Test runs each private slot as a test case and calls init before each one and cleanup after
// it. A slot ending in _data supplies the rows for the slot of the same name, and QFETCH reads
// them.
class TestUserControlWidget : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void form();
    void sliderMovesLeaveAsSignals();
    void returnInAnyBoxAppliesEveryBox();
    void setJointIsSilentAndClamped();
    void detailsTab();
    void loadActions_data();
    void loadActions();
    void failedReadKeepsTheLibrary();
    void playerLoadPlayAndZero();
    void testerRefusesOfflineOrWithoutActions();
    void testerRepeatZeroSendsNothing();
    void testerPlaysTwoActionsTwiceClamped();
    void testerStopsAtOnceAndStartsAgain();
    void testerEndsOnFaultOrLostHand_data();
    void testerEndsOnFaultOrLostHand();
    void destroyedWhileRunning();
    void logIsPlainTextAndInfiniteRepeatFollowsItsBox();

private:
    void writeActions(const QList<QJsonObject> &actions);
    void writeFile(const QByteArray &content);
    static void click(UserControlWidget &page, const char *name);
    static void chooseTesterActions(UserControlWidget &page, const QStringList &names, int repeat, int intervalMs);

    // Each test gets a fresh temporary folder. m_folder makes the page look for its action file
    // there for as long as the object lives. m_prompts records each prompt the page raises as a
    // title and text.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<seams::ScopedActionFolder> m_folder;
    std::unique_ptr<FakePrompts> m_prompts;
};

void TestUserControlWidget::init()
{
    // A new directory per test keeps action files from one case out of the next. If QVERIFY fails
    // here, init stops and Qt Test skips that test function.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_folder = std::make_unique<seams::ScopedActionFolder>(m_dir->path());
    m_prompts = std::make_unique<FakePrompts>();
}

void TestUserControlWidget::cleanup()
{
    // The members are released in reverse order of creation, so the scoped folder ends before its
    // directory is deleted.
    m_prompts.reset();
    m_folder.reset();
    m_dir.reset();
}

void TestUserControlWidget::writeFile(const QByteArray &content)
{
    // The page reads this exact file name from the folder set in init. Truncate makes a shorter
    // rewrite replace all of the earlier content.
    QFile file(QDir(m_dir->path()).filePath(QStringLiteral("actions.json")));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The QFile closes when it leaves scope, so the content is written out before the page reads
    // it.
    file.write(content);
}

void TestUserControlWidget::writeActions(const QList<QJsonObject> &actions)
{
    QJsonArray array;
    for (const QJsonObject &a : actions)
        array.append(a);
    // The page is given a top-level JSON array of action objects, in the order they were passed.
    writeFile(QJsonDocument(array).toJson());
}

void TestUserControlWidget::click(UserControlWidget &page, const char *name)
{
    // A missing button fails the test with its object name as the message. QVERIFY2 returns only
    // from this helper.
    auto *button = page.findChild<QPushButton *>(name);
    QVERIFY2(button, name);
    // A real mouse click goes through the button's clicked signal, just as a user's click would.
    QTest::mouseClick(button, Qt::LeftButton);
}

void TestUserControlWidget::chooseTesterActions(UserControlWidget &page, const QStringList &names, int repeat,
                                                int intervalMs)
{
    // The tester has four action slots. The names fill the slots in order and any slot left over
    // is set to "None". For example, {"A", "None", "B"} leaves slots 2 and 4 empty.
    for (int k = 1; k <= 4; ++k) {
        auto *combo = page.findChild<QComboBox *>(QStringLiteral("combo_tester_action_list_%1").arg(k));
        // setCurrentText only selects an entry that already exists. So an action file must be
        // loaded first, and on empty lists nothing gets chosen.
        combo->setCurrentText(k <= names.size() ? names.at(k - 1) : QStringLiteral("None"));
        // Every slot gets the same hold, in milliseconds. 0 means the next step follows at once.
        page.findChild<QLineEdit *>(QStringLiteral("line_tester_interval_%1").arg(k))
            ->setText(QString::number(intervalMs));
    }
    // The repeat count is the number of passes over the chosen slots. 0 gives a run that sends
    // nothing.
    page.findChild<QLineEdit *>("line_tester_repeat_time")->setText(QString::number(repeat));
}

void TestUserControlWidget::form()
{
    // newInstance only succeeds when the class has a Q_INVOKABLE constructor, so this checks that
    // the page can be built through its meta-object.
    std::unique_ptr<QObject> made(UserControlWidget::staticMetaObject.newInstance());
    QVERIFY(qobject_cast<UserControlWidget *>(made.get()));

    UserControlWidget page;
    QCOMPARE(page.objectName(), QStringLiteral("UserControlWidget"));
    QCOMPARE(page.windowTitle(), QStringLiteral("Kavrin RudiVod"));
    QCOMPARE(page.size(), QSize(894, 795));
    // The page installs exactly one EnterFilter. returnInAnyBoxAppliesEveryBox tests the Return
    // handling that goes with it.
    QCOMPARE(page.findChildren<EnterFilter *>().size(), 1);

    auto *grid = page.findChild<QGridLayout *>("gridLayout");
    QVERIFY(grid);
    QCOMPARE(grid->horizontalSpacing(), 10);
    QCOMPARE(grid->verticalSpacing(), 5);
    // Columns 0, 2 and 4 hold joint boxes and stretch 8 each. Columns 1 and 3 are narrow gaps that
    // stretch 1.
    const int stretches[] = {8, 1, 8, 1, 8};
    for (int c = 0; c < 5; ++c)
        QCOMPARE(grid->columnStretch(c), stretches[c]);
    for (int n = 1; n <= 10; ++n) {
        auto *box = page.findChild<QGroupBox *>(QStringLiteral("groupBox_%1").arg(n));
        QVERIFY(box);
        QCOMPARE(box->title(), QStringLiteral("%1#关节").arg(n));
        int row, column, rowSpan, columnSpan;
        grid->getItemPosition(grid->indexOf(box), &row, &column, &rowSpan, &columnSpan);
        // Joints fill three per row and skip the gap columns. Joint 1 is at row 0, column 0; joint
        // 5 at row 1, column 2; joint 10 at row 3, column 0.
        QCOMPARE(row, (n - 1) / 3);
        QCOMPARE(column, 2 * ((n - 1) % 3));

        auto *slider = box->findChild<QSlider *>(QStringLiteral("slider_pos_%1").arg(n));
        QCOMPARE(slider->orientation(), Qt::Horizontal);
        QCOMPARE(slider->minimum(), 0);
        // The slider and the spin box share the range 0 to 4096. This is the limit that later
        // tests expect every sent position to respect.
        QCOMPARE(slider->maximum(), 4096);
        QCOMPARE(slider->singleStep(), 10);
        QCOMPARE(slider->pageStep(), 100);
        auto *spin = box->findChild<QSpinBox *>(QStringLiteral("spin_pos_%1").arg(n));
        QCOMPARE(spin->maximum(), 4096);
        QCOMPARE(box->findChild<QLabel *>(QStringLiteral("label_pos_state_%1").arg(n))->text(), QStringLiteral("0"));
        QCOMPARE(box->findChild<QPushButton *>(QStringLiteral("btn_show_%1").arg(n))->text(), QStringLiteral("详情"));
    }

    auto *tabs = page.findChild<QTabWidget *>("tab_function");
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->currentIndex(), 0);
    QVERIFY(tabs->tabBarAutoHide());
    QCOMPARE(tabs->minimumHeight(), 250);
    QCOMPARE(tabs->maximumHeight(), 300);
    const QStringList titles{"关节详情", "动作播放", "动作循环播放"};
    const QStringList objects{"tab", "tab_action_player", "tab_2"};
    // Each tab's title and object name are checked by index, so the tests depend on the tab order.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(tabs->tabText(i), titles.at(i));
        QCOMPARE(tabs->widget(i)->objectName(), objects.at(i));
    }
    for (const char *name : {"line_detail_pos_range", "line_detail_pos_deg", "line_detail_motor_temp",
                             "line_detail_motor_load", "line_vel", "line_cur"})
        QCOMPARE(page.findChild<QLineEdit *>(name)->text(), QStringLiteral("0"));
    QCOMPARE(page.findChild<QLineEdit *>("line_cvp_interval")->text(), QStringLiteral("10"));
    // The player has 12 axis edits, while a pose has only 10 joints. playerLoadPlayAndZero shows
    // that loading leaves edit 11 untouched.
    for (int k = 1; k <= 12; ++k)
        QCOMPARE(page.findChild<QLineEdit *>(QStringLiteral("line_action_player_axis_%1").arg(k))->text(),
                 QStringLiteral("0"));
    for (int k = 1; k <= 4; ++k) {
        QCOMPARE(page.findChild<QLineEdit *>(QStringLiteral("line_tester_interval_%1").arg(k))->text(),
                 QStringLiteral("1000"));
        // The tester lists stay empty until an action file is read. After that, each list starts
        // with "None".
        QCOMPARE(page.findChild<QComboBox *>(QStringLiteral("combo_tester_action_list_%1").arg(k))->count(), 0);
    }
    QCOMPARE(page.findChild<QLineEdit *>("line_tester_repeat_time")->text(), QStringLiteral("10"));
    QCOMPARE(page.findChild<QPushButton *>("btn_tester_start")->text(), QStringLiteral("开始"));
    QCOMPARE(page.findChild<QCheckBox *>("check_tester_infinite_repeat")->layoutDirection(), Qt::RightToLeft);
    QCOMPARE(page.findChild<QTextBrowser *>("text_tester_log")->font().pointSize(), 9);
    QCOMPARE(page.findChild<QSpinBox *>("spin_detail_cur_axis")->maximum(), 10);
    QCOMPARE(page.findChild<QSpinBox *>("spin_action_player_internal_id")->minimum(), 1);
    // A new page starts on joint 1 for details, offline, and with no tester run. The tester
    // refuses to start until deviceOnline is true.
    QCOMPARE(page.detailJoint.load(), 1);
    QVERIFY(!page.deviceOnline);
    QVERIFY(!page.testerRunning());
}

void TestUserControlWidget::sliderMovesLeaveAsSignals()
{
    UserControlWidget page;
    RecordingHost host(page);
    // setValue emits valueChanged, so moving the slider sends that one joint at once. The matching
    // spin box follows it, and no whole pose is sent.
    page.findChild<QSlider *>("slider_pos_4")->setValue(1234);
    QCOMPARE(host.singleMoves, (QList<QPair<int, int>>{{4, 1234}}));
    QCOMPARE(page.findChild<QSpinBox *>("spin_pos_4")->value(), 1234);
    QVERIFY(host.poses.isEmpty());
}

void TestUserControlWidget::returnInAnyBoxAppliesEveryBox()
{
    UserControlWidget page;
    RecordingHost host(page);
    auto *spin3 = page.findChild<QSpinBox *>("spin_pos_3");
    auto *spin7 = page.findChild<QSpinBox *>("spin_pos_7");
    // Changing a spin box only changes that box. Nothing is sent until Return is pressed.
    spin3->setValue(500);
    spin7->setValue(800);
    QVERIFY(host.singleMoves.isEmpty()); // typing alone moves nothing

    // Return in box 3 applies every box whose value differs from its slider, in joint order. So
    // joint 7 is sent too, even though its box never had focus.
    QTest::keyClick(spin3, Qt::Key_Return);
    QCOMPARE(host.singleMoves, (QList<QPair<int, int>>{{3, 500}, {7, 800}}));
    QCOMPARE(page.findChild<QSlider *>("slider_pos_3")->value(), 500);
    QCOMPARE(page.findChild<QSlider *>("slider_pos_7")->value(), 800);

    // Boxes that equal their sliders emit nothing.
    QTest::keyClick(page.findChild<QSpinBox *>("spin_pos_1"), Qt::Key_Enter);
    QCOMPARE(host.singleMoves.size(), 2);
}

void TestUserControlWidget::setJointIsSilentAndClamped()
{
    UserControlWidget page;
    RecordingHost host(page);
    // setJoint only updates the display and emits nothing. 5000 is limited to 4096. Joints 0 and
    // 11 lie outside 1 to 10 and have no effect.
    page.setJoint(2, 5000);
    QCOMPARE(page.findChild<QSlider *>("slider_pos_2")->value(), 4096);
    QCOMPARE(page.findChild<QSpinBox *>("spin_pos_2")->value(), 4096);
    page.setJoint(10, 12);
    QCOMPARE(page.findChild<QSlider *>("slider_pos_10")->value(), 12);
    page.setJoint(0, 100);
    page.setJoint(11, 100);
    QVERIFY(host.singleMoves.isEmpty());
    QVERIFY(host.poses.isEmpty());
}

void TestUserControlWidget::detailsTab()
{
    UserControlWidget page;
    // The details button of joint n makes n the detail joint and also moves the details spin box
    // to n.
    click(page, "btn_show_7");
    QCOMPARE(page.detailJoint.load(), 7);
    QCOMPARE(page.findChild<QSpinBox *>("spin_detail_cur_axis")->value(), 7);
    // Changing the spin box alone leaves detailJoint as it was. Only the switch button reads the
    // box.
    page.findChild<QSpinBox *>("spin_detail_cur_axis")->setValue(3);
    QCOMPARE(page.detailJoint.load(), 7); // only the switch button takes it
    click(page, "btn_detail_switch");
    QCOMPARE(page.detailJoint.load(), 3);
}

void TestUserControlWidget::loadActions_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("names");       // the player's list afterwards
    QTest::addColumn<QStringList>("boxes");       // every box's title and text, in order
    QTest::addColumn<QList<int>>("firstPositions"); // of the first name, joints 1 to 10

    // Builds the file bytes for each row in the same way writeActions does.
    const auto doc = [](const QList<QJsonObject> &actions) {
        QJsonArray array;
        for (const QJsonObject &a : actions)
            array.append(a);
        return QJsonDocument(array).toJson();
    };
    // In half, pos_axis_2 is a fraction and pos_axis_3 is too large for 16 bits.
    QJsonObject half = action(QStringLiteral("half"), pose(10));
    half.insert(QStringLiteral("pos_axis_2"), 100.5);
    half.insert(QStringLiteral("pos_axis_3"), 70000);
    QJsonObject stringKey = action(QStringLiteral("s"), pose(1));
    // A number given as a string counts as a missing field for that key.
    stringKey.insert(QStringLiteral("pos_axis_4"), QStringLiteral("100"));

    // The player's list comes out sorted by name, whatever the order in the file.
    QTest::newRow("names listed in order")
        << doc({action("b", pose(200)), action("a", pose(100))}) << QStringList{"a", "b"} << QStringList()
        << QList<int>{100, 101, 102, 103, 104, 105, 106, 107, 108, 109};
    // When a name appears twice, the later action replaces the earlier one, and the name is listed
    // once.
    QTest::newRow("same name twice: the later one")
        << doc({action("x", pose(1)), action("x", pose(50))}) << QStringList{"x"} << QStringList()
        << QList<int>{50, 51, 52, 53, 54, 55, 56, 57, 58, 59};
    QTest::newRow("a key that is a string skips the action")
        << doc({stringKey, action("ok", pose(7))}) << QStringList{"ok"}
        << QStringList{"字段缺失|动作's'缺少字段: pos_axis_4"} << QList<int>{7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Traced values: 100.5 reads as 0, and 70000 keeps its low 16 bits, 70000 − 65536 = 4464.
    // Nothing limits the stored value to 4096 here.
    QTest::newRow("fractions read 0, large values keep 16 bits")
        << doc({half}) << QStringList{"half"} << QStringList()
        << QList<int>{10, 0, 4464, 13, 14, 15, 16, 17, 18, 19};
    // An empty array leaves every list empty and raises the read-failure prompt.
    QTest::newRow("an empty array clears every list")
        << QByteArray("[]") << QStringList() << QStringList{"警告|配置文件读取失败"} << QList<int>();
}

void TestUserControlWidget::loadActions()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, names);
    QFETCH(QStringList, boxes);
    QFETCH(QList<int>, firstPositions);

    UserControlWidget page;
    // Loading an "old" action first shows that each case replaces the library rather than adding
    // to it, because "old" never appears in the expected names.
    writeActions({action(QStringLiteral("old"), pose(1))});
    click(page, "pb_read_action_file");
    writeFile(file);
    // The prompts from the first read are dropped, so only the second read's prompts are compared.
    m_prompts->clear();
    click(page, "pb_read_action_file");

    QStringList shown;
    for (const FakePrompts::Call &call : m_prompts->calls)
        shown << call.title + QLatin1Char('|') + call.text;
    QCOMPARE(shown, boxes);
    QCOMPARE(items(page.findChild<QComboBox *>("combo_action_player_list")), names);
    for (int k = 1; k <= 4; ++k)
        QCOMPARE(items(page.findChild<QComboBox *>(QStringLiteral("combo_tester_action_list_%1").arg(k))),
                 QStringList{"None"} + names);
    QCOMPARE(int(page.actionMap.size()), names.size());
    // actionMap is keyed by name. The stored positions of the first listed name are compared joint
    // by joint.
    if (!names.isEmpty()) {
        const Positions &stored = page.actionMap.at(names.first());
        QCOMPARE(QList<int>(stored.begin(), stored.end()), firstPositions);
    }
}

void TestUserControlWidget::failedReadKeepsTheLibrary()
{
    UserControlWidget page;
    writeActions({action(QStringLiteral("kept"), pose(1))});
    // loadActions can be called directly. It returns whether the read succeeded.
    QVERIFY(page.loadActions());
    // Without the file, the read raises two prompts: an error naming the missing file, then the
    // general read failure. The library loaded before it stays as it was.
    QFile::remove(QDir(m_dir->path()).filePath(QStringLiteral("actions.json")));
    m_prompts->clear();
    click(page, "pb_read_action_file");
    QCOMPARE(m_prompts->calls.size(), 2);
    QCOMPARE(m_prompts->calls.at(0).title, QStringLiteral("错误"));
    QVERIFY(m_prompts->calls.at(0).text.startsWith(QStringLiteral("配置文件不存在: ")));
    QCOMPARE(m_prompts->calls.at(1).text, QStringLiteral("配置文件读取失败"));
    QCOMPARE(items(page.findChild<QComboBox *>("combo_action_player_list")), QStringList{"kept"});
    QCOMPARE(int(page.actionMap.size()), 1);
}

void TestUserControlWidget::playerLoadPlayAndZero()
{
    UserControlWidget page;
    RecordingHost host(page);
    writeActions({action(QStringLiteral("fist"), pose(3000))});
    QVERIFY(page.loadActions());
    auto *edit11 = page.findChild<QLineEdit *>("line_action_player_axis_11");
    // Edit 11 has no joint behind it, so loading must not overwrite its text.
    edit11->setText(QStringLiteral("77"));
    click(page, "btn_action_player_load");
    for (int k = 1; k <= 10; ++k)
        QCOMPARE(page.findChild<QLineEdit *>(QStringLiteral("line_action_player_axis_%1").arg(k))->text(),
                 QString::number(3000 + k - 1));
    QCOMPARE(edit11->text(), QStringLiteral("77"));

    // Offline: a warning, nothing sent, the sliders stay.
    click(page, "btn_action_player_play");
    QCOMPARE(m_prompts->calls.size(), 1);
    QCOMPARE(m_prompts->calls.first().title, QStringLiteral("执行失败"));
    QCOMPARE(m_prompts->calls.first().text, QStringLiteral("设备不在线"));
    QVERIFY(host.poses.isEmpty());
    QCOMPARE(page.findChild<QSlider *>("slider_pos_1")->value(), 0);

    // Online: text that is no number sends 0, and nothing beyond 4096 leaves the page.
    page.deviceOnline = true;
    page.findChild<QLineEdit *>("line_action_player_axis_2")->setText(QStringLiteral("abc"));
    page.findChild<QLineEdit *>("line_action_player_axis_3")->setText(QStringLiteral("70000")); // 4464 in 16 bits
    page.findChild<QLineEdit *>("line_action_player_axis_4")->setText(QStringLiteral("4097"));
    page.findChild<QLineEdit *>("line_action_player_axis_5")->setText(QStringLiteral("-1"));
    // Traced values: "abc" sends 0; 70000 gives 4464 in 16 bits and is then limited to 4096; 4097
    // becomes 4096; "-1" sends 0. The sliders take on the sent pose, with no per-joint sends.
    click(page, "btn_action_player_play");
    QCOMPARE(host.poses.size(), 1);
    QCOMPARE(host.poses.first(), (Positions{3000, 0, 4096, 4096, 0, 3005, 3006, 3007, 3008, 3009}));
    QCOMPARE(page.findChild<QSlider *>("slider_pos_1")->value(), 3000);
    QCOMPARE(page.findChild<QSlider *>("slider_pos_4")->value(), 4096);
    QVERIFY(host.singleMoves.isEmpty());

    // Zero needs no hand online.
    page.deviceOnline = false;
    // Zero sends ten zeros even while offline, and moves the sliders back to 0.
    click(page, "btn_action_player_zero");
    QCOMPARE(host.poses.last(), Positions(10, 0));
    QCOMPARE(page.findChild<QSlider *>("slider_pos_1")->value(), 0);
    QVERIFY(host.singleMoves.isEmpty());
}

void TestUserControlWidget::testerRefusesOfflineOrWithoutActions()
{
    UserControlWidget page;
    RecordingHost host(page);
    // Starting while offline only raises a prompt. No run begins.
    click(page, "btn_tester_start");
    QCOMPARE(m_prompts->calls.size(), 1);
    QCOMPARE(m_prompts->calls.first().title, QStringLiteral("执行失败"));
    QCOMPARE(m_prompts->calls.first().text, QStringLiteral("设备未连接"));
    QVERIFY(!page.testerRunning());

    // Before any file was read the lists are empty: that chooses nothing.
    page.deviceOnline = true;
    // Online with empty lists, the refusal goes to the log without a time stamp, and no run
    // begins.
    click(page, "btn_tester_start");
    QVERIFY(!page.testerRunning());
    QCOMPARE(page.findChild<QTextBrowser *>("text_tester_log")->toPlainText(), QStringLiteral("没有选择动作..."));

    writeActions({action(QStringLiteral("a"), pose(1))});
    QVERIFY(page.loadActions());
    // With actions loaded but every slot on "None", the same refusal is added as a second log
    // line.
    chooseTesterActions(page, {}, 10, 0);
    click(page, "btn_tester_start");
    QVERIFY(!page.testerRunning());
    QCOMPARE(logTexts(page), (QStringList{"没有选择动作...", "没有选择动作..."}));
    QVERIFY(host.poses.isEmpty());
}

void TestUserControlWidget::testerRepeatZeroSendsNothing()
{
    UserControlWidget page;
    RecordingHost host(page);
    writeActions({action(QStringLiteral("a"), pose(1))});
    QVERIFY(page.loadActions());
    page.deviceOnline = true;
    // A repeat count of 0 still starts a run. It logs its start, completion and an end line with 0
    // loops, and sends nothing.
    chooseTesterActions(page, {"a"}, 0, 0);
    click(page, "btn_tester_start");
    // QTRY_ polls and processes events for up to 30 seconds until the worker's run has ended.
    QTRY_VERIFY_WITH_TIMEOUT(!page.testerRunning(), 30000);
    QCOMPARE(logTexts(page), (QStringList{"动作开始执行...", "测试完成", kEnd.arg(0)}));
    QVERIFY(host.poses.isEmpty());
    QCOMPARE(page.findChild<QPushButton *>("btn_tester_start")->text(), QStringLiteral("开始"));
}

void TestUserControlWidget::testerPlaysTwoActionsTwiceClamped()
{
    UserControlWidget page;
    RecordingHost host(page);
    Positions high = pose(100);
    // Index 4 is joint 5.
    high[4] = 5000; // stored beyond the hand's range
    writeActions({action(QStringLiteral("A"), pose(1000)), action(QStringLiteral("B"), high)});
    QVERIFY(page.loadActions());
    page.deviceOnline = true;
    // The "None" slot is skipped. With repeat 2 the order is A, B, A, B, each with a "send" log
    // line, and no hold because the interval is 0.
    chooseTesterActions(page, {"A", "None", "B"}, 2, 0);
    click(page, "btn_tester_start");
    // testerRunning is already true and the button label has changed as soon as the click returns,
    // before any event is processed.
    QVERIFY(page.testerRunning());
    QCOMPARE(page.findChild<QPushButton *>("btn_tester_start")->text(), QStringLiteral("停止"));
    QTRY_VERIFY_WITH_TIMEOUT(!page.testerRunning(), 30000);

    Positions clamped = high;
    clamped[4] = 4096;
    // B's joint 5 is stored as 5000 but is sent as 4096 on each pass.
    QCOMPARE(host.poses, (QList<Positions>{pose(1000), clamped, pose(1000), clamped}));
    QCOMPARE(logTexts(page),
             (QStringList{"动作开始执行...", "发送", "发送", "发送", "发送", "测试完成", kEnd.arg(2)}));
    // Lines from the tester carry the time.
    const QStringList raw = page.findChild<QTextBrowser *>("text_tester_log")->toPlainText().split('\n');
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}: 发送$")).match(raw.at(1)).hasMatch());
    QCOMPARE(page.findChild<QPushButton *>("btn_tester_start")->text(), QStringLiteral("开始"));
    QVERIFY(host.singleMoves.isEmpty());
}

void TestUserControlWidget::testerStopsAtOnceAndStartsAgain()
{
    UserControlWidget page;
    RecordingHost host(page);
    writeActions({action(QStringLiteral("A"), pose(1000)), action(QStringLiteral("B"), pose(2000))});
    QVERIFY(page.loadActions());
    page.deviceOnline = true;
    // A hold far longer than the test: only a stop that wakes the worker at
    // once lets the test go on.
    chooseTesterActions(page, {"A", "B"}, 10, 60000);
    click(page, "btn_tester_start");
    // Waits for A to arrive. The run then sits in its 60-second hold.
    QTRY_COMPARE_WITH_TIMEOUT(host.poses.size(), 1, 30000);

    // Stop during the hold: the end line at once, the button back to "开始".
    click(page, "btn_tester_start");
    QVERIFY(!page.testerRunning());
    QCOMPARE(logTexts(page).last(), kEnd.arg(1));
    QCOMPARE(page.findChild<QPushButton *>("btn_tester_start")->text(), QStringLiteral("开始"));

    // Started right after: the old worker is joined, the new run sends its first action.
    click(page, "btn_tester_start");
    QVERIFY(page.testerRunning());
    QTRY_COMPARE_WITH_TIMEOUT(host.poses.size(), 2, 30000);
    QCOMPARE(host.poses.at(1), pose(1000));

    // Offline, the button only warns, also during a run.
    page.deviceOnline = false;
    m_prompts->clear();
    // While offline, the button only warns and leaves the running worker alone.
    click(page, "btn_tester_start");
    QCOMPARE(m_prompts->calls.size(), 1);
    QCOMPARE(m_prompts->calls.first().text, QStringLiteral("设备未连接"));
    QVERIFY(page.testerRunning());
    page.deviceOnline = true;
    // stopTester ends the second run directly. The log then holds two end lines, each counting 1
    // loop.
    page.stopTester();
    QCOMPARE(logTexts(page).count(kEnd.arg(1)), 2);
}

void TestUserControlWidget::testerEndsOnFaultOrLostHand_data()
{
    // The codes are fed in order to faultCode.see while A's hold is running.
    QTest::addColumn<QList<int>>("faults"); // what the host's polls read during the first hold
    QTest::addColumn<bool>("online");
    QTest::newRow("fault reported") << QList<int>{0x21} << true;
    // A fault that reads 0 again before the next step still ends the run, so a fault that has been
    // seen is not undone by a later clear read.
    QTest::newRow("fault gone again before the next step") << QList<int>{0x21, 0} << true;
    // In this row no fault is reported, but the hand goes offline.
    QTest::newRow("hand lost") << QList<int>{0} << false;
}

void TestUserControlWidget::testerEndsOnFaultOrLostHand()
{
    QFETCH(QList<int>, faults);
    QFETCH(bool, online);
    UserControlWidget page;
    RecordingHost host(page);
    writeActions({action(QStringLiteral("A"), pose(1000)), action(QStringLiteral("B"), pose(2000))});
    QVERIFY(page.loadActions());
    page.deviceOnline = true;
    // The host's polls see the fault while the first action holds; the hold
    // is long enough for the first step to reach the host on a busy machine
    // before the worker looks again.
    chooseTesterActions(page, {"A", "B"}, 10, 2000);
    click(page, "btn_tester_start");
    QTRY_COMPARE_WITH_TIMEOUT(host.poses.size(), 1, 30000);
    // Each code goes through see(), as if the host had polled the hand that many times.
    for (int code : faults)
        page.faultCode.see(code);
    page.deviceOnline = online;
    QTRY_VERIFY_WITH_TIMEOUT(!page.testerRunning(), 30000);
    // B is never sent. The log shows the start, one send, the fault line and an end line counting
    // 1 loop.
    QCOMPARE(host.poses.size(), 1);
    QCOMPARE(logTexts(page), (QStringList{"动作开始执行...", "发送", kFault, kEnd.arg(1)}));
}

void TestUserControlWidget::destroyedWhileRunning()
{
    // The page lives in a unique_ptr, so it can be destroyed in the middle of a run while the host
    // is still alive.
    auto page = std::make_unique<UserControlWidget>();
    RecordingHost host(*page);
    writeActions({action(QStringLiteral("A"), pose(1000))});
    QVERIFY(page->loadActions());
    page->deviceOnline = true;
    chooseTesterActions(*page, {"A"}, 10, 60000);
    click(*page, "btn_tester_start");
    QTRY_COMPARE_WITH_TIMEOUT(host.poses.size(), 1, 30000);
    page.reset(); // stops and joins the worker waiting in its hold
    // Any signal queued from the worker would be delivered here. The count stays at 1, which shows
    // that nothing was sent after the page was destroyed.
    QCoreApplication::processEvents();
    QCOMPARE(host.poses.size(), 1);
}

void TestUserControlWidget::logIsPlainTextAndInfiniteRepeatFollowsItsBox()
{
    UserControlWidget page;
    // The text is added as plain text, so the markup and the & appear literally in the log.
    page.recv_tester_log_clicked(QStringLiteral("<b>x</b> & y"));
    QVERIFY(logTexts(page).last() == QStringLiteral("<b>x</b> & y"));
    QTest::mouseClick(page.findChild<QCheckBox *>("check_tester_infinite_repeat"), Qt::LeftButton);
    // Clicking the box stores its check state, and Qt::Checked is 2.
    QCOMPARE(page.infiniteRepeat.load(), 2);
}

// QTEST_MAIN creates the application and runs the slots. The moc include is needed because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestUserControlWidget)
#include "tst_usercontrolwidget.moc"
