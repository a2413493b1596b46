#include "shell/portlist.h"

#include "links/portnames.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVariant>

namespace portlist {
namespace {

// The box's items are `names`, in that order.
bool holds(const QComboBox *box, const QStringList &names)
{
    bool same = box->count() == names.size();
    for (int i = 0; same && i < names.size(); ++i)
        same = box->itemText(i) == names.at(i);
    return same;
}

} // namespace

bool refresh(QComboBox *box, const QStringList &names)
{
    if (!box)
        return false;
    if (holds(box, names))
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

void search(QComboBox *box)
{
    if (!box)
        return;
    box->clear();
    box->addItems(tavro::PortNames::available());

    // The scanning thread tells no one when it is done: the box looks at the
    // scan count while it waits. One wait per box; a new search replaces it.
    static const char *const kFollowerName = "portlistSearchFollower";
    if (QTimer *previous = box->findChild<QTimer *>(QLatin1String(kFollowerName), Qt::FindDirectChildrenOnly))
        delete previous;
    const quint64 ticket = tavro::PortNames::rescan();
    auto *follower = new QTimer(box);
    follower->setObjectName(QLatin1String(kFollowerName));
    follower->setInterval(50);
    QElapsedTimer waited;
    waited.start();
    QObject::connect(follower, &QTimer::timeout, box, [box, follower, ticket, waited] {
        const bool scanned = tavro::PortNames::scanCount() >= ticket;
        if (!scanned && waited.elapsed() < kSearchFollowMs)
            return;
        follower->stop();
        follower->setObjectName(QString());
        follower->deleteLater();
        if (!scanned)
            return;
        const QStringList names = tavro::PortNames::available();
        if (holds(box, names))
            return;
        // A port chosen meanwhile stays chosen while it is still there.
        const QString chosen = box->currentText();
        box->clear();
        box->addItems(names);
        box->setCurrentIndex(std::max(0, int(names.indexOf(chosen))));
    });
    follower->start();
}

} // namespace portlist
