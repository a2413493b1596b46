// The calibration page end to end: its own link on a real pty against the
// simulated hand, its poll driven tick by tick, the exact frames behind its
// buttons, the serial number's read-back, the calibration workbook saved and
// loaded through the page, and dialogs answered by scripted prompts.

#include "engineering/axis2.h"
#include "engineering/calibrationwidget.h"
#include "engineering/calibrationworkbook.h"
#include "links/clock.h"
#include "links/comportserial.h"
#include "links/portnames.h"
#include "links/tavrohandcontroller.h"
#include "shell/mainwidget.h"
#include "shell/seams.h"
#include "tests/support/fakeprompts.h"
#include "tests/support/flippingpath.h"
#include "tests/support/openpyxlrunner.h"
#include "tests/support/reportblocker.h"
#include "tests/workbook/zipfixture.h"
#include "tools/simhand/simhand.h"
#include "workbook/xlsxdocument.h"

#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

#include <sys/stat.h>

namespace {

using PageAction = std::function<void(CalibrationWidget &)>;
using testsupport::Blocked;
using testsupport::Blocker;

// Every frame the tests expect is built with this id, so comparisons with what the hand received
// hold only while the page addresses the hand by the same id; the tests that compare frames all
// use a SimHand built without an id.
constexpr quint16 kHandId = 1;
// Generous bounds for a loaded machine: they end waits that have failed,
// they never time a success.
constexpr int kSettleMs = 30000;

// Builds raw bytes from small integers, keeping only the low eight bits of each value through the
// quint8 cast, so a caller must split wider values itself.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(quint8(v)));
    return b;
}

// Encodes a joint number followed by a 16-bit value, low byte first; for example joint 3 with 1234
// (0x04D2) gives the bytes 03 d2 04, and joint 1 with 4096 gives 01 00 10.
QByteArray jointWord(int joint, int value)
{
    return bytes({joint, value & 0xFF, (value >> 8) & 0xFF});
}

// A request as the hand must have received it, as hex for readable diffs.
QString frameHex(quint8 command, const QByteArray &data = QByteArray())
{
    // Frames go through the simulator's own builder, so the expectation matches the wire format
    // byte for byte; toHex(' ') spaces the bytes so a failed QCOMPARE shows which byte differs.
    return QString::fromLatin1(simhand::buildFrame(kHandId, command, data).toHex(' '));
}

// Turns each request the hand received into the same spaced hex as frameHex, so a list of expected
// frames can be compared with a list of received ones in a single QCOMPARE.
QStringList framesHex(const QList<SimHand::Request> &requests)
{
    QStringList out;
    for (const SimHand::Request &r : requests)
        out << QString::fromLatin1(r.raw.toHex(' '));
    return out;
}

// The serial number a default SimHand reports; the tests expect it in label_port after a connect
// and as the prefix of a saved workbook's file name.
const QString kHandSerial = QStringLiteral("SIMHAND000000000001");

} // namespace

// Registers the lambda type with Qt's meta-type system so buttonRequests_data can carry a page
// action as a data column.
Q_DECLARE_METATYPE(PageAction)

class TestCalibrationPage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void formAsBuilt_data();
    void formAsBuilt();
    void jointBoxForm();
    void portListKeepsTheChoice();
    void connectShowsTheHand();
    void connectFailures_data();
    void connectFailures();
    void pollRequestsAndWhatTheyShow();
    void buttonRequests_data();
    void buttonRequests();
    void enableHighlightsWhatTheHandConfirmed_data();
    void enableHighlightsWhatTheHandConfirmed();
    void serialNumberReadBack_data();
    void serialNumberReadBack();
    void disconnectAsksAboutUnsetLimits_data();
    void disconnectAsksAboutUnsetLimits();
    void lostLink_data();
    void lostLink();
    void withoutConnection();
    void saveThroughThePage();
    void saveFailureIsReported_data();
    void saveFailureIsReported();
    void loadSendsTheWorkbook_data();
    void loadSendsTheWorkbook();
    void badWorkbooksSendNothing_data();
    void badWorkbooksSendNothing();
    void workbookPathFlippingToAPipeNeverBlocksTheLoad();
    void pageOneOfTheEngineeringWindow();

private:
    template <typename T>
    static T *child(QObject *parent, const char *name)
    {
        // Looks a child up by object name anywhere below parent; it yields null when no child of
        // that name and type exists, and the callers dereference the result directly.
        return parent->findChild<T *>(QString::fromLatin1(name));
    }
    // Joint boxes are looked up by joint number from 1 to 10, not by a zero-based index; joint 10
    // is a valid key.
    static Axis2 *box(CalibrationWidget &page, int joint) { return page.axes.at(joint); }
    // Stops the page's timer, lists the port with a tick, picks it, presses
    // "连接" and waits until the hand's answers to the connect are in.
    static bool connectTo(CalibrationWidget &page, SimHand &hand);
    // Waits until every reply to what the page has sent so far is parsed: the
    // hand answers in order, so the answer to a last request marks the end.
    static bool settle(CalibrationWidget &page);
    // One poll tick, then settle.
    static bool tick(CalibrationWidget &page);
    // What the hand received since it was last cleared, up to a marker
    // request that the test sends now.
    static QStringList sentSoFar(CalibrationWidget &page, SimHand &hand);
    static bool isDisconnected(CalibrationWidget &page);
    // Writes a workbook with the given cells ("B5=100"; "C500=~" a
    // formatted cell without a value) into the test folder.
    QString workbookWith(const QString &name, const QStringList &cells);

    // A hand-driven clock made current for this object's lifetime, so lostLink can move time past
    // the page's silence limit without waiting; the scoped member is declared after it, so it is
    // built after the clock and gone before it.
    tavro::ManualClock m_clock;
    tavro::ScopedClock m_scopedClock{m_clock};
    FakePrompts m_prompts;
    // Each run's workbooks, pipes and reports live in this temporary folder, which is removed with
    // the test object.
    QTemporaryDir m_dir;
    QString m_previousDir;
    // Extra port names added by a test live until its cleanup.
    std::unique_ptr<tavro::ScopedExtraPortNames> m_ports;
};

void TestCalibrationPage::initTestCase()
{
    // Without a usable temporary folder none of the file tests can run, so the whole case stops
    // here.
    QVERIFY(m_dir.isValid());
    // Reports go under the current directory.
    m_previousDir = QDir::currentPath();
    // The page writes its workbook folder below the current directory, so switching to the
    // temporary folder keeps every saved file inside it.
    QVERIFY(QDir::setCurrent(m_dir.path()));
}

void TestCalibrationPage::cleanupTestCase()
{
    // Restores the directory saved in initTestCase so nothing after the tests runs inside a folder
    // that is about to be deleted.
    QDir::setCurrent(m_previousDir);
}

void TestCalibrationPage::init()
{
    // Every test starts with no recorded calls, no queued answers and no warning hook, so counts
    // of prompt calls start from zero.
    m_prompts.clear();
    m_prompts.buttons.clear();
    m_prompts.fileNames.clear();
    m_prompts.onWarning = nullptr;
    // A fresh, empty set of extra port names for each test; names a test adds with addExtra are
    // dropped when cleanup resets this member.
    m_ports = std::make_unique<tavro::ScopedExtraPortNames>(QStringList{});
    // The workbook folder is removed both as a folder and as a plain file, because the save
    // failure case may leave a file in the folder's place.
    QDir(m_dir.filePath(QStringLiteral("标定文件"))).removeRecursively();
    QFile::remove(m_dir.filePath(QStringLiteral("标定文件")));
}

void TestCalibrationPage::cleanup()
{
    // The warning hook captures locals of the test that set it, so it is cleared before those
    // locals go out of scope.
    m_prompts.onWarning = nullptr;
    m_ports.reset();
}

bool TestCalibrationPage::connectTo(CalibrationWidget &page, SimHand &hand)
{
    // A simulator that failed to open its pty has no port to list, so the connect is reported
    // failed at once.
    if (!hand.isValid())
        return false;
    // With the timer stopped only the test's own calls to pollDevice poll, so every request the
    // hand sees comes from a known step.
    page.pollTimer->stop();
    tavro::PortNames::addExtra({hand.portName()});
    // One poll fills the port list, which now includes the hand's pty through the extra names.
    page.pollDevice();
    auto *combo = child<QComboBox>(&page, "combo_serial_list");
    const int i = combo->findText(hand.portName());
    // The hand's port is not in the list, so pressing connect would open whatever entry is
    // current.
    if (i < 0)
        return false;
    combo->setCurrentIndex(i);
    child<QPushButton>(&page, "btn_connect")->click();
    // Once the connect's replies are in, one tick shows them, also those
    // that a loaded machine kept from the connect's own waits.
    return page.connected && settle(page) && tick(page);
}

bool TestCalibrationPage::settle(CalibrationWidget &page)
{
    // Reply flag 13 belongs to readErrorCode, whose request the hand counts under command 13; that
    // reply serves as the marker for everything sent before it.
    std::atomic<int> &flag = page.controller->replyFlags[13];
    // Resetting the flag first keeps a 1 left by an earlier marker from ending this wait before
    // the new answer arrives.
    flag = -1;
    // When the marker request can't be sent there is no reply to wait for, so settling fails at
    // once instead of running out the bound.
    if (!page.controller->readErrorCode())
        return false;
    return QTest::qWaitFor([&] { return flag.load() == 1; }, kSettleMs);
}

bool TestCalibrationPage::tick(CalibrationWidget &page)
{
    page.pollDevice();
    // Settling is only attempted while the page is still connected; a tick that drops the link
    // returns false instead of waiting for a reply that won't come.
    return page.connected && settle(page);
}

QStringList TestCalibrationPage::sentSoFar(CalibrationWidget &page, SimHand &hand)
{
    // Counting the command-13 requests before sending lets the wait require one more than that, so
    // an earlier marker can't end it.
    const int before = hand.requestCount(13);
    if (!page.controller->readErrorCode() || !hand.waitForRequest(13, kSettleMs, before + 1))
        return {QStringLiteral("(marker lost)")};
    QList<SimHand::Request> requests = hand.requests();
    // Drops the marker itself, leaving only what the page sent.
    requests.removeLast();
    return framesHex(requests);
}

bool TestCalibrationPage::isDisconnected(CalibrationWidget &page)
{
    // Checks every sign of the offline state at once: no flag and no open port, connect and the
    // port and baud lists usable again, disconnect and scan disabled, the highlight moved to "断开",
    // and "设备离线" shown.
    return !page.connected && !page.port->isOpen() && child<QPushButton>(&page, "btn_connect")->isEnabled()
           && !child<QPushButton>(&page, "btn_disconnect")->isEnabled()
           && !child<QPushButton>(&page, "btn_scandevice")->isEnabled()
           && child<QComboBox>(&page, "combo_serial_list")->isEnabled()
           && child<QComboBox>(&page, "combo_baudrate_list")->isEnabled()
           && child<QPushButton>(&page, "btn_disconnect")->styleSheet() == QLatin1String(CalibrationWidget::HighlightStyle)
           && child<QPushButton>(&page, "btn_connect")->styleSheet().isEmpty()
           && child<QLabel>(&page, "label_connect_state")->text() == QStringLiteral("设备离线");
}

QString TestCalibrationPage::workbookWith(const QString &name, const QStringList &cells)
{
    // Builds the workbook in memory and writes it only once every cell spec has been parsed and
    // written.
    xlsx::Document doc;
    for (const QString &cellText : cells) {
        // A spec is one capital letter, a row number, "=" and the value; "B5=100" gives column 2
        // and row 5, since the column is the letter's distance from 'A' plus one.
        const QRegularExpressionMatch m = QRegularExpression("^([A-Z])(\\d+)=(.*)$").match(cellText);
        // A spec that doesn't fit the pattern ends the build with an empty path, which the callers
        // check with QVERIFY.
        if (!m.hasMatch())
            return QString();
        // Only columns A to Z can be written; the first captured character is the whole column.
        const int column = m.captured(1).at(0).unicode() - 'A' + 1;
        const int row = m.captured(2).toInt();
        xlsx::Format bold;
        bold.bold = true;
        // "~" writes an empty value with bold formatting, which gives a cell that exists in the
        // sheet but holds nothing, as used for the huge used range row.
        if (!(m.captured(3) == QLatin1String("~") ? doc.write(row, column, QString(), bold)
                                                   : doc.write(row, column, m.captured(3))))
            return QString();
    }
    const QString path = m_dir.filePath(name);
    // An empty path signals a failed save, the same as a bad spec.
    return doc.saveAs(path) ? path : QString();
}

// ---------------------------------------------------------------- the form

void TestCalibrationPage::formAsBuilt_data()
{
    // Each row names one widget by object name and gives its class, its shown text and whether it
    // starts enabled.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("text"); // text, or title of a group box
    QTest::addColumn<bool>("enabled");

    // Enabled defaults to true, so only the controls that start disabled pass false.
    auto row = [](const char *name, const char *cls, const QString &text, bool enabled = true) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(cls) << text << enabled;
    };
    row("groupBox", "QGroupBox", QStringLiteral("连接"));
    row("label", "QLabel", QStringLiteral("端口号："));
    row("combo_serial_list", "QComboBox", QString());
    row("label_2", "QLabel", QStringLiteral("波特率："));
    // The baud list shows one fixed rate; formAsBuilt also checks that it holds a single entry and
    // can't be edited.
    row("combo_baudrate_list", "QComboBox", QStringLiteral("460800"));
    row("label_3", "QLabel", QStringLiteral("连接状态："));
    row("label_connect_state", "QLabel", QStringLiteral("未连接"));
    row("btn_connect", "QPushButton", QStringLiteral("连接"));
    // Disconnect and scan start disabled because nothing is connected yet.
    row("btn_disconnect", "QPushButton", QStringLiteral("断开"), false);
    row("btn_scandevice", "QPushButton", QStringLiteral("扫描设备"), false);
    row("groupBox_4", "QGroupBox", QStringLiteral("状态"));
    row("label_43", "QLabel", QStringLiteral("设备型号:"));
    row("label_device_type", "QLabel", QString());
    row("label_48", "QLabel", QStringLiteral("产品序列号:"));
    row("label_port", "QLabel", QString());
    row("label_44", "QLabel", QStringLiteral("软件版本:"));
    row("label_sw_ver", "QLabel", QString());
    row("label_45", "QLabel", QStringLiteral("硬件版本:"));
    row("label_hw_ver", "QLabel", QString());
    row("label_47", "QLabel", QStringLiteral("错误信息:"));
    row("label_error_code", "QLabel", QString());
    row("label_4", "QLabel", QStringLiteral("设备 ID :"));
    row("label_device_id", "QLabel", QString());
    row("groupBox_3", "QGroupBox", QStringLiteral("自动按钮"));
    // The two automatic buttons start disabled; buttonRequests reaches the homing slot by calling
    // it directly because its button can't be clicked.
    row("pb_autozero", "QPushButton", QStringLiteral("自动标零"), false);
    row("pb_autoclear", "QPushButton", QStringLiteral("清空限位"), false);
    row("pb_left", "QPushButton", QStringLiteral("左手"));
    row("pb_autosavelimit", "QPushButton", QStringLiteral("保存限位"));
    row("pb_loadlimit", "QPushButton", QStringLiteral("加载限位"));
    row("pb_right", "QPushButton", QStringLiteral("右手"));
    row("pb_current_pos", "QPushButton", QStringLiteral("初始位置"));
    row("pb_enable", "QPushButton", QStringLiteral("使能"));
    row("pb_disenable", "QPushButton", QStringLiteral("失能"));
    row("pb_interference_test", "QPushButton", QStringLiteral("对指测试"));
    row("le_deviceid", "QLineEdit", QString());
    row("pb_deviceid", "QPushButton", QStringLiteral("写入设备ID"));
    row("le_prot", "QLineEdit", QString());
    row("pb_devicetype", "QPushButton", QStringLiteral("写入序列号"));
    row("groupBox_2", "QGroupBox", QStringLiteral("关节限位"));
    row("label_51", "QLabel", QStringLiteral("当前关节："));
    // A spin box's text is its displayed value, so its row leaves the text empty and formAsBuilt
    // skips the text check for it.
    row("spin_detail_cur_axis_2", "QSpinBox", QString());
    row("btn_detail_switch_2", "QPushButton", QStringLiteral("切换"));
    row("label_100", "QLabel", QStringLiteral("最大限位："));
    row("line_maxpos", "QLineEdit", QStringLiteral("0"));
    row("label_101", "QLabel", QStringLiteral("最小限位："));
    row("line_minpos", "QLineEdit", QStringLiteral("0"));
}

void TestCalibrationPage::formAsBuilt()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, text);
    QFETCH(bool, enabled);

    // A new page per row: each check sees the page as its constructor leaves it, with nothing
    // changed by an earlier row.
    CalibrationWidget page;
    auto *widget = page.findChild<QWidget *>(name);
    QVERIFY2(widget, qPrintable(name));
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
    // The text column means a group box's title, a combo box's current entry, or the "text"
    // property of the rest.
    if (auto *group = qobject_cast<QGroupBox *>(widget))
        QCOMPARE(group->title(), text);
    else if (auto *combo = qobject_cast<QComboBox *>(widget))
        QCOMPARE(combo->currentText(), text);
    else if (!qobject_cast<QSpinBox *>(widget))
        QCOMPARE(widget->property("text").toString(), text);
    // Reaching here means the widget exists with the right class and text; enabled state is the
    // last common check.
    QCOMPARE(widget->isEnabled(), enabled);
    // Values that come from the hand are shown as plain text.
    if (name.startsWith(QLatin1String("label_")) && text.isEmpty())
        QCOMPARE(static_cast<QLabel *>(widget)->textFormat(), Qt::PlainText);

    // The frame of the page, checked once.
    if (name != QLatin1String("btn_connect"))
        return;
    QCOMPARE(page.objectName(), QStringLiteral("CalibrationWidget"));
    QCOMPARE(page.windowTitle(), QStringLiteral("TavroHand V0.3.0"));
    QCOMPARE(child<QWidget>(&page, "widget")->minimumWidth(), 270);
    QCOMPARE(child<QWidget>(&page, "widget")->maximumWidth(), 270);
    auto *baud = child<QComboBox>(&page, "combo_baudrate_list");
    QCOMPARE(baud->count(), 1);
    QVERIFY(!baud->isEditable());
    auto *spin = child<QSpinBox>(&page, "spin_detail_cur_axis_2");
    QCOMPARE(spin->minimum(), 1);
    QCOMPARE(spin->maximum(), 10);
    for (const char *ro : {"line_maxpos", "line_minpos"}) {
        QVERIFY(child<QLineEdit>(&page, ro)->isReadOnly());
        QVERIFY(child<QLineEdit>(&page, ro)->alignment() & Qt::AlignRight);
    }
    // "断开" stands for the state: highlighted and disabled; the other pairs plain.
    QCOMPARE(child<QPushButton>(&page, "btn_disconnect")->styleSheet(), QString::fromLatin1("background-color: #00aaff; color: black;"));
    QVERIFY(child<QPushButton>(&page, "btn_connect")->styleSheet().isEmpty());
    for (const char *plain : {"pb_enable", "pb_disenable", "pb_left", "pb_right"})
        QVERIFY(child<QPushButton>(&page, plain)->styleSheet().isEmpty());

    // Ten joint boxes, three to a row, in joint order.
    auto *grid = page.findChild<QGridLayout *>(QStringLiteral("grid_all_axis"));
    QVERIFY(grid);
    QCOMPARE(grid->spacing(), 0);
    QCOMPARE(grid->contentsMargins(), QMargins());
    // The page keeps exactly ten joint boxes, keyed 1 to 10.
    QCOMPARE(int(page.axes.size()), 10);
    for (int joint = 1; joint <= 10; ++joint) {
        Axis2 *axis = box(page, joint);
        QVERIFY(page.isAncestorOf(axis)); // in the page's scroll content
        QCOMPARE(child<QGroupBox>(axis, "group_axis")->title(), QStringLiteral("#%1").arg(joint));
        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(grid->indexOf(axis), &row, &column, &rowSpan, &columnSpan);
        // Three boxes to a row: joint 7 has index 6, so it sits in row 6 / 3 = 2 and column 6 % 3
        // = 0.
        QCOMPARE(row, (joint - 1) / 3);
        QCOMPARE(column, (joint - 1) % 3);
    }
    // The poll timer runs from construction at 500 ms; the other tests stop it so their own ticks
    // are the only polls.
    QVERIFY(page.pollTimer->isActive());
    QCOMPARE(page.pollTimer->interval(), 500);
    QCOMPARE(page.selectedJoint, 1);
    QVERIFY(!page.connected);
    QVERIFY(page.jointLimits.empty() && page.limitMarks.empty());

    // The port list fills with the first tick.
    tavro::PortNames::addExtra({QStringLiteral("/dev/pts/fake-calibration")});
    auto *ports = child<QComboBox>(&page, "combo_serial_list");
    // The timer still runs here, so the real event loop has to deliver a tick; kSettleMs only ends
    // a wait that has failed.
    QVERIFY(QTest::qWaitFor([&] { return ports->findText(QStringLiteral("/dev/pts/fake-calibration")) >= 0; }, kSettleMs));
}

void TestCalibrationPage::jointBoxForm()
{
    // A box built on its own with joint number 7, to check its form apart from any page.
    Axis2 axis(7);
    QCOMPARE(axis.objectName(), QStringLiteral("Axis2"));
    QCOMPARE(axis.windowTitle(), QStringLiteral("Form"));
    QCOMPARE(child<QGroupBox>(&axis, "group_axis")->title(), QStringLiteral("#7"));
    QVERIFY(!child<QGroupBox>(&axis, "group_axis")->isFlat());
    auto *slider = child<QSlider>(&axis, "slider_pos");
    QCOMPARE(slider->orientation(), Qt::Horizontal);
    QCOMPARE(slider->minimum(), 0);
    // Slider and spin box share the range 0 to 4096 that the limit buttons "0" and "4096" send.
    QCOMPARE(slider->maximum(), 4096);
    QCOMPARE(slider->singleStep(), 10);
    QCOMPARE(slider->pageStep(), 20);
    QCOMPARE(child<QSpinBox>(&axis, "spin_pos")->maximum(), 4096);
    QCOMPARE(child<QLabel>(&axis, "label_pos_state")->text(), QStringLiteral("0"));
    QCOMPARE(child<QLineEdit>(&axis, "lineEdit")->maxLength(), 4);
    for (const char *field : {"le_min", "le_max"}) {
        auto *edit = child<QLineEdit>(&axis, field);
        QCOMPARE(edit->maxLength(), 4);
        QVERIFY(edit->text().isEmpty());
        auto *validator = qobject_cast<const QIntValidator *>(edit->validator());
        QVERIFY(validator);
        // The limit fields accept any integer down to the lowest int, so "-1" passes the field's
        // own check; buttonRequests shows -1 reaching the hand as 4096.
        QCOMPARE(validator->bottom(), std::numeric_limits<int>::min());
    }
    QCOMPARE(child<QLineEdit>(&axis, "le_min")->placeholderText(), QStringLiteral("0"));
    QCOMPARE(child<QLineEdit>(&axis, "le_max")->placeholderText(), QStringLiteral("4096"));
    const QList<QPair<const char *, QString>> texts = {
        {"label", QStringLiteral("位置")},         {"label_2", QStringLiteral("当前：")},
        {"btn_homing", QStringLiteral("设置轴位置")}, {"btn_show", QStringLiteral("详情")},
        {"label_3", QStringLiteral("最小限位")},    {"btn_minsave", QStringLiteral("保存")},
        {"label_4", QStringLiteral("最大限位")},    {"btn_maxsave", QStringLiteral("保存")},
        {"btn_resetpos", QStringLiteral("清空限位")}, {"pushButton", QStringLiteral("0")},
        {"pushButton_2", QStringLiteral("4096")},
    };
    for (const auto &t : texts)
        QCOMPARE(child<QWidget>(&axis, t.first)->property("text").toString(), t.second);
    // Clearing limits starts disabled in a new box.
    QVERIFY(!child<QPushButton>(&axis, "btn_resetpos")->isEnabled());
    auto *row2 = axis.findChild<QHBoxLayout *>(QStringLiteral("row_state"));
    QVERIFY(row2);
    QCOMPARE(row2->count(), 5);
    // The five items of the state row keep the stretch factors 2, 2, 2, 3 and 2, in order.
    const QList<int> stretch = {2, 2, 2, 3, 2};
    for (int i = 0; i < 5; ++i)
        QCOMPARE(row2->stretch(i), stretch.at(i));

    // Setting the position updates only the label, which is how poll answers reach the box.
    axis.setActualPosition(1234);
    QCOMPARE(child<QLabel>(&axis, "label_pos_state")->text(), QStringLiteral("1234"));
}

void TestCalibrationPage::portListKeepsTheChoice()
{
    // Three simulators give three real ptys whose names the lister can offer.
    SimHand a;
    SimHand b;
    SimHand c;
    QVERIFY(a.isValid() && b.isValid() && c.isValid());
    CalibrationWidget page;
    page.pollTimer->stop();
    auto *combo = child<QComboBox>(&page, "combo_serial_list");
    auto items = [&] {
        QStringList shown;
        for (int i = 0; i < combo->count(); ++i)
            shown << combo->itemText(i);
        return shown;
    };

    tavro::PortNames::addExtra({a.portName(), b.portName()});
    // The first poll fills the list in the lister's own order.
    page.pollDevice();
    QCOMPARE(items(), tavro::PortNames::available());
    combo->setCurrentIndex(combo->findText(b.portName()));
    // Two more polls with the same ports available must leave the chosen entry current.
    page.pollDevice();
    page.pollDevice();
    QCOMPARE(combo->currentText(), b.portName());

    // A new port: the list is refilled in the lister's order, its first entry current.
    tavro::PortNames::addExtra({c.portName()});
    page.pollDevice();
    QCOMPARE(items(), tavro::PortNames::available());
    QCOMPARE(combo->currentIndex(), 0);
    // Refilling the list happens without any dialog.
    QVERIFY(m_prompts.calls.isEmpty());
}

// ---------------------------------------------------------------- connect

void TestCalibrationPage::connectShowsTheHand()
{
    // Built with device id 515, which the scan later shows in label_device_id.
    SimHand hand{515};
    hand.setModel(7);
    // Each version part is shown in decimal, joined by dots: 2, 10 and 255 show as "2.10.255".
    hand.setSoftwareVersion(2, 10, 255);
    hand.setHardwareVersion(3, 4, 5);
    CalibrationWidget page;
    QVERIFY(connectTo(page, hand));

    // The connect asked for the handshake and the serial number, then refreshed the limits.
    const QList<SimHand::Request> requests = hand.requests();
    // At least the five connect requests; on a loaded machine a tick may add more after them.
    QVERIFY(requests.size() >= 5);
    QCOMPARE(requests.at(0).command, quint8(205));
    QCOMPARE(requests.at(1).command, quint8(194));
    QCOMPARE(requests.at(2).command, quint8(48));
    QCOMPARE(requests.at(3).command, quint8(26));
    QCOMPARE(requests.at(4).command, quint8(194));

    QCOMPARE(child<QLabel>(&page, "label_connect_state")->text(), QStringLiteral("设备在线"));
    QVERIFY(!child<QPushButton>(&page, "btn_connect")->isEnabled());
    QCOMPARE(child<QPushButton>(&page, "btn_connect")->styleSheet(), QString::fromLatin1(CalibrationWidget::HighlightStyle));
    QVERIFY(child<QPushButton>(&page, "btn_disconnect")->isEnabled());
    QVERIFY(child<QPushButton>(&page, "btn_disconnect")->styleSheet().isEmpty());
    QVERIFY(child<QPushButton>(&page, "btn_scandevice")->isEnabled());
    QVERIFY(!child<QComboBox>(&page, "combo_serial_list")->isEnabled());
    QVERIFY(!child<QComboBox>(&page, "combo_baudrate_list")->isEnabled());
    // The limit refresh during the connect fills the page's limits for all ten joints.
    QCOMPARE(int(page.jointLimits.size()), 10);

    // The status labels show the cache at the moment of a scan; after the
    // hand's answers are in, a scan shows the hand.
    child<QPushButton>(&page, "btn_scandevice")->click();
    QCOMPARE(child<QLabel>(&page, "label_device_type")->text(), QStringLiteral("7"));
    QCOMPARE(child<QLabel>(&page, "label_port")->text(), kHandSerial);
    QCOMPARE(child<QLabel>(&page, "label_sw_ver")->text(), QStringLiteral("2.10.255"));
    QCOMPARE(child<QLabel>(&page, "label_hw_ver")->text(), QStringLiteral("3.4.5"));
    QCOMPARE(child<QLabel>(&page, "label_device_id")->text(), QStringLiteral("515"));
    QVERIFY(m_prompts.calls.isEmpty());

    // Disconnect and connect again.
    child<QPushButton>(&page, "btn_disconnect")->click();
    QVERIFY(isDisconnected(page));
    // A second connect on the same page and hand must work the same as the first.
    QVERIFY(connectTo(page, hand));
    QVERIFY(m_prompts.calls.isEmpty());
}

void TestCalibrationPage::connectFailures_data()
{
    QTest::addColumn<QString>("how");
    // "missing" points the page at a path in the test folder that was never made.
    QTest::newRow("no such port") << "missing";
    // "held" opens the hand's pty with a second QSerialPort first, so the page's open of it fails.
    QTest::newRow("port held by another program") << "held";
}

void TestCalibrationPage::connectFailures()
{
    QFETCH(QString, how);

    SimHand hand;
    QVERIFY(hand.isValid());
    // Declared outside the page's scope so it stays open until after the page is gone.
    QSerialPort other;
    QString name = hand.portName();
    if (how == QLatin1String("missing")) {
        name = m_dir.filePath(QStringLiteral("no-such-tty"));
    } else {
        other.setPortName(name);
        QVERIFY(other.open(QIODevice::ReadWrite));
    }
    {
        // The page lives in its own scope so it is destroyed before the hand's requests are
        // counted and the other port is closed.
        CalibrationWidget page;
        page.pollTimer->stop();
        // The failing name is added as an extra so it appears in the list even though no pty
        // stands behind it.
        tavro::PortNames::addExtra({name});
        page.pollDevice();
        auto *combo = child<QComboBox>(&page, "combo_serial_list");
        combo->setCurrentIndex(combo->findText(name));
        QCOMPARE(combo->currentText(), name);
        child<QPushButton>(&page, "btn_connect")->click();

        // Exactly one message, "打开串口失败", under the title "警告".
        QCOMPARE(m_prompts.messages(), QStringList{QStringLiteral("打开串口失败")});
        QCOMPARE(m_prompts.calls.first().title, QStringLiteral("警告"));
        QVERIFY(!page.connected);
        QVERIFY(!page.port->isOpen());
        QCOMPARE(child<QLabel>(&page, "label_connect_state")->text(), QStringLiteral("未连接"));
        QVERIFY(child<QPushButton>(&page, "btn_connect")->isEnabled());
    }
    // A failed open sends nothing at all; this is the first request a successful connect sends.
    QCOMPARE(hand.requestCount(205), 0);
    other.close();
}

// ---------------------------------------------------------------- poll

void TestCalibrationPage::pollRequestsAndWhatTheyShow()
{
    SimHand hand;
    CalibrationWidget page;
    QVERIFY(connectTo(page, hand));

    // 26 is 0x1a, so the error label must read "0x1a" once the answer is shown.
    hand.setErrorCode(26);
    for (int joint = 1; joint <= 10; ++joint) {
        // Distinct values per joint, such as 403 for joint 4, show that each box gets its own
        // joint's position.
        hand.setMotorPosition(joint, quint16(100 * joint + 3));
        hand.setMinLimit(joint, quint16(joint));
        hand.setMaxLimit(joint, quint16(3000 + joint));
    }
    // Joint 4 is the selected one, so the detail fields must show 4 and 3004 after the answers
    // arrive.
    page.selectedJoint = 4;
    // Clearing after the connect leaves only the requests of this tick and its settling marker.
    hand.clearRequests();
    QVERIFY(tick(page));
    // A tick asks in this order; the answers show at the next tick.
    QList<int> commands;
    for (const SimHand::Request &r : hand.requests())
        commands << r.command;
    commands.removeLast(); // the settling request
    // Seven requests per tick in this order; the command-13 request is the error read, which comes
    // first.
    QCOMPARE(commands, (QList<int>{13, 25, 11, 12, 48, 26, 194}));
    // Command 11 is sent with no data bytes.
    QCOMPARE(hand.lastRequest(11)->data, QByteArray());

    // The values set above are answered to the first tick but shown only by this second one.
    QVERIFY(tick(page));
    QCOMPARE(child<QLabel>(&page, "label_error_code")->text(), QStringLiteral("0x1a"));
    for (int joint = 1; joint <= 10; ++joint) {
        QCOMPARE(child<QLabel>(box(page, joint), "label_pos_state")->text(), QString::number(100 * joint + 3));
        QCOMPARE(page.jointLimits.at(joint), std::make_pair(quint16(joint), quint16(3000 + joint)));
    }
    QCOMPARE(child<QLineEdit>(&page, "line_minpos")->text(), QStringLiteral("4"));
    QCOMPARE(child<QLineEdit>(&page, "line_maxpos")->text(), QStringLiteral("3004"));
    QCOMPARE(child<QLabel>(&page, "label_port")->text(), kHandSerial);

    hand.setErrorCode(0);
    // Two ticks again: the first asks for the new error code, the second shows "0x0".
    QVERIFY(tick(page));
    QVERIFY(tick(page));
    QCOMPARE(child<QLabel>(&page, "label_error_code")->text(), QStringLiteral("0x0"));
    QVERIFY(m_prompts.calls.isEmpty());
}

// ---------------------------------------------------------------- buttons

void TestCalibrationPage::buttonRequests_data()
{
    // Each row runs one action on a connected page and lists the exact frames the hand must
    // receive.
    QTest::addColumn<PageAction>("action");
    QTest::addColumn<QStringList>("frames");
    // The warnings of refusals; null where the row's button waits for the
    // hand's confirmation (tested on its own), so only the frames count.
    QTest::addColumn<QStringList>("warnings");

    // Types into a field of one joint box, leaving the click to a separate step so the order of
    // edits is explicit.
    auto text = [](CalibrationWidget &page, int joint, const char *field, const QString &value) {
        child<QLineEdit>(box(page, joint), field)->setText(value);
    };
    auto click = [](QObject *parent, const char *name) { child<QPushButton>(parent, name)->click(); };
    // An empty list means no frames are sent, or, in the warnings column, that no warning is
    // allowed.
    const QStringList none;

    QTest::newRow("slider moves the motor")
        << PageAction([](CalibrationWidget &p) { child<QSlider>(box(p, 3), "slider_pos")->setValue(1234); })
        << QStringList{frameHex(22, jointWord(3, 1234))} << none;
    QTest::newRow("typed position sent on Enter")
        << PageAction([](CalibrationWidget &p) {
               auto *spin = child<QSpinBox>(box(p, 10), "spin_pos");
               spin->setValue(777);
               // The spin box sends only when Enter is pressed; setValue alone must send nothing.
               QTest::keyClick(spin, Qt::Key_Enter);
           })
        << QStringList{frameHex(22, jointWord(10, 777))} << none;
    QTest::newRow("axis position")
        << PageAction([=](CalibrationWidget &p) {
               text(p, 4, "lineEdit", "2048");
               click(box(p, 4), "btn_homing");
           })
        << QStringList{frameHex(3, jointWord(4, 2048))} << none;
    QTest::newRow("axis position -1 reaches the hand clamped to 4096")
        << PageAction([=](CalibrationWidget &p) {
               text(p, 1, "lineEdit", "-1");
               click(box(p, 1), "btn_homing");
           })
        << QStringList{frameHex(3, jointWord(1, 4096))} << none;
    QTest::newRow("axis position that is no number sends 0")
        << PageAction([=](CalibrationWidget &p) {
               text(p, 1, "lineEdit", "ab");
               click(box(p, 1), "btn_homing");
           })
        << QStringList{frameHex(3, jointWord(1, 0))} << none;
    QTest::newRow("lower limit below the upper one")
        << PageAction([=](CalibrationWidget &p) {
               text(p, 2, "le_min", "100");
               text(p, 2, "le_max", "2000");
               click(box(p, 2), "btn_minsave");
           })
        << QStringList{frameHex(27, jointWord(2, 100))} << none;
    QTest::newRow("upper limit with an empty lower one")
        << PageAction([=](CalibrationWidget &p) {
               text(p, 9, "le_max", "100");
               click(box(p, 9), "btn_maxsave");
           })
        << QStringList{frameHex(28, jointWord(9, 100))} << none;
    QTest::newRow("upper limit -1 reaches the hand clamped to 4096")
        << PageAction([=](CalibrationWidget &p) {
               text(p, 2, "le_max", "-1");
               click(box(p, 2), "btn_maxsave");
           })
        << QStringList{frameHex(28, jointWord(2, 4096))} << none;
    QTest::newRow("lower limit with an empty upper one refused")
        << PageAction([=](CalibrationWidget &p) {
               text(p, 2, "le_min", "100");
               click(box(p, 2), "btn_minsave");
           })
        << none << QStringList{QStringLiteral("设置值大于最大限位值")};
    QTest::newRow("upper limit equal to the lower one refused")
        << PageAction([=](CalibrationWidget &p) {
               text(p, 2, "le_min", "300");
               text(p, 2, "le_max", "300");
               click(box(p, 2), "btn_maxsave");
           })
        << none << QStringList{QStringLiteral("设置值小于最小限位值")};
    QTest::newRow("0 with the slider at 0 sends the joint only")
        << PageAction([=](CalibrationWidget &p) { click(box(p, 5), "pushButton"); })
        << QStringList{frameHex(6, jointWord(5, 0))} << none;
    QTest::newRow("4096 with the slider at 1000 sends the motor to 0 first")
        << PageAction([=](CalibrationWidget &p) {
               child<QSlider>(box(p, 5), "slider_pos")->setValue(1000);
               click(box(p, 5), "pushButton_2");
               QCOMPARE(child<QSlider>(box(p, 5), "slider_pos")->value(), 0);
               QCOMPARE(child<QSpinBox>(box(p, 5), "spin_pos")->value(), 0);
           })
        << QStringList{frameHex(22, jointWord(5, 1000)), frameHex(22, jointWord(5, 0)), frameHex(6, jointWord(5, 4096))}
        << none;
    QByteArray pose;
    // The pose is ten 16-bit values, low byte first: 4000 (0x0FA0) becomes a0 0f and 2048 becomes
    // 00 08.
    for (int v : {4000, 4000, 4000, 2048, 4000, 4000, 2048, 4000, 2048, 4000})
        pose += bytes({v & 0xFF, v >> 8});
    QTest::newRow("初始位置") << PageAction([=](CalibrationWidget &p) { click(&p, "pb_current_pos"); })
                          << QStringList{frameHex(8, pose)} << none;
    QTest::newRow("使能") << PageAction([=](CalibrationWidget &p) { click(&p, "pb_enable"); })
                        << QStringList{frameHex(1, bytes({1}))} << QStringList{QString()};
    QTest::newRow("失能") << PageAction([=](CalibrationWidget &p) { click(&p, "pb_disenable"); })
                        << QStringList{frameHex(1, bytes({0}))} << QStringList{QString()};
    QTest::newRow("device id 2046")
        << PageAction([=](CalibrationWidget &p) {
               child<QLineEdit>(&p, "le_deviceid")->setText(QStringLiteral("2046"));
               click(&p, "pb_deviceid");
           })
        << QStringList{frameHex(4, bytes({0xFE, 0x07}))} << none;
    // Each of these is refused before sending: 0 and 2047 fall outside 1 to 2046, 65537 is refused
    // although its low 16 bits are 1, "12a" and "" are no integers.
    for (const char *id : {"0", "2047", "-1", "65537", "12a", ""}) {
        QTest::newRow(qPrintable(QStringLiteral("device id \"%1\" refused").arg(id)))
            << PageAction([=](CalibrationWidget &p) {
                   child<QLineEdit>(&p, "le_deviceid")->setText(QString::fromLatin1(id));
                   click(&p, "pb_deviceid");
               })
            << none << QStringList{QStringLiteral("设备ID必须是1到2046之间的整数")};
    }
    QTest::newRow("serial number")
        << PageAction([=](CalibrationWidget &p) {
               child<QLineEdit>(&p, "le_prot")->setText(QStringLiteral("TH-NEW-000000000002"));
               click(&p, "pb_devicetype");
           })
        << QStringList{frameHex(193, QByteArrayLiteral("TH-NEW-000000000002")), frameHex(194)}
        << QStringList{QString()};
    QTest::newRow("详情 refreshes the limits")
        << PageAction([=](CalibrationWidget &p) { click(box(p, 7), "btn_show"); })
        << QStringList{frameHex(48), frameHex(26), frameHex(194)} << none;
    QTest::newRow("切换 refreshes the limits")
        << PageAction([=](CalibrationWidget &p) { click(&p, "btn_detail_switch_2"); })
        << QStringList{frameHex(48), frameHex(26), frameHex(194)} << none;
    QTest::newRow("扫描设备") << PageAction([=](CalibrationWidget &p) { click(&p, "btn_scandevice"); })
                          << QStringList{frameHex(205)} << none;
    QTest::newRow("对指测试, 左手 and 右手 send nothing")
        << PageAction([=](CalibrationWidget &p) {
               click(&p, "pb_interference_test");
               click(&p, "pb_left");
               click(&p, "pb_right");
           })
        << none << none;
    QTest::newRow("ten positions at once")
        << PageAction([](CalibrationWidget &p) {
               // A list of ten values sends one pose frame; a list of three sends nothing, which
               // is why a single frame is expected.
               emit p.send_test_signal({4000, 4000, 4000, 2048, 4000, 4000, 2048, 4000, 2048, 4000});
               emit p.send_test_signal({1, 2, 3});
           })
        << QStringList{frameHex(8, pose)} << none;
    QTest::newRow("homing of the whole hand, by the slot")
        << PageAction([](CalibrationWidget &p) { p.on_pb_autozero_clicked(); })
        << QStringList{frameHex(3, bytes({0}))} << none;
}

void TestCalibrationPage::buttonRequests()
{
    QFETCH(PageAction, action);
    QFETCH(QStringList, frames);
    QFETCH(QStringList, warnings);

    SimHand hand;
    CalibrationWidget page;
    QVERIFY(connectTo(page, hand));
    // Clearing requests and prompts after the connect leaves only what the action itself causes.
    hand.clearRequests();
    m_prompts.clear();

    action(page);
    // The frames are compared first, so a wrong frame is reported even in rows whose warnings are
    // skipped.
    QCOMPARE(sentSoFar(page, hand), frames);
    // A single null entry means the warnings are tested in their own case.
    if (warnings == QStringList{QString()})
        return;
    QStringList shown;
    for (const FakePrompts::Call &c : m_prompts.callsOf(QStringLiteral("warning")))
        shown << c.text;
    // Only warnings are compared, so information boxes don't affect these rows.
    QCOMPARE(shown, warnings);
}

void TestCalibrationPage::enableHighlightsWhatTheHandConfirmed_data()
{
    QTest::addColumn<QString>("button");
    // "refuses" answers command 1 with status 0, "silent" leaves it unanswered; "answers" keeps
    // the simulator's default reply.
    QTest::addColumn<QString>("hand");       // "answers", "refuses", "silent"
    QTest::addColumn<QString>("highlighted"); // empty: none
    QTest::addColumn<QStringList>("warnings");

    QTest::newRow("使能 confirmed") << "pb_enable" << "answers" << "pb_enable" << QStringList{};
    QTest::newRow("失能 confirmed") << "pb_disenable" << "answers" << "pb_disenable" << QStringList{};
    QTest::newRow("使能 refused") << "pb_enable" << "refuses" << "" << QStringList{QStringLiteral("使能失败")};
    QTest::newRow("失能 unanswered") << "pb_disenable" << "silent" << "" << QStringList{QStringLiteral("失能失败")};
}

void TestCalibrationPage::enableHighlightsWhatTheHandConfirmed()
{
    QFETCH(QString, button);
    QFETCH(QString, hand);
    QFETCH(QString, highlighted);
    QFETCH(QStringList, warnings);

    SimHand sim;
    if (hand == QLatin1String("refuses"))
        sim.setBehaviour(1, SimHand::Behaviour::status(0));
    else if (hand == QLatin1String("silent"))
        sim.setBehaviour(1, SimHand::Behaviour::silence());
    CalibrationWidget page;
    QVERIFY(connectTo(page, sim));

    // The click waits for the hand's reply before returning, so the prompts and styles can be
    // checked right after it.
    page.findChild<QPushButton *>(button)->click();
    QCOMPARE(m_prompts.messages(), warnings);
    for (const char *name : {"pb_enable", "pb_disenable"}) {
        auto *b = child<QPushButton>(&page, name);
        // The confirmed button is disabled and highlighted; after a refusal or no answer both stay
        // enabled and plain.
        const bool on = highlighted == QLatin1String(name);
        QCOMPARE(b->isEnabled(), !on);
        QCOMPARE(b->styleSheet(), on ? QString::fromLatin1(CalibrationWidget::HighlightStyle) : QString());
    }
}

void TestCalibrationPage::serialNumberReadBack_data()
{
    QTest::addColumn<QString>("typed");
    // A serial number is 19 characters: "TH-NEW-000000000002" is 7 characters of prefix and 12
    // digits.
    QTest::addColumn<QString>("readBack");  // "stored", "silent" or the 19 bytes the hand reports
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("kind");      // the box: "information" or "warning"
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");     // label_port afterwards

    const QString typed = QStringLiteral("TH-NEW-000000000002");
    QTest::newRow("read back equal: set") << typed << "stored" << true << "information"
                                          << QStringLiteral("设置成功") << typed;
    QTest::newRow("Latin-1 letters are bytes of their own")
        << QStringLiteral("TH-ÉTÉ-000000000003") << "stored" << true << "information" << QStringLiteral("设置成功")
        << QStringLiteral("TH-ÉTÉ-000000000003");
    QTest::newRow("read back differs") << typed << "TH-OLD-000000000009" << true << "warning"
                                       << QStringLiteral("设置失败：设备回读的序列号与输入不一致")
                                       << QStringLiteral("TH-OLD-000000000009");
    // Without a read-back the label keeps the serial number the hand had before.
    QTest::newRow("no read back") << typed << "silent" << true << "warning"
                                  << QStringLiteral("设置失败：设备没有应答") << kHandSerial;
    // Length is checked before sending: 18 or 20 characters are refused with "序列号长度不对" and nothing
    // is sent.
    QTest::newRow("18 characters") << typed.left(18) << "stored" << false << "warning"
                                   << QStringLiteral("序列号长度不对") << kHandSerial;
    QTest::newRow("20 characters") << typed + QLatin1Char('0') << "stored" << false << "warning"
                                   << QStringLiteral("序列号长度不对") << kHandSerial;
    // 19 characters, but two of them have no Latin-1 byte, so the page refuses before sending.
    QTest::newRow("characters Latin-1 can't hold") << QStringLiteral("TH-标定-0000000000004") << "stored" << false
                                                   << "warning" << QStringLiteral("序列号含有无法写入的字符")
                                                   << kHandSerial;
}

void TestCalibrationPage::serialNumberReadBack()
{
    QFETCH(QString, typed);
    QFETCH(QString, readBack);
    QFETCH(bool, sent);
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QFETCH(QString, shown);

    SimHand hand;
    CalibrationWidget page;
    QVERIFY(connectTo(page, hand));
    // Confirms the starting serial number so the "shown" column can expect it unchanged.
    QCOMPARE(child<QLabel>(&page, "label_port")->text(), kHandSerial);
    if (readBack == QLatin1String("silent"))
        hand.setBehaviour(194, SimHand::Behaviour::silence());
    else if (readBack != QLatin1String("stored"))
        hand.setBehaviour(194, SimHand::Behaviour::withData(readBack.toLatin1()));
    hand.clearRequests();

    child<QLineEdit>(&page, "le_prot")->setText(typed);
    child<QPushButton>(&page, "pb_devicetype")->click();

    // Exactly one box in every row, whether the number was sent or refused.
    QCOMPARE(m_prompts.calls.size(), 1);
    QCOMPARE(m_prompts.calls.first().kind, kind);
    // The title tells a sent attempt from a refusal before sending, whatever its outcome.
    QCOMPARE(m_prompts.calls.first().title,
             sent ? QStringLiteral("设置序列号") : QStringLiteral("设置失败"));
    QCOMPARE(m_prompts.calls.first().text, message);
    QCOMPARE(child<QLabel>(&page, "label_port")->text(), shown);
    const QStringList frames = sentSoFar(page, hand);
    if (sent) {
        QCOMPARE(frames.value(0), frameHex(193, typed.toLatin1()));
        // In the "differs" row the hand stored the typed number even though the read-back reported
        // another one.
        QCOMPARE(hand.serialNumber(), typed.toLatin1());
    } else {
        // A refusal sends no frame at all, not even the read-back.
        QCOMPARE(frames, QStringList{});
        QCOMPARE(hand.serialNumber(), kHandSerial.toLatin1());
    }
}

// ---------------------------------------------------------------- disconnect, lost link

void TestCalibrationPage::disconnectAsksAboutUnsetLimits_data()
{
    // "none" saves nothing, "lower" saves only joint 6's lower limit, "both" saves both of its
    // limits.
    QTest::addColumn<QString>("limits"); // which limits were set on the page
    QTest::addColumn<int>("answer");     // the answer to the question, if one comes
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("staysConnected");

    // With nothing set, or both limits set, the queued answer is never consumed.
    QTest::newRow("no limit set: no question") << "none" << int(QMessageBox::No) << false << false;
    QTest::newRow("both limits of a joint: no question") << "both" << int(QMessageBox::No) << false << false;
    QTest::newRow("only a lower limit, answer No") << "lower" << int(QMessageBox::No) << true << true;
    QTest::newRow("only a lower limit, answer Yes") << "lower" << int(QMessageBox::Yes) << true << false;
}

void TestCalibrationPage::disconnectAsksAboutUnsetLimits()
{
    QFETCH(QString, limits);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, staysConnected);

    SimHand hand;
    CalibrationWidget page;
    QVERIFY(connectTo(page, hand));
    Axis2 *joint = box(page, 6);
    // Both fields hold valid values so either save passes its check; which limits count as set
    // depends only on which buttons are pressed.
    child<QLineEdit>(joint, "le_min")->setText(QStringLiteral("10"));
    child<QLineEdit>(joint, "le_max")->setText(QStringLiteral("4000"));
    if (limits != QLatin1String("none"))
        child<QPushButton>(joint, "btn_minsave")->click();
    if (limits == QLatin1String("both"))
        child<QPushButton>(joint, "btn_maxsave")->click();
    // An answer is always queued; a row that expects no question checks that no call consumed it.
    m_prompts.buttons.enqueue(QMessageBox::StandardButton(answer));

    child<QPushButton>(&page, "btn_disconnect")->click();
    if (asked) {
        QCOMPARE(m_prompts.calls.size(), 1);
        QCOMPARE(m_prompts.calls.first().kind, QStringLiteral("question"));
        QCOMPARE(m_prompts.calls.first().title, QStringLiteral("提示"));
        QCOMPARE(m_prompts.calls.first().text, QStringLiteral("有关节未标定，确定要退出吗?"));
    } else {
        QVERIFY(m_prompts.calls.isEmpty());
    }
    if (staysConnected) {
        // Answering No cancels the disconnect: the port stays open and the page still shows
        // "设备在线".
        QVERIFY(page.connected && page.port->isOpen());
        QCOMPARE(child<QLabel>(&page, "label_connect_state")->text(), QStringLiteral("设备在线"));
    } else {
        QVERIFY(isDisconnected(page));
        // What the page knows stays for the next connection.
        QCOMPARE(int(page.jointLimits.size()), 10);
    }
}

void TestCalibrationPage::lostLink_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("warning");

    // "vanish" removes the pty under the open port; the page only learns of it at its next poll.
    QTest::newRow("port lost") << "vanish" << QStringLiteral("串口已断开");
    // The hand stops answering and the clock moves past 15 seconds in one step.
    QTest::newRow("hand silent past 15 s") << "silence" << QStringLiteral("设备掉线");
    // The hand never answers, so the first tick after connecting already finds no hand.
    QTest::newRow("port where nothing answers: the first tick") << "mute" << QStringLiteral("设备掉线");
}

void TestCalibrationPage::lostLink()
{
    QFETCH(QString, how);
    QFETCH(QString, warning);

    SimHand hand;
    if (how == QLatin1String("mute"))
        hand.setGlobalBehaviour(SimHand::Behaviour::silence());
    CalibrationWidget page;
    // At the warning the link is down already; a tick that comes while the
    // box is open finds the page disconnected and raises nothing more.
    bool downAtWarning = false;
    const auto watch = [&] {
        // While the warning is up this records whether the page is already offline and polls once
        // more; a second warning from that poll would show up in the call count.
        m_prompts.onWarning = [&](const QString &) {
            downAtWarning = isDisconnected(page);
            page.pollDevice();
        };
    };
    if (how == QLatin1String("mute")) {
        // The connect completes with what the controller holds: an open
        // port is no hand, and the first tick finds none.
        page.pollTimer->stop();
        tavro::PortNames::addExtra({hand.portName()});
        page.pollDevice();
        auto *combo = child<QComboBox>(&page, "combo_serial_list");
        combo->setCurrentIndex(combo->findText(hand.portName()));
        child<QPushButton>(&page, "btn_connect")->click();
        // The connect completes without any reply, since an open port is enough for it.
        QVERIFY(page.connected);
        QCOMPARE(child<QLabel>(&page, "label_device_type")->text(), QStringLiteral("0"));
        // With no answers the labels show what the controller holds without a reply: type "0", id
        // "2047" and empty text for serial number and software version.
        QCOMPARE(child<QLabel>(&page, "label_device_id")->text(), QStringLiteral("2047"));
        QCOMPARE(child<QLabel>(&page, "label_port")->text(), QString());
        QCOMPARE(child<QLabel>(&page, "label_sw_ver")->text(), QString());
        m_prompts.clear();
        watch();
    } else {
        QVERIFY(connectTo(page, hand));
        QVERIFY(tick(page));
        // A joint with one limit set would make a disconnect ask; a lost link
        // can't be kept, so nothing is asked.
        child<QLineEdit>(box(page, 1), "le_max")->setText(QStringLiteral("4000"));
        // With only the upper field filled, saving the lower limit marks joint 1 as lower-only,
        // the state that would make a disconnect ask.
        child<QPushButton>(box(page, 1), "btn_minsave")->click();
        QCOMPARE(page.limitMarks.at(1), std::make_pair(true, false));
        QVERIFY(settle(page)); // the hand's last word is in
        m_prompts.clear();
        watch();
        if (how == QLatin1String("vanish")) {
            hand.vanish();
            // The port is seen closed before the poll, but the page's connected flag stays set
            // until pollDevice runs.
            QVERIFY(QTest::qWaitFor([&] { return !page.port->isOpen(); }, kSettleMs));
            QVERIFY(page.connected); // only the poll notices
        } else {
            hand.setGlobalBehaviour(SimHand::Behaviour::silence());
            // 15001 ms is one millisecond past the 15-second limit, so the next poll finds the
            // hand silent.
            m_clock.advance(15001);
        }
    }
    // The poll that notices the lost link raises the warning.
    page.pollDevice();

    QCOMPARE(m_prompts.messages(), QStringList{warning});
    QCOMPARE(m_prompts.calls.first().kind, QStringLiteral("warning"));
    QCOMPARE(m_prompts.calls.first().title, QStringLiteral("警告"));
    // The hook ran while the box was up and found the page already offline.
    QVERIFY(downAtWarning);
    QVERIFY(isDisconnected(page));
    m_prompts.onWarning = nullptr;
    // With the hook cleared, a further poll on the disconnected page must raise nothing more.
    page.pollDevice();
    QCOMPARE(m_prompts.calls.size(), 1);
}

void TestCalibrationPage::withoutConnection()
{
    // A hand whose port is never opened, so any request it records would have come from elsewhere.
    SimHand hand;
    CalibrationWidget page;
    // The stopped timer leaves the page unconnected and unpolled throughout.
    page.pollTimer->stop();

    // Limit boxes pass their own check but change nothing on the page.
    Axis2 *joint = box(page, 2);
    child<QLineEdit>(joint, "le_min")->setText(QStringLiteral("10"));
    child<QLineEdit>(joint, "le_max")->setText(QStringLiteral("20"));
    child<QPushButton>(joint, "btn_minsave")->click();
    child<QPushButton>(joint, "btn_maxsave")->click();
    child<QLineEdit>(joint, "lineEdit")->setText(QStringLiteral("5"));
    // The homing button also sends nothing while offline, and raises no box.
    child<QPushButton>(joint, "btn_homing")->click();
    for (const char *button : {"pb_current_pos", "pb_enable", "pb_disenable", "pb_left", "pb_deviceid", "pb_devicetype"})
        child<QPushButton>(&page, button)->click();
    // Offline, no button changes the page's limits or marks and none raises a box.
    QVERIFY(page.jointLimits.empty());
    QVERIFY(page.limitMarks.empty());
    QVERIFY(m_prompts.calls.isEmpty());
    for (const char *plain : {"pb_enable", "pb_disenable", "pb_left", "pb_right"})
        QVERIFY(child<QPushButton>(&page, plain)->styleSheet().isEmpty());

    // "详情" shows the cached limits (none yet) and fills the page's limits from the cache.
    child<QPushButton>(box(page, 8), "btn_show")->click();
    QCOMPARE(page.selectedJoint, 8);
    QCOMPARE(child<QSpinBox>(&page, "spin_detail_cur_axis_2")->value(), 8);
    QCOMPARE(child<QLineEdit>(&page, "line_minpos")->text(), QStringLiteral("0"));
    QCOMPARE(int(page.jointLimits.size()), 10);
    // Joint 10 has nothing cached yet, so its limits are the pair 0 and 0.
    QCOMPARE(page.jointLimits.at(10), std::make_pair(quint16(0), quint16(0)));

    // A workbook of this (unknown) hand is read, but nothing of it is kept.
    const QString path = workbookWith(QStringLiteral("offline.xlsx"), {"B5=1", "C5=2"});
    m_prompts.fileNames.enqueue(path);
    const auto before = page.jointLimits;
    child<QPushButton>(&page, "pb_loadlimit")->click();
    // The limits filled by "详情" stay exactly as they were.
    QCOMPARE(page.jointLimits, before);
    QVERIFY(page.limitMarks.empty());
    QCOMPARE(m_prompts.count(QStringLiteral("warning")), 0);

    // Nothing went to the hand: its port was never opened.
    QVERIFY(hand.requests().isEmpty());
}

// ---------------------------------------------------------------- workbook

void TestCalibrationPage::saveThroughThePage()
{
    SimHand hand;
    hand.setModel(1);
    hand.setSoftwareVersion(1, 2, 3);
    hand.setHardwareVersion(4, 5, 6);
    for (int joint = 1; joint <= 10; ++joint) {
        // Joint j gets 11 × j and 4000 − j, so joint 2 starts at 22 and 3998.
        hand.setMinLimit(joint, quint16(joint * 11));
        hand.setMaxLimit(joint, quint16(4000 - joint));
    }
    CalibrationWidget page;
    QVERIFY(connectTo(page, hand));
    QVERIFY(tick(page)); // the limits of the connect are in the cache now
    // The scan moves the hand's model, versions and serial number into what the save writes.
    child<QPushButton>(&page, "btn_scandevice")->click();
    // Pressing "详情" copies the cached limits into the page's limits, which is what the save
    // writes.
    child<QPushButton>(box(page, 8), "btn_show")->click(); // the map takes the cache
    QVERIFY(settle(page));
    // A limit set on the page since the last refresh goes into the workbook.
    child<QLineEdit>(box(page, 2), "le_min")->setText(QStringLiteral("123"));
    child<QLineEdit>(box(page, 2), "le_max")->setText(QStringLiteral("3999"));
    // Only the lower limit is saved, so joint 2's row holds 123 and the upper limit from the hand,
    // 3998.
    child<QPushButton>(box(page, 2), "btn_minsave")->click();
    m_prompts.clear();

    child<QPushButton>(&page, "pb_autosavelimit")->click();
    QCOMPARE(m_prompts.calls.size(), 1);
    QCOMPARE(m_prompts.calls.first().kind, QStringLiteral("information"));
    QCOMPARE(m_prompts.calls.first().title, QStringLiteral("保存限位"));
    QCOMPARE(m_prompts.calls.first().text, QStringLiteral("保存成功"));

    const QDir folder(m_dir.filePath(QStringLiteral("标定文件")));
    // One save makes one file in the workbook folder.
    const QStringList files = folder.entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    // The file is named after the serial number and a timestamp; the timestamp is kept to check
    // the time cell of the second row.
    const QRegularExpressionMatch name =
        QRegularExpression(QStringLiteral("^SIMHAND000000000001_(\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d)\\.xlsx$"))
            .match(files.first());
    QVERIFY2(name.hasMatch(), qPrintable(files.first()));
    const QString path = folder.filePath(files.first());

    // Four header rows, then one row per joint: rows 5 to 14.
    QList<QStringList> rows = {
        {"SN", "测试项目", "设备型号", "软件版本", "硬件版本", "标定时间"},
        {kHandSerial, "标定数据", "1", "1.2.3", "4.5.6", name.captured(1)},
        {"当前设备限位情况"},
        {"当前关节", "低限位", "高限位"},
    };
    for (int joint = 1; joint <= 10; ++joint) {
        // Joint 2 shows the 123 set on the page; the others keep the hand's 11 × j.
        rows << QStringList{QStringLiteral("%1#").arg(joint), QString::number(joint == 2 ? 123 : joint * 11),
                            QString::number(4000 - joint)};
    }

    const xlsx::Document doc(path);
    QVERIFY(doc.isLoaded());
    // 14 rows in all: four headers and ten joints.
    QCOMPARE(doc.dimension().lastRow, 14);
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < rows.at(r).size(); ++c)
            QCOMPARE(doc.read(r + 1, c + 1), rows.at(r).at(c));
    }

    // An independent reader checks that the file opens outside this project's own workbook code;
    // without it the case is skipped instead of failed.
    if (!openpyxl::available())
        QSKIP("/usr/bin/python3 has no openpyxl");
    static const char *script = R"PY(
import json, sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
print(json.dumps({'rows': [[('' if v is None else v) for v in row] for row in ws.iter_rows(values_only=True)]}))
)PY";
    // The script prints every row, with empty cells as "", so the values compare as strings.
    const QJsonArray seen = openpyxl::run(QString::fromUtf8(script), {path}).value("rows").toArray();
    QCOMPARE(seen.size(), rows.size());
    for (int r = 0; r < rows.size(); ++r) {
        const QJsonArray cells = seen.at(r).toArray();
        // Only the cells openpyxl reports are compared; a trailing cell missing from both sides
        // passes.
        for (int c = 0; c < cells.size(); ++c)
            QCOMPARE(cells.at(c).toString(), rows.at(r).value(c));
    }
}

// A save that fails says so once, under the title "保存限位": "保存失败",
// then the folder or the file and why, as the reports say it; nothing is
// left behind.
void TestCalibrationPage::saveFailureIsReported_data()
{
    // How the workbook folder is blocked before the save.
    QTest::addColumn<Blocker>("blocker");
    QTest::addColumn<QString>("text"); // a pattern, <folder> standing for the workbook folder

    // The underscore directly after the folder shows the file name's serial number is empty, since
    // the page was never connected.
    const QString file = QStringLiteral("<folder>/_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.xlsx");
    QTest::newRow("a file where the folder should be")
        << Blocker::FileInFolderPlace << QStringLiteral("保存失败：无法创建文件夹 <folder>（已有同名文件）");
    QTest::newRow("a full medium: the write fails")
        << Blocker::FullMedium << QStringLiteral("保存失败：无法保存 %1（文件超出大小限制）").arg(file);
    QTest::newRow("a folder without write permission")
        << Blocker::FolderLocked << QStringLiteral("保存失败：无法保存 %1（没有写入权限）").arg(file);
}

void TestCalibrationPage::saveFailureIsReported()
{
    QFETCH(Blocker, blocker);
    QFETCH(QString, text);

    const QString folder = m_dir.filePath(QStringLiteral("标定文件"));
    // The block is put in place before the page exists, so the save meets it on its first attempt.
    const Blocked held = testsupport::block(folder, blocker);
    // Some environments let the write through despite the block; the case is skipped there instead
    // of failed.
    if (held == Blocked::WritableAllTheSame)
        QSKIP(testsupport::kWritableAllTheSame);
    QCOMPARE(held, Blocked::Holds);
    CalibrationWidget page;
    page.pollTimer->stop();
    {
        // Only while this object lives does the full-medium blocker apply, so the click is the
        // only write it affects.
        const testsupport::ScopedFullMedium medium(blocker);
        QVERIFY(medium.ok());
        child<QPushButton>(&page, "pb_autosavelimit")->click();
    }
    // Unblocked before any check, so a failing comparison still leaves a folder that init can
    // remove.
    testsupport::unblock(folder);

    QCOMPARE(m_prompts.calls.size(), 1);
    QCOMPARE(m_prompts.calls.first().kind, QStringLiteral("warning"));
    QCOMPARE(m_prompts.calls.first().title, QStringLiteral("保存限位"));
    // The folder path is regex-escaped before it replaces "<folder>", so its characters match
    // literally.
    const QString pattern = QString(text).replace(QStringLiteral("<folder>"), QRegularExpression::escape(folder));
    QVERIFY2(QRegularExpression(QLatin1Char('^') + pattern + QLatin1Char('$')).match(m_prompts.calls.first().text).hasMatch(),
             qPrintable(m_prompts.calls.first().text));
    // If the folder exists after a failure it must be empty, hidden entries included: a failed
    // save leaves no partial file behind.
    if (QFileInfo(folder).isDir())
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
}

void TestCalibrationPage::loadSendsTheWorkbook_data()
{
    QTest::addColumn<QStringList>("extraCells");
    QTest::addColumn<QList<int>>("extraJoints"); // joints the page keeps beyond the tenth

    QTest::newRow("as the page saves it") << QStringList{} << QList<int>{};
    // A bold empty cell in the sheet's last row stretches the used range to 1048576 rows, and the
    // load must still send just the ten joints.
    QTest::newRow("huge used range") << QStringList{"C1048576=~"} << QList<int>{};
    // Rows for joints 11 and 12 send no frames, since the expected list covers joints 1 to 10, yet
    // the page keeps their limits.
    QTest::newRow("rows for joints 11 and 12")
        << QStringList{"A15=11#", "B15=5", "C15=6", "A16=12#", "B16=7", "C16=8"} << QList<int>{11, 12};
}

void TestCalibrationPage::loadSendsTheWorkbook()
{
    QFETCH(QStringList, extraCells);
    QFETCH(QList<int>, extraJoints);

    SimHand hand;
    CalibrationWidget page;
    QVERIFY(connectTo(page, hand));
    QCOMPARE(child<QLabel>(&page, "label_port")->text(), kHandSerial);

    // The workbook of this hand; joint 3's upper limit lies beyond the clamp.
    QStringList cells = {"A1=SN", "A2=" + kHandSerial, "B2=标定数据", "A4=当前关节", "B4=低限位", "C4=高限位"};
    QStringList expected;
    for (int joint = 1; joint <= 10; ++joint) {
        const int lower = 100 + joint;
        // Joint 3's upper limit is 5000; its frame carries 4096, the smaller of the two.
        const int upper = joint == 3 ? 5000 : 3900 + joint;
        const int row = joint + 4;
        cells << QStringLiteral("A%1=%2#").arg(row).arg(joint) << QStringLiteral("B%1=%2").arg(row).arg(lower)
              << QStringLiteral("C%1=%2").arg(row).arg(upper);
        // For each joint the lower limit goes out first as command 27, then the upper one as
        // command 28.
        expected << frameHex(27, jointWord(joint, lower)) << frameHex(28, jointWord(joint, std::min(upper, 4096)));
    }
    const QString path = workbookWith(QStringLiteral("load.xlsx"), cells + extraCells);
    QVERIFY(!path.isEmpty());
    m_prompts.fileNames.enqueue(path);
    hand.clearRequests();

    child<QPushButton>(&page, "pb_loadlimit")->click();
    QCOMPARE(sentSoFar(page, hand), expected);
    const QList<FakePrompts::Call> asked = m_prompts.callsOf(QStringLiteral("getOpenFileName"));
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().title, QStringLiteral("打开表格"));
    QCOMPARE(asked.first().text, QStringLiteral("xlsx File(*.xlsx)"));
    // The only call is the file dialog: a successful load shows no box.
    QCOMPARE(m_prompts.calls.size(), 1); // no box: nothing but the dialog
    QCOMPARE(hand.minLimits().value(0), quint16(101));
    // Index 2 is joint 3: the hand holds 4096 while the page keeps 5000.
    QCOMPARE(hand.maxLimits().value(2), quint16(4096));

    // The page keeps what it loaded (the clamp is the hand's), every joint marked.
    QCOMPARE(page.jointLimits.at(3), std::make_pair(quint16(103), quint16(5000)));
    // Every loaded joint is marked, the extra joints included.
    QCOMPARE(int(page.limitMarks.size()), 10 + extraJoints.size());
    for (const auto &mark : page.limitMarks)
        QCOMPARE(mark.second, std::make_pair(true, true));
    for (int joint : extraJoints)
        QVERIFY(page.jointLimits.count(joint) == 1);

    // Every joint has both limits: disconnecting asks nothing.
    child<QPushButton>(&page, "btn_disconnect")->click();
    // Still only the dialog's call: with every joint fully set the disconnect asks nothing.
    QCOMPARE(m_prompts.calls.size(), 1);
    QVERIFY(isDisconnected(page));
}

void TestCalibrationPage::badWorkbooksSendNothing_data()
{
    QTest::addColumn<QString>("file");      // "missing", "text", "cancel", "cells", "bomb", "fifo" or "folder"
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<QString>("message");   // empty: no box at all

    const QString sn = "A2=" + kHandSerial;
    QStringList good = {sn};
    // Joint j takes row j + 4 with lower limit j and upper limit 4000, so row 9 is joint 5.
    for (int joint = 1; joint <= 10; ++joint)
        good << QStringLiteral("B%1=%2").arg(joint + 4).arg(joint) << QStringLiteral("C%1=%2").arg(joint + 4).arg(4000);

    // No file name is queued, so the dialog returns none and nothing else happens.
    QTest::newRow("dialog cancelled") << "cancel" << QStringList{} << QString();
    QTest::newRow("missing file") << "missing" << QStringList{} << QStringLiteral("无法打开文件！");
    QTest::newRow("not a workbook") << "text" << QStringList{} << QStringLiteral("无法打开文件！");
    // Refused before an open that would wait for a writer, and told why.
    QTest::newRow("a pipe") << "fifo" << QStringList{} << QStringLiteral("无法打开文件！不是普通文件");
    QTest::newRow("a folder") << "folder" << QStringList{} << QStringLiteral("无法打开文件！不是普通文件（文件夹）");
    QTest::newRow("another hand's workbook")
        << "cells" << QStringList(good).replaceInStrings(kHandSerial, QStringLiteral("SIMHAND000000000002"))
        << QStringLiteral("表格的序列号与设备的序列号不一致");
    // Dropping the first entry removes the serial-number cell, and that counts as a mismatch too.
    QTest::newRow("no serial number in the workbook") << "cells" << good.mid(1)
                                                      << QStringLiteral("表格的序列号与设备的序列号不一致");
    // The filter drops "C9=…" only, so joint 5's row lacks its upper limit and the message names
    // row 9.
    QTest::newRow("a missing cell") << "cells" << QStringList(good).filter(QRegularExpression("^(?!C9=)"))
                                    << QStringLiteral("表格第9行缺少高限位");
    // The appended "B14" overwrites joint 10's lower limit with text, so row 14 is reported.
    QTest::newRow("text in a number cell") << "cells" << good + QStringList{"B14=十"}
                                           << QStringLiteral("表格第14行的低限位不是有效数值");
    // A serial number with no joint rows is refused as well.
    QTest::newRow("no joint rows") << "cells" << QStringList{sn} << QStringLiteral("表格中没有关节限位");
    // Read on the page's thread: refused before it is read whole.
    QTest::newRow("shared-strings bomb") << "bomb" << QStringList{} << QStringLiteral("表格过大，不是标定文件");
}

void TestCalibrationPage::badWorkbooksSendNothing()
{
    QFETCH(QString, file);
    QFETCH(QStringList, cells);
    QFETCH(QString, message);

    SimHand hand;
    CalibrationWidget page;
    QVERIFY(connectTo(page, hand));
    const auto limitsBefore = page.jointLimits;

    QString path = m_dir.filePath(QStringLiteral("bad.xlsx"));
    // Whatever an earlier row left at the path is removed, as a file or as a folder.
    QFile::remove(path);
    QDir(path).removeRecursively();
    if (file == QLatin1String("cells")) {
        path = workbookWith(QStringLiteral("bad.xlsx"), cells);
        QVERIFY(!path.isEmpty());
    } else if (file == QLatin1String("text")) {
        QFile text(path);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("SN,1,2\n");
    } else if (file == QLatin1String("bomb")) {
        // 3,500,000 shared strings; the message shows the page refuses the file as too large.
        QVERIFY(zipfixture::writeZip(path, zipfixture::manySharedStrings(3500000)));
    } else if (file == QLatin1String("fifo")) {
        // mode 0600 lets only this user read and write the pipe.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (file == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    }
    // Cancel is simulated by leaving the file-name queue empty.
    if (file != QLatin1String("cancel"))
        m_prompts.fileNames.enqueue(path);
    hand.clearRequests();

    child<QPushButton>(&page, "pb_loadlimit")->click();
    // No row sends any frame to the hand.
    QCOMPARE(sentSoFar(page, hand), QStringList{});
    const QList<FakePrompts::Call> boxes = m_prompts.callsOf(QStringLiteral("warning"));
    // The dialog's call, plus one box where a message is expected.
    QCOMPARE(m_prompts.calls.size(), message.isEmpty() ? 1 : 2);
    if (!message.isEmpty()) {
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().title, QStringLiteral("加载限位"));
        QCOMPARE(boxes.first().text, message);
    }
    // A refused load changes neither the page's limits nor its marks.
    QCOMPARE(page.jointLimits, limitsBefore);
    QVERIFY(page.limitMarks.empty());
}

// A path that flips between a workbook and a pipe, as fast as a loop can
// swap them, is loaded again and again: every press ends, with the workbook
// read (a page without a hand keeps nothing of it and says nothing) or the
// pipe refused. An open of the pipe that blocked the page would be released
// by the guard and fail the case.
void TestCalibrationPage::workbookPathFlippingToAPipeNeverBlocksTheLoad()
{
    CalibrationWidget page;
    // Without a hand and with the timer stopped, the loop sees only the load's own work.
    page.pollTimer->stop();
    // No serial number on either side: the workbook passes the check.
    const QString path = workbookWith(QStringLiteral("flip.xlsx"), {"B5=1", "C5=2", "B6=3", "C6=4"});
    QVERIFY(!path.isEmpty());
    // 2000 presses give many chances to catch the pipe between the page's check and its open.
    const int presses = 2000;
    bool hung = false;
    {
        FlippingPath flip(path, QByteArray());
        QVERIFY(flip.isValid());
        // The loop stops early once the guard reports a hang, so a blocking open doesn't run all
        // 2000 presses.
        for (int i = 0; i < presses && !flip.hung(); ++i) {
            m_prompts.fileNames.enqueue(path);
            child<QPushButton>(&page, "pb_loadlimit")->click();
            flip.step();
        }
        hung = flip.hung();
    }
    QVERIFY2(!hung, "the load blocked in an open of the pipe");
    // Every press reached the file dialog, so no press was lost or blocked before it.
    QCOMPARE(m_prompts.count(QStringLiteral("getOpenFileName")), presses);
    // Each press either read the workbook silently or refused the pipe with this one message; any
    // other warning fails.
    for (const FakePrompts::Call &box : m_prompts.callsOf(QStringLiteral("warning"))) {
        QCOMPARE(box.title, QStringLiteral("加载限位"));
        QCOMPARE(box.text, QStringLiteral("无法打开文件！不是普通文件"));
    }
    // Without a hand, nothing loaded is kept.
    QVERIFY(page.jointLimits.empty());
    QVERIFY(page.limitMarks.empty());
}

void TestCalibrationPage::pageOneOfTheEngineeringWindow()
{
    // The window's main page reads its action file when built.
    seams::ScopedActionFolder actions(m_dir.path());
    // An empty JSON array, two bytes, lets the main page build with no actions.
    QFile library(m_dir.filePath(QStringLiteral("actions.json")));
    QVERIFY(library.open(QIODevice::WriteOnly));
    QCOMPARE(library.write("[]"), qint64(2));
    library.close();

    SimHand hand;
    MainWidget window;
    auto *stack = window.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    QVERIFY(stack);
    // The calibration page is the stack's second widget, owned by the stack.
    auto *page = qobject_cast<CalibrationWidget *>(stack->widget(1));
    QVERIFY(page);
    QCOMPARE(page->parentWidget(), stack);
    // The button name is spelled as in the window and switches the stack to the calibration page.
    child<QPushButton>(&window, "pb_calibrtion")->click();
    QCOMPARE(stack->currentWidget(), page);
    // Hidden or shown, the page keeps its timer.
    child<QPushButton>(&window, "pushButton_4")->click();
    QVERIFY(page->pollTimer->isActive());
    child<QPushButton>(&window, "pb_calibrtion")->click();

    // Calibrate: set both limits of joint 1, save them, load them back.
    QVERIFY(connectTo(*page, hand));
    child<QLineEdit>(box(*page, 1), "le_min")->setText(QStringLiteral("50"));
    child<QLineEdit>(box(*page, 1), "le_max")->setText(QStringLiteral("3500"));
    // Both limits saved, so joint 1 is fully set and later asks nothing at disconnect.
    child<QPushButton>(box(*page, 1), "btn_minsave")->click();
    child<QPushButton>(box(*page, 1), "btn_maxsave")->click();
    child<QPushButton>(page, "pb_autosavelimit")->click();
    // The save shows one box, "保存成功".
    QCOMPARE(m_prompts.messages(), QStringList{QStringLiteral("保存成功")});
    const QDir folder(m_dir.filePath(QStringLiteral("标定文件")));
    const QStringList files = folder.entryList(QDir::Files);
    QCOMPARE(files.size(), 1);

    // Only the load's frames: a poll tick on a slow machine would add its own.
    page->pollTimer->stop();
    hand.clearRequests();
    m_prompts.fileNames.enqueue(folder.filePath(files.first()));
    child<QPushButton>(page, "pb_loadlimit")->click();
    const QStringList frames = sentSoFar(*page, hand);
    // Twenty frames: a lower and an upper limit for each of the ten joints.
    QCOMPARE(frames.size(), 20);
    // Joint 1 comes first, with the 50 and 3500 set on the page before saving.
    QCOMPARE(frames.at(0), frameHex(27, jointWord(1, 50)));
    QCOMPARE(frames.at(1), frameHex(28, jointWord(1, 3500)));
    // Still only the save's box: the load added none.
    QCOMPARE(m_prompts.messages(), QStringList{QStringLiteral("保存成功")});
    child<QPushButton>(page, "btn_disconnect")->click();
    // The disconnect asks nothing because joint 1 has both limits and the load marked the rest.
    QVERIFY(isDisconnected(*page));
}

// Creates the application the widgets need and runs every private slot of the test class.
QTEST_MAIN(TestCalibrationPage)
#include "tst_calibrationpage.moc"
