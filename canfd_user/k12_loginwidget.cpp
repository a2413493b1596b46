#include "canfd_user/k12_loginwidget.h"
#include "ui_k12_loginwidget.h"

#include "canfd_user/k12_usermainwidget.h"
#include "shell/loginsettings.h"

#include <QAction>
#include <QPainter>
#include <QThread>

K12_LoginWidget::K12_LoginWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::K12_LoginWidget)
    , m_background(QStringLiteral(":/image/login3.png"))
{
    ui->setupUi(this);
    setFixedSize(width(), height());
    ui->accountEdit->addAction(QIcon(QStringLiteral(":/image/yonghu.svg")), QLineEdit::LeadingPosition);
    ui->pwdEdit->addAction(QIcon(QStringLiteral(":/image/mima.svg")), QLineEdit::LeadingPosition);
}

K12_LoginWidget::~K12_LoginWidget()
{
    if (m_check) {
        m_check->wait();
        delete m_check;
    }
    delete ui;
}

void K12_LoginWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPixmap(rect(), m_background);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 50));
    painter.drawRoundedRect(rect(), 15, 15, Qt::AbsoluteSize);
}

void K12_LoginWidget::on_loginBtn_clicked()
{
    if (m_check)
        return; // the previous click is still being checked
    const QString account = ui->accountEdit->text();
    const QString password = ui->pwdEdit->text();
    ui->loginBtn->setEnabled(false);

    const QString settingsPath = LoginSettings::path();
    m_check = QThread::create([this, settingsPath, account, password] {
        m_checkIsEngineering = LoginSettings::load(settingsPath).opensEngineering(account, password);
    });
    connect(m_check, &QThread::finished, this, &K12_LoginWidget::finishLogin);
    m_check->start();
}

void K12_LoginWidget::finishLogin()
{
    m_check->wait();
    delete m_check;
    m_check = nullptr;
    ui->loginBtn->setEnabled(true);

    // The engineering accounts open nothing here.
    if (m_checkIsEngineering) {
        emit loginChecked(nullptr);
        return;
    }

    auto *window = new K12_UserMainWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    connect(window, &QObject::destroyed, this, &QWidget::close);
    m_opened = window;
    hide();
    window->show();
    emit loginChecked(window);
}
