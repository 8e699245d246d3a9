#pragma once
// A driver that walks a program's kit windows from a file of steps, for the
// main job and the install tests: it finds windows by class or title,
// clicks or types into named controls, waits, and saves PNGs. It runs on the
// user-interface thread, one step per tick of a thread timer, and only when
// a steps file is named in $LUMORA_MAINJOB_STEPS; its results go to
// $LUMORA_MAINJOB_LOG (one line per step, then "done" or "failed: <step>").
//
// Steps, one per line ("#" starts a comment; a window is "class=<name>" or
// "title=<text>"):
//   wait <window> [ms]             until the window exists (default 60000 ms)
//   gone <window> [ms]             until it is gone
//   click <window> <control> [ms]  a left click in the middle of the control,
//                                  once it is visible and enabled (default
//                                  wait 60000 ms)
//   rclick <window> <control> [ms] the same with the right button
//   dclick <window> <control> [ms] a double click, both clicks at once
//   until <window> <control> usable|unusable [ms]
//                                  until the control is visible and enabled,
//                                  or is not (default 60000 ms)
//   type <window> <control> <text> the control's text
//   text <window> <control> <text> until the control shows the text (60 s)
//   key <window> enter|escape      the key, as the window's hot key
//   shot <window> <file.png>       the window saved under $LUMORA_MAINJOB_SCREENS
//   tray left|right|double         a click on the notification icon
//   close <window>                 WM_CLOSE to it
//   pause <ms>                     lets time pass

#include <string>
#include <vector>

#include "platform/kit/kit_api.h"

struct UILIB_API KitDriverStep {
  std::wstring verb;
  std::vector<std::wstring> args;
  int line = 0;
};

// Parses the steps; unknown verbs and missing arguments are errors (false,
// with the line in *error).
UILIB_API bool ParseKitDriverSteps(const std::string& text, std::vector<KitDriverStep>* steps, std::string* error);

// Starts the driver when $LUMORA_MAINJOB_STEPS names a file (true then);
// Stop ends it.
UILIB_API bool StartKitDriverFromEnvironment();
UILIB_API void StopKitDriver();
// Starts a driver over given steps (tests); results go to `log` when not empty.
UILIB_API void StartKitDriver(std::vector<KitDriverStep> steps, const std::string& screens, const std::string& log);
// Whether the driver has finished, and whether every step passed.
UILIB_API bool KitDriverFinished(bool* passed);
