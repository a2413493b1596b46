#include "shell/portlist.h"

#include "links/portnames.h"

#include <QComboBox>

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
    return true;
}

bool refresh(QComboBox *box)
{
    return refresh(box, tavro::PortNames::available());
}

} // namespace portlist
