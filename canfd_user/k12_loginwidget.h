#pragma once
// The login page of the CAN-FD window family. Any input other than the two
// engineering accounts of the login settings (shell/loginsettings.h: the
// user name with its password, or the service letter in both fields) opens
// the CAN-FD user window K12_UserMainWidget and hides the page; the
// engineering accounts lead nowhere from here, and nothing is ever shown
// to say so. Empty fields open the user window like any other input.
//
// The check is the serial login's (shell/logincheck.h): it empties the
// password field and runs on a thread of its own while the button is
// disabled; the page joins it before it goes. The opened window deletes
// itself when closed, and its destruction closes this page.

#include <QPixmap>
#include <QPointer>
#include <QWidget>

class LoginCheck;

namespace Ui {
class K12_LoginWidget;
}

class K12_LoginWidget : public QWidget
{
    Q_OBJECT
public:
    explicit K12_LoginWidget(QWidget *parent = nullptr);
    ~K12_LoginWidget() override;

    // The window the login opened (not owned: it deletes itself when closed).
    QWidget *openedWindow() const { return m_opened; }

signals:
    // A login has been checked; `opened` is the window it opened, or null
    // when the input was an engineering account.
    void loginChecked(QWidget *opened);

protected:
    void paintEvent(QPaintEvent *event) override;

public slots:
    void on_loginBtn_clicked();

private slots:
    void finishLogin(bool engineering);

private:
    Ui::K12_LoginWidget *ui;
    QPointer<QWidget> m_opened;
    QPixmap m_background;
    LoginCheck *m_check = nullptr; // a child, joined before the page goes
};
