/*
 * Draws one titled grid of tactile values. The constructor sizes a zero-filled value list, and
 * updateData swaps in a whole frame and schedules a repaint. paintEvent lays out the cells with
 * the static gridRect and cellRect helpers and colours each cell through the shared pressure ramp.
 * Because the helpers take sizes as arguments, the layout can be computed without a widget.
 */
#include "usermode/sensorgridwidget.h"

#include "usermode/colorramp.h"

#include <QFont>
#include <QPainter>
#include <QPen>

#include <algorithm>

SensorGridWidget::SensorGridWidget(const QString &title, int rows, int columns, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
    , m_rows(std::max(rows, 0))
    , m_columns(std::max(columns, 0))
    , m_values(qsizetype(m_rows) * m_columns, 0)
{
    setMinimumSize(100, 110);
}

SensorGridWidget::~SensorGridWidget() = default;

QColor SensorGridWidget::valueColor(int value, int maximum)
{
    return ColorRamp::pressure().colorFor(value, maximum);
}

QRect SensorGridWidget::gridRect(const QSize &size)
{
    const int w = size.width();
    const int h = size.height();
    // Example: a 300 x 200 widget gives an allowance of max(15, 28) = 28 and margins of max(2, 5)
    // = 5 and max(2, 7) = 7. The grid is then 286 x 162 at (7, 33).
    const int titleAllowance = std::max(15, h / 7);
    const int marginV = std::max(2, h / 40);
    const int marginH = std::max(2, w / 40);
    return QRect(marginH, titleAllowance + marginV, w - 2 * marginH, h - titleAllowance - 2 * marginV);
}

QRectF SensorGridWidget::cellRect(const QRect &grid, int rows, int columns, int row, int column)
{
    if (rows <= 0 || columns <= 0)
        return {};
    // Double division lets the cells share the width exactly: 286 pixels over 4 columns are 71.5
    // each, and no cell absorbs a remainder.
    const double cellWidth = double(grid.width()) / columns;
    const double cellHeight = double(grid.height()) / rows;
    return QRectF(grid.left() + column * cellWidth, grid.top() + row * cellHeight, cellWidth, cellHeight);
}

void SensorGridWidget::updateData(const QList<int> &data)
{
    if (data.size() != qsizetype(m_rows) * m_columns)
        return;
    m_values = data;
    update();
}

void SensorGridWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // The title first: the cells may cover part of it (see gridRect).
    painter.setPen(QColor(QStringLiteral("#ECF0F1")));
    QFont titleFont(QStringLiteral("Arial"), 12);
    titleFont.setWeight(QFont::Bold);
    painter.setFont(titleFont);
    painter.drawText(QRect(0, 0, width(), kTitleBandHeight), Qt::AlignCenter, m_title);

    const QRect grid = gridRect(size());
    if (grid.width() <= 0 || grid.height() <= 0)
        return;

    const QFont valueFont(QStringLiteral("Arial"), 8);
    const QPen outline(Qt::lightGray, 1);
    for (int row = 0; row < m_rows; ++row) {
        for (int column = 0; column < m_columns; ++column) {
            // Row-major index. The constructor and updateData keep exactly rows x columns values,
            // so the size check below only guards.
            const qsizetype index = column + qsizetype(row) * m_columns;
            if (index >= m_values.size())
                continue;
            const int value = m_values.at(index);
            const QRectF cell = cellRect(grid, m_rows, m_columns, row, column);

            painter.fillRect(cell, valueColor(value, kScaleMaximum));
            painter.setPen(outline);
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(cell);
            painter.setPen(Qt::white);
            painter.setFont(valueFont);
            painter.drawText(cell, Qt::AlignCenter, QString::number(value));
        }
    }
}
