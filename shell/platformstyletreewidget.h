#pragma once
// A tree widget with a fixed dark look for navigation trees.

#include <QTreeWidget>

class PlatformStyleTreeWidget : public QTreeWidget
{
    Q_OBJECT
public:
    explicit PlatformStyleTreeWidget(QWidget *parent = nullptr);
    ~PlatformStyleTreeWidget() override;
};

Q_DECLARE_METATYPE(PlatformStyleTreeWidget *)
