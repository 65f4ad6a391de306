// Class-level vibration requests on the engine's haptics.
#pragma once

namespace game {

class HapticTouch {
 public:
  static void RigidVibration();  // medium impact: a unit is picked up
  static void WinVibration();    // success: a release puts the unit on a tile or merges it
  static void FailVibration();   // failure: a release sends the unit back
  static void LightVibration();  // light impact
  static void SimpleVibrate();   // the plain default vibration
};

}  // namespace game
