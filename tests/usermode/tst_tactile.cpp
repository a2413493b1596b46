// The tactile pressure page: the colour ramp, one sensor grid (its values,
// geometry and painting) and the page that hands a frame to its seven grids.

#include "usermode/colorramp.h"
#include "usermode/pressuredisplaywidget.h"
#include "usermode/sensorgridwidget.h"

#include <QHBoxLayout>
#include <QImage>
#include <QThread>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// Returns from, from + 1, …, from + count − 1; a count of 0 or less gives an empty list.
QList<int> sequence(int from, int count)
{
    QList<int> values;
    for (int i = 0; i < count; ++i)
        values << from + i;
    return values;
}

// A frame whose sensor n (1 to 7) reads 10 * n + cell index.
PressureDisplayWidget::RobotHandData numberedFrame()
{
    // The lengths 16 and 25 match the 4 × 4 finger grids and the 5 × 5 pads, so every grid accepts
    // its list.
    PressureDisplayWidget::RobotHandData frame;
    frame.thumb = sequence(10, 16);
    frame.indexFinger = sequence(20, 16);
    frame.middleFinger = sequence(30, 16);
    frame.ringFinger = sequence(40, 16);
    frame.littleFinger = sequence(50, 16);
    frame.palm = sequence(60, 25);
    frame.backOfHand = sequence(70, 25);
    return frame;
}

// Emits a frame from the thread it lives in.
class FrameSource : public QObject
{
    Q_OBJECT
public:
    // Q_INVOKABLE so that a queued invokeMethod can run it in the thread the source was moved to.
    Q_INVOKABLE void send() { emit frame(numberedFrame()); }
signals:
    // The frame is passed by value, so a queued connection needs the type registered as a
    // metatype; frameCrossesThreadsByValue checks that it is.
    void frame(PressureDisplayWidget::RobotHandData data);
};

} // namespace

class TestTactile : public QObject
{
    Q_OBJECT
private slots:
    void pressureRamp_data();
    void pressureRamp();
    void rampOfOtherStops();
    void newGridReadsZeros();
    void updateTakesExactLengthOnly_data();
    void updateTakesExactLengthOnly();
    void gridGeometry_data();
    void gridGeometry();
    void cellsPaintTheirValues();
    void tooSmallShowsTitleOnly();
    void pageHasSevenGridsInSensorOrder();
    void frameLandsInItsGrids();
    void wrongLengthLeavesOnlyThatGrid();
    void frameFromSensorBlocks();
    void frameCrossesThreadsByValue();
};

// The values 0, 25, 50, 75 and 100 land on the five stops; values between stops interpolate each
// channel and truncate it, and values outside 0 to 100 clamp to the end stops.
void TestTactile::pressureRamp_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QColor>("color");

    QTest::newRow("0: first stop") << 0 << QColor(13, 71, 161);
    QTest::newRow("25: second stop") << 25 << QColor(66, 165, 245);
    QTest::newRow("50: third stop") << 50 << QColor(38, 166, 154);
    QTest::newRow("75: fourth stop") << 75 << QColor(255, 202, 40);
    QTest::newRow("100: last stop") << 100 << QColor(211, 47, 47);
    // Worked: 10 is 0.4 of the way from (13, 71, 161) to (66, 165, 245), giving 34.2, 108.6 and
    // 194.6, which truncate to 34, 108 and 194.
    QTest::newRow("10 truncates each channel") << 10 << QColor(34, 108, 194);
    // Worked: 37 is 0.48 of the way from (66, 165, 245) to (38, 166, 154), giving 52.56, 165.48
    // and 201.32, which truncate to 52, 165 and 201; the falling channels truncate down as well.
    QTest::newRow("37 falling channels truncate too") << 37 << QColor(52, 165, 201);
    QTest::newRow("60") << 60 << QColor(124, 180, 108);
    QTest::newRow("90") << 90 << QColor(228, 109, 44);
    QTest::newRow("99") << 99 << QColor(212, 53, 46);
    QTest::newRow("150 above the scale") << 150 << QColor(211, 47, 47);
    QTest::newRow("255 a raw byte") << 255 << QColor(211, 47, 47);
    QTest::newRow("-5 below the scale") << -5 << QColor(13, 71, 161);
}

void TestTactile::pressureRamp()
{
    QFETCH(int, value);
    QFETCH(QColor, color);
    // The grid's colour and the shared pressure ramp must give the same colour for the same value,
    // and both are fully opaque.
    const QColor got = SensorGridWidget::valueColor(value, 100);
    QCOMPARE(got, color);
    QCOMPARE(got.alpha(), 255);
    QCOMPARE(ColorRamp::pressure().colorFor(value, 100), color);
}

void TestTactile::rampOfOtherStops()
{
    // Any stops: a two-stop ramp from blue to red, stops not at 0 and 1.
    const ColorRamp ramp({{0.0f, 0, 0, 255}, {2.0f, 255, 0, 0}});
    // Position 1 is halfway between stops at 0 and 2, so red and blue are each 127.5, which
    // truncates to 127.
    QCOMPARE(ramp.colorAt(1.0f), QColor(127, 0, 127));
    QCOMPARE(ramp.colorAt(2.0f), QColor(255, 0, 0));
    // Past the last stop the colour stays at that stop; a NaN position reads as the first stop.
    QCOMPARE(ramp.colorAt(9.0f), QColor(255, 0, 0));
    QCOMPARE(ramp.colorAt(std::numeric_limits<float>::quiet_NaN()), QColor(0, 0, 255));

    // A scale of 0 reads a positive value as its top and any other as its bottom.
    QCOMPARE(ColorRamp::pressure().colorFor(5, 0), QColor(211, 47, 47));
    QCOMPARE(ColorRamp::pressure().colorFor(0, 0), QColor(13, 71, 161));
    QCOMPARE(ColorRamp::pressure().colorFor(-5, 0), QColor(13, 71, 161));

    // With no stops the ramp gives black; with one stop it gives that stop's colour wherever it is
    // asked.
    QCOMPARE(ColorRamp({}).colorAt(0.5f), QColor(0, 0, 0));
    QCOMPARE(ColorRamp({{0.3f, 1, 2, 3}}).colorAt(0.9f), QColor(1, 2, 3));
}

void TestTactile::newGridReadsZeros()
{
    // A new grid holds rows·columns zeros and asks for at least 100 × 110 pixels.
    SensorGridWidget grid(QStringLiteral("手掌"), 5, 5);
    QCOMPARE(grid.title(), QStringLiteral("手掌"));
    QCOMPARE(grid.rows(), 5);
    QCOMPARE(grid.columns(), 5);
    QCOMPARE(grid.values(), QList<int>(25, 0));
    QCOMPARE(grid.minimumSize(), QSize(100, 110));

    SensorGridWidget wide(QStringLiteral("手掌"), 15, 14);
    QCOMPARE(wide.values().size(), 15 * 14);

    // A negative dimension gives an empty value list rather than a negative size.
    SensorGridWidget negative(QStringLiteral("x"), -3, 4);
    QCOMPARE(negative.values().size(), 0);
}

// updateData takes only a list of exactly rows·columns values; any other length, including a
// palm's 25 on a 4 × 4 grid, is dropped whole.
void TestTactile::updateTakesExactLengthOnly_data()
{
    QTest::addColumn<QList<int>>("data");
    QTest::addColumn<bool>("taken");

    QTest::newRow("exactly rows x columns") << sequence(1, 16) << true;
    QTest::newRow("one short") << sequence(1, 15) << false;
    QTest::newRow("one long") << sequence(1, 17) << false;
    QTest::newRow("a palm's 25") << sequence(1, 25) << false;
    QTest::newRow("empty") << QList<int>{} << false;
}

void TestTactile::updateTakesExactLengthOnly()
{
    QFETCH(QList<int>, data);
    QFETCH(bool, taken);

    SensorGridWidget grid(QStringLiteral("拇指"), 4, 4);
    // Filling the grid first means a dropped update shows as the old values, which can be told
    // apart from a grid that was zeroed.
    const QList<int> before = sequence(100, 16);
    grid.updateData(before);
    grid.updateData(data);
    QCOMPARE(grid.values(), taken ? data : before);
}

// In each row the cells are a quarter of the grid's width and height, kept fractional: 96/4 = 24
// and 91/4 = 22.75, then 190/4 = 47.5 and 170/4 = 42.5.
void TestTactile::gridGeometry_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("grid");
    QTest::addColumn<QRectF>("lastCell"); // row 3, column 3 of 4 x 4

    // At the minimum size the grid starts at y = 17, inside the 30-pixel title band.
    QTest::newRow("minimum size") << QSize(100, 110) << QRect(2, 17, 96, 91) << QRectF(74, 17 + 3 * 22.75, 24, 22.75);
    QTest::newRow("cells not snapped") << QSize(200, 210) << QRect(5, 35, 190, 170)
                                       << QRectF(5 + 3 * 47.5, 35 + 3 * 42.5, 47.5, 42.5);
    QTest::newRow("from 182 the grid starts below the band") << QSize(400, 182) << QRect(10, 30, 380, 148)
                                                               << QRectF(10 + 3 * 95, 30 + 3 * 37, 95, 37);
}

void TestTactile::gridGeometry()
{
    QFETCH(QSize, size);
    QFETCH(QRect, grid);
    QFETCH(QRectF, lastCell);

    // The first cell starts at the grid's top-left corner, and cell (3, 3) starts three cell
    // widths and three cell heights in from it.
    QCOMPARE(SensorGridWidget::gridRect(size), grid);
    QCOMPARE(SensorGridWidget::cellRect(grid, 4, 4, 0, 0).topLeft(), QPointF(grid.topLeft()));
    QCOMPARE(SensorGridWidget::cellRect(grid, 4, 4, 3, 3), lastCell);
}

void TestTactile::cellsPaintTheirValues()
{
    // Row by row: row r, column c shows element c + 4 r.
    const QList<int> values{0, 10, 25, 37, 50, 60, 75, 90, 99, 100, 150, 255, -5, 5, 45, 80};
    // Values beyond 0 to 100 (150, 255, −5) paint the clamped end colours that valueColor gives
    // them.
    SensorGridWidget grid(QStringLiteral("食指"), 4, 4);
    grid.resize(200, 210);
    grid.updateData(values);
    const QImage image = grid.grab().toImage();

    const QRect rect = SensorGridWidget::gridRect(grid.size());
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            // Clear of the outline and of the number in the middle of the cell.
            const QRectF cell = SensorGridWidget::cellRect(rect, 4, 4, row, column);
            // At 200 × 210 a cell is 47.5 × 42.5, so a point 6 pixels in from its corner lies well
            // inside it.
            const QPoint probe = (cell.topLeft() + QPointF(6, 6)).toPoint();
            const int value = values.at(column + 4 * row);
            QVERIFY2(image.pixelColor(probe) == SensorGridWidget::valueColor(value, 100),
                     qPrintable(QStringLiteral("row %1 column %2").arg(row).arg(column)));
        }
    }
}

void TestTactile::tooSmallShowsTitleOnly()
{
    SensorGridWidget grid(QStringLiteral("手背"), 5, 5);
    // The minimum size is cleared first so that the resize to 100 × 16 is not raised back to 100 ×
    // 110.
    grid.setMinimumSize(0, 0);
    grid.resize(100, 16);
    QVERIFY(SensorGridWidget::gridRect(grid.size()).height() <= 0);

    // No cell is painted: not one pixel in a ramp colour of the zeros.
    const QImage image = grid.grab().toImage();
    const QColor zero = SensorGridWidget::valueColor(0, 100);
    // A new grid holds zeros, so if any cell were painted its zero colour would appear somewhere;
    // every pixel is checked.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            QVERIFY(image.pixelColor(x, y) != zero);
}

void TestTactile::pageHasSevenGridsInSensorOrder()
{
    PressureDisplayWidget page;
    const QStringList titles{"拇指", "食指", "中指", "无名指", "小指", "手掌", "手背"};
    for (int id = 1; id <= 7; ++id) {
        // Ids 1 to 7 run thumb, index, middle, ring, little, palm, back of hand; ids outside that
        // range return null.
        SensorGridWidget *grid = page.grid(id);
        QVERIFY(grid);
        QCOMPARE(grid->parentWidget(), &page);
        QCOMPARE(grid->title(), titles.at(id - 1));
        const int side = id <= 5 ? 4 : 5;
        QCOMPARE(grid->rows(), side);
        QCOMPARE(grid->columns(), side);
    }
    QVERIFY(!page.grid(0));
    QVERIFY(!page.grid(8));
    QCOMPARE(page.findChildren<SensorGridWidget *>().size(), 7);

    // The fingers in one row, left to right; palm and back in the row beneath.
    page.resize(900, 600);
    page.show();
    // Positions come from the layout only once the page is shown and exposed, so the checks wait
    // for that.
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    for (int id = 2; id <= 5; ++id) {
        QCOMPARE(page.grid(id)->y(), page.grid(1)->y());
        QVERIFY(page.grid(id)->x() > page.grid(id - 1)->x());
    }
    QVERIFY(page.grid(6)->y() > page.grid(1)->y());
    QCOMPARE(page.grid(7)->y(), page.grid(6)->y());
    QVERIFY(page.grid(7)->x() > page.grid(6)->x());
}

void TestTactile::frameLandsInItsGrids()
{
    PressureDisplayWidget page;
    // Grid n receives 10·n onward; a default frame's lists are all empty, so the length check
    // drops each of them and the earlier values stay.
    page.updateAllPressures(numberedFrame());
    for (int id = 1; id <= 7; ++id)
        QCOMPARE(page.grid(id)->values(), sequence(10 * id, id <= 5 ? 16 : 25));

    // A default frame (seven empty lists) changes nothing.
    page.updateAllPressures(PressureDisplayWidget::RobotHandData());
    for (int id = 1; id <= 7; ++id)
        QCOMPARE(page.grid(id)->values(), sequence(10 * id, id <= 5 ? 16 : 25));
}

void TestTactile::wrongLengthLeavesOnlyThatGrid()
{
    PressureDisplayWidget page;
    PressureDisplayWidget::RobotHandData frame = numberedFrame();
    frame.palm = sequence(500, 16); // a fingertip's length
    page.updateAllPressures(frame);

    // The palm's 16-value list is dropped and the palm keeps its initial zeros, while the six
    // other grids still take their lists from the same call.
    QCOMPARE(page.grid(6)->values(), QList<int>(25, 0));
    for (int id : {1, 2, 3, 4, 5, 7})
        QCOMPARE(page.grid(id)->values(), sequence(10 * id, id <= 5 ? 16 : 25));
}

void TestTactile::frameFromSensorBlocks()
{
    // Seven blocks of 25 bytes: sensor n holds 0x10 * n + i, with bytes above 127.
    std::vector<std::vector<uint8_t>> blocks;
    for (int sensor = 1; sensor <= 7; ++sensor) {
        std::vector<uint8_t> block;
        for (int i = 0; i < 25; ++i)
            block.push_back(uint8_t(0x10 * sensor + i + 100));
        blocks.push_back(block);
    }
    PressureDisplayWidget::RobotHandData frame = PressureDisplayWidget::RobotHandData::fromSensorBlocks(blocks);
    const QList<QList<int>> lists{frame.thumb,        frame.indexFinger, frame.middleFinger, frame.ringFinger,
                                  frame.littleFinger, frame.palm,        frame.backOfHand};
    // Fingers take only the first 16 bytes of their 25-byte block; the palm and the back of hand
    // take all 25.
    for (int sensor = 1; sensor <= 7; ++sensor)
        QCOMPARE(lists.at(sensor - 1), sequence(0x10 * sensor + 100, sensor <= 5 ? 16 : 25));

    // A short block and missing blocks read as zeros past their end.
    blocks.resize(5);
    // Block 1 is the index finger: 7, 8 and 9, then zeros up to 16 values; blocks 5 and 6 are
    // gone, so the palm and the back of hand read 25 zeros.
    blocks[1] = {7, 8, 9};
    frame = PressureDisplayWidget::RobotHandData::fromSensorBlocks(blocks);
    QList<int> index(16, 0);
    index[0] = 7;
    index[1] = 8;
    index[2] = 9;
    QCOMPARE(frame.indexFinger, index);
    QCOMPARE(frame.palm, QList<int>(25, 0));
    QCOMPARE(frame.backOfHand, QList<int>(25, 0));

    // Even with no blocks, every list comes out at its full length, filled with zeros.
    frame = PressureDisplayWidget::RobotHandData::fromSensorBlocks({});
    QCOMPARE(frame.thumb, QList<int>(16, 0));
}

void TestTactile::frameCrossesThreadsByValue()
{
    PressureDisplayWidget page;
    // A queued connection copies its argument through the meta-type system, which needs the type
    // registered under this name.
    QVERIFY(QMetaType::fromName("PressureDisplayWidget::RobotHandData").isValid());

    QThread thread;
    FrameSource source;
    // After the move, the source and the page live in different threads, so the connection made
    // next is queued.
    source.moveToThread(&thread);
    connect(&source, &FrameSource::frame, &page, &PressureDisplayWidget::updateAllPressures);
    thread.start();
    // The queued call runs send in the worker's event loop, which emits the frame from that
    // thread.
    QMetaObject::invokeMethod(&source, &FrameSource::send, Qt::QueuedConnection);

    // QTRY spins the main event loop until the queued updateAllPressures has run; the whole frame
    // arrives in one call, so grid 1 is filled by then too.
    QTRY_COMPARE(page.grid(7)->values(), sequence(70, 25));
    QCOMPARE(page.grid(1)->values(), sequence(10, 16));
    // The thread is stopped and joined before the source and the thread go out of scope.
    thread.quit();
    QVERIFY(thread.wait());
}

QTEST_MAIN(TestTactile)
#include "tst_tactile.moc"
