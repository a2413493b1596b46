#pragma once
// The engineering window: a bar of four buttons over a stack of four pages
// that all live (and keep polling) while hidden.

#include <QWidget>

class AgingTestMatrix;
class QPushButton;

namespace Ui {
class MainWidget;
}

class MainWidget : public QWidget
{
    Q_OBJECT
public:
    explicit MainWidget(QWidget *parent = nullptr);
    ~MainWidget() override;

    // The active page button's style; the others have an empty style sheet.
    static const char *const ActiveStyle;

private slots:
    void on_pushButton_clicked();
    void on_pb_calibrtion_clicked();
    void on_pushButton_2_clicked();
    void on_pushButton_4_clicked();

private:
    void showPage(int index, QPushButton *active);

    Ui::MainWidget *ui;
    // Qt children of the stacked widget, indices 0 to 3.
    QWidget *mainPage = nullptr;
    QWidget *calibrationPage = nullptr;
    QWidget *debugPage = nullptr;
    AgingTestMatrix *agingPage = nullptr;
};
