#pragma once

#include "engineering/registerrecord.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QWidget>

// Register editor page. For now it carries only the register tables; the page's UI joins later.
class SeleteWidget : public QWidget
{
    Q_OBJECT
public:
    // The register rows shown for each entry of the page's tree, keyed by the entry's exact text:
    // "0整手信息" (whole hand, registers 0 to 6) and the ten joints "N#name", each joint with the
    // row set of its servo model. Built once on the first call, never changed afterwards.
    // A text that is no key gives no rows (use value(), which returns an empty list).
    static const QMap<QString, QList<registerRecord>> &registerTable();
};
