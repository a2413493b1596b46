#pragma once
// Turns Return and the keypad's Enter in a watched widget (a spin box) into
// EnterPressedSignal, so a page can apply a typed value at once. The key is
// consumed: the watched widget never sees it.

#include <QObject>

class EnterFilter : public QObject
{
    Q_OBJECT
public:
    explicit EnterFilter(QObject *parent = nullptr);

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void EnterPressedSignal();
};
