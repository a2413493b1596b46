/*
 * Paints a checkable push button as a navigation tab in five layers, each drawn by its own helper
 * that paintEvent calls in turn. Each helper picks its colour or pixmap from isChecked() first and
 * the hover flag second. Only the enter and leave events change the hover flag. Each setter stores
 * a look value; all but the pixmap setters go through assign, which repaints only on a change.
 * Nothing is cached between paints: rectangles, positions and the scaled icon are worked out again
 * from width() and height() each time.
 */
#include "usermode/navbutton.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPolygon>

NavButton::NavButton(QWidget *parent)
    : QPushButton(parent)
{
    // Checkable, so isChecked() can select the checked colours, icon and accent line; a click
    // toggles it through the push button itself.
    setCheckable(true);
    setText(QStringLiteral("导航按钮"));
}

NavButton::~NavButton() = default;

QSize NavButton::sizeHint() const
{
    // A preferred size only; every paint helper works from the actual width() and height() the
    // layout gives.
    return {100, 30};
}

QSize NavButton::minimumSizeHint() const
{
    return {20, 10};
}

template <typename T>
void NavButton::assign(T &member, const T &value)
{
    // T needs an operator==; an equal value returns before update(), so setting the same value
    // again schedules no repaint.
    if (member == value)
        return;
    member = value;
    // update() only schedules a paint, so several setters called in a row are painted together.
    update();
}

void NavButton::setPaddingLeft(int paddingLeft) { assign(m_paddingLeft, paddingLeft); }
void NavButton::setPaddingRight(int paddingRight) { assign(m_paddingRight, paddingRight); }
void NavButton::setPaddingTop(int paddingTop) { assign(m_paddingTop, paddingTop); }
void NavButton::setPaddingBottom(int paddingBottom) { assign(m_paddingBottom, paddingBottom); }
void NavButton::setTextAlign(TextAlign textAlign) { assign(m_textAlign, textAlign); }

void NavButton::setShowTriangle(bool showTriangle) { assign(m_showTriangle, showTriangle); }
void NavButton::setTriangleLen(int triangleLen) { assign(m_triangleLen, triangleLen); }
void NavButton::setTrianglePosition(TrianglePosition trianglePosition) { assign(m_trianglePosition, trianglePosition); }
void NavButton::setTriangleColor(const QColor &triangleColor) { assign(m_triangleColor, triangleColor); }

void NavButton::setShowIcon(bool showIcon) { assign(m_showIcon, showIcon); }
void NavButton::setIconSpace(int iconSpace) { assign(m_iconSpace, iconSpace); }
void NavButton::setIconSize(const QSize &iconSize) { assign(m_iconSize, iconSize); }

// Pixmaps have no cheap equality: a new one is always taken and painted.
void NavButton::setIconNormal(const QPixmap &iconNormal)
{
    m_iconNormal = iconNormal;
    update();
}

void NavButton::setIconHover(const QPixmap &iconHover)
{
    m_iconHover = iconHover;
    update();
}

void NavButton::setIconCheck(const QPixmap &iconCheck)
{
    m_iconCheck = iconCheck;
    update();
}

void NavButton::setShowLine(bool showLine) { assign(m_showLine, showLine); }
void NavButton::setLineSpace(int lineSpace) { assign(m_lineSpace, lineSpace); }
void NavButton::setLineWidth(int lineWidth) { assign(m_lineWidth, lineWidth); }
void NavButton::setLinePosition(LinePosition linePosition) { assign(m_linePosition, linePosition); }
void NavButton::setLineColor(const QColor &lineColor) { assign(m_lineColor, lineColor); }

void NavButton::setNormalBgColor(const QColor &normalBgColor) { assign(m_normalBgColor, normalBgColor); }
void NavButton::setHoverBgColor(const QColor &hoverBgColor) { assign(m_hoverBgColor, hoverBgColor); }
void NavButton::setCheckBgColor(const QColor &checkBgColor) { assign(m_checkBgColor, checkBgColor); }
void NavButton::setNormalTextColor(const QColor &normalTextColor) { assign(m_normalTextColor, normalTextColor); }
void NavButton::setHoverTextColor(const QColor &hoverTextColor) { assign(m_hoverTextColor, hoverTextColor); }
void NavButton::setCheckTextColor(const QColor &checkTextColor) { assign(m_checkTextColor, checkTextColor); }

void NavButton::enterEvent(QEnterEvent *)
{
    // Only this event and leaveEvent change the hover flag; the paint helpers read it as the
    // second choice after the checked state.
    m_hover = true;
    update();
}

void NavButton::leaveEvent(QEvent *)
{
    m_hover = false;
    update();
}

void NavButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);

    // The order sets the layering: each later helper paints over the earlier ones, so the icon
    // covers the text where they meet, and the line and triangle lie over everything.
    paintBackground(&painter);
    paintText(&painter);
    paintIcon(&painter);
    paintLine(&painter);
    paintTriangle(&painter);
}

void NavButton::paintBackground(QPainter *painter)
{
    painter->save();
    painter->setPen(Qt::NoPen);

    const int w = width();
    const int h = height();
    QRect rect;
    // Leaves a strip m_lineSpace wide unpainted on the side named by the line position, whether or
    // not the line is shown. Example: width 100, m_lineSpace 5 and LinePosition_Right give
    // QRect(0, 0, 95, h).
    switch (m_linePosition) {
    case LinePosition_Left:
        rect = QRect(m_lineSpace, 0, w - m_lineSpace, h);
        break;
    case LinePosition_Right:
        rect = QRect(0, 0, w - m_lineSpace, h);
        break;
    case LinePosition_Top:
        rect = QRect(0, m_lineSpace, w, h - m_lineSpace);
        break;
    case LinePosition_Bottom:
        rect = QRect(0, 0, w, h - m_lineSpace);
        break;
    }

    // Checked wins over hover and hover over normal, so a checked button under the mouse keeps its
    // checked colour.
    const QColor color = isChecked() ? m_checkBgColor : (m_hover ? m_hoverBgColor : m_normalBgColor);
    painter->setBrush(color);
    painter->drawRect(rect);
    painter->restore();
}

void NavButton::paintText(QPainter *painter)
{
    painter->save();
    painter->setBrush(Qt::NoBrush);

    const QColor color = isChecked() ? m_checkTextColor : (m_hover ? m_hoverTextColor : m_normalTextColor);
    painter->setPen(color);

    // Example with the default paddings on a 100 x 30 button: 20, 5, 5 and 5 give QRect(20, 5, 75,
    // 20).
    const QRect rect(m_paddingLeft, m_paddingTop, width() - m_paddingLeft - m_paddingRight,
                     height() - m_paddingTop - m_paddingBottom);
    // The TextAlign values are Qt alignment flags, so they are ORed with Qt::AlignVCenter as they
    // stand.
    painter->drawText(rect, int(m_textAlign) | Qt::AlignVCenter, text());
    painter->restore();
}

void NavButton::paintIcon(QPainter *painter)
{
    if (!m_showIcon)
        return;

    painter->save();
    // A null pixmap for the chosen state draws nothing; there is no fallback to the normal icon.
    const QPixmap pixmap = isChecked() ? m_iconCheck : (m_hover ? m_iconHover : m_iconNormal);
    if (!pixmap.isNull()) {
        const QPixmap scaled = pixmap.scaled(m_iconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // Centres the icon box, not the scaled pixmap: a 30-pixel-high button with a 16 x 16 box
        // gives y = 7, and a pixmap scaled shorter than the box sits at the box's top. The x is
        // m_iconSpace from the left edge, whatever the alignment or padding.
        const int y = (height() - m_iconSize.height()) / 2;
        painter->drawPixmap(m_iconSpace, y, scaled);
    }
    painter->restore();
}

void NavButton::paintLine(QPainter *painter)
{
    if (!m_showLine || !isChecked())
        return;

    painter->save();
    QPen pen;
    // The pen is centred on the edge line, so about half its width falls outside the widget and is
    // clipped: a width of 5 leaves a band of roughly 2 to 3 pixels.
    pen.setWidth(m_lineWidth);
    pen.setColor(m_lineColor);
    painter->setPen(pen);

    const int w = width();
    const int h = height();
    switch (m_linePosition) {
    case LinePosition_Left:
        painter->drawLine(0, 0, 0, h);
        break;
    case LinePosition_Right:
        painter->drawLine(w, 0, w, h);
        break;
    case LinePosition_Top:
        painter->drawLine(0, 0, w, 0);
        break;
    case LinePosition_Bottom:
        painter->drawLine(0, h, w, h);
        break;
    }
    painter->restore();
}

void NavButton::paintTriangle(QPainter *painter)
{
    // Drawn only with showTriangle set, and then while hovered or checked.
    if (!m_showTriangle || !(m_hover || isChecked()))
        return;

    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_triangleColor);

    const int w = width();
    const int h = height();
    const int len = m_triangleLen;
    const int midY = h / 2;
    const int midX = w / 2;
    QPolygon points;
    switch (m_trianglePosition) {
    case TrianglePosition_Left:
        // Each triangle has its base on the chosen edge, 2 x len long and centred, with its tip
        // len pixels inside. Example: height 30, len 5 and the left edge put the tip at (5, 15)
        // and the base from (0, 10) to (0, 20).
        points << QPoint(len, midY) << QPoint(0, midY - len) << QPoint(0, midY + len);
        break;
    case TrianglePosition_Right:
        points << QPoint(w - len, midY) << QPoint(w, midY - len) << QPoint(w, midY + len);
        break;
    case TrianglePosition_Top:
        points << QPoint(midX, len) << QPoint(midX - len, 0) << QPoint(midX + len, 0);
        break;
    case TrianglePosition_Bottom:
        points << QPoint(midX, h - len) << QPoint(midX - len, h) << QPoint(midX + len, h);
        break;
    }
    painter->drawPolygon(points, Qt::OddEvenFill);
    painter->restore();
}
