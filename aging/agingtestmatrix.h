#pragma once
// The aging page of the engineering window (page 3 of MainWidget): twelve
// aging stations in a grid. The stations are not built yet; for now the page
// says so plainly.

#include <QWidget>

class AgingTestMatrix : public QWidget
{
    Q_OBJECT
public:
    // Built by the engineering window with itself as parent; reports no failure.
    explicit AgingTestMatrix(QWidget *parent = nullptr);
    ~AgingTestMatrix() override;
};
