// The engineering window: four pages built at once, four buttons that switch
// them and mark exactly one button active.

#include "aging/agingtestmatrix.h"
#include "engineering/calibrationwidget.h"
#include "shell/mainwidget.h"
#include "shell/seams.h"
#include "teststation/debugwidget.h"
#include "tests/support/fakeprompts.h"

#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Object names of the four bar buttons, in bar order. Index i here, in kTexts and in the stack's
// pages all refer to the same page, so highlighted() returns an index the tests compare directly
// with stack->currentIndex().
const QStringList kButtons{"pushButton", "pb_calibrtion", "pushButton_2", "pushButton_4"};
// Captions expected on the buttons, in the same order as kButtons.
const QStringList kTexts{QStringLiteral("主界面"), QStringLiteral("标定界面"), QStringLiteral("调试界面"),
                         QStringLiteral("老化测试")};
} // namespace

class TestMainWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    // The temporary folder handed to the action folder seam must be declared before
    // m_actionFolder, because members are initialised in declaration order and m_actionFolder
    // reads m_dir.path().
    void cleanupTestCase();
    void builtWithFourPagesAndTheMainPageActive();
    void buttonsSwitchPageAndHighlight_data();
    void buttonsSwitchPageAndHighlight();
    void closingDestroysThePages();
    void hostileActionFilesStillShowTheWindow_data();
    void hostileActionFilesStillShowTheWindow();

private:
    // Index of the one highlighted button; -1 when none or several are.
    static int highlighted(MainWidget &window);
    // Looks the button up by object name on every call. It returns null when the window has no
    // such child, which the construction test checks before the other tests dereference the
    // result.
    static QPushButton *button(MainWidget &window, int i)
    {
        return window.findChild<QPushButton *>(kButtons.at(i));
    }

    // m_actionFolder is built from this folder's path, and the hostile-file test writes
    // actions.json into it before building a window.
    QTemporaryDir m_dir;
    seams::ScopedActionFolder m_actionFolder{m_dir.path()};
    // Records the prompts the windows raise. The hostile-file test clears it before each window
    // and compares its messages afterwards.
    FakePrompts m_prompts;
};

void TestMainWidget::initTestCase()
{
    // Every test depends on m_dir, so a failed temporary directory stops the run here.
    QVERIFY(m_dir.isValid());
}

void TestMainWidget::cleanupTestCase()
{
}

int TestMainWidget::highlighted(MainWidget &window)
{
    // A button counts as active only when its style sheet equals MainWidget::ActiveStyle exactly.
    // Any other non-empty sheet also yields -1. For example, sheets {Active, "", "", ""} give 0,
    // while {Active, "", Active, ""} returns -1 at i = 2.
    int found = -1;
    for (int i = 0; i < kButtons.size(); ++i) {
        const QString style = button(window, i)->styleSheet();
        if (style == QLatin1String(MainWidget::ActiveStyle)) {
            if (found != -1)
                return -1;
            found = i;
        } else if (!style.isEmpty()) {
            return -1;
        }
    }
    return found;
}

void TestMainWidget::builtWithFourPagesAndTheMainPageActive()
{
    MainWidget window;
    QCOMPARE(window.objectName(), QStringLiteral("MainWidget"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Kavrin RudiVod"));
    QVERIFY(!window.windowIcon().isNull());
    // Shown before the geometry checks, so the layout has given the buttons their heights and x
    // positions.
    window.show();

    for (int i = 0; i < kButtons.size(); ++i) {
        QPushButton *b = button(window, i);
        QVERIFY2(b, qPrintable(kButtons.at(i)));
        QCOMPARE(b->text(), kTexts.at(i));
        QCOMPARE(b->height(), 50);
    }
    // The bar's buttons sit left to right in their order.
    for (int i = 1; i < kButtons.size(); ++i)
        QVERIFY(button(window, i - 1)->x() < button(window, i)->x());

    auto *stack = window.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    QVERIFY(stack);
    QCOMPARE(stack->count(), 4);
    QCOMPARE(stack->currentIndex(), 0);
    QVERIFY(qobject_cast<CalibrationWidget *>(stack->widget(1)));
    QVERIFY(qobject_cast<DebugWidget *>(stack->widget(2)));
    QVERIFY(qobject_cast<AgingTestMatrix *>(stack->widget(3)));
    // After construction page 0 is the visible page, and button 0 must be the one highlighted.
    QVERIFY(stack->widget(0)->isVisible());
    QCOMPARE(highlighted(window), 0);
    QCOMPARE(stack->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(stack->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
}

void TestMainWidget::buttonsSwitchPageAndHighlight_data()
{
    QTest::addColumn<QList<int>>("clicks");

    // Each row is a click sequence. After every click, both the current page and the highlighted
    // button must equal the clicked index.
    QTest::newRow("each button in turn") << QList<int>{0, 1, 2, 3};
    QTest::newRow("backwards") << QList<int>{3, 2, 1, 0};
    // Clicking the active button again must leave the page and the highlight unchanged rather than
    // clearing them.
    QTest::newRow("the active button again") << QList<int>{0, 0, 2, 2, 2};
    QTest::newRow("jumping about") << QList<int>{3, 1, 3, 0, 2, 1};
}

void TestMainWidget::buttonsSwitchPageAndHighlight()
{
    QFETCH(QList<int>, clicks);
    MainWidget window;
    window.show();
    // Waits for exposure so mouse clicks reach the buttons and isVisible reflects the page
    // actually shown.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *stack = window.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    QVERIFY(stack);
    // QPointer makes a page deleted during switching read as null instead of dangling.
    QList<QPointer<QWidget>> pages;
    for (int i = 0; i < stack->count(); ++i)
        pages << stack->widget(i);

    for (int target : clicks) {
        QTest::mouseClick(button(window, target), Qt::LeftButton);
        QCOMPARE(stack->currentIndex(), target);
        QCOMPARE(highlighted(window), target);
        QVERIFY(pages.at(target)->isVisible());
        // Hidden pages live on, still in the stack in their places.
        for (int i = 0; i < pages.size(); ++i) {
            QVERIFY(!pages.at(i).isNull());
            QCOMPARE(stack->widget(i), pages.at(i).data());
            if (i != target)
                QVERIFY(!pages.at(i)->isVisible());
        }
    }
}

void TestMainWidget::closingDestroysThePages()
{
    // Heap-allocated because WA_DeleteOnClose makes Qt delete the window after close(); a stack
    // object would be deleted twice.
    auto *window = new MainWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    auto *stack = window->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    QVERIFY(stack);
    QList<QPointer<QWidget>> pages;
    for (int i = 0; i < stack->count(); ++i)
        pages << stack->widget(i);
    // The guard turns null once the deferred deletion has run. QTRY keeps spinning the event loop
    // for up to 60 s until that happens.
    QPointer<MainWidget> guard(window);
    window->close();
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 60000);
    for (const auto &page : pages)
        QVERIFY(page.isNull());
}

// An action file within its size cap whose names or count would take the
// pages minutes and gigabytes to lay out: the window shows, and each page that
// lists actions says once what it left out.
void TestMainWidget::hostileActionFilesStillShowTheWindow_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("listed"); // names in each aging selector after "None"
    QTest::addColumn<QString>("told");

    // Three names, the second 100 KB long: two names are expected in each selector, together with
    // the given message about the skipped second action.
    QTest::newRow("a name of 100 KB") << QStringList{"a", QString(100 * 1024, QChar('n')), "b"} << 2
                                      << QStringLiteral("第2个动作的名称超过256个字符，已跳过");
    QStringList many;
    // Generates the names a0 … a9999; only the first 2000 are expected in the selectors.
    for (int i = 0; i < 10000; ++i)
        many << QStringLiteral("a%1").arg(i);
    QTest::newRow("10,000 actions") << many << 2000 << QStringLiteral("配置文件中有10000个动作，只列出前2000个");
}

void TestMainWidget::hostileActionFilesStillShowTheWindow()
{
    QFETCH(QStringList, names);
    QFETCH(int, listed);
    QFETCH(QString, told);

    QJsonArray array;
    for (const QString &name : names) {
        QJsonObject action{{QStringLiteral("name"), name}};
        // Each action gets pos_axis_1 … pos_axis_10 set to its joint number, so the entries differ
        // only in name.
        for (int joint = 1; joint <= 10; ++joint)
            action.insert(QStringLiteral("pos_axis_%1").arg(joint), joint);
        array.append(action);
    }
    QFile file(m_dir.filePath(QStringLiteral("actions.json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(QJsonDocument(array).toJson()) > 0);
    file.close();
    // Removes actions.json when the row ends, even after a failed check, so later rows and tests
    // start without the file.
    const auto removeFile = qScopeGuard([&file] { file.remove(); });

    // Drops prompts left over from earlier rows so the exact count below holds.
    m_prompts.clear();
    MainWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The main page, the station and the aging page each read the file.
    QCOMPARE(m_prompts.messages(), QStringList(3, told));
    auto *aging = window.findChild<AgingTestMatrix *>();
    QVERIFY(aging);
    const QList<QComboBox *> selectors = aging->findChildren<QComboBox *>(QStringLiteral("cBox_action_1"));
    // The aging page must hold twelve selectors named cBox_action_1.
    QCOMPARE(selectors.size(), 12);
    for (QComboBox *box : selectors)
        QCOMPARE(box->count(), 1 + listed);
}

QTEST_MAIN(TestMainWidget)
#include "tst_mainwidget.moc"
