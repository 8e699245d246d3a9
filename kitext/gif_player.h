#pragma once
// Labels that play an animated GIF as their background picture.
//
// CAnimationGIF loads the GIF an image string names (from the resource
// folder or the resource ZIP), splits it into composed frames once and steps
// the shown frame on the control's timer 0 every "Elapse" milliseconds (the
// delays stored in the file are not used). A picture that is not an animated
// GIF is drawn through the kit's ordinary loading. CGIFUI ("GIF") loops or
// plays once and reports its steps; CGIFUIEX ("GIFEX") shows the animation
// cut at a value's fraction of its width, like a progress bar.
#include <memory>

#include "kitext/gif_frames.h"
#include "platform/kit/UIlib.h"

namespace DuiLib {

class UILIB_API CAnimationGIF : public CUIAnimation {
 public:
  explicit CAnimationGIF(CControlUI* owner);
  ~CAnimationGIF() override;

  // Draws an image string (and a modifier) with the kit's image-string
  // syntax; a name that is a loaded or loadable animated GIF draws its
  // current frame. False without manager or DC, or when the picture fails.
  bool DrawImageEx(HDC hDC, CPaintManagerUI* manager, const RECT& rcItem, const RECT& rcPaint, LPCTSTR image,
                   LPCTSTR modify);
  bool DrawAniImage(HDC hDC, CPaintManagerUI* manager, const RECT& rcItem, const RECT& rcPaint,
                    const CStdString& name, const CStdString& resType, RECT dest, RECT source, RECT corner,
                    DWORD mask, BYTE fade, bool hole, bool xTiled, bool yTiled);

  // Frees every loaded GIF and stops the control's animations.
  void EmptyGIFHash();
  void InitCurFrame();
  // Take effect when the next GIF is loaded.
  void SetElapseTime(UINT ms);
  UINT GetElapseTime() const { return m_elapse; }
  void SetLoopValue(bool loop);
  bool GetLoopValue() const { return m_loop; }
  // 255 draws with the picture's own alpha and the string's fade; any other value with this alpha.
  void SetCurAlpah(int alpha);

  // Plays the loaded GIF from its first frame, starting it again when it has stopped.
  bool PlayAnimation(int nAnimationID = 0) override;

  // Frame shown now (-1 when no GIF is loaded) and the number of frames.
  int GetShownFrame();
  int GetFrameCount() const;

 protected:
  const TImageInfo* AddAniImage(HDC hDC, LPCTSTR name, LPCTSTR resType, DWORD mask);
  const TImageInfo* GetAniImage(LPCTSTR name);

 private:
  const TImageInfo* CurrentFrame();

  CStdString m_sLoaded;  // name of the loaded GIF (one at a time)
  std::unique_ptr<CGifImage> m_gif;
  UINT m_elapse = 100;
  int m_alpha = 255;
  bool m_loop = true;
};

// XML tag "GIF": attributes "Elapse" and "loop"; sends "gifstep" and "gifstop".
class UILIB_API CGIFUI : public CLabelUI, public CAnimationGIF {
 public:
  CGIFUI();
  ~CGIFUI() override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintBkImage(HDC hDC) override;
  void OnAnimationStep(int nTotalFrame, int nCurFrame, int nAnimationID) override;
  void OnAnimationStop(int nAnimationID) override;
  void OnTimer(int id);
};

// XML tag "GIFEX": attributes "Elapse", "min", "max", "value".
class UILIB_API CGIFUIEX : public CLabelUI, public CAnimationGIF {
 public:
  CGIFUIEX();
  ~CGIFUIEX() override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintBkImage(HDC hDC) override;
  void OnAnimationStep(int nTotalFrame, int nCurFrame, int nAnimationID) override;
  void OnTimer(int id);

  void SetMinValue(int v);
  int GetMinValue() const { return m_nMin; }
  void SetMaxValue(int v);
  int GetMaxValue() const { return m_nMax; }
  void SetValue(int v);
  int GetValue() const { return m_nValue; }

 private:
  int m_nMin = 0;
  int m_nMax = 100;
  int m_nValue = 0;
};

}  // namespace DuiLib
