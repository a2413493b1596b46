/*
 * An abstract seam for every modal question the pages ask. Message boxes, input dialogs and file
 * dialogs are pure virtual methods here, and QtPrompts implements them with Qt's own widgets.
 * Pages call Prompts::instance() and act on its answer as if a real dialog had returned. A fake
 * installed with setInstance() must therefore return values the pages can act on, such as an empty
 * path for a cancelled file dialog. The default arguments follow those of QMessageBox's and
 * QInputDialog's static functions.
 */
#pragma once
// Every message box, input dialog and file dialog of the pages goes through
// Prompts::instance(): Qt's own dialogs by default; tests install a scripted
// fake that answers without blocking and records what was asked.

#include <QLineEdit>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <memory>

class Prompts
{
public:
    // Virtual so that a fake deleted through a Prompts pointer runs its own destructor.
    virtual ~Prompts() = default;

    // Default arguments of a virtual method come from the static type of the call. Calls through
    // Prompts::instance() get these, but QtPrompts' overrides declare none, so a call on a
    // QtPrompts object directly must pass every argument.
    virtual QMessageBox::StandardButton warning(QWidget *parent, const QString &title, const QString &text,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton) = 0;
    virtual QMessageBox::StandardButton information(QWidget *parent, const QString &title, const QString &text,
                                                    QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton) = 0;
    virtual QMessageBox::StandardButton critical(QWidget *parent, const QString &title, const QString &text,
                                                 QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                 QMessageBox::StandardButton defaultButton = QMessageBox::NoButton) = 0;
    // Unlike the other three boxes, a question offers Yes and No by default; callers compare the
    // returned button with the ones they offered.
    virtual QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                                 QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
                                                 QMessageBox::StandardButton defaultButton = QMessageBox::NoButton) = 0;

    // ok defaults to null, so every implementation must check it before writing through it;
    // callers that pass it learn whether the user confirmed.
    virtual QString getText(QWidget *parent, const QString &title, const QString &label,
                            QLineEdit::EchoMode mode = QLineEdit::Normal, const QString &text = QString(),
                            bool *ok = nullptr) = 0;
    // current indexes items; with editable the user may type an entry that is not in the list.
    virtual QString getItem(QWidget *parent, const QString &title, const QString &label, const QStringList &items,
                            int current = 0, bool editable = true, bool *ok = nullptr) = 0;
    // The default range runs from -2147483647, one above the lowest int, to 2147483647, as
    // QInputDialog::getInt has it.
    virtual int getInt(QWidget *parent, const QString &title, const QString &label, int value = 0,
                       int minValue = -2147483647, int maxValue = 2147483647, int step = 1, bool *ok = nullptr) = 0;
    // decimals is the number of digits after the point the dialog offers; the range defaults to
    // the same bounds as getInt's.
    virtual double getDouble(QWidget *parent, const QString &title, const QString &label, double value = 0,
                             double minValue = -2147483647, double maxValue = 2147483647, int decimals = 1,
                             bool *ok = nullptr) = 0;

    // An empty string is the answer for a cancelled dialog; callers such as the log save return
    // without acting on it.
    virtual QString getOpenFileName(QWidget *parent, const QString &caption = QString(),
                                    const QString &dir = QString(), const QString &filter = QString()) = 0;
    virtual QString getSaveFileName(QWidget *parent, const QString &caption = QString(),
                                    const QString &dir = QString(), const QString &filter = QString()) = 0;
    // Empty when no folder was chosen.
    virtual QString getExistingDirectory(QWidget *parent, const QString &caption = QString(),
                                         const QString &dir = QString()) = 0;

    // The prompts in use; never null.
    static Prompts &instance();
    // Installs prompts (not owned); nullptr restores Qt's dialogs.
    static void setInstance(Prompts *prompts);
};

// Qt's own dialogs.
class QtPrompts : public Prompts
{
public:
    // The box that warning(), information(), critical() and question() show
    // (not yet shown). Its text is plain text whatever it holds: action names
    // and serial numbers come from files and users, and as rich text an
    // <img> in a name would be loaded and a link would open. Buttons and the
    // default button are chosen as QMessageBox's static functions choose them.
    static std::unique_ptr<QMessageBox> messageBox(QMessageBox::Icon icon, QWidget *parent, const QString &title,
                                                   const QString &text, QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton defaultButton);

    // Shows the box that messageBox() builds with the warning icon and returns the button that
    // closed it.
    QMessageBox::StandardButton warning(QWidget *parent, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override;
    QMessageBox::StandardButton information(QWidget *parent, const QString &title, const QString &text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton) override;
    QMessageBox::StandardButton critical(QWidget *parent, const QString &title, const QString &text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton) override;
    QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton) override;
    QString getText(QWidget *parent, const QString &title, const QString &label, QLineEdit::EchoMode mode,
                    const QString &text, bool *ok) override;
    QString getItem(QWidget *parent, const QString &title, const QString &label, const QStringList &items,
                    int current, bool editable, bool *ok) override;
    int getInt(QWidget *parent, const QString &title, const QString &label, int value, int minValue, int maxValue,
               int step, bool *ok) override;
    double getDouble(QWidget *parent, const QString &title, const QString &label, double value, double minValue,
                     double maxValue, int decimals, bool *ok) override;
    QString getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                            const QString &filter) override;
    QString getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                            const QString &filter) override;
    QString getExistingDirectory(QWidget *parent, const QString &caption, const QString &dir) override;
};
