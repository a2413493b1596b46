/*
 * Builds every fade on one idea: an opacity effect on a page plus an animation of that effect. The
 * fade-out's end callback carries the rest of a switch, and that step ends in a fade-in. The tab
 * list both names the pages and gives their order in the stack.
 */
#include "usermode/pagenavigation.h"

#include "usermode/navbutton.h"

#include <QColor>
#include <QFont>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QStackedWidget>

namespace pagenavigation {

namespace {

// Puts a new opacity effect on `page` (the page deletes the one it had) and
// starts a self-deleting animation of its opacity, owned by the page; calls
// `atEnd` when the animation has run to its end.
void fade(QWidget *page, qreal from, qreal to, QEasingCurve::Type easing, std::function<void()> atEnd)
{
    auto *effect = new QGraphicsOpacityEffect(page);
    page->setGraphicsEffect(effect);
    // The animation is the page's child and targets the effect, so deleting either one ends it.
    auto *animation = new QPropertyAnimation(effect, "opacity", page);
    animation->setDuration(kFadeMs);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setEasingCurve(easing);
    // A direct connection in the animation's context: atEnd runs synchronously when the fade
    // completes, and never once the animation is gone.
    QObject::connect(animation, &QAbstractAnimation::finished, animation, std::move(atEnd), Qt::DirectConnection);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace

const QStringList &tabTexts()
{
    static const QStringList texts{QStringLiteral("主界面"), QStringLiteral("参数"), QStringLiteral("压力矩阵"),
                                   QStringLiteral("OTA")};
    return texts;
}

int pageIndex(const QString &text)
{
    // indexOf gives the stack index for a listed text and -1 for any other.
    return int(tabTexts().indexOf(text));
}

void setupButtons(const QList<NavButton *> &buttons, QObject *receiver, const char *slot)
{
    // An empty list checks nothing and connects nothing.
    if (!buttons.isEmpty())
        buttons.first()->setChecked(true);

    QFont font;
    font.setPixelSize(15);
    font.setWeight(QFont::Bold);

    for (NavButton *button : buttons) {
        button->setFont(font);
        // With centred text, a left padding of 20 against the default right padding of 5 shifts
        // the text's centre 7 to 8 pixels to the right.
        button->setPaddingLeft(20);
        button->setShowLine(false);
        button->setTextAlign(NavButton::TextAlign_Center);
        button->setLinePosition(NavButton::LinePosition_Bottom);
        button->setShowIcon(true);
        button->setIconSpace(15);
        button->setIconSize(QSize(22, 22));
        button->setNormalBgColor(QColor(41, 41, 41));
        button->setHoverBgColor(QColor(6, 64, 119));
        button->setCheckBgColor(QColor(16, 104, 154));
        button->setNormalTextColor(Qt::white);
        button->setHoverTextColor(Qt::white);
        button->setCheckTextColor(Qt::white);
        // A string-based connect: a slot signature that does not match is reported only at run
        // time, and that button stays unconnected.
        QObject::connect(button, SIGNAL(clicked(bool)), receiver, slot);
    }
}

void fadeOut(QStackedWidget *stack, std::function<void()> showPage)
{
    QWidget *page = stack->currentWidget();
    if (!page)
        return;
    fade(page, 1.0, 0.0, QEasingCurve::OutQuad, std::move(showPage));
}

void showPage(QStackedWidget *stack, const QList<NavButton *> &buttons, NavButton *clicked, const QString &text)
{
    const int index = pageIndex(text);
    if (index >= 0)
        stack->setCurrentIndex(index);
    // At most the clicked button ends up checked; a clicked button that is not in the list leaves
    // every button unchecked.
    for (NavButton *button : buttons)
        button->setChecked(button == clicked);
    fadeIn(stack);
}

void fadeIn(QStackedWidget *stack)
{
    QWidget *page = stack->currentWidget();
    if (!page)
        return;
    // When the fade ends, the lambda looks up the page that is current then, not the page it
    // faded.
    fade(page, 0.0, 1.0, QEasingCurve::InQuad, [stack] {
        if (QWidget *shown = stack->currentWidget())
            shown->setGraphicsEffect(nullptr);
    });
}

} // namespace pagenavigation
