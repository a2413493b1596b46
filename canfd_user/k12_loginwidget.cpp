/*
 * Login page: it paints its background image under a translucent rounded veil, runs the shared
 * login check when the button is clicked, and on the check's result either reports an engineering
 * login with no window or opens the CAN-FD user window, hides itself and closes once that window
 * is destroyed.
 */
#include "canfd_user/k12_loginwidget.h"
#include "ui_k12_loginwidget.h"

#include "canfd_user/k12_usermainwidget.h"
#include "shell/logincheck.h"

#include <QAction>
#include <QPainter>

K12_LoginWidget::K12_LoginWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::K12_LoginWidget)
    , m_background(QStringLiteral(":/image/login3.png"))
{
    ui->setupUi(this);
    setFixedSize(width(), height());
    ui->accountEdit->addAction(QIcon(QStringLiteral(":/image/yonghu.svg")), QLineEdit::LeadingPosition);
    ui->pwdEdit->addAction(QIcon(QStringLiteral(":/image/mima.svg")), QLineEdit::LeadingPosition);
    m_check = new LoginCheck(ui->accountEdit, ui->pwdEdit, ui->loginBtn, this);
    connect(m_check, &LoginCheck::checked, this, &K12_LoginWidget::finishLogin);
}

K12_LoginWidget::~K12_LoginWidget()
{
    delete m_check; // joins a running check before the form goes
    delete ui;
}

void K12_LoginWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPixmap(rect(), m_background);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 50));
    // White at alpha 50 of 255 lightens the picture; the radii of 15 are in pixels, not percent.
    painter.drawRoundedRect(rect(), 15, 15, Qt::AbsoluteSize);
}

void K12_LoginWidget::on_loginBtn_clicked()
{
    m_check->start();
}

void K12_LoginWidget::finishLogin(bool engineering)
{
    // The engineering accounts open nothing here.
    if (engineering) {
        emit loginChecked(nullptr);
        return;
    }

    auto *window = new K12_UserMainWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Created without a parent, so it is a top-level window; deleted on close, its destroyed
    // signal closes this hidden page.
    connect(window, &QObject::destroyed, this, &QWidget::close);
    m_opened = window;
    hide();
    window->show();
    emit loginChecked(window);
}
