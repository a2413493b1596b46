// The navigation button: its properties and their defaults, repaints only on
// a change, and what it paints in each state.

#include "usermode/navbutton.h"

#include <QEnterEvent>
#include <QImage>
#include <QMetaProperty>
#include <QPainter>
#include <QtTest>

namespace {

// Counts the paint events the button receives.
class CountingNavButton : public NavButton
{
public:
    using NavButton::NavButton;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ++paints;
        NavButton::paintEvent(event);
    }
};

// Sends the enter or leave event synchronously with sendEvent, so the hover state changes at once,
// without a real mouse and without showing the window; the enter position (1, 1) lies inside the
// button.
void hover(NavButton &button, bool on)
{
    if (on) {
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QCoreApplication::sendEvent(&button, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&button, &leave);
    }
}

// grab() renders the widget into a pixmap even when it is not shown; converting to ARGB32 gives
// every image the same format, so pixelColor probes and whole-image comparisons are like for like.
QImage paint(NavButton &button)
{
    return button.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// 16 x 16 matches the default iconSize, so the pixmap fills the icon rectangle exactly and one
// probe pixel inside it shows its colour.
QPixmap solid(const QColor &color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(color);
    return pixmap;
}

// A 100 x 30 button without text, line and triangle: only the background shows.
void plain(NavButton &button)
{
    // The default text would otherwise be drawn over pixels that the tests probe.
    button.setText(QString());
    // showLine defaults to true, so a checked button would otherwise show the accent line on its
    // left edge.
    button.setShowLine(false);
    button.resize(100, 30);
}

} // namespace

// Each slot with a _data companion runs once per row of that table.
class TestNavButton : public QObject
{
    Q_OBJECT
private slots:
    void defaults();
    void enumerationsAreAlignmentValues();
    void setterRepaintsOnlyOnChange_data();
    void setterRepaintsOnlyOnChange();
    void pixmapSetterAlwaysRepaints();
    void hoverFollowsEnterAndLeave();
    void stateColoursAndIcon_data();
    void stateColoursAndIcon();
    void iconWithoutPixmapPaintsNothing();
    void accentLine_data();
    void accentLine();
    void triangle_data();
    void triangle();
    void lineSpaceLeavesStripFree();
};

void TestNavButton::defaults()
{
    NavButton button;
    // The button is checkable by default, which is why setChecked takes effect in the paint tests
    // without any further setup.
    QVERIFY(button.isCheckable());
    QVERIFY(!button.isChecked());
    QVERIFY(!button.isHovered());
    QCOMPARE(button.text(), QStringLiteral("导航按钮"));
    QCOMPARE(button.sizeHint(), QSize(100, 30));
    QCOMPARE(button.minimumSizeHint(), QSize(20, 10));

    // Compared as QVariants, so enumeration defaults must be wrapped with fromValue to match the
    // type of the property they are read from.
    const QList<QPair<const char *, QVariant>> expected{
        {"paddingLeft", 20},
        {"paddingRight", 5},
        {"paddingTop", 5},
        {"paddingBottom", 5},
        {"textAlign", QVariant::fromValue(NavButton::TextAlign_Left)},
        {"showTriangle", false},
        {"triangleLen", 5},
        {"trianglePosition", QVariant::fromValue(NavButton::TrianglePosition_Right)},
        {"triangleColor", QColor(255, 255, 255)},
        {"showIcon", false},
        {"iconSpace", 10},
        {"iconSize", QSize(16, 16)},
        {"showLine", true},
        {"lineSpace", 0},
        {"lineWidth", 5},
        {"linePosition", QVariant::fromValue(NavButton::LinePosition_Left)},
        {"lineColor", QColor(0, 187, 158)},
        {"normalBgColor", QColor(230, 230, 230)},
        {"hoverBgColor", QColor(130, 130, 130)},
        {"checkBgColor", QColor(80, 80, 80)},
        {"normalTextColor", QColor(100, 100, 100)},
        {"hoverTextColor", QColor(255, 255, 255)},
        {"checkTextColor", QColor(255, 255, 255)},
    };
    for (const auto &[name, value] : expected)
        QVERIFY2(button.property(name) == value, name);
    // The three pixmap properties are not in the list above because they default to null pixmaps.
    for (const char *name : {"iconNormal", "iconHover", "iconCheck"})
        QVERIFY2(button.property(name).value<QPixmap>().isNull(), name);

    // The 26 properties, in declaration order, each with its setter.
    const QMetaObject *meta = button.metaObject();
    // propertyOffset skips the inherited properties, so this counts only NavButton's own: the 23
    // listed above plus the 3 icons, 23 + 3 = 26.
    QCOMPARE(meta->propertyCount() - meta->propertyOffset(), 26);
    QCOMPARE(QString::fromLatin1(meta->property(meta->propertyOffset()).name()), QStringLiteral("paddingLeft"));
    QCOMPARE(QString::fromLatin1(meta->property(meta->propertyCount() - 1).name()),
             QStringLiteral("checkTextColor"));
    // Every property must be writable, which setterRepaintsOnlyOnChange relies on when it writes
    // through setProperty.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        QVERIFY2(meta->property(i).isWritable(), meta->property(i).name());
}

void TestNavButton::enumerationsAreAlignmentValues()
{
    QCOMPARE(int(NavButton::TextAlign_Left), int(Qt::AlignLeft));
    QCOMPARE(int(NavButton::TextAlign_Right), int(Qt::AlignRight));
    QCOMPARE(int(NavButton::TextAlign_Top), int(Qt::AlignTop));
    QCOMPARE(int(NavButton::TextAlign_Bottom), int(Qt::AlignBottom));
    // Center maps to AlignHCenter, not AlignCenter, so it gives the horizontal centre only.
    QCOMPARE(int(NavButton::TextAlign_Center), int(Qt::AlignHCenter));
    // The position enumerations run from 0 to 3; the accent line and triangle tables pass plain
    // ints 0 to 3 (left, right, top, bottom) and cast them.
    QCOMPARE(int(NavButton::TrianglePosition_Bottom), 3);
    QCOMPARE(int(NavButton::LinePosition_Bottom), 3);
}

void TestNavButton::setterRepaintsOnlyOnChange_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("changed");

    // Every value differs from the property's default, for example paddingLeft 20 becomes 7 and
    // iconSize 16 x 16 becomes 22 x 22.
    QTest::newRow("int") << QByteArray("paddingLeft") << QVariant(7);
    QTest::newRow("enumeration") << QByteArray("textAlign") << QVariant::fromValue(NavButton::TextAlign_Center);
    QTest::newRow("bool") << QByteArray("showTriangle") << QVariant(true);
    QTest::newRow("colour") << QByteArray("checkBgColor") << QVariant(QColor(16, 104, 154));
    QTest::newRow("icon size by width and height") << QByteArray("iconSize") << QVariant(QSize(22, 22));
    QTest::newRow("line position") << QByteArray("linePosition")
                                   << QVariant::fromValue(NavButton::LinePosition_Bottom);
}

void TestNavButton::setterRepaintsOnlyOnChange()
{
    QFETCH(QByteArray, property);
    QFETCH(QVariant, changed);

    CountingNavButton button;
    // The button must be shown and exposed for update() to turn into real paint events; the wait
    // absorbs the first paint and processEvents drains any still pending.
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QTRY_VERIFY(button.paints > 0);
    QCoreApplication::processEvents();

    // An update is a posted event: processing the posted events shows whether one was asked for.
    button.paints = 0;
    // Writing back the current value must not request a repaint.
    QVERIFY(button.setProperty(property, button.property(property)));
    QCoreApplication::processEvents();
    QCOMPARE(button.paints, 0);

    QVERIFY(button.setProperty(property, changed));
    // The getter returns the new value, so the setter stored it before requesting the repaint.
    QCOMPARE(button.property(property), changed);
    QCoreApplication::processEvents();
    QCOMPARE(button.paints, 1);
}

void TestNavButton::pixmapSetterAlwaysRepaints()
{
    CountingNavButton button;
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QTRY_VERIFY(button.paints > 0);
    QCoreApplication::processEvents();

    button.paints = 0;
    // Unlike the setters above, this one is expected to repaint even though the value does not
    // change.
    button.setIconCheck(QPixmap()); // null, as it already is
    QCoreApplication::processEvents();
    QCOMPARE(button.paints, 1);
}

void TestNavButton::hoverFollowsEnterAndLeave()
{
    // Not shown: the hover state follows the events alone.
    NavButton button;
    hover(button, true);
    QVERIFY(button.isHovered());
    hover(button, false);
    QVERIFY(!button.isHovered());
}

void TestNavButton::stateColoursAndIcon_data()
{
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("icon");

    // Each state has its own icon colour, so one probe pixel tells which pixmap was drawn.
    QTest::newRow("normal") << false << false << QColor(230, 230, 230) << QColor(Qt::red);
    QTest::newRow("hovered") << true << false << QColor(130, 130, 130) << QColor(Qt::green);
    QTest::newRow("checked") << false << true << QColor(80, 80, 80) << QColor(Qt::blue);
    // With both states set, the checked colours and the checked icon are used.
    QTest::newRow("checked wins over hovered") << true << true << QColor(80, 80, 80) << QColor(Qt::blue);
}

void TestNavButton::stateColoursAndIcon()
{
    QFETCH(bool, hovered);
    QFETCH(bool, checked);
    QFETCH(QColor, background);
    QFETCH(QColor, icon);

    NavButton button;
    plain(button);
    button.setShowIcon(true);
    button.setIconNormal(solid(Qt::red));
    button.setIconHover(solid(Qt::green));
    button.setIconCheck(solid(Qt::blue));
    hover(button, hovered);
    button.setChecked(checked);

    const QImage image = paint(button);
    // (60, 15) lies well to the right of the icon, where only the background shows.
    QCOMPARE(image.pixelColor(60, 15), background);
    // The icon: 16 x 16 at x = iconSpace (10), centred vertically (y = 7).
    QCOMPARE(image.pixelColor(18, 15), icon);
    // The icon covers columns 10 to 25, so 9 and 26 are the columns just outside it on either
    // side.
    QCOMPARE(image.pixelColor(9, 15), background);
    QCOMPARE(image.pixelColor(26, 15), background);
}

void TestNavButton::iconWithoutPixmapPaintsNothing()
{
    // showIcon is on but no pixmap is set: the image must match, pixel for pixel, a button with
    // the icon switched off.
    NavButton withIcon;
    plain(withIcon);
    withIcon.setShowIcon(true);
    NavButton without;
    plain(without);
    QCOMPARE(paint(withIcon), paint(without));
}

void TestNavButton::accentLine_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("showLine");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QPoint>("probe");
    QTest::addColumn<bool>("lineShown");

    // Each probe is the middle pixel of one edge of the 100 x 30 button: x = 0 or 99, y = 0 or 29.
    const QPoint left(0, 15), right(99, 15), top(50, 0), bottom(50, 29);
    QTest::newRow("left while checked") << 0 << true << true << left << true;
    QTest::newRow("right while checked") << 1 << true << true << right << true;
    QTest::newRow("top while checked") << 2 << true << true << top << true;
    QTest::newRow("bottom while checked") << 3 << true << true << bottom << true;
    QTest::newRow("never while unchecked") << 0 << true << false << left << false;
    QTest::newRow("not when switched off") << 0 << false << true << left << false;
    // The line sits on the right, so the left probe shows background.
    QTest::newRow("only on its side") << 1 << true << true << left << false;
}

void TestNavButton::accentLine()
{
    QFETCH(int, position);
    QFETCH(bool, showLine);
    QFETCH(bool, checked);
    QFETCH(QPoint, probe);
    QFETCH(bool, lineShown);

    NavButton button;
    plain(button);
    button.setShowLine(showLine);
    button.setLinePosition(NavButton::LinePosition(position));
    button.setChecked(checked);

    // Hover is never set here, so the background is either the checked or the normal colour.
    const QColor background = checked ? QColor(80, 80, 80) : QColor(230, 230, 230);
    // (0, 187, 158) is the default lineColor.
    QCOMPARE(paint(button).pixelColor(probe), lineShown ? QColor(0, 187, 158) : background);
}

void TestNavButton::triangle_data()
{
    QTest::addColumn<bool>("showTriangle");
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<int>("position");
    QTest::addColumn<QPoint>("probe");
    QTest::addColumn<bool>("shown");

    // 100 x 30, length 5: right (95, 15) (100, 10) (100, 20); left (5, 15) (0, 10) (0, 20);
    // top (50, 5) (45, 0) (55, 0); bottom (50, 25) (45, 30) (55, 30).
    const QPoint right(98, 15), left(1, 15), top(50, 1), bottom(50, 28);
    // Hover alone is enough for the triangle to be drawn.
    QTest::newRow("right while hovered") << true << true << false << 1 << right << true;
    QTest::newRow("right while checked") << true << false << true << 1 << right << true;
    QTest::newRow("left") << true << false << true << 0 << left << true;
    QTest::newRow("top") << true << false << true << 2 << top << true;
    QTest::newRow("bottom") << true << false << true << 3 << bottom << true;
    // Neither hovered nor checked: no triangle.
    QTest::newRow("not while normal") << true << false << false << 1 << right << false;
    QTest::newRow("never when switched off") << false << true << true << 1 << right << false;
    // The tip is at x = 95, so (93, 15) lies outside a triangle whose base is on the right edge.
    QTest::newRow("points into the button, not beyond") << true << false << true << 1 << QPoint(93, 15) << false;
}

void TestNavButton::triangle()
{
    QFETCH(bool, showTriangle);
    QFETCH(bool, hovered);
    QFETCH(bool, checked);
    QFETCH(int, position);
    QFETCH(QPoint, probe);
    QFETCH(bool, shown);

    NavButton button;
    plain(button);
    button.setShowTriangle(showTriangle);
    button.setTrianglePosition(NavButton::TrianglePosition(position));
    // Magenta differs from all three background colours, so a probe cannot mistake background for
    // triangle.
    button.setTriangleColor(QColor(255, 0, 255));
    hover(button, hovered);
    button.setChecked(checked);

    // Same precedence as stateColoursAndIcon: checked, then hovered, then normal.
    const QColor background = checked ? QColor(80, 80, 80) : hovered ? QColor(130, 130, 130) : QColor(230, 230, 230);
    QCOMPARE(paint(button).pixelColor(probe), shown ? QColor(255, 0, 255) : background);
}

void TestNavButton::lineSpaceLeavesStripFree()
{
    NavButton button;
    plain(button);
    QImage image = paint(button);
    // lineSpace 0: the background fills the whole button.
    for (const QPoint &corner : {QPoint(0, 0), QPoint(99, 0), QPoint(0, 29), QPoint(99, 29)})
        QCOMPARE(image.pixelColor(corner), QColor(230, 230, 230));

    // Even with the line hidden, a lineSpace of 10 keeps a strip free on the line's side (left by
    // default): x = 5 lies in that strip and x = 10 is the first background column.
    button.setLineSpace(10);
    image = paint(button);
    QVERIFY(image.pixelColor(5, 15) != QColor(230, 230, 230));
    QCOMPARE(image.pixelColor(10, 15), QColor(230, 230, 230));

    // On the bottom, the strip covers rows 20 to 29 (30 - 10 = 20): row 19 is the last background
    // row and the left strip is gone.
    button.setLinePosition(NavButton::LinePosition_Bottom);
    image = paint(button);
    QCOMPARE(image.pixelColor(5, 15), QColor(230, 230, 230));
    QVERIFY(image.pixelColor(50, 25) != QColor(230, 230, 230));
    QCOMPARE(image.pixelColor(50, 19), QColor(230, 230, 230));
}

// The test class is declared in this .cpp, so its moc output is included below.
QTEST_MAIN(TestNavButton)
#include "tst_navbutton.moc"
