/*
 * Keeps one record per animation id in m_arAnimations and drives it with a control timer of the
 * same id, so starting or replaying needs an owner that already has a manager. Timer ticks come in
 * through OnAnimationElapse, which runs the virtual callbacks and moves the frame on. A callback
 * may start or stop animations and so shift the vector's records; a pointer from Find is therefore
 * looked up again after each callback that is followed by more work.
 */
#include "platform/kit/ui_animation.h"

#include <algorithm>

#include "platform/kit/ui_manager.h"

namespace DuiLib {

CUIAnimation::CUIAnimation(CControlUI* pOwner) : m_pControl(pOwner) {}

// The owner must still be alive here, as its manager is asked to kill the timers.
CUIAnimation::~CUIAnimation() { StopAllAnimations(); }

CUIAnimation::AnimationData* CUIAnimation::Find(int id) {
  for (auto& a : m_arAnimations)
    if (a.id == id) return &a;
  return nullptr;
}

bool CUIAnimation::StartAnimation(int nElapse, int nTotalFrame, int nAnimationID, bool bLoop) {
  // nTotalFrame is the last index, so 0 is valid and gives one step, 3 gives four. An id in use is
  // refused, even while paused.
  if (!m_pControl || nElapse <= 0 || nTotalFrame < 0 || Find(nAnimationID)) return false;
  CPaintManagerUI* pm = m_pControl->GetManager();
  // The record is added only once the timer runs, so a failure leaves nothing behind.
  if (!pm || !pm->SetTimer(m_pControl, static_cast<UINT>(nAnimationID), static_cast<UINT>(nElapse))) return false;
  m_arAnimations.push_back(AnimationData{nElapse, nTotalFrame, 0, nAnimationID, bLoop, true, false});
  return true;
}

void CUIAnimation::StopAnimation(int nAnimationID) {
  auto it = std::find_if(m_arAnimations.begin(), m_arAnimations.end(),
                         [nAnimationID](const AnimationData& a) { return a.id == nAnimationID; });
  if (it == m_arAnimations.end()) return;
  m_arAnimations.erase(it);
  if (m_pControl && m_pControl->GetManager())
    m_pControl->GetManager()->KillTimer(m_pControl, static_cast<UINT>(nAnimationID));
}

void CUIAnimation::StopAllAnimations() {
  std::vector<AnimationData> all;
  all.swap(m_arAnimations);
  if (!m_pControl || !m_pControl->GetManager()) return;
  for (const auto& a : all) m_pControl->GetManager()->KillTimer(m_pControl, static_cast<UINT>(a.id));
}

bool CUIAnimation::IsAnimationRunning(int nAnimationID) {
  AnimationData* a = Find(nAnimationID);
  return a && !a->paused;
}

int CUIAnimation::GetCurrentFrame(int nAnimationID) {
  AnimationData* a = Find(nAnimationID);
  return a ? a->currentFrame : -1;
}

bool CUIAnimation::SetCurrentFrame(int nFrame, int nAnimationID) {
  AnimationData* a = Find(nAnimationID);
  if (!a || nFrame < 0 || nFrame > a->totalFrame) return false;
  a->currentFrame = nFrame;
  return true;
}

bool CUIAnimation::PlayAnimation(int nAnimationID) {
  AnimationData* a = Find(nAnimationID);
  if (!a || !m_pControl || !m_pControl->GetManager()) return false;
  // firstLoop stays as it is, so a replay after the first start reports bFirstLoop as false.
  a->currentFrame = 0;
  a->paused = false;
  return m_pControl->GetManager()->SetTimer(m_pControl, static_cast<UINT>(nAnimationID),
                                            static_cast<UINT>(a->elapse));
}

bool CUIAnimation::PasedAnimation(int nAnimationID) {
  AnimationData* a = Find(nAnimationID);
  if (!a) return false;
  a->paused = true;
  if (m_pControl && m_pControl->GetManager())
    m_pControl->GetManager()->KillTimer(m_pControl, static_cast<UINT>(nAnimationID));
  return true;
}

void CUIAnimation::OnAnimationElapse(int nAnimationID) {
  AnimationData* a = Find(nAnimationID);
  if (!a || a->paused) return;
  if (a->currentFrame == 0) {
    bool first = a->firstLoop;
    a->firstLoop = false;
    OnAnimationStart(nAnimationID, first);
  }
  a = Find(nAnimationID);  // the callback may have stopped it
  if (!a) return;
  int total = a->totalFrame, current = a->currentFrame;
  OnAnimationStep(total, current, nAnimationID);
  a = Find(nAnimationID);
  // A frame set by the step through SetCurrentFrame is kept, not advanced.
  if (!a || a->currentFrame != current) return;  // stopped or moved by the step
  if (current >= total) {
    if (a->loop) {
      a->currentFrame = 0;
      return;
    }
    // Removed before the callback, so OnAnimationStop can start the same id again.
    StopAnimation(nAnimationID);
    OnAnimationStop(nAnimationID);
    return;
  }
  a->currentFrame = current + 1;
}

}  // namespace DuiLib
