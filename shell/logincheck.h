#pragma once
// The check of the login pages (the serial family's LoginWidget and the
// CAN-FD family's K12_LoginWidget): whether the two fields name the
// engineering account of the login settings (shell/loginsettings.h). The
// pages differ only in what they open for the verdict.
//
// A check takes the two fields and empties the password field at once: the
// password is needed for this check only and does not stay in a page that
// is hidden for the rest of the run. Deriving the hash takes noticeable
// time, so the check runs on a thread of its own while the button is
// disabled; the verdict comes back in the GUI thread. The typed fields are
// never logged.

#include <QObject>
#include <QPointer>

#include <atomic>

class QLineEdit;
class QPushButton;
class QThread;

class LoginCheck : public QObject
{
    Q_OBJECT
public:
    // The fields and the button of a page, which is also the parent.
    LoginCheck(QLineEdit *account, QLineEdit *password, QPushButton *button, QObject *parent);
    // Joins a running check; its verdict is never told.
    ~LoginCheck() override;

    // Starts a check of the fields as they are now; does nothing while a
    // check runs.
    void start();

signals:
    // In the GUI thread, once the button is enabled again.
    void checked(bool engineering);

private:
    void finish();

    QPointer<QLineEdit> m_account;
    QPointer<QLineEdit> m_password;
    QPointer<QPushButton> m_button;
    QThread *m_thread = nullptr;
    std::atomic<bool> m_engineering{false};
};
