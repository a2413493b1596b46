/*
 * Prompts implementation that needs no user. Each message box returns the default button passed as
 * its last argument. Each input dialog reports cancellation through ok and returns a
 * default-constructed value. Each file or folder dialog returns an empty string. The action-file
 * fuzz target installs it with Prompts::setInstance so that code which prompts can run without a
 * display.
 */
#pragma once
// Prompts for the fuzz targets: every box answers its default, every input
// and file dialog is cancelled; nothing is shown.

#include "shell/prompts.h"

class SilentPrompts : public Prompts
{
public:
    QMessageBox::StandardButton warning(QWidget *, const QString &, const QString &, QMessageBox::StandardButtons,
                                        QMessageBox::StandardButton d) override
    {
        // Returning the caller's own default, whatever buttons were offered, sends the code down
        // its non-interactive path.
        return d;
    }
    QMessageBox::StandardButton information(QWidget *, const QString &, const QString &, QMessageBox::StandardButtons,
                                            QMessageBox::StandardButton d) override
    {
        return d;
    }
    QMessageBox::StandardButton critical(QWidget *, const QString &, const QString &, QMessageBox::StandardButtons,
                                         QMessageBox::StandardButton d) override
    {
        return d;
    }
    QMessageBox::StandardButton question(QWidget *, const QString &, const QString &, QMessageBox::StandardButtons,
                                         QMessageBox::StandardButton d) override
    {
        return d;
    }
    QString getText(QWidget *, const QString &, const QString &, QLineEdit::EchoMode, const QString &, bool *ok) override
    {
        return cancelled<QString>(ok);
    }
    QString getItem(QWidget *, const QString &, const QString &, const QStringList &, int, bool, bool *ok) override
    {
        return cancelled<QString>(ok);
    }
    int getInt(QWidget *, const QString &, const QString &, int, int, int, int, bool *ok) override
    {
        return cancelled<int>(ok);
    }
    double getDouble(QWidget *, const QString &, const QString &, double, double, double, int, bool *ok) override
    {
        return cancelled<double>(ok);
    }
    // An empty path matches what a cancelled file dialog gives, so callers take their cancel
    // branch.
    QString getOpenFileName(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    QString getSaveFileName(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    QString getExistingDirectory(QWidget *, const QString &, const QString &) override { return {}; }

private:
    template <typename T>
    static T cancelled(bool *ok)
    {
        // ok may be null, because a caller need not ask whether the dialog was accepted.
        if (ok)
            *ok = false;
        // T() is an empty QString, 0 or 0.0 for the three types used here.
        return T();
    }
};
