#include "app/startup.h"
#include "shell/actionfile.h"
#include "shell/loginwidget.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    startup::applyLook(app);
    LoginWidget login;
    login.show();
    // Ends when the last window has closed: the window the login opened
    // closes the hidden login page when it is destroyed.
    const int result = app.exec();
    // A pose saved just before closing may still be writing the action file.
    actionfile::waitForPendingActionSaves();
    return result;
}
