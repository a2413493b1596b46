#pragma once
// The login page (its settings: shell/loginsettings.h).
//
// The login never refuses: the engineering account (a user name and its
// password) or the service letter typed into both fields opens the
// engineering window MainWidget; any other input opens the user window
// UserMainWidget. The account and the letter live in an INI file written by
// tavro-provision; the password is kept only as a salted PBKDF2-HMAC-SHA256
// hash and compared in constant time. Missing or incomplete settings never
// match, so a fresh install opens the user window for everyone; so does a
// settings file that someone else could have planted. The typed fields are
// never logged.

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

class LoginCheck;

namespace Ui {
class LoginWidget;
}

class LoginWidget : public QWidget
{
    Q_OBJECT
public:
    explicit LoginWidget(QWidget *parent = nullptr);
    ~LoginWidget() override;

    // The window the login opened (not owned: it deletes itself when closed).
    QWidget *openedWindow() const { return m_opened; }

signals:
    // The login has opened `window` and hidden itself.
    void windowOpened(QWidget *window);

protected:
    void paintEvent(QPaintEvent *event) override;

private slots:
    // Starts the check of the two fields (shell/logincheck.h); finishLogin()
    // opens the window for its verdict.
    void on_loginBtn_clicked();
    void finishLogin(bool engineering);

private:
    Ui::LoginWidget *ui;
    QPointer<QWidget> m_opened;
    QPixmap m_background;
    LoginCheck *m_check = nullptr; // a child, joined before the page goes
};
