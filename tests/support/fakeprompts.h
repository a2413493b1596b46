#pragma once
// Scripted prompts for tests: nothing blocks, every call is recorded.
//
// Answers are taken from queues in order; with an empty queue a message box
// answers its default button (or the first of Ok, Yes among its buttons), an
// input dialog is cancelled (ok = false) and a file dialog returns "".

#include "shell/prompts.h"

#include <QList>
#include <QQueue>
#include <QVariant>

#include <functional>

class FakePrompts : public Prompts
{
public:
    struct Call
    {
        QString kind; // "warning", "information", "critical", "question", "getText", "getItem",
                      // "getInt", "getDouble", "getOpenFileName", "getSaveFileName",
                      // "getExistingDirectory"
        QString title;
        QString text; // message text, input label or file-dialog filter
        QString folder; // the folder a file dialog starts in
    };

    FakePrompts() { Prompts::setInstance(this); }
    ~FakePrompts() override { Prompts::setInstance(nullptr); }

    QList<Call> calls;
    QQueue<QMessageBox::StandardButton> buttons; // for message boxes
    QQueue<QVariant> inputs;   // for getText/getItem/getInt/getDouble; an invalid QVariant cancels
    QQueue<QString> fileNames; // for the file dialogs
    // Runs at every warning box, after it is recorded, while the page that
    // warns still stands as it was at the moment of the box (to check what a
    // page did before it warned).
    std::function<void(const QString &text)> onWarning;

    // Calls of one kind (all calls when kind is empty).
    QList<Call> callsOf(const QString &kind) const;
    int count(const QString &kind) const { return int(callsOf(kind).size()); }
    // The texts of all message boxes, in order.
    QStringList messages() const;
    void clear() { calls.clear(); }

    QMessageBox::StandardButton warning(QWidget *, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override;
    QMessageBox::StandardButton information(QWidget *, const QString &title, const QString &text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton) override;
    QMessageBox::StandardButton critical(QWidget *, const QString &title, const QString &text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton) override;
    QMessageBox::StandardButton question(QWidget *, const QString &title, const QString &text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton) override;
    QString getText(QWidget *, const QString &title, const QString &label, QLineEdit::EchoMode,
                    const QString &text, bool *ok) override;
    QString getItem(QWidget *, const QString &title, const QString &label, const QStringList &items, int current,
                    bool editable, bool *ok) override;
    int getInt(QWidget *, const QString &title, const QString &label, int value, int minValue, int maxValue,
               int step, bool *ok) override;
    double getDouble(QWidget *, const QString &title, const QString &label, double value, double minValue,
                     double maxValue, int decimals, bool *ok) override;
    QString getOpenFileName(QWidget *, const QString &caption, const QString &dir, const QString &filter) override;
    QString getSaveFileName(QWidget *, const QString &caption, const QString &dir, const QString &filter) override;
    QString getExistingDirectory(QWidget *, const QString &caption, const QString &dir) override;

private:
    QMessageBox::StandardButton box(const char *kind, const QString &title, const QString &text,
                                    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton def);
    QVariant input(const char *kind, const QString &title, const QString &label, bool *ok);
    QString file(const char *kind, const QString &title, const QString &filter, const QString &folder);
};
