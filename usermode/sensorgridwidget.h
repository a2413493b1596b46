#pragma once
// One titled grid of tactile values: rows x columns cells, each filled with
// the pressure ramp's colour of its value on a scale of 0 to 100 and labelled
// with the number. Values above 100 show the top colour, values at or below 0
// the bottom one; none is refused.
//
// The grid keeps exactly rows x columns values, row by row (row r, column c
// is element c + r * columns); a list of any other length is ignored, so a
// short or long frame never leaves a grid half updated.

#include <QList>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QWidget>

class SensorGridWidget : public QWidget
{
    Q_OBJECT
public:
    // The scale every cell is coloured on.
    static constexpr int kScaleMaximum = 100;
    // The band the title is centred in, from the top edge.
    static constexpr int kTitleBandHeight = 30;

    // Starts with rows x columns zeros (a negative count counts as 0) and a
    // minimum size of 100 x 110.
    SensorGridWidget(const QString &title, int rows, int columns, QWidget *parent = nullptr);
    ~SensorGridWidget() override;

    QString title() const { return m_title; }
    int rows() const { return m_rows; }
    int columns() const { return m_columns; }
    const QList<int> &values() const { return m_values; }

    // The colour of value on a scale of 0 to maximum (the pressure ramp).
    static QColor valueColor(int value, int maximum);

    // Where the cells go in a widget of this size: below a title allowance of
    // max(15, h / 7) and inside margins of max(2, h / 40) and max(2, w / 40).
    // The allowance is independent of the 30-pixel title band: in a widget up
    // to 181 pixels high the first row of cells covers the lower part of the
    // title. Empty (width or height not positive) when nothing fits.
    static QRect gridRect(const QSize &size);
    // The cell of row and column in a grid rectangle; cells are not snapped
    // to whole pixels.
    static QRectF cellRect(const QRect &grid, int rows, int columns, int row, int column);

public slots:
    // Shows data when it holds exactly rows x columns values; otherwise the
    // old values stay on screen.
    void updateData(const QList<int> &data);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
    int m_rows;
    int m_columns;
    QList<int> m_values;
};
