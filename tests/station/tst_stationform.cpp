// The test station's Designer form on its own: every object by name, type,
// text and place, the ranges and defaults, the six tabs and their order, and
// nothing named that the table does not list.

#include "ui_singlemotorcontrol.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTranslator>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Where an object stands: the joint panel or one of the six tab pages.
const char *const kPanel = "widget";

// One row of the form table: the object that must exist, the class it must be, the parent it must
// sit on and, when it has one, its exact text.
struct Expected
{
    // The objectName; it tags the test row and must match exactly one widget in the form.
    QString name;
    // Compared to the metaObject's class name, so a subclass of the listed class fails the row.
    QString className;
    // objectName of the object's direct parent widget, either kPanel or a tab page name, not a
    // grandparent.
    QString area;
    // The "text" property; objects without one (combo boxes, spin boxes,
    // sliders, text views) are listed with hasText false.
    bool hasText = true;
    // Compared exactly when hasText is true, so an empty QString here means the form must leave
    // the text blank.
    QString text;
};

// Builds the full list of named form objects, area by area, in one fixed order; objects_data turns
// each row into a test row and nothingNamedBesidesTheTable uses all names together, so a widget
// missing here fails the second check even when no row checks it.
QList<Expected> formTable()
{
    QList<Expected> rows;
    // Every row-adding helper ends here; names, classes and areas are Latin-1, while texts arrive
    // as QString so they can hold the form's Chinese captions.
    const auto add = [&rows](const char *area, const char *cls, const char *name, const QString &text) {
        rows.append({QString::fromLatin1(name), QString::fromLatin1(cls), QString::fromLatin1(area), true, text});
    };
    // For rows with hasText false, objects() checks only class and parent, plus emptiness when the
    // widget is a QTextEdit or subclass.
    const auto addNoText = [&rows](const char *area, const char *cls, const char *name) {
        rows.append({QString::fromLatin1(name), QString::fromLatin1(cls), QString::fromLatin1(area), false, QString()});
    };
    // Shorthands that fix the class name, so each call below reads as area, name, text.
    const auto label = [&add](const char *area, const char *name, const QString &text) { add(area, "QLabel", name, text); };
    const auto button = [&add](const char *area, const char *name, const QString &text) {
        add(area, "QPushButton", name, text);
    };
    const auto edit = [&add](const char *area, const char *name, const QString &text) { add(area, "QLineEdit", name, text); };

    // The joint panel.
    label(kPanel, "label_7", QStringLiteral("当前关节："));
    addNoText(kPanel, "QSpinBox", "spin_node");
    button(kPanel, "pb_flashNode", QStringLiteral("刷新"));
    label(kPanel, "label", QStringLiteral("实际位置"));
    addNoText(kPanel, "QSlider", "slider_actualPos");
    addNoText(kPanel, "QSpinBox", "spin_actualPos");
    label(kPanel, "label_2", QStringLiteral("当前值"));
    // An empty expected text means the label must start blank; any text put in the form would fail
    // this row.
    label(kPanel, "label_33", QString());
    label(kPanel, "label_3", QStringLiteral("百分比位置"));
    addNoText(kPanel, "QSlider", "slider_percentagePos");
    addNoText(kPanel, "QSpinBox", "spin_percentagePos");
    label(kPanel, "label_4", QStringLiteral("当前值"));
    label(kPanel, "label_34", QString());
    label(kPanel, "label_23", QStringLiteral("负载信息"));
    label(kPanel, "label_load", QString());
    label(kPanel, "label_22", QStringLiteral("当前电压"));
    label(kPanel, "label_19", QString());
    label(kPanel, "label_8", QStringLiteral("位置"));
    edit(kPanel, "le_allPos", QString());
    label(kPanel, "label_9", QStringLiteral("速度"));
    edit(kPanel, "le_allSpeed", QString());
    label(kPanel, "label_10", QStringLiteral("加速度"));
    edit(kPanel, "le_allAcceleration", QString());
    button(kPanel, "pb_allSend", QStringLiteral("同时控制"));
    button(kPanel, "pb_youcheck_", QStringLiteral("关节自检"));
    button(kPanel, "pb_current_pos", QStringLiteral("回初始位置"));
    // Ten value labels follow a plain numbered pattern: j = 1 gives "label_ver_1", up to
    // "label_ver_10", each blank on the joint panel.
    for (int j = 1; j <= 10; ++j)
        rows.append({QStringLiteral("label_ver_%1").arg(j), QStringLiteral("QLabel"), QString::fromLatin1(kPanel), true,
                     QString()});
    // Temperature captions and their unit labels, joint by joint; the unit
    // labels carry the value labels' prefix with numbers of their own.
    const struct { const char *caption; const char *text; const char *unit; } temperatures[] = {
        {"label_14", "1#温度", "label_ver_11"}, {"label_17", "2#温度", "label_ver_14"},
        {"label_21", "3#温度", "label_ver_30"}, {"label_20", "4#温度", "label_ver_31"},
        {"label_26", "5 # 温度", "label_ver_34"}, {"label_16", "6#温度", "label_ver_12"},
        {"label_18", "7#温度", "label_ver_13"}, {"label_24", "8#温度", "label_ver_29"},
        {"label_25", "9#温度", "label_ver_32"}, {"label_27", "10#温度", "label_ver_33"},
    };
    // Each entry adds two rows, the caption and its unit label, so the ten entries add twenty
    // rows; the caption text is compared character for character, spaces included.
    for (const auto &t : temperatures) {
        // The struct stores UTF-8 char pointers, which QStringLiteral cannot take at run time, so
        // the caption is converted here.
        label(kPanel, t.caption, QString::fromUtf8(t.text));
        label(kPanel, t.unit, QStringLiteral("℃"));
    }

    // Tab 0, the aging test.
    const char *const aging = "tab_1";
    label(aging, "label_47", QStringLiteral("动作1："));
    addNoText(aging, "QComboBox", "combo_tester_action_list_1");
    label(aging, "label_49", QStringLiteral("动作2："));
    addNoText(aging, "QComboBox", "combo_tester_action_list_2");
    label(aging, "label_53", QStringLiteral("动作3："));
    addNoText(aging, "QComboBox", "combo_tester_action_list_3");
    label(aging, "label_54", QStringLiteral("动作4："));
    addNoText(aging, "QComboBox", "combo_tester_action_list_4");
    // The four per-action intervals start as the text "1000", checked as text rather than as a
    // number.
    edit(aging, "line_tester_interval_1", QStringLiteral("1000"));
    edit(aging, "line_tester_interval_2", QStringLiteral("1000"));
    edit(aging, "line_tester_interval_3", QStringLiteral("1000"));
    edit(aging, "line_tester_interval_4", QStringLiteral("1000"));
    label(aging, "label_50", QStringLiteral("时间间隔："));
    // This field keeps its text, yet listsAndSettings requires it to start disabled.
    edit(aging, "line_tester_interval", QStringLiteral("上面控制"));
    label(aging, "label_52", QStringLiteral("毫秒"));
    label(aging, "label_51", QStringLiteral("重复次数："));
    edit(aging, "line_tester_repeat_time", QStringLiteral("10"));
    label(aging, "label_55", QStringLiteral("次"));
    // Check boxes carry a text property, so they go through add with an explicit class rather than
    // a shorthand.
    add(aging, "QCheckBox", "check_tester_action_check", QStringLiteral("动作检查"));
    add(aging, "QCheckBox", "check_tester_infinite_repeat", QStringLiteral("无限循环"));
    button(aging, "btn_tester_start", QStringLiteral("开始"));
    button(aging, "btn_tester_save_log", QStringLiteral("保存日志"));
    button(aging, "btn_teseter_clear_log", QStringLiteral("清除日志"));
    // A QTextBrowser is a QTextEdit, so objects() also requires this log to start empty.
    addNoText(aging, "QTextBrowser", "text_tester_log");
    label(aging, "label_56", QStringLiteral("设定时间："));
    edit(aging, "line_tester_timer", QStringLiteral("30"));
    label(aging, "label_57", QStringLiteral("s"));
    button(aging, "pb_start_timer", QStringLiteral("开启温度监测"));
    button(aging, "pb_stop_timer", QStringLiteral("停止温度监测"));

    // Tab 1, the speed tests.
    const char *const speed = "tab_2";
    label(speed, "label_5", QStringLiteral("测试四指运动速度"));
    button(speed, "pb_testspeed1", QStringLiteral("测试"));
    label(speed, "label_11", QStringLiteral("平均用时："));
    label(speed, "label_testspeed1", QString());
    label(speed, "label_15", QStringLiteral("ms"));
    label(speed, "label_6", QStringLiteral("测试大拇指运行速度"));
    button(speed, "pb_testspeed2", QStringLiteral("测试"));
    label(speed, "label_13", QStringLiteral("平均用时："));
    label(speed, "label_testspeed2", QString());
    label(speed, "label_32", QStringLiteral("ms"));
    label(speed, "label_38", QStringLiteral("采用的方法是：使拇指或四指从伸直状态到弯曲状态，往返十次，测量平均值"));
    button(speed, "pb_speed_report", QStringLiteral("导出运动速度报告"));

    // Tab 2, the action player.
    const char *const player = "tab";
    label(player, "label_72", QStringLiteral("配置动作选取："));
    addNoText(player, "QComboBox", "combo_tester_action_list_0");
    button(player, "btn_action_player_load_2", QStringLiteral("加载"));
    button(player, "btn_action_player_play_2", QStringLiteral("播放"));
    button(player, "btn_action_player_zero_2", QStringLiteral("回零"));
    // Caption names are not in numeric order; index j - 1 pairs them with joints, e.g. j = 1 gives
    // "label_67" with text "#1", j = 10 gives "label_71" with "#10".
    const char *const fieldCaptions[] = {"label_67", "label_64", "label_68", "label_69", "label_70",
                                         "label_65", "label_63", "label_62", "label_66", "label_71"};
    for (int j = 1; j <= 10; ++j) {
        label(player, fieldCaptions[j - 1], QStringLiteral("#%1").arg(j));
        // Each action field starts with the text "0" and right-aligned, as listsAndSettings
        // checks.
        rows.append({QStringLiteral("line_single_action_%1").arg(j), QStringLiteral("QLineEdit"),
                     QString::fromLatin1(player), true, QStringLiteral("0")});
    }

    // The connection block of tabs 3, 4 and 5.
    const auto connection = [&](const char *tab, const char *portCaption, const char *portList, const char *baudCaption,
                                const char *baudList, const char *search, const char *stateCaption, const char *state,
                                const char *connect, const char *disconnect) {
        label(tab, portCaption, QStringLiteral("端口号："));
        addNoText(tab, "QComboBox", portList);
        label(tab, baudCaption, QStringLiteral("波特率："));
        addNoText(tab, "QComboBox", baudList);
        button(tab, search, QStringLiteral("搜索设备"));
        label(tab, stateCaption, QStringLiteral("连接状态："));
        label(tab, state, QStringLiteral("未连接"));
        button(tab, connect, QStringLiteral("连接"));
        button(tab, disconnect, QStringLiteral("断开"));
    };

    // Tab 3, the grip force test.
    const char *const grip = "tab_4";
    // The grip tab's block uses unsuffixed names; the other two tabs use "_3" and "_2".
    connection(grip, "label_37", "combo_serial_list", "label_35", "combo_baudrate_list", "pb_find_device", "label_36",
               "label_connect_state", "pb_connect_1", "pb_disconnect_1");
    // Two rows per joint: j = 4 gives "labth_4" with text "4#：" and "label_thrust_4" with "0",
    // both on the grip tab.
    for (int j = 1; j <= 10; ++j) {
        rows.append({QStringLiteral("labth_%1").arg(j), QStringLiteral("QLabel"), QString::fromLatin1(grip), true,
                     QStringLiteral("%1#：").arg(j)});
        rows.append({QStringLiteral("label_thrust_%1").arg(j), QStringLiteral("QLabel"), QString::fromLatin1(grip), true,
                     QStringLiteral("0")});
    }
    // Button texts alternate between a test caption and the numbers "0" and "4096"; each is
    // checked exactly, not as a pattern.
    button(grip, "pb_thrust_1", QStringLiteral("测试"));
    button(grip, "pb_thrust_2", QStringLiteral("0"));
    button(grip, "pb_thrust_22", QStringLiteral("4096"));
    button(grip, "pb_thrust_3", QStringLiteral("测试"));
    button(grip, "pb_thrust_4", QStringLiteral("0"));
    button(grip, "pb_thrust_42", QStringLiteral("4096"));
    button(grip, "pb_thrust_5", QStringLiteral("测试"));
    button(grip, "pb_thrust_6", QStringLiteral("测试"));
    button(grip, "pb_thrust_7", QStringLiteral("0"));
    button(grip, "pb_thrust_72", QStringLiteral("4096"));
    button(grip, "pb_thrust_8", QStringLiteral("测试"));
    button(grip, "pb_thrust_9", QStringLiteral("0"));
    button(grip, "pb_thrust_92", QStringLiteral("4096"));
    button(grip, "pb_thrust_10", QStringLiteral("测试"));
    button(grip, "pb_strength_report", QStringLiteral("导出握力报告"));
    addNoText(grip, "QTextEdit", "te_strength");

    // Tab 4, the single-finger force test.
    const char *const finger = "tab_7";
    connection(finger, "label_39", "combo_serial_list_3", "label_40", "combo_baudrate_list_3", "pb_find_device_3",
               "label_42", "label_connect_state_3", "pb_connect_3", "pb_disconnect_3");
    // Only joints 3, 5, 6, 8 and 10 have single-finger controls; each entry adds five rows, e.g.
    // joint 3 gives "labth_23" "3#：", "label_thrustSN_3" "0", "pb_thrust_a3", "label_43" "SN:" and
    // a blank "le_thrustSN_3".
    const struct { int joint; const char *caption; const char *snCaption; } fingers[] = {
        {3, "labth_23", "label_43"}, {5, "labth_22", "label_45"}, {6, "labth_24", "label_48"},
        {8, "labth_21", "label_58"}, {10, "labth_25", "label_59"},
    };
    for (const auto &f : fingers) {
        label(finger, f.caption, QStringLiteral("%1#：").arg(f.joint));
        rows.append({QStringLiteral("label_thrustSN_%1").arg(f.joint), QStringLiteral("QLabel"),
                     QString::fromLatin1(finger), true, QStringLiteral("0")});
        rows.append({QStringLiteral("pb_thrust_a%1").arg(f.joint), QStringLiteral("QPushButton"),
                     QString::fromLatin1(finger), true, QStringLiteral("测试")});
        label(finger, f.snCaption, QStringLiteral("SN:"));
        rows.append({QStringLiteral("le_thrustSN_%1").arg(f.joint), QStringLiteral("QLineEdit"),
                     QString::fromLatin1(finger), true, QString()});
    }
    button(finger, "pb_strength_report_2", QStringLiteral("导出握力报告"));
    addNoText(finger, "QTextEdit", "te_strength_2");

    // Tab 5, the displacement accuracy test.
    const char *const laser = "tab_5";
    connection(laser, "label_44", "combo_serial_list_2", "label_41", "combo_baudrate_list_2", "pb_find_device_2",
               "label_46", "label_connect_state_2", "pb_connect_2", "pb_disconnect_2");
    // As in the player tab, captions follow their own naming order: j = 2 pairs "labth_16" ("2#：")
    // with "pb_displacement_2".
    const char *const laserCaptions[] = {"labth_11", "labth_16", "labth_12", "labth_20", "labth_13",
                                         "labth_19", "labth_14", "labth_17", "labth_15", "labth_18"};
    for (int j = 1; j <= 10; ++j) {
        label(laser, laserCaptions[j - 1], QStringLiteral("%1#：").arg(j));
        rows.append({QStringLiteral("pb_displacement_%1").arg(j), QStringLiteral("QPushButton"),
                     QString::fromLatin1(laser), true, QStringLiteral("测试")});
    }
    button(laser, "pb_accuracy_report", QStringLiteral("导出精度报告"));
    addNoText(laser, "QTextEdit", "te_displacement");

    // No name may occur twice here or also in kFrame; nothingNamedBesidesTheTable fails on either.
    return rows;
}

// The frame of the form: the layout, the joint panel, the tab widget and its pages.
const QStringList kFrame = {QStringLiteral("verticalLayout"), QStringLiteral("widget"),
                            QStringLiteral("tab_function"),   QStringLiteral("tab_1"),
                            QStringLiteral("tab_2"),          QStringLiteral("tab"),
                            QStringLiteral("tab_4"),          QStringLiteral("tab_7"),
                            QStringLiteral("tab_5")};

// Marks every text that goes through the form's translation in the page's context.
class MarkingTranslator : public QTranslator
{
public:
    // Answers only for the form's own context and non-empty sources, prefixing "<tr>" so a test
    // can see which texts passed through translation.
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        // A null QString lets Qt fall back to the source text, so other contexts and empty texts
        // pass unchanged instead of turning into a bare prefix.
        if (qstrcmp(context, "SingleMotorControl") != 0 || !sourceText || !*sourceText)
            return QString();
        return QStringLiteral("<tr>") + QString::fromUtf8(sourceText);
    }
    // The base class judges emptiness by loaded data, and this translator loads none; returning
    // false keeps it from being treated as empty.
    bool isEmpty() const override { return false; }
};

// Objects of the form stand on the page, on the joint panel or on a tab
// page; the tab pages themselves on the tab widget's inner stack. Anything
// else is an inner part of a Qt widget (which names some of its parts).
bool formObject(const QObject *object)
{
    // Parent names that mark an object as part of the form itself: the top form, the joint panel
    // and the six tab pages.
    static const QStringList holders = {QStringLiteral("SingleMotorControl"), QStringLiteral("widget"),
                                        QStringLiteral("tab_1"), QStringLiteral("tab_2"), QStringLiteral("tab"),
                                        QStringLiteral("tab_4"), QStringLiteral("tab_7"), QStringLiteral("tab_5")};
    // The top form has no parent and is checked by name separately, so it is not counted here.
    const QObject *parent = object->parent();
    if (!parent)
        return false;
    // A direct child of a holder counts whether or not it is a widget, e.g. "verticalLayout",
    // whose parent is the form and which is listed in kFrame.
    if (holders.contains(parent->objectName()))
        return true;
    // Tab pages sit on the tab widget's inner stack, not on the tab widget; the widget-type test
    // keeps non-widget children of that stack, such as its layout, out of the set.
    return object->isWidgetType() && parent->objectName() == QLatin1String("qt_tabwidget_stackedwidget")
        && parent->parent() && parent->parent()->objectName() == QLatin1String("tab_function");
}

// Fetches a named child of class T; qFatal ends the whole test run rather than failing one check,
// so it fits only objects every later step needs.
template <class T>
T *child(QWidget &form, const char *name)
{
    T *object = form.findChild<T *>(QString::fromLatin1(name));
    if (!object)
        qFatal("no %s", name);
    return object;
}

} // namespace

// Checks the generated form in separate slots; initTestCase fills a shared form for the
// data-driven reads, while the other slots build their own form each.
class TestStationForm : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before any test slot, so objects() and rangesAndDefaults() always find a built
    // form.
    void initTestCase();
    void objects_data();
    void objects();
    // Compares names both ways, so an extra widget in the form fails as surely as a missing one.
    void nothingNamedBesidesTheTable();
    void tabsInOrder();
    void rangesAndDefaults_data();
    void rangesAndDefaults();
    void listsAndSettings();
    // Needs its own form, since texts are translated only while setupUi runs.
    void textsTranslatedInThePageContext();

private:
    // One form for the checks that only read it: a form per table row would
    // build some 240 widgets 240 times over.
    QWidget m_form;
    // Holds pointers into m_form once initTestCase has run; the slots that read the shared form
    // look objects up by name instead.
    Ui::SingleMotorControl m_ui;
};

void TestStationForm::initTestCase()
{
    // setupUi parents every object to m_form, so m_form's lifetime governs them.
    m_ui.setupUi(&m_form);
}

// One test row per table entry, tagged by object name so a failure names the widget.
void TestStationForm::objects_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("area");
    QTest::addColumn<bool>("hasText");
    QTest::addColumn<QString>("text");
    // Rows come out in formTable order: joint panel first, then the tabs in their declared order.
    for (const Expected &e : formTable())
        QTest::newRow(qPrintable(e.name)) << e.name << e.className << e.area << e.hasText << e.text;
}

void TestStationForm::objects()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, area);
    QFETCH(bool, hasText);
    QFETCH(QString, text);

    // findChildren searches all descendants, so a second widget with the same name anywhere in the
    // form makes the count differ from one.
    const QList<QWidget *> found = m_form.findChildren<QWidget *>(name);
    QCOMPARE(found.size(), 1);
    QWidget *object = found.first();
    // Exact class name, not inherits(): a QTextBrowser listed as a QTextEdit would fail here.
    QCOMPARE(QString::fromLatin1(object->metaObject()->className()), className);
    // Directly on the joint panel or on its tab page.
    QVERIFY(object->parentWidget());
    QCOMPARE(object->parentWidget()->objectName(), area);
    if (hasText) {
        // Guards the property read, since property() on a missing property yields an invalid
        // QVariant whose text is empty and could match a blank expectation.
        QVERIFY(object->metaObject()->indexOfProperty("text") >= 0);
        QCOMPARE(object->property("text").toString(), text);
    } else if (auto *view = qobject_cast<QTextEdit *>(object)) {
        QVERIFY(view->toPlainText().isEmpty());
    }
}

// Collects the names of every object formObject accepts and requires the set to equal kFrame plus
// the table; e.g. a button added to tab_2 without a row shows up in present minus expected.
void TestStationForm::nothingNamedBesidesTheTable()
{
    QWidget form;
    Ui::SingleMotorControl ui;
    ui.setupUi(&form);
    QCOMPARE(form.objectName(), QStringLiteral("SingleMotorControl"));

    // Seeding with the frame names means a table row repeating one of them fails as listed twice.
    QSet<QString> expected(kFrame.begin(), kFrame.end());
    for (const Expected &e : formTable()) {
        QVERIFY2(!expected.contains(e.name), qPrintable(QStringLiteral("listed twice: ") + e.name));
        expected.insert(e.name);
    }
    QSet<QString> present;
    for (QObject *object : form.findChildren<QObject *>()) {
        const QString name = object->objectName();
        if (!formObject(object))
            continue;
        // An unnamed object on a holder fails here, named by its class since it has no name to
        // print.
        QVERIFY2(!name.isEmpty(), object->metaObject()->className());
        QVERIFY2(!present.contains(name), qPrintable(QStringLiteral("two objects named ") + name));
        present.insert(name);
    }
    // Two one-sided differences, so a failure shows which names are extra and which are missing.
    QCOMPARE(present - expected, QSet<QString>());
    QCOMPARE(expected - present, QSet<QString>());
}

// Checks the page structure: panel over tab widget in a vertical layout, the six tabs by page name
// and caption, and the tab widget's saved settings.
void TestStationForm::tabsInOrder()
{
    QWidget form;
    Ui::SingleMotorControl ui;
    ui.setupUi(&form);

    // Joint panel above the tabs, each taking half of the height.
    QCOMPARE(form.layout(), static_cast<QLayout *>(ui.verticalLayout));
    QCOMPARE(ui.verticalLayout->count(), 2);
    QCOMPARE(ui.verticalLayout->itemAt(0)->widget(), ui.widget);
    QCOMPARE(ui.verticalLayout->itemAt(1)->widget(), static_cast<QWidget *>(ui.tab_function));
    // Equal stretch factors of 1 and 1 split spare height evenly between panel and tabs.
    QCOMPARE(ui.verticalLayout->stretch(0), 1);
    QCOMPARE(ui.verticalLayout->stretch(1), 1);
    // Exact class name, so a promoted or custom widget in place of the plain panel fails.
    QCOMPARE(QString::fromLatin1(ui.widget->metaObject()->className()), QStringLiteral("QWidget"));

    QTabWidget *tabs = ui.tab_function;
    const QList<QPair<QString, QString>> order = {
        {QStringLiteral("tab_1"), QStringLiteral("老化测试")},     {QStringLiteral("tab_2"), QStringLiteral("速度测试")},
        {QStringLiteral("tab"), QStringLiteral("自定义手势检查")}, {QStringLiteral("tab_4"), QStringLiteral("握力测试")},
        {QStringLiteral("tab_7"), QStringLiteral("单指力测试")},   {QStringLiteral("tab_5"), QStringLiteral("位移测试")},
    };
    QCOMPARE(tabs->count(), int(order.size()));
    for (int i = 0; i < tabs->count(); ++i) {
        QCOMPARE(tabs->widget(i)->objectName(), order.at(i).first);
        QCOMPARE(tabs->tabText(i), order.at(i).second);
    }
    // The form is saved with the last tab, index 5 ("tab_5"), current, so it opens there.
    QCOMPARE(tabs->currentIndex(), 5);
    QCOMPARE(tabs->currentWidget()->objectName(), QStringLiteral("tab_5"));
    QCOMPARE(tabs->tabPosition(), QTabWidget::North);
    // Auto-hide only hides the bar when fewer than two tabs exist; with six it stays visible.
    QVERIFY(tabs->tabBarAutoHide());
    QCOMPARE(tabs->font().pointSize(), 11);
}

void TestStationForm::rangesAndDefaults_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    // A non-negative page step selects the slider branch, e.g. slider_actualPos: 0 to 4096, value
    // 0, page step 100; -1 selects the spin-box branch.
    QTest::addColumn<int>("pageStep"); // sliders only; -1 for spin boxes

    QTest::newRow("spin_node") << "spin_node" << 1 << 10 << 1 << -1;
    QTest::newRow("slider_actualPos") << "slider_actualPos" << 0 << 4096 << 0 << 100;
    QTest::newRow("spin_actualPos") << "spin_actualPos" << 0 << 4096 << 0 << -1;
    QTest::newRow("slider_percentagePos") << "slider_percentagePos" << 0 << 4096 << 0 << 100;
    QTest::newRow("spin_percentagePos") << "spin_percentagePos" << 0 << 4096 << 0 << -1;
}

void TestStationForm::rangesAndDefaults()
{
    QFETCH(QString, name);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, value);
    QFETCH(int, pageStep);

    // Each slider and its spin box share the range 0 to 4096 and start at 0; only the slider has
    // an orientation and page step to check.
    if (pageStep >= 0) {
        auto *slider = m_form.findChild<QSlider *>(name);
        QVERIFY(slider);
        QCOMPARE(slider->orientation(), Qt::Horizontal);
        QCOMPARE(slider->minimum(), minimum);
        QCOMPARE(slider->maximum(), maximum);
        QCOMPARE(slider->value(), value);
        QCOMPARE(slider->pageStep(), pageStep);
    } else {
        auto *spin = m_form.findChild<QSpinBox *>(name);
        QVERIFY(spin);
        QCOMPARE(spin->minimum(), minimum);
        QCOMPARE(spin->maximum(), maximum);
        QCOMPARE(spin->value(), value);
    }
}

// Checks combo contents, initial states and alignments the table does not cover, on a fresh form.
void TestStationForm::listsAndSettings()
{
    QWidget form;
    Ui::SingleMotorControl ui;
    ui.setupUi(&form);
    QCOMPARE(form.windowTitle(), QStringLiteral("Form"));

    // Baud rates: the gauges offer two, the laser one; the first is chosen.
    const QList<QPair<const char *, QStringList>> bauds = {
        {"combo_baudrate_list", {QStringLiteral("2400"), QStringLiteral("9600")}},
        {"combo_baudrate_list_3", {QStringLiteral("2400"), QStringLiteral("9600")}},
        {"combo_baudrate_list_2", {QStringLiteral("9600")}},
    };
    for (const auto &b : bauds) {
        auto *combo = child<QComboBox>(form, b.first);
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        QCOMPARE(items, b.second);
        // Index 0 means the first listed rate is selected: "2400" for the two gauges, "9600" for
        // the laser.
        QCOMPARE(combo->currentIndex(), 0);
    }
    // Port lists and action lists stay empty until the page fills them.
    for (const char *name : {"combo_serial_list", "combo_serial_list_2", "combo_serial_list_3",
                             "combo_tester_action_list_0", "combo_tester_action_list_1", "combo_tester_action_list_2",
                             "combo_tester_action_list_3", "combo_tester_action_list_4"})
        QVERIFY2(child<QComboBox>(form, name)->count() == 0, name);

    QVERIFY(!ui.line_tester_interval->isEnabled());
    // The two check boxes carry their text left of the box, unchecked.
    for (QCheckBox *box : {ui.check_tester_action_check, ui.check_tester_infinite_repeat}) {
        // Right-to-left layout draws the caption left of the box.
        QCOMPARE(box->layoutDirection(), Qt::RightToLeft);
        QVERIFY(!box->isChecked());
    }
    for (int j = 1; j <= 10; ++j) {
        auto *field = form.findChild<QLineEdit *>(QStringLiteral("line_single_action_%1").arg(j));
        QVERIFY(field);
        QCOMPARE(field->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    }
    // The page, not the form, disables these; everything else starts enabled.
    for (QWidget *w : form.findChildren<QWidget *>()) {
        if (!formObject(w) || w == ui.line_tester_interval)
            continue;
        QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
    }
    // Both report buttons of the force tabs read alike.
    QCOMPARE(ui.pb_strength_report->text(), ui.pb_strength_report_2->text());
}

// Installs the marking translator only around setupUi, whose generated retranslate step runs every
// text through the form's translation context; each comparison then shows one kind of text was
// translated.
void TestStationForm::textsTranslatedInThePageContext()
{
    MarkingTranslator translator;
    // Removal follows right after setupUi, so no later form in this process is translated.
    QVERIFY(QCoreApplication::installTranslator(&translator));
    QWidget form;
    Ui::SingleMotorControl ui;
    ui.setupUi(&form);
    QCoreApplication::removeTranslator(&translator);

    QCOMPARE(form.windowTitle(), QStringLiteral("<tr>Form"));
    QCOMPARE(ui.tab_function->tabText(5), QStringLiteral("<tr>位移测试"));
    // The spacing inside this caption must survive translation unchanged after the prefix.
    QCOMPARE(ui.label_26->text(), QStringLiteral("<tr>5 # 温度"));
    // Combo items are translated too, not only captions.
    QCOMPARE(ui.combo_baudrate_list_2->itemText(0), QStringLiteral("<tr>9600"));
    // A field's initial "0" is a translatable text as well, so it also gains the prefix.
    QCOMPARE(ui.line_single_action_10->text(), QStringLiteral("<tr>0"));
}

// Creates the application object the widgets need and runs every private slot in declaration
// order.
QTEST_MAIN(TestStationForm)
#include "tst_stationform.moc"
