#include "shell/loginwidget.h"
#include "ui_loginwidget.h"

#include "shell/mainwidget.h"
#include "usermode/usermainwidget.h"

#include <QAction>
#include <QPainter>
#include <QThread>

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
    if (m_check) {
        m_check->wait();
        delete m_check;
    }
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
    if (m_check)
        return; // the previous click is still being checked
    const QString account = ui->accountEdit->text();
    const QString password = ui->pwdEdit->text();
    // The password is needed for this check only; it does not stay in the
    // hidden page for the whole run.
    ui->pwdEdit->clear();
    ui->loginBtn->setEnabled(false);

    const QString settingsPath = LoginSettings::path();
    m_check = QThread::create([this, settingsPath, account, password] {
        m_checkOpensEngineering = LoginSettings::load(settingsPath).opensEngineering(account, password);
    });
    connect(m_check, &QThread::finished, this, &LoginWidget::finishLogin);
    m_check->start();
}

void LoginWidget::finishLogin()
{
    m_check->wait();
    delete m_check;
    m_check = nullptr;
    ui->loginBtn->setEnabled(true);
    // Closed while the check ran: the user has left.
    if (!isVisible())
        return;

    QWidget *window = nullptr;
    if (m_checkOpensEngineering)
        window = new MainWidget;
    else
        window = new UserMainWidget;

    window->setAttribute(Qt::WA_DeleteOnClose);
    connect(window, &QObject::destroyed, this, &QWidget::close);
    m_opened = window;
    hide();
    window->show();
    emit windowOpened(window);
}
