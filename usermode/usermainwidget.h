#pragma once
// The user window: the window the login opens for every input other than the
// engineering account. Its pages and its link are not built yet; for now the
// window says so plainly.

#include <QWidget>

class UserMainWidget : public QWidget
{
    Q_OBJECT
public:
    // The login passes no parent, so the window is top-level; reports no failure.
    explicit UserMainWidget(QWidget *parent = nullptr);
    ~UserMainWidget() override;
};
