#include "shell/actioncombo.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QHelpEvent>
#include <QListView>
#include <QToolTip>

namespace actioncombo {

namespace {

// The name of the tooltip filter a prepared box holds.
const QString kTipsName = QStringLiteral("actioncombo_nametips");

// A run of this many characters without a blank gets a place to wrap after
// it, so that a tooltip of 256 characters stays within the screen.
constexpr int kWrapRun = 40;

// Shows the whole name of the entry under the pointer: on the box its current
// entry, on its list the entry hovered. The names are not kept a second time
// as tooltip data: the engineering window's 58 drop-downs would hold each name
// 58 times more.
class NameTips : public QObject
{
public:
    explicit NameTips(QComboBox *combo)
        : QObject(combo)
        , m_combo(combo)
    {
        setObjectName(kTipsName);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_combo && (event->type() == QEvent::Show || event->type() == QEvent::FontChange)) {
            // In the box's own font, as its style sheet has set it by now.
            const int character = m_combo->fontMetrics().horizontalAdvance(QLatin1Char('X'));
            m_combo->view()->setMinimumWidth(kListCharacters * character);
            return false;
        }
        if (event->type() != QEvent::ToolTip)
            return false;
        const auto *help = static_cast<QHelpEvent *>(event);
        QString name;
        if (watched == m_combo)
            name = m_combo->currentText();
        else
            name = m_combo->view()->indexAt(help->pos()).data(Qt::DisplayRole).toString();
        if (name.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tooltip(name), static_cast<QWidget *>(watched));
        return true;
    }

private:
    QComboBox *m_combo;
};

} // namespace

void prepare(QComboBox *combo)
{
    if (combo->findChild<QObject *>(kTipsName, Qt::FindDirectChildrenOnly))
        return; // prepared already
    // The width comes from a number of characters: no entry is measured.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(kBoxCharacters);
    // The list measures its first entry for the height of all, not every
    // entry when it opens.
    if (auto *list = qobject_cast<QListView *>(combo->view()))
        list->setUniformItemSizes(true);
    auto *tips = new NameTips(combo);
    combo->installEventFilter(tips);
    combo->view()->viewport()->installEventFilter(tips);
}

void addNames(QComboBox *combo, const QStringList &names)
{
    prepare(combo);
    combo->addItems(names); // one insertion, however many names
}

void setNames(QComboBox *combo, const QStringList &names, const QString &leading)
{
    prepare(combo);
    combo->clear();
    if (!leading.isEmpty())
        combo->addItem(leading);
    combo->addItems(names);
}

QStringList names(const actionfile::ActionLibrary &library)
{
    QStringList list;
    list.reserve(qsizetype(library.size()));
    for (const auto &entry : library)
        list << entry.first;
    return list;
}

QString tooltip(const QString &name)
{
    QString wrappable;
    wrappable.reserve(name.size() + name.size() / kWrapRun);
    int run = 0;
    for (const QChar c : name) {
        if (c.isSpace()) {
            run = 0;
        } else if (run >= kWrapRun && !c.isLowSurrogate()) {
            wrappable += QChar(0x200B); // zero-width space: a place to wrap, nothing shown
            run = 0;
        }
        if (!c.isSpace())
            ++run;
        wrappable += c;
    }
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + wrappable.toHtmlEscaped() + QStringLiteral("</p>");
}

} // namespace actioncombo
