/*
 * Implements the scripted Prompts. Each public dialog method records a Call, then hands over to
 * one of three helpers: box, input or file. Those helpers take the next answer from buttons,
 * inputs or fileNames. Calls are appended in the order they happen, so callsOf and messages read
 * them back in that order. clear empties only the record, never the queued answers.
 */
#include "tests/support/fakeprompts.h"

// Filters by exact kind; an empty kind matches every call, so count(QString()) is the total number
// of calls.
QList<FakePrompts::Call> FakePrompts::callsOf(const QString &kind) const
{
    QList<Call> out;
    for (const Call &c : calls)
        if (kind.isEmpty() || c.kind == kind)
            out << c;
    return out;
}

QStringList FakePrompts::messages() const
{
    // Only the four message-box kinds count; input and file dialogs are left out even though their
    // label or filter is stored in text too.
    static const QStringList boxes{"warning", "information", "critical", "question"};
    QStringList out;
    for (const Call &c : calls)
        if (boxes.contains(c.kind))
            out << c.text;
    return out;
}

QMessageBox::StandardButton FakePrompts::box(const char *kind, const QString &title, const QString &text,
                                             QMessageBox::StandardButtons buttons, QMessageBox::StandardButton def)
{
    calls << Call{QString::fromLatin1(kind), title, text, QString()};
    // A queued button wins even when it is not among the offered buttons, so a test can script any
    // answer.
    if (!this->buttons.isEmpty())
        return this->buttons.dequeue();
    // Without a queued answer the default comes first, then Ok, then Yes: for Yes|No with NoButton
    // as default the box answers Yes; for No|Cancel it answers NoButton.
    if (def != QMessageBox::NoButton)
        return def;
    if (buttons.testFlag(QMessageBox::Ok))
        return QMessageBox::Ok;
    if (buttons.testFlag(QMessageBox::Yes))
        return QMessageBox::Yes;
    return QMessageBox::NoButton;
}

QVariant FakePrompts::input(const char *kind, const QString &title, const QString &label, bool *ok)
{
    calls << Call{QString::fromLatin1(kind), title, label, QString()};
    QVariant v;
    // An invalid QVariant taken from the queue and an empty queue both leave v invalid, so both
    // report ok = false.
    if (!inputs.isEmpty())
        v = inputs.dequeue();
    if (ok)
        *ok = v.isValid();
    return v;
}

QString FakePrompts::file(const char *kind, const QString &title, const QString &filter, const QString &folder)
{
    // For a file dialog, text holds the filter and folder the starting directory, so a test can
    // check both.
    calls << Call{QString::fromLatin1(kind), title, filter, folder};
    return fileNames.isEmpty() ? QString() : fileNames.dequeue();
}

QMessageBox::StandardButton FakePrompts::warning(QWidget *, const QString &title, const QString &text,
                                                 QMessageBox::StandardButtons b, QMessageBox::StandardButton d)
{
    const QMessageBox::StandardButton answer = box("warning", title, text, b, d);
    // The hook runs after the answer is chosen and the call recorded but before the caller gets
    // the answer; it can look at the page but cannot change what the box returns.
    if (onWarning)
        onWarning(text);
    return answer;
}

QMessageBox::StandardButton FakePrompts::information(QWidget *, const QString &title, const QString &text,
                                                     QMessageBox::StandardButtons b, QMessageBox::StandardButton d)
{
    return box("information", title, text, b, d);
}

QMessageBox::StandardButton FakePrompts::critical(QWidget *, const QString &title, const QString &text,
                                                  QMessageBox::StandardButtons b, QMessageBox::StandardButton d)
{
    return box("critical", title, text, b, d);
}

QMessageBox::StandardButton FakePrompts::question(QWidget *, const QString &title, const QString &text,
                                                  QMessageBox::StandardButtons b, QMessageBox::StandardButton d)
{
    return box("question", title, text, b, d);
}

QString FakePrompts::getText(QWidget *, const QString &title, const QString &label, QLineEdit::EchoMode,
                             const QString &, bool *ok)
{
    return input("getText", title, label, ok).toString();
}

QString FakePrompts::getItem(QWidget *, const QString &title, const QString &label, const QStringList &, int, bool,
                             bool *ok)
{
    return input("getItem", title, label, ok).toString();
}

int FakePrompts::getInt(QWidget *, const QString &title, const QString &label, int value, int, int, int, bool *ok)
{
    const QVariant v = input("getInt", title, label, ok);
    // When nothing is queued, the caller's starting value comes back; a queued string is converted
    // by toInt and gives 0 if it is not a number.
    return v.isValid() ? v.toInt() : value;
}

double FakePrompts::getDouble(QWidget *, const QString &title, const QString &label, double value, double, double,
                              int, bool *ok)
{
    const QVariant v = input("getDouble", title, label, ok);
    return v.isValid() ? v.toDouble() : value;
}

QString FakePrompts::getOpenFileName(QWidget *, const QString &caption, const QString &dir, const QString &filter)
{
    return file("getOpenFileName", caption, filter, dir);
}

QString FakePrompts::getSaveFileName(QWidget *, const QString &caption, const QString &dir, const QString &filter)
{
    return file("getSaveFileName", caption, filter, dir);
}

QString FakePrompts::getExistingDirectory(QWidget *, const QString &caption, const QString &dir)
{
    // The directory dialog has no filter, so its Call carries an empty text.
    return file("getExistingDirectory", caption, QString(), dir);
}
