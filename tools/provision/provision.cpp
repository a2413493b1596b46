// tavro-provision: writes the engineering account and the service letter
// that the login page reads.
//
//   tavro-provision --user NAME [--password PASS] [--letter x] [--file PATH]
//
// Without --password the password is read from standard input (one line; not
// echoed when typed at a terminal, also after a stop and continue), which
// keeps it out of the process list. A password that the login page's
// password field could not hold is refused and nothing is written: one that
// is not UTF-8 (a terminal in another encoding) or that holds a control
// character.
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
#include <cerrno>
#include <csignal>
#include <optional>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
// While the password is typed at a terminal, the terminal neither echoes nor
// collects lines: the tool takes the keys one by one and edits the line
// itself (erase, word erase, kill, end of input), so that what was typed is
// its own and survives a stop. The terminal's settings from before are put
// back when the password has been read, and before a signal ends or stops
// the tool:
// - an interrupt, a quit (Ctrl-\), a termination or a hang-up restores them
//   and ends the tool as the signal would have;
// - a stop (Ctrl-Z) restores them (the shell gets echo back; what was typed
//   stays with the tool, nothing of it is left for the shell to read) and
//   stops the tool; when it is continued, echo is off again before another
//   key is read, and the prompt says so;
// - after a stop no handler sees (SIGSTOP), the continue turns echo off again.
// A resumed tool takes the terminal's settings of that moment as the ones to
// put back: the shell may have given the terminal its own while the tool was
// stopped.
termios g_savedTerminal{};
termios g_promptTerminal{};
volatile sig_atomic_t g_prompting = 0;
constexpr int kRestoringSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
struct sigaction g_previousActions[std::size(kRestoringSignals)];
struct sigaction g_previousStop;
struct sigaction g_previousContinue;
struct sigaction g_stopAction;
constexpr char kResumedPrompt[] = "Password (typing goes on where it stopped): ";

termios promptSettings(const termios &normal)
{
    termios prompt = normal;
    prompt.c_lflag &= ~tcflag_t(ECHO | ICANON);
    prompt.c_cc[VMIN] = 1;
    prompt.c_cc[VTIME] = 0;
    return prompt;
}

void writeError(const char *text, size_t length)
{
    [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, text, length); // async-signal-safe
}

void restoreTerminalAndDie(int signal)
{
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal); // async-signal-safe
    writeError("\n", 1);
    // Then end as the signal would have ended the tool.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Echo off again after a continue (async-signal-safe).
void resumePrompt()
{
    if (!g_prompting)
        return;
    termios now{};
    if (tcgetattr(STDIN_FILENO, &now) != 0)
        return;
    if (now.c_lflag & (ECHO | ICANON)) {
        g_savedTerminal = now;
        g_promptTerminal = promptSettings(now);
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &g_promptTerminal);
}

void restoreTerminalAndStop(int signal)
{
    const int savedErrno = errno;
    // TCSAFLUSH: a key typed but not taken yet goes nowhere, not to the shell.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
    writeError("\n", 1);
    // Stop as the signal would have stopped the tool: it is blocked while
    // this handler runs, so it stops the tool once it is let through.
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(signal, &stop, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    std::raise(signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    // Continued.
    sigprocmask(SIG_BLOCK, &only, nullptr);
    sigaction(signal, &g_stopAction, nullptr);
    resumePrompt();
    if (g_prompting)
        writeError(kResumedPrompt, sizeof kResumedPrompt - 1);
    errno = savedErrno;
}

void continued(int)
{
    const int savedErrno = errno;
    resumePrompt();
    errno = savedErrno;
}

// Every signal the prompt handles: each handler runs with the others held
// off, and the prompt's start and end hold them all.
sigset_t promptSignals()
{
    sigset_t handled;
    sigemptyset(&handled);
    for (int signal : kRestoringSignals)
        sigaddset(&handled, signal);
    sigaddset(&handled, SIGTSTP);
    sigaddset(&handled, SIGCONT);
    return handled;
}

void setPromptHandlers(bool on)
{
    const sigset_t others = promptSignals();
    for (size_t i = 0; i < std::size(kRestoringSignals); ++i) {
        if (on) {
            struct sigaction action {};
            action.sa_handler = &restoreTerminalAndDie;
            action.sa_mask = others;
            sigaction(kRestoringSignals[i], &action, &g_previousActions[i]);
        } else {
            sigaction(kRestoringSignals[i], &g_previousActions[i], nullptr);
        }
    }
    if (on) {
        // SA_RESTART: a read that a stop interrupted goes on after the continue.
        g_stopAction = {};
        g_stopAction.sa_handler = &restoreTerminalAndStop;
        g_stopAction.sa_mask = others;
        g_stopAction.sa_flags = SA_RESTART;
        sigaction(SIGTSTP, &g_stopAction, &g_previousStop);
        struct sigaction resume {};
        resume.sa_handler = &continued;
        resume.sa_mask = others;
        resume.sa_flags = SA_RESTART;
        sigaction(SIGCONT, &resume, &g_previousContinue);
    } else {
        sigaction(SIGTSTP, &g_previousStop, nullptr);
        sigaction(SIGCONT, &g_previousContinue, nullptr);
    }
}

bool isKey(unsigned char c, cc_t key)
{
    return key != _POSIX_VDISABLE && c == key;
}

// A byte of a word for the word-erase key, as the terminal's own line
// editing counts it: an ASCII letter or digit, "_", or any byte of a
// character outside ASCII.
bool isWordByte(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_';
}

// Erases the way the terminal's word-erase key does: the characters at the
// end that are not of a word, then the word before them, stopping at the
// first character that is not of a word. Whole characters only: a UTF-8
// character's bytes go together.
void eraseWord(QByteArray &line)
{
    bool inWord = false;
    while (!line.isEmpty()) {
        const bool word = isWordByte(line.back());
        if (inWord && !word)
            break;
        inWord = inWord || word;
        line.chop(1);
    }
}

// The keys as the terminal's line editing would take them: the line ends at
// a new line, a carriage return, an end-of-line key or the end of input;
// the erase key removes the last character (all bytes of it), the word-erase
// key a word and what follows it (eraseWord), the kill key the whole line.
// Any other byte is kept as it is, for the caller to judge.
QByteArray readTypedLine()
{
    QByteArray line;
    for (;;) {
        unsigned char c = 0;
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // end of input or a hang-up: what was typed so far
        const cc_t *keys = g_promptTerminal.c_cc;
        if (c == '\n' || c == '\r' || isKey(c, keys[VEOL]) || isKey(c, keys[VEOL2]) || isKey(c, keys[VEOF]))
            break;
        if (isKey(c, keys[VERASE])) {
            while (!line.isEmpty() && (static_cast<unsigned char>(line.back()) & 0xC0) == 0x80)
                line.chop(1); // the continuation bytes of a UTF-8 character
            if (!line.isEmpty())
                line.chop(1);
            continue;
        }
        if (isKey(c, keys[VWERASE])) {
            eraseWord(line);
            continue;
        }
        if (isKey(c, keys[VKILL])) {
            line.clear();
            continue;
        }
        line.push_back(char(c));
    }
    return line;
}

// The password typed at the terminal, or nothing when the terminal's echo
// could not be switched off.
std::optional<QByteArray> readPasswordAtTerminal()
{
    const sigset_t handled = promptSignals();
    sigset_t before;
    // The handlers, the flag and the terminal change together: no signal
    // comes between them.
    sigprocmask(SIG_BLOCK, &handled, &before);
    if (tcgetattr(STDIN_FILENO, &g_savedTerminal) != 0) {
        sigprocmask(SIG_SETMASK, &before, nullptr);
        return std::nullopt;
    }
    g_promptTerminal = promptSettings(g_savedTerminal);
    setPromptHandlers(true);
    g_prompting = 1;
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_promptTerminal) != 0) {
        g_prompting = 0;
        setPromptHandlers(false);
        sigprocmask(SIG_SETMASK, &before, nullptr);
        return std::nullopt;
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);

    // The prompt comes once echo is off: what is typed after it is not shown.
    std::fputs("Password: ", stderr);
    std::fflush(stderr);
    const QByteArray line = readTypedLine();

    sigprocmask(SIG_BLOCK, &handled, nullptr);
    g_prompting = 0;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
    setPromptHandlers(false);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    std::fputs("\n", stderr);
    return line;
}
#endif

// The bytes of the password line on standard input, as typed or piped.
QByteArray readPassword()
{
    std::string line;
#ifdef Q_OS_UNIX
    if (isatty(STDIN_FILENO)) {
        if (const std::optional<QByteArray> typed = readPasswordAtTerminal())
            return *typed;
        // Echo could not be switched off: the line is read as it comes.
        std::fputs("Password: ", stderr);
        std::fflush(stderr);
    }
#endif
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QByteArray::fromStdString(line);
}

// The bytes that the command line gave as the value of `option`, parsed
// again as the options were: QCoreApplication decodes the arguments as
// UTF-8 and turns bytes that are not UTF-8 into U+FFFD, which hides them;
// read as Latin-1, every byte is a character of its own and comes back
// unchanged. The option names are ASCII, so both parses agree on the rest.
QByteArray rawOptionValue(int argc, char *argv[], const QList<QCommandLineOption> &options,
                          const QCommandLineOption &option)
{
    QStringList bytewise;
    for (int i = 0; i < argc; ++i)
        bytewise << QString::fromLatin1(argv[i]);
    QCommandLineParser parser;
    parser.addOptions(options);
    parser.parse(bytewise);
    return parser.value(option).toLatin1();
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
    const QList<QCommandLineOption> options = {userOption, passwordOption, letterOption, fileOption,
                                               iterationsOption};
    parser.addOptions(options);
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
    // The password as the user gave it, byte for byte, and as the login page
    // would hold it.
    const QByteArray given =
        parser.isSet(passwordOption) ? rawOptionValue(argc, argv, options, passwordOption) : readPassword();
    if (!given.isValidUtf8()) {
        err << "tavro-provision: the password is not valid UTF-8 (is the terminal set to another encoding?)\n";
        return 1;
    }
    const QString password = QString::fromUtf8(given);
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
