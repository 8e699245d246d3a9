/*
 * Plays an animated GIF as a control's background picture. A paint looks a picture name up as the
 * loaded GIF, then among the manager's images, then as a GIF to split, then through ordinary
 * loading, and draws the first hit. Loading a GIF starts animation 0; timer events passed to
 * OnAnimationElapse move it on, and the step callbacks invalidate the control so that the next
 * paint fetches the new frame. Nothing is loaded before the first paint, so no steps come before
 * it either.
 */
#include "kitext/gif_player.h"

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include "kitext/list_util.h"
#include "platform/kit/ui_notify.h"

namespace DuiLib {

namespace {

bool Meets(const RECT& a, const RECT& b) {
  RECT r;
  return IntersectRect(&r, &a, &b) != FALSE;
}

}  // namespace

// ---------------------------------------------------------------- animation

CAnimationGIF::CAnimationGIF(CControlUI* owner) : CUIAnimation(owner) {}

// Frees nothing more when a derived destructor has already emptied the player.
CAnimationGIF::~CAnimationGIF() { EmptyGIFHash(); }

// Animations stop before the frames go. Freeing the GIF deletes its bitmaps, so a pointer got from
// CurrentFrame must not be kept across this call.
void CAnimationGIF::EmptyGIFHash() {
  StopAllAnimations();
  m_gif.reset();
  m_sLoaded.Empty();
}

void CAnimationGIF::InitCurFrame() { SetCurrentFrame(0, 0); }
void CAnimationGIF::SetElapseTime(UINT ms) { m_elapse = ms; }
void CAnimationGIF::SetLoopValue(bool loop) { m_loop = loop; }
void CAnimationGIF::SetCurAlpah(int alpha) { m_alpha = alpha; }

int CAnimationGIF::GetFrameCount() const { return m_gif ? static_cast<int>(m_gif->frames.size()) : 0; }

// Returns -1 only when there is no GIF; otherwise the result is a valid index into its frames,
// which CurrentFrame relies on.
int CAnimationGIF::GetShownFrame() {
  if (!m_gif || m_gif->frames.empty()) return -1;
  // A finished animation is gone (-1): it shows its first frame.
  return std::clamp(GetCurrentFrame(0), 0, GetFrameCount() - 1);
}

const TImageInfo* CAnimationGIF::CurrentFrame() {
  int i = GetShownFrame();
  return i < 0 ? nullptr : &m_gif->frames[static_cast<size_t>(i)].image;
}

bool CAnimationGIF::PlayAnimation(int nAnimationID) {
  // Without an animation 0 there is nothing to resume, so a new one starts with the present
  // interval and loop setting. One that still exists, such as a paused one, is left to the base
  // class.
  if (nAnimationID == 0 && m_gif && !Find(0))
    return StartAnimation(static_cast<int>(m_elapse), GetFrameCount() - 1, 0, m_loop);
  return CUIAnimation::PlayAnimation(nAnimationID);
}

const TImageInfo* CAnimationGIF::GetAniImage(LPCTSTR name) {
  if (!m_gif || !name || m_sLoaded != name) return nullptr;
  return CurrentFrame();
}

// Returns null whenever the name does not give an animated GIF, and then leaves the loaded GIF and
// its animation untouched.
const TImageInfo* CAnimationGIF::AddAniImage(HDC, LPCTSTR name, LPCTSTR resType, DWORD mask) {
  if (!name || !*name) return nullptr;
  if (const TImageInfo* loaded = GetAniImage(name)) return loaded;
  // A numbered resource lives in a resource module, which this platform has none of.
  if (resType && *resType && std::iswdigit(name[0])) return nullptr;
  std::vector<std::uint8_t> bytes;
  if (!CResourceStore::Get().Read(name, bytes) || bytes.size() <= 5) return nullptr;
  std::unique_ptr<CGifImage> gif = SplitGif(bytes.data(), bytes.size(), mask);
  if (!gif) return nullptr;
  // One GIF at a time; the previous one goes only once this one is known to animate.
  EmptyGIFHash();
  m_gif = std::move(gif);
  m_sLoaded = name;
  // The second argument is the last frame's index, not the count: 2 for three frames. The interval
  // and loop flag are read here, so later changes wait for the next start.
  StartAnimation(static_cast<int>(m_elapse), GetFrameCount() - 1, 0, m_loop);
  return CurrentFrame();
}

bool CAnimationGIF::DrawAniImage(HDC hDC, CPaintManagerUI* manager, const RECT& rcItem, const RECT& rcPaint,
                                 const CStdString& name, const CStdString& resType, RECT dest, RECT source,
                                 RECT corner, DWORD mask, BYTE fade, bool hole, bool xTiled, bool yTiled) {
  if (!hDC || !manager || name.IsEmpty()) return false;
  LPCTSTR type = resType.IsEmpty() ? nullptr : resType.GetData();
  const TImageInfo* image = GetAniImage(name);
  // The manager is asked before AddAniImage, so a still picture it already holds is not read and
  // split again on each paint.
  if (!image) image = manager->GetImage(name);
  if (!image) image = AddAniImage(hDC, name, type, mask);
  if (!image) image = manager->GetImageEx(name, type, mask);
  if (!image) return false;
  // An all-zero source stands for the whole picture.
  if (source.left == 0 && source.top == 0 && source.right == 0 && source.bottom == 0) {
    source.right = image->nX;
    source.bottom = image->nY;
  }
  source.right = std::min(source.right, static_cast<LONG>(image->nX));
  source.bottom = std::min(source.bottom, static_cast<LONG>(image->nY));
  // A picture outside the painted area counts as drawn: returning false would make PaintBkImage
  // forget the image string.
  if (!Meets(dest, rcItem) || !Meets(dest, rcPaint)) return true;
  DrawRecord rec;
  rec.kind = DrawRecord::Image;
  rec.name = name;
  rec.rc = dest;
  rec.source = source;
  CRenderEngine::Record(rec);
  // With any alpha but 255, blending is forced on, even for an opaque frame, and the alpha
  // replaces the string's fade. It is clamped to a byte: 300 draws as 255, -5 as 0.
  const bool own = m_alpha == 255;
  CRenderEngine::DrawImage(hDC, image->hBitmap, dest, rcPaint, source, corner, own ? image->alphaChannel : true,
                           own ? fade : static_cast<BYTE>(std::clamp(m_alpha, 0, 255)), hole, xTiled, yTiled);
  return true;
}

bool CAnimationGIF::DrawImageEx(HDC hDC, CPaintManagerUI* manager, const RECT& rcItem, const RECT& rcPaint,
                                LPCTSTR image, LPCTSTR modify) {
  if (!hDC || !manager) return false;
  if (!image || !*image) return false;
  return CRenderEngine::ForEachImageInString(image, modify, rcItem, [&](const TImageDrawState& st) {
    return DrawAniImage(hDC, manager, rcItem, rcPaint, st.name, st.type, st.dest, st.source, st.corner, st.mask,
                        st.fade, st.hole, st.xtiled, st.ytiled);
  });
}

// ---------------------------------------------------------------- GIF label

namespace {
// "Elapse" takes positive milliseconds only; anything else keeps the interval.
void ApplyElapse(CAnimationGIF& gif, LPCTSTR value) {
  int ms = 0;
  if (attr::ParseInt(value, ms) && ms > 0) gif.SetElapseTime(static_cast<UINT>(ms));
}
}  // namespace

CGIFUI::CGIFUI() : CAnimationGIF(this) {}

// Stops the animation while the control is still whole. The CAnimationGIF base is destroyed before
// the CLabelUI base, and by then this class's overrides no longer apply.
CGIFUI::~CGIFUI() { EmptyGIFHash(); }

void CGIFUI::DoEvent(TEventUI& event) {
  // The timer event's wParam is the animation id. The event ends here and does not reach the
  // label.
  if (event.Type == UIEVENT_TIMER) {
    OnAnimationElapse(static_cast<int>(event.wParam));
    return;
  }
  CLabelUI::DoEvent(event);
}

void CGIFUI::OnTimer(int id) { OnAnimationElapse(id); }

void CGIFUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (listutil::NameIs(pstrName, L"Elapse")) ApplyElapse(*this, pstrValue);
  else if (listutil::NameIs(pstrName, L"loop")) SetLoopValue(attr::ParseBool(pstrValue));
  else CLabelUI::SetAttribute(pstrName, pstrValue);
}

void CGIFUI::PaintBkImage(HDC hDC) {
  if (m_sBkImage.IsEmpty()) return;
  // A string that fails to draw is emptied, so later paints return at once instead of trying the
  // load again.
  if (!DrawImageEx(hDC, m_pManager, m_rcItem, m_rcPaint, m_sBkImage, nullptr)) m_sBkImage.Empty();
}

// nTotalFrame is the last index given to StartAnimation, so listeners get 2 for three frames.
void CGIFUI::OnAnimationStep(int nTotalFrame, int nCurFrame, int) {
  if (m_pManager)
    m_pManager->SendNotify(this, L"gifstep", UINOTIFY_GIF, static_cast<WPARAM>(nTotalFrame),
                           static_cast<LPARAM>(nCurFrame));
  Invalidate();
}

void CGIFUI::OnAnimationStop(int) {
  if (m_pManager) m_pManager->SendNotify(this, L"gifstop", UINOTIFY_GIF, 0, 0);
  // The repaint brings back the first frame, which GetShownFrame reports once the animation is
  // gone.
  Invalidate();
}

// ---------------------------------------------------------------- GIF progress

CGIFUIEX::CGIFUIEX() : CAnimationGIF(this) { SetFixedHeight(12); }

CGIFUIEX::~CGIFUIEX() { EmptyGIFHash(); }

void CGIFUIEX::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_TIMER) {
    OnAnimationElapse(static_cast<int>(event.wParam));
    return;
  }
  CLabelUI::DoEvent(event);
}

void CGIFUIEX::OnTimer(int id) { OnAnimationElapse(id); }

// The three setters store what they get, so they can be called in any order; range and value are
// reconciled at paint time.
void CGIFUIEX::SetMinValue(int v) {
  m_nMin = v;
  Invalidate();
}
void CGIFUIEX::SetMaxValue(int v) {
  m_nMax = v;
  Invalidate();
}
void CGIFUIEX::SetValue(int v) {
  m_nValue = v;
  Invalidate();
}

void CGIFUIEX::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (listutil::NameIs(pstrName, L"Elapse")) ApplyElapse(*this, pstrValue);
  else if (listutil::NameIs(pstrName, L"min")) SetMinValue(attr::ToInt(pstrValue));
  else if (listutil::NameIs(pstrName, L"max")) SetMaxValue(attr::ToInt(pstrValue));
  else if (listutil::NameIs(pstrName, L"value")) SetValue(attr::ToInt(pstrValue));
  else CLabelUI::SetAttribute(pstrName, pstrValue);
}

void CGIFUIEX::PaintBkImage(HDC hDC) {
  if (m_sBkImage.IsEmpty()) return;
  // An empty or reversed range is widened to one unit, since clamp needs ordered bounds and the
  // division below a non-zero divisor. The member itself changes: 0..0 reads back as a maximum of
  // 1.
  if (m_nMax <= m_nMin) m_nMax = m_nMin + 1;
  const long long value = std::clamp(m_nValue, m_nMin, m_nMax);
  const long long width = m_rcItem.right - m_rcItem.left;
  RECT rc = m_rcItem;
  // For a width of 200, a range of 20..60 and a value of 40 this gives 200 * 20 / 40 = 100 pixels.
  // The product is formed in 64 bits so that large ranges do not overflow.
  rc.right = static_cast<LONG>(m_rcItem.left + width * (value - m_nMin) / (static_cast<long long>(m_nMax) - m_nMin));
  // At the minimum rc is empty; DrawAniImage then paints nothing but still succeeds, so the string
  // is kept.
  if (!DrawImageEx(hDC, m_pManager, rc, rc, m_sBkImage, nullptr)) m_sBkImage.Empty();
}

void CGIFUIEX::OnAnimationStep(int, int, int) { Invalidate(); }

}  // namespace DuiLib
