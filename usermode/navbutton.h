/*
 * Declares the tab button. Each look setting is a field with a default initializer, read by an
 * inline getter and written by a setter. Each setting is also a Q_PROPERTY, so setProperty() and
 * the meta-object system reach the same setter. The three enums are registered with Q_ENUM so the
 * meta-object system knows their values by name. Painting reads only these fields, the hover flag
 * and the push button's own text, font, size and checked state.
 */
#pragma once
// A checkable push button that paints itself as a navigation tab: a
// background in the colour of its state, its text in a padded rectangle, an
// optional icon, an accent line along one side while checked and a triangle
// marker on one edge while hovered or checked.
//
// Colours and icons follow one state everywhere: checked first, then hovered,
// then normal. Every look setting is a property; a setter repaints only when
// the value changes (the pixmap setters always repaint). Clicks, checking and
// clicked(bool) are the push button's own.

#include <QColor>
#include <QPixmap>
#include <QPushButton>
#include <QSize>

class NavButton : public QPushButton
{
    Q_OBJECT
public:
    // The values of the Qt alignment flags, so a value goes to the text
    // painter unchanged.
    enum TextAlign {
        TextAlign_Left = 0x0001,
        TextAlign_Right = 0x0002,
        TextAlign_Top = 0x0020,
        TextAlign_Bottom = 0x0040,
        TextAlign_Center = 0x0004
    };
    Q_ENUM(TextAlign)

    enum TrianglePosition {
        TrianglePosition_Left = 0,
        TrianglePosition_Right = 1,
        TrianglePosition_Top = 2,
        TrianglePosition_Bottom = 3
    };
    Q_ENUM(TrianglePosition)

    enum LinePosition {
        LinePosition_Left = 0,
        LinePosition_Right = 1,
        LinePosition_Top = 2,
        LinePosition_Bottom = 3
    };
    Q_ENUM(LinePosition)

    Q_PROPERTY(int paddingLeft READ paddingLeft WRITE setPaddingLeft)
    Q_PROPERTY(int paddingRight READ paddingRight WRITE setPaddingRight)
    Q_PROPERTY(int paddingTop READ paddingTop WRITE setPaddingTop)
    Q_PROPERTY(int paddingBottom READ paddingBottom WRITE setPaddingBottom)
    Q_PROPERTY(TextAlign textAlign READ textAlign WRITE setTextAlign)

    Q_PROPERTY(bool showTriangle READ showTriangle WRITE setShowTriangle)
    Q_PROPERTY(int triangleLen READ triangleLen WRITE setTriangleLen)
    Q_PROPERTY(TrianglePosition trianglePosition READ trianglePosition WRITE setTrianglePosition)
    Q_PROPERTY(QColor triangleColor READ triangleColor WRITE setTriangleColor)

    Q_PROPERTY(bool showIcon READ showIcon WRITE setShowIcon)
    Q_PROPERTY(int iconSpace READ iconSpace WRITE setIconSpace)
    Q_PROPERTY(QSize iconSize READ iconSize WRITE setIconSize)
    Q_PROPERTY(QPixmap iconNormal READ iconNormal WRITE setIconNormal)
    Q_PROPERTY(QPixmap iconHover READ iconHover WRITE setIconHover)
    Q_PROPERTY(QPixmap iconCheck READ iconCheck WRITE setIconCheck)

    Q_PROPERTY(bool showLine READ showLine WRITE setShowLine)
    Q_PROPERTY(int lineSpace READ lineSpace WRITE setLineSpace)
    Q_PROPERTY(int lineWidth READ lineWidth WRITE setLineWidth)
    Q_PROPERTY(LinePosition linePosition READ linePosition WRITE setLinePosition)
    Q_PROPERTY(QColor lineColor READ lineColor WRITE setLineColor)

    Q_PROPERTY(QColor normalBgColor READ normalBgColor WRITE setNormalBgColor)
    Q_PROPERTY(QColor hoverBgColor READ hoverBgColor WRITE setHoverBgColor)
    Q_PROPERTY(QColor checkBgColor READ checkBgColor WRITE setCheckBgColor)
    Q_PROPERTY(QColor normalTextColor READ normalTextColor WRITE setNormalTextColor)
    Q_PROPERTY(QColor hoverTextColor READ hoverTextColor WRITE setHoverTextColor)
    Q_PROPERTY(QColor checkTextColor READ checkTextColor WRITE setCheckTextColor)

public:
    // Checkable, with the text "导航按钮" and the default look.
    explicit NavButton(QWidget *parent = nullptr);
    ~NavButton() override;

    int paddingLeft() const { return m_paddingLeft; }
    int paddingRight() const { return m_paddingRight; }
    int paddingTop() const { return m_paddingTop; }
    int paddingBottom() const { return m_paddingBottom; }
    TextAlign textAlign() const { return m_textAlign; }

    bool showTriangle() const { return m_showTriangle; }
    int triangleLen() const { return m_triangleLen; }
    TrianglePosition trianglePosition() const { return m_trianglePosition; }
    QColor triangleColor() const { return m_triangleColor; }

    bool showIcon() const { return m_showIcon; }
    int iconSpace() const { return m_iconSpace; }
    QSize iconSize() const { return m_iconSize; }
    QPixmap iconNormal() const { return m_iconNormal; }
    QPixmap iconHover() const { return m_iconHover; }
    QPixmap iconCheck() const { return m_iconCheck; }

    bool showLine() const { return m_showLine; }
    int lineSpace() const { return m_lineSpace; }
    int lineWidth() const { return m_lineWidth; }
    LinePosition linePosition() const { return m_linePosition; }
    QColor lineColor() const { return m_lineColor; }

    QColor normalBgColor() const { return m_normalBgColor; }
    QColor hoverBgColor() const { return m_hoverBgColor; }
    QColor checkBgColor() const { return m_checkBgColor; }
    QColor normalTextColor() const { return m_normalTextColor; }
    QColor hoverTextColor() const { return m_hoverTextColor; }
    QColor checkTextColor() const { return m_checkTextColor; }

    // Whether the mouse is over the button (between an enter and a leave event).
    bool isHovered() const { return m_hover; }

    // Preferred size 100 x 30 and minimum 20 x 10, fixed whatever the text, font or icon.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The paddings shape only the text rectangle; the icon ignores them.
    void setPaddingLeft(int paddingLeft);
    void setPaddingRight(int paddingRight);
    void setPaddingTop(int paddingTop);
    void setPaddingBottom(int paddingBottom);
    void setTextAlign(NavButton::TextAlign textAlign);

    void setShowTriangle(bool showTriangle);
    // The triangle's depth in pixels and also half its base, so a length of 5 gives a base of 10.
    void setTriangleLen(int triangleLen);
    void setTrianglePosition(NavButton::TrianglePosition trianglePosition);
    void setTriangleColor(const QColor &triangleColor);

    void setShowIcon(bool showIcon);
    // The icon's distance from the left edge; the icon stays on the left for every text alignment.
    void setIconSpace(int iconSpace);
    // The box the state's pixmap is scaled into, keeping its aspect ratio.
    void setIconSize(const QSize &iconSize);
    // One pixmap per state; a null one means no icon in that state.
    void setIconNormal(const QPixmap &iconNormal);
    void setIconHover(const QPixmap &iconHover);
    void setIconCheck(const QPixmap &iconCheck);

    void setShowLine(bool showLine);
    // Insets the background by this many pixels on the line's side, even while the line is hidden
    // or the button unchecked.
    void setLineSpace(int lineSpace);
    // Pen width of the accent line, which is drawn only while the button is checked.
    void setLineWidth(int lineWidth);
    void setLinePosition(NavButton::LinePosition linePosition);
    void setLineColor(const QColor &lineColor);

    // Background and text colours per state; the checked colour wins over the hover colour, and
    // the hover colour over the normal one.
    void setNormalBgColor(const QColor &normalBgColor);
    void setHoverBgColor(const QColor &hoverBgColor);
    void setCheckBgColor(const QColor &checkBgColor);
    void setNormalTextColor(const QColor &normalTextColor);
    void setHoverTextColor(const QColor &hoverTextColor);
    void setCheckTextColor(const QColor &checkTextColor);

protected:
    // These events set the hover flag and repaint; paintEvent draws background, text, icon, line
    // and triangle in that order.
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Each helper that draws saves the painter state first and restores it at the end, so a pen or
    // brush set by one never reaches the next.
    void paintBackground(QPainter *painter);
    void paintText(QPainter *painter);
    void paintIcon(QPainter *painter);
    void paintLine(QPainter *painter);
    void paintTriangle(QPainter *painter);

    // Stores value and repaints when it differs from the stored one.
    template <typename T>
    void assign(T &member, const T &value);

    // Defaults: text inset 20 pixels on the left and 5 on the other sides, left aligned.
    int m_paddingLeft = 20;
    int m_paddingRight = 5;
    int m_paddingTop = 5;
    int m_paddingBottom = 5;
    TextAlign m_textAlign = TextAlign_Left;

    // Defaults: no triangle; when enabled, a white one 5 pixels deep on the right edge.
    bool m_showTriangle = false;
    int m_triangleLen = 5;
    TrianglePosition m_trianglePosition = TrianglePosition_Right;
    QColor m_triangleColor{255, 255, 255};

    // Defaults: icons off, with a 16 x 16 box 10 pixels from the left and no pixmaps.
    bool m_showIcon = false;
    int m_iconSpace = 10;
    QSize m_iconSize{16, 16};
    QPixmap m_iconNormal;
    QPixmap m_iconHover;
    QPixmap m_iconCheck;

    // The line is on by default, but paintLine draws it only while checked: 5 pixels wide on the
    // left, with no background inset.
    bool m_showLine = true;
    int m_lineSpace = 0;
    int m_lineWidth = 5;
    LinePosition m_linePosition = LinePosition_Left;
    QColor m_lineColor{0, 187, 158};

    // Default grey scheme: a light background that darkens from hover to checked; text grey when
    // normal and white otherwise.
    QColor m_normalBgColor{230, 230, 230};
    QColor m_hoverBgColor{130, 130, 130};
    QColor m_checkBgColor{80, 80, 80};
    QColor m_normalTextColor{100, 100, 100};
    QColor m_hoverTextColor{255, 255, 255};
    QColor m_checkTextColor{255, 255, 255};

    // Set only by enterEvent and leaveEvent; starts false.
    bool m_hover = false;
};
