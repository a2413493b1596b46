/*
 * Routes message boxes and input dialogs through one replaceable Prompts object. instance()
 * returns the object given to setInstance(), or the built-in QtPrompts when none or null was
 * given. QtPrompts shows real dialogs: the four message kinds share showBox, which builds a
 * plain-text box with messageBox and runs it modally. The input and file prompts go straight to
 * QInputDialog and QFileDialog. The pointer is atomic, so a swap made on one thread is read whole
 * on another.
 */
#include "shell/prompts.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QPushButton>
#include <atomic>

namespace {
// The fallback instance lives for the whole run, so the pointer below always has an object to
// point to.
QtPrompts g_qtPrompts;
std::atomic<Prompts *> g_prompts{&g_qtPrompts};

QMessageBox::StandardButton showBox(QMessageBox::Icon icon, QWidget *parent, const QString &title,
                                    const QString &text, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton)
{
    const std::unique_ptr<QMessageBox> box = QtPrompts::messageBox(icon, parent, title, text, buttons, defaultButton);
    // A result of -1 maps to Cancel; any other result is turned back into the standard button that
    // was clicked.
    if (box->exec() == -1)
        return QMessageBox::Cancel;
    return box->standardButton(box->clickedButton());
}
} // namespace

Prompts &Prompts::instance()
{
    return *g_prompts.load();
}

void Prompts::setInstance(Prompts *prompts)
{
    // Null restores the built-in Qt prompts instead of being stored, so instance() never
    // dereferences a null pointer.
    g_prompts.store(prompts ? prompts : &g_qtPrompts);
}

std::unique_ptr<QMessageBox> QtPrompts::messageBox(QMessageBox::Icon icon, QWidget *parent, const QString &title,
                                                   const QString &text, QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton defaultButton)
{
    // The box starts with no buttons, so the loop below adds them one at a time and picks the
    // default itself. Plain text keeps markup-like characters in the text from being shown as rich
    // text.
    auto box = std::make_unique<QMessageBox>(icon, title, text, QMessageBox::NoButton, parent);
    box->setTextFormat(Qt::PlainText);
    // The buttons in the order of their values; the default is the one asked
    // for, or else the first that accepts.
    for (uint mask = QMessageBox::FirstButton; mask <= QMessageBox::LastButton; mask <<= 1) {
        // Each set bit of buttons is one standard button, and the mask walks every bit from the
        // first standard value to the last.
        const uint standard = uint(buttons) & mask;
        if (!standard)
            continue;
        QPushButton *button = box->addButton(QMessageBox::StandardButton(standard));
        if (box->defaultButton())
            continue;
        // For Ok|Cancel with NoButton as the default, Ok has the lower value and is added first.
        // Its role is AcceptRole, so it becomes the default, and Cancel is then only added.
        if ((defaultButton == QMessageBox::NoButton && box->buttonRole(button) == QMessageBox::AcceptRole)
            || (defaultButton != QMessageBox::NoButton && standard == uint(defaultButton)))
            box->setDefaultButton(button);
    }
    return box;
}

QMessageBox::StandardButton QtPrompts::warning(QWidget *parent, const QString &title, const QString &text,
                                               QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton defaultButton)
{
    return showBox(QMessageBox::Warning, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton QtPrompts::information(QWidget *parent, const QString &title, const QString &text,
                                                   QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton defaultButton)
{
    return showBox(QMessageBox::Information, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton QtPrompts::critical(QWidget *parent, const QString &title, const QString &text,
                                                QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton)
{
    return showBox(QMessageBox::Critical, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton QtPrompts::question(QWidget *parent, const QString &title, const QString &text,
                                                QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton)
{
    return showBox(QMessageBox::Question, parent, title, text, buttons, defaultButton);
}

QString QtPrompts::getText(QWidget *parent, const QString &title, const QString &label, QLineEdit::EchoMode mode,
                           const QString &text, bool *ok)
{
    // These prompts pass their arguments, ok included, to the static Qt dialogs unchanged, so
    // their results and cancellation follow those dialogs.
    return QInputDialog::getText(parent, title, label, mode, text, ok);
}

QString QtPrompts::getItem(QWidget *parent, const QString &title, const QString &label, const QStringList &items,
                           int current, bool editable, bool *ok)
{
    return QInputDialog::getItem(parent, title, label, items, current, editable, ok);
}

int QtPrompts::getInt(QWidget *parent, const QString &title, const QString &label, int value, int minValue,
                      int maxValue, int step, bool *ok)
{
    return QInputDialog::getInt(parent, title, label, value, minValue, maxValue, step, ok);
}

double QtPrompts::getDouble(QWidget *parent, const QString &title, const QString &label, double value,
                            double minValue, double maxValue, int decimals, bool *ok)
{
    return QInputDialog::getDouble(parent, title, label, value, minValue, maxValue, decimals, ok);
}

QString QtPrompts::getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                                   const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString QtPrompts::getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                   const QString &filter)
{
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

QString QtPrompts::getExistingDirectory(QWidget *parent, const QString &caption, const QString &dir)
{
    return QFileDialog::getExistingDirectory(parent, caption, dir);
}
