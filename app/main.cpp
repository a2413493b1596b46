#include "app/startup.h"
#include "shell/actionfile.h"
#include "shell/loginwidget.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    startup::applyLook(app);
    LoginWidget login;
    login.show();
    // Ends when the last window has closed: the window the login opened
    // closes the hidden login page when it is destroyed.
    const int result = app.exec();
    // A pose saved just before closing may still be writing the action file:
    // the quit waits for it, for a bounded time, and tells what was not
    // saved. A save that did not end may be inside a call of the file system
    // and can't be joined: the process then ends without tearing down what
    // that thread may still use.
    if (!actionfile::finishActionSavesAtQuit()) {
        std::fflush(nullptr);
        std::_Exit(result);
    }
    return result;
}
