// The animated pressure matrix: colours of values, cells gliding to their
// colour and back to grey (animations advanced by hand, the recovery timer
// waited for as a signal), refused shapes, hidden cells that keep nothing
// running, and the two demos with their timers and overlay placement.

#include "usermode/matrixdemos.h"
#include "usermode/pressurematrixdiagram.h"

#include <QImage>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>

namespace {

using Matrix = PressureMatrixDiagram::Matrix;

// A rows-by-columns matrix with every entry set to value.
Matrix filled(int rows, int columns, float value)
{
    return Matrix(rows, QList<float>(columns, value));
}

// Runs a cell's colour animation to its end.
void finishAnimation(MatrixCell *cell)
{
    QPropertyAnimation *animation = cell->colorAnimation();
    animation->setCurrentTime(animation->duration());
}

// True while the cell's colour animation is in the Running state.
bool running(const MatrixCell *cell)
{
    return cell->colorAnimation()->state() == QAbstractAnimation::Running;
}

// Every cell rests in grey; value 1 maps to red and value 0 to blue.
const QColor kGrey(240, 240, 240);
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);

} // namespace

class TestMatrixDiagram : public QObject
{
    Q_OBJECT
private slots:
    void constructibleThroughTheMetaObject();
    void newDiagramRestsInGrey();
    void cellsPaintTheirColour();
    void valueColor_data();
    void valueColor();
    void smallChangesLeaveCellsAlone();
    void cellGlidesToItsColourAndBack();
    void valuesOutsideTheRangeAreClamped();
    void changingValueKeepsFollowing();
    void noRecoveryKeepsTheColour();
    void wrongShapeIsRefusedWhole_data();
    void wrongShapeIsRefusedWhole();
    void hiddenCellsRunNothing();
    void demoWave();
    void matrixDemoRunsOnlyWhileShown();
    void overlayDemo();
    void overlayDemoPaintsThePictureUnderItsOverlays();
    void overlayDemoWithoutItsPicture();
};

void TestMatrixDiagram::constructibleThroughTheMetaObject()
{
    // Made without arguments, the diagram is 5 by 5 and has no parent.
    std::unique_ptr<QObject> diagram(PressureMatrixDiagram::staticMetaObject.newInstance());
    auto *d = qobject_cast<PressureMatrixDiagram *>(diagram.get());
    QVERIFY(d);
    QCOMPARE(d->rows(), 5);
    QCOMPARE(d->columns(), 5);
    QCOMPARE(d->parent(), nullptr);
    // The cell and both demo widgets can also be made through their meta-objects.
    for (const QMetaObject *meta : {&MatrixCell::staticMetaObject, &TestMatrix::staticMetaObject,
                                    &test::staticMetaObject}) {
        std::unique_ptr<QObject> object(meta->newInstance());
        QVERIFY2(object, meta->className());
    }
}

void TestMatrixDiagram::newDiagramRestsInGrey()
{
    // A 3 by 4 diagram has twelve cells. Each is grey, stores 0, has a 300 ms OutCubic animation
    // and an idle single-shot recovery timer.
    PressureMatrixDiagram diagram(3, 4);
    QCOMPARE(diagram.styleSheet(), QStringLiteral("background-color: #2c3e50; border-radius: 5px;"));
    QCOMPARE(diagram.findChildren<MatrixCell *>().size(), 12);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            MatrixCell *cell = diagram.cell(r, c);
            QVERIFY(cell);
            QCOMPARE(cell->color(), kGrey);
            QCOMPARE(cell->property("color").value<QColor>(), kGrey);
            QCOMPARE(cell->minimumSize(), QSize(10, 10));
            QCOMPARE(diagram.storedValue(r, c), 0.0f);
            QCOMPARE(cell->colorAnimation()->duration(), 300);
            QCOMPARE(cell->colorAnimation()->easingCurve().type(), QEasingCurve::OutCubic);
            QVERIFY(cell->recoveryTimer()->isSingleShot());
            QVERIFY(!cell->recoveryTimer()->isActive());
        }
    }
    // cell() returns null for any row or column outside the shape, including negative ones.
    QCOMPARE(diagram.cell(3, 0), nullptr);
    QCOMPARE(diagram.cell(0, 4), nullptr);
    QCOMPARE(diagram.cell(-1, 0), nullptr);

}

void TestMatrixDiagram::cellsPaintTheirColour()
{
    PressureMatrixDiagram diagram(1, 2);
    diagram.resize(200, 100);
    diagram.show();
    // A recovery of 0 keeps the colours once the glides end. For 0.02, red is trunc(5.1) = 5 and
    // blue is trunc(0.98 × 255 = 249.9) = 249.
    diagram.updateMatrix({{1.0f, 0.02f}}, 0);
    finishAnimation(diagram.cell(0, 0));
    finishAnimation(diagram.cell(0, 1));
    const auto centre = [](MatrixCell *cell) {
        const QImage image = cell->grab().toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    };
    // The painted centres are checked only by channel bounds, not by exact value.
    const QColor red = centre(diagram.cell(0, 0));
    QVERIFY2(red.red() > 200 && red.blue() < 60, qPrintable(red.name()));
    QCOMPARE(diagram.cell(0, 1)->color(), QColor(5, 0, 249));
    const QColor blue = centre(diagram.cell(0, 1));
    QVERIFY2(blue.blue() > 200 && blue.red() < 60, qPrintable(blue.name()));
}

void TestMatrixDiagram::valueColor_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("0 is pure blue") << 0.0f << kBlue;
    QTest::newRow("1 is pure red") << 1.0f << kRed;
    // 0.5 × 255 = 127.5, truncated to 127 for both red and blue; green is always 0.
    QTest::newRow("0.5 halves both") << 0.5f << QColor(127, 0, 127);
    // Blue is trunc((1 - v) x 255); a two-stop ramp (255 - 255 v) would give 250 here.
    QTest::newRow("blue from 1 - v") << 0.0196078718f << QColor(5, 0, 249);
    // Out-of-range values and NaN are clamped before the ramp: above 1 gives red, below 0 and NaN
    // give blue.
    QTest::newRow("above 1 is red") << 7.0f << kRed;
    QTest::newRow("below 0 is blue") << -3.0f << kBlue;
    QTest::newRow("NaN is blue") << std::numeric_limits<float>::quiet_NaN() << kBlue;
}

void TestMatrixDiagram::valueColor()
{
    QFETCH(float, value);
    QFETCH(QColor, colour);
    QCOMPARE(PressureMatrixDiagram::valueColor(value), colour);
}

void TestMatrixDiagram::smallChangesLeaveCellsAlone()
{
    PressureMatrixDiagram diagram;
    diagram.show();
    // 0.01 is too small a change from the stored 0, and −0.5 clamps to 0, which is no change at
    // all. Neither starts a glide or a timer, and the stored values stay 0.
    diagram.updateMatrix(filled(5, 5, 0.01f), 300);
    diagram.updateMatrix(filled(5, 5, -0.5f), 300);
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 5; ++c) {
            QVERIFY(!running(diagram.cell(r, c)));
            QVERIFY(!diagram.cell(r, c)->recoveryTimer()->isActive());
            QCOMPARE(diagram.cell(r, c)->color(), kGrey);
            QCOMPARE(diagram.storedValue(r, c), 0.0f);
        }
    }
}

void TestMatrixDiagram::cellGlidesToItsColourAndBack()
{
    PressureMatrixDiagram diagram;
    diagram.show();
    Matrix m = filled(5, 5, 0.0f);
    m[2][3] = 1.0f;
    // Only cell (2, 3) changes. It stores 1, glides from grey to red, and starts its recovery
    // timer with the 300 ms passed here.
    diagram.updateMatrix(m, 300);

    MatrixCell *cell = diagram.cell(2, 3);
    QCOMPARE(diagram.storedValue(2, 3), 1.0f);
    QCOMPARE(cell->targetColor(), kRed);
    QVERIFY(running(cell));
    QCOMPARE(cell->colorAnimation()->startValue().value<QColor>(), kGrey);
    QCOMPARE(cell->colorAnimation()->endValue().value<QColor>(), kRed);
    QVERIFY(cell->recoveryTimer()->isActive());
    QCOMPARE(cell->recoveryTimer()->interval(), 300);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            if (r != 2 || c != 3)
                QVERIFY(!running(diagram.cell(r, c)));

    finishAnimation(cell);
    QCOMPARE(cell->color(), kRed);

    // The recovery glides back to grey once the timer has fired.
    QSignalSpy recovery(cell->recoveryTimer(), &QTimer::timeout);
    // The spy is connected while the 300 ms timer is still pending; wait returns once it fires,
    // and the glide back to grey has then begun.
    QVERIFY(recovery.wait(30000));
    QVERIFY(running(cell));
    QCOMPARE(cell->colorAnimation()->startValue().value<QColor>(), kRed);
    QCOMPARE(cell->colorAnimation()->endValue().value<QColor>(), kGrey);
    finishAnimation(cell);
    QCOMPARE(cell->color(), kGrey);

    // The stored value still holds 1: the same value again leaves the cell grey.
    diagram.updateMatrix(m, 300);
    QVERIFY(!running(cell));
    QVERIFY(!cell->recoveryTimer()->isActive());
    QCOMPARE(cell->color(), kGrey);
}

void TestMatrixDiagram::valuesOutsideTheRangeAreClamped()
{
    PressureMatrixDiagram diagram(1, 2);
    diagram.show();
    // 7 is stored as 1, and −3 is stored as 0.
    diagram.updateMatrix({{7.0f, -3.0f}}, 0);
    QCOMPARE(diagram.storedValue(0, 0), 1.0f);
    QCOMPARE(diagram.storedValue(0, 1), 0.0f); // no change from the stored 0
    QCOMPARE(diagram.cell(0, 0)->colorAnimation()->endValue().value<QColor>(), kRed);
    QVERIFY(!running(diagram.cell(0, 1)));

    finishAnimation(diagram.cell(0, 0));
    // Reversed, both cells now change: 1 to 0 gives blue, and 0 to 1 gives red.
    diagram.updateMatrix({{-3.0f, 7.0f}}, 0);
    QCOMPARE(diagram.storedValue(0, 0), 0.0f);
    QCOMPARE(diagram.storedValue(0, 1), 1.0f);
    QCOMPARE(diagram.cell(0, 0)->colorAnimation()->endValue().value<QColor>(), kBlue);
    QCOMPARE(diagram.cell(0, 1)->colorAnimation()->endValue().value<QColor>(), kRed);
}

void TestMatrixDiagram::changingValueKeepsFollowing()
{
    PressureMatrixDiagram diagram(1, 1);
    diagram.show();
    MatrixCell *cell = diagram.cell(0, 0);
    // With a 5000 ms recovery, the timer cannot fire during the test. Stopping the 300 ms glide at
    // 100 ms leaves a colour between grey and red.
    diagram.updateMatrix({{1.0f}}, 5000);
    cell->colorAnimation()->setCurrentTime(100);
    const QColor midway = cell->color();
    QVERIFY(midway != kGrey && midway != kRed);

    // A new value before the recovery: the glide starts from where the cell is.
    diagram.updateMatrix({{0.5f}}, 5000);
    QVERIFY(running(cell));
    QCOMPARE(cell->colorAnimation()->startValue().value<QColor>(), midway);
    QCOMPARE(cell->colorAnimation()->endValue().value<QColor>(), QColor(127, 0, 127));
    QVERIFY(cell->recoveryTimer()->isActive());
    // The recovery timer is still pending, with well over 300 ms left.
    QVERIFY(cell->recoveryTimer()->remainingTime() > 300);
}

void TestMatrixDiagram::noRecoveryKeepsTheColour()
{
    PressureMatrixDiagram diagram(1, 1);
    diagram.show();
    // A recovery of 0 never starts the timer, so the cell stays red after its glide.
    diagram.updateMatrix({{1.0f}}, 0);
    MatrixCell *cell = diagram.cell(0, 0);
    QVERIFY(!cell->recoveryTimer()->isActive());
    finishAnimation(cell);
    QCOMPARE(cell->color(), kRed);
    QVERIFY(!running(cell));
}

void TestMatrixDiagram::wrongShapeIsRefusedWhole_data()
{
    QTest::addColumn<Matrix>("matrix");
    QTest::addColumn<QString>("warning");
    // The message gives the expected rows by columns, then the rows and column count received.
    QTest::newRow("4 rows for 5") << filled(4, 5, 1.0f) << "Matrix size mismatch! Expected: 5 x 5 Got: 4 x 5";
    QTest::newRow("first row short") << filled(5, 3, 1.0f) << "Matrix size mismatch! Expected: 5 x 5 Got: 5 x 3";
    QTest::newRow("no rows") << Matrix() << "Matrix size mismatch! Expected: 5 x 5 Got: 0 x 0";
    Matrix ragged = filled(5, 5, 1.0f);
    ragged[3].resize(2);
    // When one row is shorter than the rest, the column count reported is that row's length.
    QTest::newRow("a later row short, never read past its end")
        << ragged << "Matrix size mismatch! Expected: 5 x 5 Got: 5 x 2";
}

void TestMatrixDiagram::wrongShapeIsRefusedWhole()
{
    QFETCH(Matrix, matrix);
    QFETCH(QString, warning);
    PressureMatrixDiagram diagram;
    diagram.show();
    QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    // A matrix of the wrong shape is refused whole: no cell stores or shows anything new, even
    // where rows would fit.
    diagram.updateMatrix(matrix, 300);
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 5; ++c) {
            QCOMPARE(diagram.storedValue(r, c), 0.0f);
            QVERIFY(!running(diagram.cell(r, c)));
            QCOMPARE(diagram.cell(r, c)->color(), kGrey);
        }
    }
}

void TestMatrixDiagram::hiddenCellsRunNothing()
{
    // Never shown: the cells take their end colour at once.
    PressureMatrixDiagram hidden(1, 2);
    // With no glide or timer, the stored value still updates. Each cell ends at the colour it
    // would have after its recovery.
    hidden.updateMatrix({{1.0f, 0.5f}}, 300);
    QCOMPARE(hidden.storedValue(0, 0), 1.0f);
    for (int c = 0; c < 2; ++c) {
        QVERIFY(!running(hidden.cell(0, c)));
        QVERIFY(!hidden.cell(0, c)->recoveryTimer()->isActive());
        QCOMPARE(hidden.cell(0, c)->color(), kGrey); // a recovery would have come
    }
    // From stored 1 to 0 with no recovery, cell 0 turns blue at once.
    hidden.updateMatrix({{0.0f, 0.0f}}, 0);
    QCOMPARE(hidden.cell(0, 0)->color(), kBlue);

    // Hidden in the middle of a glide: the animation and the timer stop, the
    // cell stands where it would have ended.
    PressureMatrixDiagram shown(1, 2);
    shown.show();
    // Cell 0 glides to red with a 300 ms recovery. In the second update cell 0 is unchanged, so
    // only cell 1 starts a glide, with no recovery.
    shown.updateMatrix({{1.0f, 0.0f}}, 300);
    shown.updateMatrix({{1.0f, 1.0f}}, 0);
    QVERIFY(running(shown.cell(0, 0)) && running(shown.cell(0, 1)));
    // Hiding stops both animations and the pending timer. Cell 0 jumps to the grey its recovery
    // would bring, and cell 1 to its red.
    shown.hide();
    for (int c = 0; c < 2; ++c) {
        QVERIFY(!running(shown.cell(0, c)));
        QVERIFY(!shown.cell(0, c)->recoveryTimer()->isActive());
    }
    QCOMPARE(shown.cell(0, 0)->color(), kGrey);
    QCOMPARE(shown.cell(0, 1)->color(), kRed);
}

void TestMatrixDiagram::demoWave()
{
    // Frame 1: centre row 3, centre column 4, ring radius 2 sin(0.2); the
    // centre cell reads 0.8 exp(-0.25 r^2) + 0.1 sin(1/3 + 7).
    const Matrix first = demoWaveFrame(1, 5, 5);
    QCOMPARE(first.size(), 5);
    const double r = 2 * std::sin(0.2);
    const double centre = 0.8 * std::exp(-0.25 * r * r) + 0.1 * std::sin(1.0 / 3 + 7);
    // The frame is compared with the expected value within a tolerance of 1e-5.
    QVERIFY(std::abs(first[3][4] - centre) < 1e-5);

    // Each of frames 1 to 400 is 5 by 5 with values in 0 to 1. A 1 by 1 frame equals the top-left
    // cell of the 5 by 5 frame.
    for (int n = 1; n <= 400; ++n) {
        const Matrix frame = demoWaveFrame(n, 5, 5);
        QCOMPARE(frame.size(), 5);
        for (const QList<float> &row : frame) {
            QCOMPARE(row.size(), 5);
            for (float v : row)
                QVERIFY(v >= 0.0f && v <= 1.0f);
        }
        QCOMPARE(demoWaveFrame(n, 1, 1), Matrix{{frame[0][0]}});
    }
}

void TestMatrixDiagram::matrixDemoRunsOnlyWhileShown()
{
    TestMatrix demo;
    QCOMPARE(demo.objectName(), QStringLiteral("TestMatrix"));
    QCOMPARE(demo.size(), QSize(600, 458));
    QCOMPARE(demo.windowTitle(), QStringLiteral("Form"));
    auto *host = demo.findChild<QWidget *>("widget");
    QCOMPARE(host->geometry(), QRect(160, 110, 141, 151));
    // The diagram sits inside the form's host widget, at 25 by 25 pixels.
    QCOMPARE(demo.diagram()->parentWidget(), host);
    QCOMPARE(demo.diagram()->size(), QSize(25, 25));
    QCOMPARE(demo.diagram()->windowTitle(), QStringLiteral("压力可视化矩阵"));
    // The 50 ms frame timer belongs to the diagram and stays idle until the demo is shown.
    QCOMPARE(demo.frameTimer()->parent(), demo.diagram());
    QCOMPARE(demo.frameTimer()->interval(), 50);
    QVERIFY(!demo.frameTimer()->isActive());

    demo.show();
    QVERIFY(demo.frameTimer()->isActive());
    // While shown, the timer drives frames; at least two must arrive.
    QTRY_VERIFY_WITH_TIMEOUT(demo.frameCount() >= 2, 30000);

    demo.hide();
    QVERIFY(!demo.frameTimer()->isActive());

    // One frame by hand: the diagram holds the wave of that frame.
    const int n = demo.frameCount() + 1;
    demo.nextFrame();
    QCOMPARE(demo.frameCount(), n);
    const Matrix wave = demoWaveFrame(n, 5, 5);
    const Matrix previous = demoWaveFrame(n - 1, 5, 5);
    // Only cells whose wave moved more than 0.011 from frame n − 1 are compared, since a small
    // change leaves a cell alone.
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            if (std::abs(wave[r][c] - previous[r][c]) > 0.011f)
                QCOMPARE(demo.diagram()->storedValue(r, c), wave[r][c]);

    // Showing the demo again restarts the frame timer.
    demo.show();
    QVERIFY(demo.frameTimer()->isActive());
}

void TestMatrixDiagram::overlayDemo()
{
    // In a shown window, so that each resize reaches the demo at once.
    QWidget window;
    window.resize(1200, 1200);
    window.show();
    test demo(&window);
    // The background picture is 1000 by 700. The frame timer belongs to the demo itself and is
    // idle before it is shown.
    QVERIFY(!demo.background().isNull());
    QCOMPARE(demo.background().size(), QSize(1000, 700));
    QCOMPARE(demo.frameTimer()->parent(), &demo);
    QCOMPARE(demo.frameTimer()->interval(), 50);
    QVERIFY(!demo.frameTimer()->isActive());
    for (int k = 1; k <= 5; ++k) {
        // Overlays are numbered 1 to 5, and numbers 0 and 6 give null. Each is a 1 by 1 diagram
        // between 50 and 60 pixels square.
        PressureMatrixDiagram *overlay = demo.overlay(k);
        QVERIFY(overlay);
        QCOMPARE(overlay->parentWidget(), &demo);
        QCOMPARE(overlay->rows(), 1);
        QCOMPARE(overlay->columns(), 1);
        QCOMPARE(overlay->styleSheet(), QStringLiteral("background-color: rgba(255, 255, 255, 180);"));
        QCOMPARE(overlay->minimumSize(), QSize(50, 50));
        QCOMPARE(overlay->maximumSize(), QSize(60, 60));
        // Placed before the anchors were known: at the picture's origin.
        QCOMPARE(overlay->pos(), test::coverOffset(QSize(1000, 700), demo.size()));
    }
    QCOMPARE(demo.overlay(0), nullptr);
    QCOMPARE(demo.overlay(6), nullptr);

    demo.show();
    QVERIFY(demo.frameTimer()->isActive());
    QTRY_VERIFY_WITH_TIMEOUT(demo.frameCount() >= 1, 30000);

    // The picture's own aspect ratio: overlay 5 at the middle, the others at their fractions.
    demo.resize(1000, 700);
    QCOMPARE(demo.overlay(5)->pos(), QPoint(500, 350));
    QCOMPARE(demo.overlay(1)->pos(), QPoint(530, 70));
    QCOMPARE(demo.overlay(2)->pos(), QPoint(590, 56));
    QCOMPARE(demo.overlay(4)->pos(), QPoint(690, 70));
    demo.resize(500, 350);
    // At half size, every position halves: 500 and 350 become 250 and 175.
    QCOMPARE(demo.overlay(5)->pos(), QPoint(250, 175));

    // A square widget: the picture covers it, centred; overlay 5 stays in the middle.
    demo.resize(1000, 1000);
    // Covering a square widget, the picture is scaled and cropped evenly; rounding allows up to 2
    // pixels off the middle.
    QVERIFY((demo.overlay(5)->pos() - QPoint(500, 500)).manhattanLength() <= 2);

    // Hidden, the timer stops; every frame goes to all five overlays.
    demo.hide();
    QVERIFY(!demo.frameTimer()->isActive());
    demo.nextFrame();
    // All five overlays get the same 1 by 1 wave value of the current frame. It is checked only
    // when that value exceeds 0.011.
    const float value = demoWaveFrame(demo.frameCount(), 1, 1)[0][0];
    for (int k = 2; k <= 5; ++k)
        QCOMPARE(demo.overlay(k)->storedValue(0, 0), demo.overlay(1)->storedValue(0, 0));
    if (value > 0.011f)
        QCOMPARE(demo.overlay(1)->storedValue(0, 0), value);
}

void TestMatrixDiagram::overlayDemoPaintsThePictureUnderItsOverlays()
{
    // A widget half as wide as the picture's aspect: the picture keeps its
    // size and is cropped by 250 pixels on either side, the same geometry
    // the overlays are placed by.
    test demo;
    // The height matches the picture's 700, so the scale stays 1 and the 1000-pixel width is
    // cropped to 500.
    demo.resize(500, 700);
    // The overlays are hidden, so only the picture is painted.
    for (int k = 1; k <= 5; ++k)
        demo.overlay(k)->hide();
    QImage painted(demo.size(), QImage::Format_ARGB32_Premultiplied);
    painted.fill(Qt::transparent);
    demo.render(&painted);

    const QImage picture = demo.background().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int distinct = 0;
    for (const QPoint &p : {QPoint(0, 100), QPoint(50, 600), QPoint(200, 350), QPoint(499, 10), QPoint(300, 650)}) {
        // Painted pixel p must be picture pixel p + (250, 0). The distinct count checks that the
        // points actually differ from a squeezed mapping (2x, y).
        QCOMPARE(painted.pixel(p), picture.pixel(p + QPoint(250, 0)));
        if (picture.pixel(p + QPoint(250, 0)) != picture.pixel(QPoint(p.x() * 2, p.y())))
            ++distinct;
    }
    // The points tell a cropped picture from one squeezed into the widget.
    QVERIFY(distinct > 0);
}

void TestMatrixDiagram::overlayDemoWithoutItsPicture()
{
    // The compiled-in resources taken away for this test.
    Q_CLEANUP_RESOURCE(resources);
    QTest::ignoreMessage(QtWarningMsg, "Failed to load background image");
    QWidget window;
    window.resize(1200, 1200);
    window.show();
    auto demo = std::make_unique<test>(&window);
    // They are registered again right after construction, so later tests find the picture.
    Q_INIT_RESOURCE(resources);

    QVERIFY(demo->background().isNull());
    const QPoint start = demo->overlay(5)->pos();
    demo->show();
    demo->resize(1000, 700);
    // Without a picture, no resize moves the overlays from where they started.
    for (int k = 1; k <= 5; ++k)
        QCOMPARE(demo->overlay(k)->pos(), start); // never moved

    // Nothing of its own is painted.
    for (int k = 1; k <= 5; ++k)
        demo->overlay(k)->hide();
    QImage painted(demo->size(), QImage::Format_ARGB32_Premultiplied);
    painted.fill(Qt::transparent);
    // Empty render flags leave out the window background, so any colour at the middle would come
    // from the demo's own painting.
    demo->render(&painted, QPoint(), QRegion(), QWidget::RenderFlags());
    QCOMPARE(painted.pixel(500, 350), qRgba(0, 0, 0, 0));
}

QTEST_MAIN(TestMatrixDiagram)
#include "tst_matrixdiagram.moc"
