/*
 * Shows the login page over a background image and hands its two fields and its button to a
 * LoginCheck, whose checked signal runs finishLogin. That opens the engineering or the user
 * window, hides the page and reports the window.
 */
#include "shell/loginwidget.h"
#include "ui_loginwidget.h"

#include "shell/logincheck.h"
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
    // Built after setupUi, because it is given the form's two fields and its button.
    m_check = new LoginCheck(ui->accountEdit, ui->pwdEdit, ui->loginBtn, this);
    connect(m_check, &LoginCheck::checked, this, &LoginWidget::finishLogin);
}

LoginWidget::~LoginWidget()
{
    delete m_check; // joins a running check before the form goes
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
    m_check->start();
}

void LoginWidget::finishLogin(bool engineering)
{
    // Closed while the check ran: the user has left.
    if (!isVisible())
        return;

    QWidget *window = nullptr;
    if (engineering)
        window = new MainWidget;
    else
        window = new UserMainWidget;

    window->setAttribute(Qt::WA_DeleteOnClose);
    // The window deletes itself when closed, and its destruction closes this hidden page, so
    // closing the opened window also ends the login page.
    connect(window, &QObject::destroyed, this, &QWidget::close);
    m_opened = window;
    hide();
    window->show();
    emit windowOpened(window);
}
