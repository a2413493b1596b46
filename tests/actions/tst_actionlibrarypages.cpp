// Every page that reads the action library tells a library that it cannot
// open by its path and why, in one box, whatever is in the library's place.

#include "aging/agingtestmatrix.h"
#include "canfd_user/k12_usercontrolnewwidget.h"
#include "shell/actionfile.h"
#include "shell/seams.h"
#include "shell/widget.h"
#include "teststation/singlemotorcontrol.h"
#include "tests/support/fakeprompts.h"
#include "tests/support/unreadablefile.h"
#include "usermode/actionloop.h"
#include "usermode/usercontrolnewwidget.h"
#include "usermode/usercontrolwidget.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

namespace {

// The pages, each as its user makes it read the library: the first three
// read it as they are built, the others on their read button.
const char *const kPages[] = {"main page",          "test station",        "aging matrix",
                              "user control page",  "CAN-FD control page", "prototype control page",
                              "action loop page"};

std::unique_ptr<QWidget> openAndRead(const QString &page)
{
    if (page == QLatin1String("main page"))
        return std::make_unique<Widget>();
    if (page == QLatin1String("test station"))
        return std::make_unique<SingleMotorControl>();
    if (page == QLatin1String("aging matrix"))
        return std::make_unique<AgingTestMatrix>();
    std::unique_ptr<QWidget> w;
    const char *button = "pb_read_action_file";
    if (page == QLatin1String("user control page")) {
        w = std::make_unique<UserControlNewWidget>();
    } else if (page == QLatin1String("CAN-FD control page")) {
        w = std::make_unique<K12_UserControlNewWidget>();
    } else if (page == QLatin1String("prototype control page")) {
        w = std::make_unique<UserControlWidget>();
    } else {
        w = std::make_unique<ActionLoop>();
        button = "pushButton";
    }
    auto *read = w->findChild<QPushButton *>(button);
    if (!read)
        return nullptr;
    read->click();
    return w;
}

} // namespace

class TestActionLibraryPages : public QObject
{
    Q_OBJECT

private slots:
    void libraryThatCannotBeOpenedIsToldWithPathAndReason_data();
    void libraryThatCannotBeOpenedIsToldWithPathAndReason();
};

void TestActionLibraryPages::libraryThatCannotBeOpenedIsToldWithPathAndReason_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("place"); // what is in the library's place
    QTest::addColumn<QString>("box");   // the reader's box; "<path>" stands for the library's
    const struct
    {
        const char *name;
        const char *place;
        const char *box;
    } faults[] = {
        {"nothing there", "missing", "配置文件不存在: <path>"},
        {"a folder in its place", "folder", "无法打开配置文件: <path>（不是普通文件（文件夹））"},
        {"larger than the reader's 16 MiB", "huge", "无法打开配置文件: <path>（文件超过16 MB读取上限）"},
        {"no read permission", "unreadable", "无法打开配置文件: <path>（没有读取权限）"},
    };
    for (const char *page : kPages)
        for (const auto &f : faults)
            QTest::addRow("%s: %s", page, f.name) << QString::fromLatin1(page) << QString::fromLatin1(f.place)
                                                  << QString::fromUtf8(f.box);
}

void TestActionLibraryPages::libraryThatCannotBeOpenedIsToldWithPathAndReason()
{
    QFETCH(QString, page);
    QFETCH(QString, place);
    QFETCH(QString, box);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    seams::ScopedActionFolder folder(dir.path());
    const QString path = actionfile::actionFilePath();
    if (place == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(path));
    } else if (place == QLatin1String("huge")) {
        // Sparse: the size is there, the bytes are never written.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write("["), qint64(1));
        QVERIFY(file.resize(actionfile::kMaxFileBytes + 1));
    } else if (place == QLatin1String("unreadable")) {
        QString skip;
        if (!testsupport::makeUnreadableFile(path, &skip))
            QSKIP(qPrintable(skip));
    }
    box.replace(QLatin1String("<path>"), QDir::toNativeSeparators(path));

    FakePrompts prompts;
    if (place != QLatin1String("missing"))
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Cannot read ") + QRegularExpression::escape(path)));
    const std::unique_ptr<QWidget> shown = openAndRead(page);
    QVERIFY(shown);
    // Told once, by the reader; the page's own box after it (if any) does
    // not tell it again.
    int naming = 0;
    for (const FakePrompts::Call &call : prompts.calls)
        naming += call.text.contains(QDir::toNativeSeparators(path)) ? 1 : 0;
    QCOMPARE(naming, 1);
    const QList<FakePrompts::Call> warnings = prompts.callsOf(QStringLiteral("warning"));
    QVERIFY(!warnings.isEmpty());
    QCOMPARE(warnings.at(0).title, QStringLiteral("错误"));
    QCOMPARE(warnings.at(0).text, box);
}

QTEST_MAIN(TestActionLibraryPages)
#include "tst_actionlibrarypages.moc"
