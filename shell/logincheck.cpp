/*
 * Runs one login check at a time on a thread made by QThread::create. The lambda writes
 * m_engineering there. finish, connected to the thread's finished signal, is queued to this
 * object's thread.
 */
#include "shell/logincheck.h"

#include "shell/loginsettings.h"

#include <QLineEdit>
#include <QPushButton>
#include <QThread>

LoginCheck::LoginCheck(QLineEdit *account, QLineEdit *password, QPushButton *button, QObject *parent)
    : QObject(parent), m_account(account), m_password(password), m_button(button)
{
}

LoginCheck::~LoginCheck()
{
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

void LoginCheck::start()
{
    // m_thread stays set until finish runs, so clicks during a check do nothing.
    if (m_thread || !m_account || !m_password)
        return; // the previous click is still being checked
    const QString account = m_account->text();
    const QString password = m_password->text();
    m_password->clear();
    if (m_button)
        m_button->setEnabled(false);

    // The path is read here, so the thread touches neither the fields nor the path setting.
    const QString settingsPath = LoginSettings::path();
    m_thread = QThread::create([this, settingsPath, account, password] {
        m_engineering = LoginSettings::load(settingsPath).opensEngineering(account, password);
    });
    connect(m_thread, &QThread::finished, this, &LoginCheck::finish);
    m_thread->start();
}

void LoginCheck::finish()
{
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    if (m_button)
        m_button->setEnabled(true);
    emit checked(m_engineering.load());
}
