#include "shell/loginwidget.h"
#include "ui_loginwidget.h"

#include "shell/mainwidget.h"
#include "usermode/usermainwidget.h"

#include <QAction>
#include <QPainter>

LoginWidget::LoginWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::LoginWidget)
    , m_background(QStringLiteral(":/image/login3.png"))
{
    ui->setupUi(this);
    setFixedSize(800, 600);
    ui->accountEdit->addAction(QIcon(QStringLiteral(":/image/yonghu.svg")), QLineEdit::LeadingPosition);
    ui->pwdEdit->addAction(QIcon(QStringLiteral(":/image/mima.svg")), QLineEdit::LeadingPosition);
}

LoginWidget::~LoginWidget()
{
    delete ui;
}

void LoginWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPixmap(rect(), m_background);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 50));
    painter.drawRoundedRect(rect(), 15, 15);
}

void LoginWidget::on_loginBtn_clicked()
{
    const QString account = ui->accountEdit->text();
    const QString password = ui->pwdEdit->text();

    QWidget *window = nullptr;
    if (LoginSettings::load(LoginSettings::path()).opensEngineering(account, password))
        window = new MainWidget;
    else
        window = new UserMainWidget;

    window->setAttribute(Qt::WA_DeleteOnClose);
    connect(window, &QObject::destroyed, this, &QWidget::close);
    m_opened = window;
    hide();
    window->show();
}
