#include "shell/mainwidget.h"
#include "ui_mainwidget.h"

#include "aging/agingtestmatrix.h"
#include "engineering/calibrationwidget.h"
#include "shell/widget.h"
#include "teststation/debugwidget.h"

namespace {

// The four pages, each built by one function.
QWidget *makeMainPage(QWidget *parent)
{
    return new Widget(parent);
}

QWidget *makeCalibrationPage(QWidget *parent)
{
    return new CalibrationWidget(parent);
}

QWidget *makeDebugPage(QWidget *parent)
{
    return new DebugWidget(parent);
}

} // namespace

const char *const MainWidget::ActiveStyle = "background-color: rgb(0, 85, 127);";

MainWidget::MainWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::MainWidget)
{
    ui->setupUi(this);

    // Each page is built as a child of the stack: a page moved there from
    // another parent would have the style sheet applied to its whole tree
    // a second time.
    QStackedWidget *const stack = ui->stackedWidget;
    mainPage = makeMainPage(stack);
    calibrationPage = makeCalibrationPage(stack);
    debugPage = makeDebugPage(stack);
    agingPage = new AgingTestMatrix(stack);

    ui->stackedWidget->addWidget(mainPage);
    ui->stackedWidget->addWidget(calibrationPage);
    ui->stackedWidget->addWidget(debugPage);
    ui->stackedWidget->addWidget(agingPage);
    // Each page scrolls where the window's room is less than its form (it
    // wraps itself when it is built): the window opens at its form's size
    // and can be made as small as that.
    ui->stackedWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    showPage(0, ui->pushButton);
}

MainWidget::~MainWidget()
{
    delete ui;
}

void MainWidget::showPage(int index, QPushButton *active)
{
    ui->stackedWidget->setCurrentIndex(index);
    for (QPushButton *button : {ui->pushButton, ui->pb_calibrtion, ui->pushButton_2, ui->pushButton_4})
        button->setStyleSheet(button == active ? QString::fromLatin1(ActiveStyle) : QString());
}

void MainWidget::on_pushButton_clicked()
{
    showPage(0, ui->pushButton);
}

void MainWidget::on_pb_calibrtion_clicked()
{
    showPage(1, ui->pb_calibrtion);
}

void MainWidget::on_pushButton_2_clicked()
{
    showPage(2, ui->pushButton_2);
}

void MainWidget::on_pushButton_4_clicked()
{
    showPage(3, ui->pushButton_4);
}
