#pragma once
// Frame animations of one control on its per-control timers.
//
// StartAnimation(period, last frame index, id, loop): every timer tick of
// that id (the control's DoEvent hands UIEVENT_TIMER to OnAnimationElapse)
// runs OnAnimationStart at frame 0, then OnAnimationStep(last, current, id),
// then moves to the next frame; after the last frame a looping animation
// starts again at 0 and any other ends: its timer is killed, it is
// forgotten, and OnAnimationStop runs. StopAnimation ends it without
// OnAnimationStop. PasedAnimation pauses (timer off, frame kept);
// PlayAnimation plays again from frame 0. The ticks come from the window's
// timers, so tests drive them with the manual tick clock.
#include <vector>

#include "platform/kit/ui_control.h"

namespace DuiLib {

class UILIB_API IUIAnimation {
 public:
  virtual ~IUIAnimation() = default;
  virtual bool StartAnimation(int nElapse, int nTotalFrame, int nAnimationID = 0, bool bLoop = false) = 0;
  virtual void StopAnimation(int nAnimationID = 0) = 0;
  virtual bool IsAnimationRunning(int nAnimationID) = 0;
  virtual int GetCurrentFrame(int nAnimationID = 0) = 0;
  virtual bool SetCurrentFrame(int nFrame, int nAnimationID = 0) = 0;
  virtual bool PlayAnimation(int nAnimationID = 0) = 0;
  virtual bool PasedAnimation(int nAnimationID = 0) = 0;
  virtual void OnAnimationStep(int nTotalFrame, int nCurFrame, int nAnimationID) = 0;
  virtual void OnAnimationStart(int nAnimationID, bool bFirstLoop) = 0;
  virtual void OnAnimationStop(int nAnimationID) = 0;
  virtual void OnAnimationElapse(int nAnimationID) = 0;
};

class UILIB_API CUIAnimation : public IUIAnimation {
 public:
  explicit CUIAnimation(CControlUI* pOwner);
  ~CUIAnimation() override;

  bool StartAnimation(int nElapse, int nTotalFrame, int nAnimationID = 0, bool bLoop = false) override;
  void StopAnimation(int nAnimationID = 0) override;
  bool IsAnimationRunning(int nAnimationID) override;
  int GetCurrentFrame(int nAnimationID = 0) override;
  bool SetCurrentFrame(int nFrame, int nAnimationID = 0) override;
  bool PlayAnimation(int nAnimationID = 0) override;
  bool PasedAnimation(int nAnimationID = 0) override;

  void OnAnimationStep(int, int, int) override {}
  void OnAnimationStart(int, bool) override {}
  void OnAnimationStop(int) override {}
  void OnAnimationElapse(int nAnimationID) override;

  // Stops every animation of the control (no stop callbacks).
  void StopAllAnimations();

 protected:
  struct AnimationData {
    int elapse;
    int totalFrame;
    int currentFrame;
    int id;
    bool loop;
    bool firstLoop;
    bool paused;
  };
  AnimationData* Find(int id);

  CControlUI* m_pControl;
  std::vector<AnimationData> m_arAnimations;
};

}  // namespace DuiLib
