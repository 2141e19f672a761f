#pragma once

#include <QWidget>
#include <memory>

class CScroller;
class ControlFrame;
class Hyperlink;
class PictureArea;
class PlatformTimer;

// Shows the about window modally and returns once it has closed.
void OpenAbout();

// The about window: the credits scroll through pic_Dest, starting a second
// after the window loads; two links (web site, mail) and a close button.
class FAbout final : public QWidget {
    Q_OBJECT

public:
    explicit FAbout(QWidget* parent = nullptr);
    ~FAbout() override;

    // The scroller of the credits; null until tmr_Scroll has fired.
    CScroller* Scroller() const { return m_scroller.get(); }
    PictureArea* PicDest() const { return pic_Dest; }
    PictureArea* PicSrc() const { return pic_Src; }
    Hyperlink* Link(int index) const { return index == 0 ? hl_0 : index == 1 ? hl_1 : nullptr; }
    ControlFrame* CloseButton() const { return ctl_Close; }
    PlatformTimer* ScrollTimer() const { return tmr_Scroll.get(); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void tmr_Scroll_Timer();

    PictureArea* pic_Dest;
    PictureArea* pic_Src;
    Hyperlink* hl_0;
    Hyperlink* hl_1;
    ControlFrame* ctl_Close;
    std::unique_ptr<PlatformTimer> tmr_Scroll;
    // Shared so that a Render in progress keeps its scroller even if the
    // window goes meanwhile.
    std::shared_ptr<CScroller> m_scroller;
    bool m_closePending = false;
};
