#include "shell/portlist.h"

#include "links/portnames.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QScrollBar>
#include <QStyle>
#include <QVariant>

namespace portlist {

bool refresh(QComboBox *box, const QStringList &names)
{
    if (!box)
        return false;
    bool same = box->count() == names.size();
    for (int i = 0; same && i < names.size(); ++i)
        same = box->itemText(i) == names.at(i);
    if (same)
        return false;
    box->clear();
    box->addItems(names);
    showWholeNames(box);
    return true;
}

void showWholeNames(QComboBox *box)
{
    if (!box)
        return;
    static const char *const kWatched = "portlistShowsWholeNames";
    if (!box->property(kWatched).toBool()) {
        box->setProperty(kWatched, true);
        QObject::connect(box, &QComboBox::currentTextChanged, box, [box](const QString &text) { box->setToolTip(text); });
    }
    box->setToolTip(box->currentText());

    const QFontMetrics metrics(box->view()->font());
    int widest = 0;
    for (int i = 0; i < box->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(box->itemText(i)));
    // The entry's text, its margins and a scroll bar a long list may show.
    const int margins = 4 * box->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, box) + 16;
    const int scrollBar = box->view()->verticalScrollBar()->sizeHint().width();
    box->view()->setMinimumWidth(widest + margins + scrollBar);
}

bool refresh(QComboBox *box)
{
    return refresh(box, tavro::PortNames::available());
}

} // namespace portlist
