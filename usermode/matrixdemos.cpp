/*
 * Drives two pressure-matrix demos from one synthetic wave that demoWaveFrame computes from a
 * frame number. Each demo's timer ticks only while it is shown; every tick counts a frame and
 * hands it to the demo's diagrams through updateMatrix with a 300 ms recovery. TestMatrix puts one
 * 5 x 5 diagram in a fixed placeholder. test paints a picture that covers the widget and moves
 * five 1 x 1 diagrams to fractions of that picture on every resize.
 */
#include "usermode/matrixdemos.h"

#include <QDebug>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>

#include <cmath>

PressureMatrixDiagram::Matrix demoWaveFrame(int n, int rows, int columns)
{
    // The centre stays within rows and columns 1 to 5, since 2 sin + 3 lies in 1..5 and int
    // truncates; for n = 1 it is row 3 (3.20) and column 4 (4.99), with radius 0.40. A negative
    // radius moves the largest value onto the centre.
    const int centreRow = int(2.0 * std::sin(n / 10.0) + 3.0);
    const int centreColumn = int(2.0 * std::cos(n / 12.0) + 3.0);
    const double radius = 2.0 * std::sin(n / 5.0);

    PressureMatrixDiagram::Matrix frame;
    for (int i = 0; i < rows; ++i) {
        QList<float> row;
        for (int j = 0; j < columns; ++j) {
            const double di = i - centreRow;
            const double dj = j - centreColumn;
            const float d = float(std::sqrt(di * di + dj * dj));
            // At n = 1 the centre cell (3, 4) gets ring 0.77 plus ripple 0.087, so 0.86; two cells
            // off the radius the ring falls to 0.29.
            const float ring = float(0.8 * std::exp(-(d - radius) * (d - radius) * 0.25));
            float value = float(ring + 0.1 * std::sin(n / 3.0 + i + j));
            if (value > 1.0f)
                value = 1.0f;
            // Negative sums and NaN both fail the test and become 0.
            if (!(value > 0.0f))
                value = 0.0f;
            row << value;
        }
        frame << row;
    }
    return frame;
}

// ---------------------------------------------------------------------------

struct TestMatrix::Form
{
    QWidget *widget = nullptr;

    void setupUi(QWidget *page)
    {
        page->setObjectName(QStringLiteral("TestMatrix"));
        page->resize(600, 458);
        page->setWindowTitle(QStringLiteral("Form"));
        widget = new QWidget(page);
        widget->setObjectName(QStringLiteral("widget"));
        widget->setGeometry(160, 110, 141, 151);
    }
};

TestMatrix::TestMatrix(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Form>())
{
    ui->setupUi(this);
    // The diagram sits at the top-left of the form's placeholder, so its place on the page is the
    // placeholder's geometry.
    m_diagram = new PressureMatrixDiagram(5, 5, ui->widget);
    m_diagram->resize(25, 25);
    m_diagram->setWindowTitle(QStringLiteral("压力可视化矩阵"));
    m_diagram->show();

    // Parented to the diagram, so the timer is destroyed with it.
    m_timer = new QTimer(m_diagram);
    m_timer->setInterval(kFrameIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &TestMatrix::nextFrame);
}

TestMatrix::~TestMatrix() = default;

void TestMatrix::nextFrame()
{
    // Incremented first, so the first frame shown is frame 1.
    ++m_frame;
    m_diagram->updateMatrix(demoWaveFrame(m_frame, 5, 5), kRecoveryMs);
}

void TestMatrix::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer->start();
}

void TestMatrix::hideEvent(QHideEvent *event)
{
    m_timer->stop();
    QWidget::hideEvent(event);
}

// ---------------------------------------------------------------------------

test::test(QWidget *parent)
    : QWidget(parent)
{
    m_background.load(QStringLiteral(":/image/prix.png"));
    if (m_background.isNull())
        qWarning() << "Failed to load background image";

    // The reference lets the loop store each new diagram in the array; the translucent background
    // keeps the picture visible around each cell.
    for (auto *&overlay : m_overlays) {
        overlay = new PressureMatrixDiagram(1, 1, this);
        overlay->setStyleSheet(QStringLiteral("background-color: rgba(255, 255, 255, 180);"));
        overlay->setMinimumSize(50, 50);
        overlay->setMaximumSize(60, 60);
    }
    // Placed before the anchors are known, so at the picture's origin; every
    // resize (one comes before the first show) places them at their anchors.
    layoutOverlays();

    m_timer = new QTimer(this);
    m_timer->setInterval(kFrameIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &test::nextFrame);

    m_anchors.insert(1, QPointF(0.53, 0.10));
    m_anchors.insert(2, QPointF(0.59, 0.08));
    m_anchors.insert(3, QPointF(0.63, 0.09));
    m_anchors.insert(4, QPointF(0.69, 0.10));
    m_anchors.insert(5, QPointF(0.50, 0.50));
}

test::~test() = default;

PressureMatrixDiagram *test::overlay(int number) const
{
    return number >= 1 && number <= kOverlayCount ? m_overlays[number - 1] : nullptr;
}

QSize test::coverSize(const QSize &picture, const QSize &size)
{
    return picture.scaled(size, Qt::KeepAspectRatioByExpanding);
}

QPoint test::coverOffset(const QSize &picture, const QSize &size)
{
    const QSize covered = coverSize(picture, size);
    return QPoint((size.width() - covered.width()) / 2, (size.height() - covered.height()) / 2);
}

void test::nextFrame()
{
    ++m_frame;
    // A 1 x 1 frame holds only the wave's cell (0, 0); all five overlays get that same frame.
    const PressureMatrixDiagram::Matrix cell = demoWaveFrame(m_frame, 1, 1);
    for (PressureMatrixDiagram *overlay : m_overlays)
        overlay->updateMatrix(cell, kRecoveryMs);
}

void test::layoutOverlays()
{
    // Without the picture there is nothing to anchor to, and the overlays stay where they are.
    if (m_background.isNull())
        return;
    const QSize covered = coverSize(m_background.size(), size());
    const QPoint offset = coverOffset(m_background.size(), size());
    for (int k = 1; k <= kOverlayCount; ++k) {
        const QPointF a = m_anchors.value(k);
        // Example: a 400 x 200 picture in a 300 x 300 widget covers 600 x 300 at offset (-150, 0),
        // so anchor (0.53, 0.10) puts the overlay's top-left corner at (168, 30).
        const int x = int(covered.width() * a.x() + offset.x());
        const int y = int(covered.height() * a.y() + offset.y());
        m_overlays[k - 1]->move(x, y);
    }
}

void test::paintEvent(QPaintEvent *)
{
    if (m_background.isNull())
        return;
    // The picture covers the widget, centred and cropped where its aspect
    // ratio differs: the geometry the overlays are placed by, so they stay
    // on their spots of the picture. Stretching the covering picture back
    // into the widget's rectangle would distort it and move it from under
    // the overlays.
    if (m_scaledFor != size()) {
        // Rescaled only when the widget's size changed; the target already has the picture's
        // aspect ratio, so ignoring it distorts nothing beyond rounding.
        m_scaled = m_background.scaled(coverSize(m_background.size(), size()), Qt::IgnoreAspectRatio,
                                       Qt::SmoothTransformation);
        m_scaledFor = size();
    }
    QPainter painter(this);
    // A negative offset starts the picture left of or above the widget; the painter clips what
    // spills over.
    painter.drawPixmap(coverOffset(m_background.size(), size()), m_scaled);
}

void test::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutOverlays();
}

void test::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer->start();
}

void test::hideEvent(QHideEvent *event)
{
    m_timer->stop();
    QWidget::hideEvent(event);
}
