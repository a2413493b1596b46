#pragma once
// Looks at a shown window as a user does: every visible text widget (labels,
// buttons, check boxes, line edits, combo boxes, group-box titles, tab and
// item-view entries) must show its text whole inside its contents rectangle,
// lie inside what its parents show, and keep a contrast of 4.5:1 against the
// background it is drawn on. A log view wraps its lines only where a reader
// expects it: never inside a run of Latin letters, digits and their signs (a
// time stamp, a number, a serial number), and no line is wider than the view.
//
// Colours are taken as the user sees them: the text colour from the widget's
// palette after the style sheet polished it (blended over the background when
// it has alpha), the background from the window's own picture (the most common
// colour under the text's rectangle, the window flattened as an opaque window
// surface shows it).
//
// A window with stacked pages or tabs is looked at page by page: every page of
// every stacked widget and tab widget is made current in turn, and one picture
// of the window per page is written to the output folder.

#include <QColor>
#include <QImage>
#include <QSet>
#include <QString>
#include <QStringList>

class QWidget;

namespace look {

double relativeLuminance(const QColor &colour);
double contrastRatio(const QColor &a, const QColor &b);
// `over` drawn with its alpha on the opaque `under`.
QColor blend(const QColor &over, const QColor &under);

class LookCheck
{
public:
    // `window` names the window in findings and picture names.
    LookCheck(const QString &window, QWidget *top, const QString &pictureFolder);

    // Looks at the window as it is, then at every page of its stacks and tabs.
    void examineAllPages();
    // Looks at the window as it is (one picture named after `view`).
    void examine(const QString &view);

    const QStringList &findings() const { return m_findings; }
    const QStringList &pictures() const { return m_pictures; }

    static constexpr double kMinimumContrast = 4.5;

private:
    void walkPages(QWidget *root, const QString &path);
    void checkWidget(QWidget *widget);
    void checkLabel(QWidget *widget);
    void checkButton(QWidget *widget);
    void checkLineEdit(QWidget *widget);
    void checkComboBox(QWidget *widget);
    void checkGroupBox(QWidget *widget);
    void checkTabBar(QWidget *widget);
    void checkItemView(QWidget *widget);
    void checkTextView(QWidget *widget);

    // The text needs `need` (width, ink height) inside `room` (in widget coordinates).
    void checkFits(QWidget *widget, const QString &what, const QSize &need, const QRect &room);
    void checkInsideParents(QWidget *widget);
    void checkContrast(QWidget *widget, const QString &what, const QColor &text, const QRect &area);

    QRect inTop(QWidget *widget, const QRect &rect) const;
    QColor backgroundUnder(const QRect &topRect) const;
    void report(QWidget *widget, const QString &text);

    QString m_window;
    QWidget *m_top;
    QString m_folder;
    QString m_view;
    QImage m_shot;
    QStringList m_findings;
    QSet<QString> m_seen;
    QStringList m_pictures;
};

} // namespace look
