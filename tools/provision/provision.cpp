// tavro-provision: writes the engineering account and the service letter
// that the login page reads.
//
//   tavro-provision --user NAME [--password PASS] [--letter x] [--file PATH]
//
// Without --password the password is read from standard input (one line; not
// echoed when typed at a terminal), which keeps it out of the process list.
// The password is stored only as a salted PBKDF2-HMAC-SHA256 hash. The file
// defaults to the one the tool reads.

#include "shell/loginsettings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#ifdef Q_OS_UNIX
#include <csignal>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
// The terminal's settings from before echo was switched off. An interrupt,
// a quit (Ctrl-\), a termination or a hang-up while the password is typed
// restores them before the signal ends the tool, so the terminal is never
// left without echo.
termios g_savedTerminal{};
constexpr int kRestoringSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
struct sigaction g_previousActions[std::size(kRestoringSignals)];

void restoreTerminalAndDie(int signal)
{
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal); // async-signal-safe
    const char newline = '\n';
    [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, &newline, 1);
    // Then end as the signal would have ended the tool.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void setRestoringHandlers(bool on)
{
    for (size_t i = 0; i < std::size(kRestoringSignals); ++i) {
        if (on) {
            struct sigaction action {};
            action.sa_handler = &restoreTerminalAndDie;
            sigemptyset(&action.sa_mask);
            for (int other : kRestoringSignals)
                sigaddset(&action.sa_mask, other);
            sigaction(kRestoringSignals[i], &action, &g_previousActions[i]);
        } else {
            sigaction(kRestoringSignals[i], &g_previousActions[i], nullptr);
        }
    }
}
#endif

QString readPassword()
{
#ifdef Q_OS_UNIX
    bool quiet = false;
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &g_savedTerminal) == 0) {
        setRestoringHandlers(true);
        termios noEcho = g_savedTerminal;
        noEcho.c_lflag &= ~tcflag_t(ECHO);
        quiet = tcsetattr(STDIN_FILENO, TCSAFLUSH, &noEcho) == 0;
        if (!quiet)
            setRestoringHandlers(false);
    }
    // The prompt comes once echo is off: what is typed after it is not shown.
    if (isatty(STDIN_FILENO)) {
        std::fputs("Password: ", stderr);
        std::fflush(stderr);
    }
#endif
    std::string line;
    std::getline(std::cin, line);
#ifdef Q_OS_UNIX
    if (quiet) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
        setRestoringHandlers(false);
        std::fputs("\n", stderr);
    }
#endif
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tavro-provision"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Writes the engineering account and the service letter of the tavro-hand login."));
    parser.addHelpOption();
    const QCommandLineOption userOption(QStringLiteral("user"), QStringLiteral("Engineering user name."),
                                        QStringLiteral("NAME"));
    const QCommandLineOption passwordOption(
        QStringLiteral("password"), QStringLiteral("Engineering password (read from standard input when omitted)."),
        QStringLiteral("PASS"));
    const QCommandLineOption letterOption(QStringLiteral("letter"),
                                          QStringLiteral("Service letter, one of a-z (none when omitted)."),
                                          QStringLiteral("x"));
    const QCommandLineOption fileOption(QStringLiteral("file"),
                                        QStringLiteral("Settings file (default: %1).").arg(LoginSettings::defaultPath()),
                                        QStringLiteral("PATH"));
    const QCommandLineOption iterationsOption(QStringLiteral("iterations"),
                                              QStringLiteral("PBKDF2 iterations (default: %1).")
                                                  .arg(LoginSettings::DefaultIterations),
                                              QStringLiteral("N"));
    parser.addOptions({userOption, passwordOption, letterOption, fileOption, iterationsOption});
    parser.process(app);

    QTextStream err(stderr);
    if (!parser.positionalArguments().isEmpty()) {
        err << "tavro-provision: unexpected argument " << parser.positionalArguments().first() << "\n";
        return 2;
    }
    if (!parser.isSet(userOption)) {
        err << "tavro-provision: --user is required (see --help)\n";
        return 2;
    }
    int iterations = LoginSettings::DefaultIterations;
    if (parser.isSet(iterationsOption)) {
        bool ok = false;
        iterations = parser.value(iterationsOption).toInt(&ok);
        if (!ok) {
            err << "tavro-provision: --iterations needs a whole number\n";
            return 2;
        }
    }
    const QString password = parser.isSet(passwordOption) ? parser.value(passwordOption) : readPassword();
    const QString file = parser.isSet(fileOption) ? parser.value(fileOption) : LoginSettings::defaultPath();

    QString error;
    if (!LoginSettings::provision(file, parser.value(userOption), password, parser.value(letterOption), iterations,
                                  &error)) {
        err << "tavro-provision: " << error << "\n";
        return 1;
    }
    QTextStream(stdout) << "Login settings written to " << file << "\n";
    return 0;
}
