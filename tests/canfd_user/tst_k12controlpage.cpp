// The CAN-FD control page: the twelve joint columns and their sliders from 0
// to 2000, positions from the host, the plot panel in its detail tab, and
// the action library, player and loop tester with twelve positions per
// action, recorded as the CAN-FD host receives them.

#include "canfd_user/k12_usercontrolnewwidget.h"
#include "canfd_user/k12_userplot.h"
#include "shell/actionfile.h"
#include "shell/seams.h"
#include "tests/support/fakeprompts.h"
#include "usermode/usercontrolnewwidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSlider>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>
#include <optional>

namespace {

using Positions = std::vector<uint16_t>;

template <typename T>
T *child(const QWidget &page, const QString &name)
{
    return page.findChild<T *>(name);
}

QPushButton *button(const QWidget &page, const char *name)
{
    return child<QPushButton>(page, QString::fromLatin1(name));
}

QLineEdit *playerEdit(const QWidget &page, int field)
{
    return child<QLineEdit>(page, QStringLiteral("line_action_player_axis_%1").arg(field));
}

Positions pose(int count, int base, int step = 1)
{
    Positions p;
    for (int k = 0; k < count; ++k)
        p.push_back(uint16_t(base + k * step));
    return p;
}

QByteArray library(const QList<QPair<QString, Positions>> &actions)
{
    QJsonArray array;
    for (const auto &[name, positions] : actions)
        array.append(actionfile::makeAction(name, positions));
    return QJsonDocument(array).toJson();
}

// The CAN-FD host as far as the player and the tester reach it: the moves
// and saves the page asks for; it reports the hand online.
struct Host : QObject
{
    QList<Positions> moves;
    QList<QPair<QString, QList<uint16_t>>> saves;
    int singleMoves = 0;
    std::function<void(int move)> onMove; // at each move, in the page's thread

    explicit Host(JointControlPage &page)
    {
        page.deviceOnline = true;
        connect(&page, &JointControlPage::send_all_pos_signal, this, [this](Positions pos) {
            moves << pos;
            if (onMove)
                onMove(int(moves.size()));
        });
        connect(&page, &JointControlPage::send_save_json_file_signal, this,
                [this](QString s, QList<uint16_t> vec) { saves << qMakePair(s, vec); });
        connect(&page, &JointControlPage::send_set_pos_signal, this, [this](int, int) { ++singleMoves; });
    }
};

void chooseForTester(const QWidget &page, const QStringList &names, const QString &interval, const QString &repeat)
{
    for (int k = 1; k <= 4; ++k) {
        auto *combo = child<QComboBox>(page, QStringLiteral("combo_tester_action_list_%1").arg(k));
        combo->setCurrentIndex(combo->findText(names.value(k - 1, QStringLiteral("None"))));
        child<QLineEdit>(page, QStringLiteral("line_tester_interval_%1").arg(k))->setText(interval);
    }
    child<QLineEdit>(page, QStringLiteral("line_tester_repeat_time"))->setText(repeat);
}

QStringList logTexts(const QWidget &page)
{
    QStringList texts;
    const QString all = child<QTextBrowser>(page, QStringLiteral("text_tester_log"))->toPlainText();
    for (const QString &line : all.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        texts << line.mid(line.indexOf(QStringLiteral(": ")) + 2);
    return texts;
}

QPair<int, int> gridCell(const JointControlPage &page, int joint)
{
    auto *grid = qobject_cast<QGridLayout *>(child<QWidget>(page, QStringLiteral("widget"))->layout());
    QWidget *column = page.jointSlider(joint)->parentWidget();
    int row = -1, col = -1, rowSpan = 0, colSpan = 0;
    grid->getItemPosition(grid->indexOf(column), &row, &col, &rowSpan, &colSpan);
    return {row, col};
}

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

    void init();
    void cleanup();
    void actionTabs();
    void actionFile_data();
    void actionFile();
    void savedHereLoadsOnBothPages();
    void playAndZero();
    void testerPlaysTwelveJointPoses();
    void testerEndsOnALostHand();
    void pageClosedDuringATest();

private:
    void writeFile(const QByteArray &bytes);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::optional<seams::ScopedActionFolder> m_actionFolder;
    std::unique_ptr<FakePrompts> m_prompts;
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
    QCOMPARE(qobject_cast<QOpenGLWidget *>(picture) != nullptr, context.create());
    QVERIFY(picture->testAttribute(Qt::WA_AlwaysStackOnTop));
    auto *hand = child<QLabel>(page, QStringLiteral("label_hand_picture"));
    QVERIFY(hand);
    QVERIFY(!hand->pixmap().isNull());

    QTabWidget *tabs = page.functionTabs();
    QCOMPARE(tabs->objectName(), QStringLiteral("tab_function"));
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
        QCOMPARE(child<QLabel>(page, "label_joint_" + n + "_1")->text(), names.at(joint - 1).first);
        QCOMPARE(child<QLabel>(page, "label_joint_" + n + "_2")->text(), names.at(joint - 1).second);
        // Joints 1 to 6 above, 7 to 12 below, left to right.
        QCOMPARE(gridCell(page, joint), qMakePair((joint - 1) / 6, (joint - 1) % 6));
    }
    QVERIFY(!page.jointSlider(13));

    // The detail buttons do nothing on this page.
    QSignalSpy moves(&page, &JointControlPage::send_set_pos_signal);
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
    page.jointSlider(11)->setValue(5000); // dragged to its end
    QSlider *slider = page.jointSlider(5);
    slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(moves.count(), 4);
    QCOMPARE(moves.at(0), (QList<QVariant>{12, 1500}));
    QCOMPARE(moves.at(1), (QList<QVariant>{11, 2000}));
    QCOMPARE(moves.at(2), (QList<QVariant>{5, 1}));
    QCOMPARE(moves.at(3), (QList<QVariant>{5, 2}));

    // Display moves are silent and clamp to the slider's range.
    page.setJointSlider(12, 3000);
    page.setJointSlider(13, 100);
    QCOMPARE(page.jointSlider(12)->value(), 2000);
    QCOMPARE(moves.count(), 4);
}

void TestK12ControlPage::positionsFromTheHost()
{
    K12_UserControlNewWidget page;
    QList<int> positions;
    for (int k = 1; k <= 13; ++k)
        positions << 100 * k;
    page.showCurrentPositions(positions); // the thirteenth is ignored
    QCOMPARE(readouts(page), (QStringList{"100", "200", "300", "400", "500", "600", "700", "800", "900", "1000",
                                          "1100", "1200"}));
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
    QCOMPARE(layout->count(), 1);
    QCOMPARE(layout->itemAt(0)->widget(), page.plot);
    // The tab holds the panel and nothing else of its own.
    QCOMPARE(page.detailTab()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly),
             (QList<QWidget *>{page.plot}));

    QPointer<K12_UserPlot> plot = page.plot;
    {
        auto *owned = new K12_UserControlNewWidget;
        plot = owned->plot;
        delete owned;
    }
    QVERIFY(plot.isNull()); // it goes with its page
}

// ---------------------------------------------------------------- actions

void TestK12ControlPage::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_actionFolder.emplace(m_dir->path());
    m_prompts = std::make_unique<FakePrompts>();
}

void TestK12ControlPage::cleanup()
{
    m_prompts.reset();
    m_actionFolder.reset();
    m_dir.reset();
}

void TestK12ControlPage::writeFile(const QByteArray &bytes)
{
    QFile f(actionfile::actionFilePath());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

void TestK12ControlPage::actionTabs()
{
    K12_UserControlNewWidget page;
    Host host(page);
    QTabWidget *tabs = page.functionTabs();
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->tabText(1), QStringLiteral("动作播放"));
    QCOMPARE(tabs->tabText(2), QStringLiteral("动作循环播放"));
    QCOMPARE(tabs->widget(1), page.actionPlayerTab());
    QCOMPARE(tabs->widget(2), page.actionLoopTab());
    for (int field = 1; field <= 12; ++field)
        QVERIFY(playerEdit(page, field));

    // The built-in actions' buttons are there and do nothing.
    const QList<QPair<const char *, QString>> builtIn{{"btn_action_player_internal_play", "播放"},
                                                      {"btn_action_player_internal_play_2", "读取"},
                                                      {"btn_action_player_internal_play_3", "写入"}};
    for (const auto &[name, text] : builtIn) {
        QPushButton *b = button(page, name);
        QVERIFY2(b, name);
        QCOMPARE(b->parentWidget(), page.actionPlayerTab());
        QCOMPARE(b->text(), text);
        b->click();
    }
    QVERIFY(host.moves.isEmpty());
    QCOMPARE(host.singleMoves, 0);
    QVERIFY(m_prompts->calls.isEmpty());
}

void TestK12ControlPage::actionFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("boxes");

    // As the ten-joint pages save them: every element lacks its eleventh key.
    QTest::newRow("ten keys") << library({{"open", pose(10, 100)}, {"fist", pose(10, 1000)}}) << QStringList{}
                              << QStringList{"动作'fist'缺少字段: pos_axis_11", "动作'open'缺少字段: pos_axis_11",
                                             "配置文件读取失败"};
    QTest::newRow("twelve keys") << library({{"open", pose(12, 100)}, {"fist", pose(12, 1000)}})
                                 << QStringList{"fist", "open"} << QStringList{};
    QTest::newRow("mixed") << library({{"ten", pose(10, 1)}, {"twelve", pose(12, 1)}}) << QStringList{"twelve"}
                           << QStringList{"动作'ten'缺少字段: pos_axis_11"};
}

void TestK12ControlPage::actionFile()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, names);
    QFETCH(QStringList, boxes);
    writeFile(file);
    K12_UserControlNewWidget page;
    button(page, "pb_read_action_file")->click();

    QStringList messages;
    for (const FakePrompts::Call &call : m_prompts->calls)
        messages << call.text;
    // The order of the missing-key boxes follows the file; compare as sets.
    std::sort(messages.begin(), messages.end());
    std::sort(boxes.begin(), boxes.end());
    QCOMPARE(messages, boxes);
    for (const FakePrompts::Call &call : m_prompts->callsOf("warning")) {
        if (call.text.startsWith(QStringLiteral("动作")))
            QCOMPARE(call.title, QStringLiteral("字段缺失"));
    }

    QStringList loaded;
    for (const auto &entry : page.actionLibrary()) {
        loaded << entry.first;
        QCOMPARE(entry.second.size(), size_t(12));
    }
    QCOMPARE(loaded, names);
    auto *combo = child<QComboBox>(page, "combo_action_player_list");
    QCOMPARE(combo->count(), names.size());
    if (names.isEmpty())
        return;

    // "加载" fills all twelve edits.
    combo->setCurrentIndex(combo->findText(names.last()));
    button(page, "btn_action_player_load")->click();
    const Positions expected = page.actionLibrary().at(names.last());
    for (int field = 1; field <= 12; ++field)
        QCOMPARE(playerEdit(page, field)->text(), QString::number(expected[size_t(field - 1)]));
}

void TestK12ControlPage::savedHereLoadsOnBothPages()
{
    writeFile("[]");
    K12_UserControlNewWidget page;
    Host host(page);
    for (int field = 1; field <= 12; ++field)
        playerEdit(page, field)->setText(QString::number(field * 10));
    button(page, "pb_save_action_file")->click();
    QCOMPARE(host.saves.size(), 1);
    const QList<uint16_t> proposed = host.saves.first().second;
    QCOMPARE(proposed.size(), 12);

    // The host saves what the page proposed, under the name the user gives.
    QCOMPARE(actionfile::saveActionToFile(actionfile::makeAction("pose", Positions(proposed.begin(), proposed.end()))),
             actionfile::SaveResult::Saved);

    QVERIFY(page.loadActions());
    QCOMPARE(page.actionLibrary().at("pose"), pose(12, 10, 10));
    UserControlNewWidget serial;
    QVERIFY(serial.loadActions());
    QCOMPARE(serial.actionLibrary().at("pose"), pose(10, 10, 10));
    QVERIFY(m_prompts->calls.isEmpty());
}

void TestK12ControlPage::playAndZero()
{
    K12_UserControlNewWidget page;
    Host host(page);
    for (int field = 1; field <= 12; ++field)
        playerEdit(page, field)->setText(QString::number(field * 100));
    button(page, "btn_action_player_play")->click();
    QCOMPARE(host.moves, (QList<Positions>{pose(12, 100, 100)}));
    for (int joint = 1; joint <= 12; ++joint)
        QCOMPARE(page.jointSlider(joint)->value(), joint * 100);

    // A value above the hand's range goes out as entered; its slider stops at 2000.
    playerEdit(page, 12)->setText("2500");
    button(page, "btn_action_player_play")->click();
    QCOMPARE(host.moves.last().at(11), uint16_t(2500));
    QCOMPARE(page.jointSlider(12)->value(), 2000);

    button(page, "btn_action_player_zero")->click();
    QCOMPARE(host.moves.last(), Positions(12, 0));
    for (int joint = 1; joint <= 12; ++joint)
        QCOMPARE(page.jointSlider(joint)->value(), 0);
    QCOMPARE(host.singleMoves, 0); // the player's slider moves are silent

    // Offline: refused with the serial page's message, nothing sent.
    page.deviceOnline = false;
    button(page, "btn_action_player_play")->click();
    button(page, "btn_action_player_zero")->click();
    QCOMPARE(host.moves.size(), 3);
    QCOMPARE(m_prompts->messages(), (QStringList{"设备不在线", "设备不在线"}));
}

void TestK12ControlPage::testerPlaysTwelveJointPoses()
{
    const Positions a = pose(12, 1500), b = pose(12, 10, 3);
    writeFile(library({{"a", a}, {"b", b}}));
    K12_UserControlNewWidget page;
    Host host(page);
    QVERIFY(page.loadActions());
    chooseForTester(page, {"a", "b"}, "0", "2");
    button(page, "btn_tester_start")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!page.isTesterRunning(), 30000);
    page.joinTester();
    QCoreApplication::sendPostedEvents();

    QCOMPARE(host.moves, (QList<Positions>{a, b, a, b}));
    QCOMPARE(page.jointSlider(12)->value(), int(b.back()));
    QCOMPARE(child<QLabel>(page, "label_while_count")->text(), QStringLiteral("2"));
    QCOMPARE(logTexts(page), (QStringList{"动作开始执行...", "测试完成", "测试结束，共循环2次"}));

    // The log's time stamps have no milliseconds.
    const QDateTime t(QDate(2025, 1, 31), QTime(14, 5, 9, 876));
    QCOMPARE(page.testerLogLine(t, "x"), QStringLiteral("2025-01-31_14-05-09: x"));
    const QString first = child<QTextBrowser>(page, "text_tester_log")->toPlainText().split('\n').first();
    QVERIFY2(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d: ").match(first).hasMatch(),
             qPrintable(first));
}

void TestK12ControlPage::testerEndsOnALostHand()
{
    writeFile(library({{"a", pose(12, 100)}}));
    K12_UserControlNewWidget page;
    Host host(page);
    QVERIFY(page.loadActions());
    chooseForTester(page, {"a"}, "0", "1");
    child<QCheckBox>(page, "check_tester_infinite_repeat")->setChecked(true); // only the hand can end it
    // The CAN-FD host writes no fault code: a lost hand is what ends a test.
    host.onMove = [&](int move) {
        if (move == 2)
            page.deviceOnline = false;
    };
    button(page, "btn_tester_start")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!page.isTesterRunning(), 30000);
    // A step the worker sent before the page saw the loss may still arrive.
    QVERIFY(host.moves.size() >= 2);
    const QStringList texts = logTexts(page);
    QCOMPARE(texts.mid(0, 2), (QStringList{"动作开始执行...", "设备不在线或设备出错,停止测试"}));
    QVERIFY(texts.last().startsWith("测试结束，共循环"));
    QCOMPARE(button(page, "btn_tester_start")->text(), QStringLiteral("开始"));
}

void TestK12ControlPage::pageClosedDuringATest()
{
    writeFile(library({{"a", pose(12, 100)}}));
    auto page = std::make_unique<K12_UserControlNewWidget>();
    Host host(*page);
    QVERIFY(page->loadActions());
    // An hour's dwell: the page's end must wake the worker, not wait it out.
    chooseForTester(*page, {"a"}, "3600000", "10");
    button(*page, "btn_tester_start")->click();
    QTRY_COMPARE_WITH_TIMEOUT(host.moves.size(), 1, 30000);
    page.reset();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(host.moves.size(), 1);
}

QTEST_MAIN(TestK12ControlPage)
#include "tst_k12controlpage.moc"
