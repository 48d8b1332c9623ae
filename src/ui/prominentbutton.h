#pragma once

#include <QPushButton>
#include <QString>

class QPaintEvent;

// A filled button in the accent colour, the window's prominent action. Its style sheet is built
// from Style's colours. While it has keyboard focus it draws a ring in the focus colour around
// its fill, a gap apart, so that the focused button stands out from the unfocused one as the
// other controls do.
class ProminentButton : public QPushButton
{
    Q_OBJECT
public:
    static constexpr int radius = 7;                   // points, corner radius of the fill
    static constexpr int ringWidth = 2;                // points
    static constexpr int ringGap = 1;                  // points between the ring and the fill
    static constexpr int margin = ringWidth + ringGap; // room for the ring around the fill
    static constexpr int paddingTop = 3; // points between the fill's edge and its content
    static constexpr int paddingLeft = 10;
    static constexpr int paddingRight = 12;

    explicit ProminentButton(const QString &text, QWidget *parent = nullptr);

    // Whether the focus ring is drawn: the button has the focus and the window was last moved
    // through by keyboard (as the style shows focus frames).
    bool showsFocusRing() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
