#pragma once
// A live chart as the user sees it: the pixels of a curve's colour at the
// right end of the plot area, where a live curve draws its newest points,
// grabbed from the view as it paints now.

#include <QChart>
#include <QChartView>
#include <QColor>
#include <QImage>
#include <QPolygon>
#include <QRect>

#include <cstdlib>

namespace chartpicture {

// Pixels within a small distance of colour (antialiased lines blend at
// their edges) in the right `fraction` of the plot area of view's chart.
inline int newestCurvePixels(QChartView *view, const QColor &colour, double fraction = 0.1)
{
    QChart *chart = view->chart();
    const QRect plot =
        view->mapFromScene(chart->mapToScene(chart->plotArea())).boundingRect().intersected(view->rect());
    const QImage image = view->grab().toImage();
    const int left = plot.right() - int(plot.width() * fraction);
    int count = 0;
    for (int y = plot.top(); y <= plot.bottom(); ++y)
        for (int x = left; x <= plot.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - colour.red()) < 60 && std::abs(pixel.green() - colour.green()) < 60
                && std::abs(pixel.blue() - colour.blue()) < 60)
                ++count;
        }
    return count;
}

} // namespace chartpicture
