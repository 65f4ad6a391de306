/*
 * Turns the component's fields into one tween call on its own object. prepare fills a parameter
 * table and picks an action code from 1 to 26, which indexes the table of library calls. The call
 * is made at once, or held until OnClickCue raises a flag that tick reads; update codes are called
 * again on each tick until then. prepare runs at start and, for a repeating cue, at later enables,
 * with the object's pose restored at each disable.
 */
#include "game/props/motion_cue.h"

#include <vector>

#include "engine/platform/audio.h"
#include "engine/platform/log.h"

namespace game {

namespace tw = engine::tween;
namespace table = engine::tween::table;

namespace {

// nameOf indexes these lists with the enumeration's number, so their order has to follow the
// enumerators.
const std::vector<const char*> kTypeNames = {"None", "Scale",      "Move", "Rotate",
                                             "Stab", "FollowPath", "Audio"};
const std::vector<const char*> kMethodNames = {"None",   "To", "From",  "Add",
                                               "Update", "By", "Punch", "Shake"};
const std::vector<const char*> kAxisNames = {"None", "X",  "Y",   "Z",          "XY",
                                             "XZ",   "YZ", "XYZ", "Sceneobject"};
// prepare passes these strings to the tween library as the LoopType value, so they are more than
// labels.
const std::vector<const char*> kLoopNames = {"none", "loop", "pingPong"};

const std::vector<const char*>& easeNames() {
  static const std::vector<const char*> names = [] {
    std::vector<const char*> n;
    for (int i = 0; i < tw::kEaseCount; ++i) n.push_back(tw::easeName(tw::Ease(i)));
    return n;
  }();
  return names;
}

// The name of an enumeration value, or its number when content gave one outside the list.
std::string nameOf(const std::vector<const char*>& names, int32_t v) {
  return v >= 0 && v < int32_t(names.size()) ? names[size_t(v)] : std::to_string(v);
}

using Call = bool (*)(engine::SceneObject*, const tw::Params&);
// The library's call of each action code, from 1.
constexpr Call kCalls[] = {
    table::scaleTo,       table::scaleFrom,     table::scaleAdd,   table::scaleUpdate,
    table::scaleBy,       table::punchScale,    table::shakeScale, table::moveTo,
    table::moveFrom,      table::moveAdd,       table::moveUpdate, table::moveBy,
    table::punchPosition, table::shakePosition, table::rotateTo,   table::rotateFrom,
    table::rotateAdd,     table::rotateUpdate,  table::rotateBy,   table::punchRotation,
    table::shakeRotation, table::stab,          table::moveTo,     table::audioTo,
    table::audioFrom,     table::audioUpdate};
// Scale, Move and Rotate each take seven codes in the order of Method, from To to Shake; then come
// stab (22), the path move (23) and audio (24 to 26). Inserting a call in the middle would shift
// the codes written as numbers in this code.
static_assert(std::size(kCalls) == 26);

bool isUpdateCode(int32_t code) {
  // These are scaleUpdate, moveUpdate, rotateUpdate and audioUpdate, the calls that tick repeats.
  return code == 4 || code == 11 || code == 18 || code == 26;
}

}  // namespace

void MotionCue::fields(engine::FieldVisitor& v) {
  v.enumField("type", type, kTypeNames);
  v.enumField("method", method, kMethodNames);
  v.enumField("axis", axis, kAxisNames);
  v.field("x", x);
  v.field("y", y);
  v.field("z", z);
  v.field("Location", Location);
  v.enumField("easeType", easeType, easeNames());
  v.field("time", time);
  v.field("delay", delay);
  v.enumField("loopType", loopType, kLoopNames);
  v.field("Onclick", Onclick);
  v.field("repeat", repeat);
  v.field("ignoreTimeScale", ignoreTimeScale);
  v.field("clip", clip);
  v.field("pitch", pitch);
  v.field("volume", volume);
  v.field("pathName", pathName);
  v.op("OnClickCue", [this] { OnClickCue(); });
}

// Only raises the flag; the tween starts in the next tick that finds a playable code.
void MotionCue::OnClickCue() {
  engine::log::debug("enter");
  *Onclickhelp = true;
}

void MotionCue::onEnable() {
  engine::SceneObject* o = object();
  // The pose is taken before prepare can start a tween, so it is the resting pose that onDisable
  // puts back.
  pos = o->localPosition();
  scal = o->localScale();
  rot = o->localEulerAngles();
  // The first enable comes in the wake of a scene load, before every object of it is awake (a
  // TweenPath placed after this cue has not registered its path yet): that preparation waits
  // for the start, which follows all the wakes.
  if (repeat && hasStarted()) prepare();
}

void MotionCue::start() {
  prepare();
}

void MotionCue::onDisable() {
  // Without this restore, a repeating cue disabled halfway through a tween would take the halfway
  // pose as its new resting pose at the next enable.
  if (!repeat) return;
  engine::SceneObject* o = object();
  o->setLocalPosition(pos);
  o->setLocalScale(scal);
  o->setLocalEulerAngles(rot);
}

void MotionCue::tick() {
  // A click plays the stored code once, and kPlayed then blocks further plays until a prepare
  // stores a code again. An update code gets its last call here, since the branch below needs the
  // flag down.
  if (*a >= 1 && *a < kPlayed && *Onclickhelp) {
    play(*a);
    *a = kPlayed;
  } else if (!*Onclickhelp && isUpdateCode(*a)) {
    play(*a);
  }
}

void MotionCue::play(int32_t code) {
  // Codes start at 1 and the table at 0; a code outside the range, such as 0 for nothing prepared,
  // does nothing.
  if (code >= 1 && code <= 26) kCalls[code - 1](object(), *hash);
}

void MotionCue::prepare() {
  tw::Params& h = *hash;
  // Clearing first keeps keys of an earlier preparation, such as "position" or "path", from
  // leaking into this one when the fields have changed.
  h = {};
  if (method != Method::Update) {
    h.set("EaseType", nameOf(easeNames(), int32_t(easeType)));
    h.set("LoopType", nameOf(kLoopNames, int32_t(loopType)));
    engine::log::debug("update not");
  }
  h.set("time", time);
  h.set("delay", delay);
  if (ignoreTimeScale) h.set("ignoretimescale", true);
  // The number passed is the offset added to the method to form the code: Move with Punch is 7 + 6
  // = 13, punchPosition.
  switch (type) {
    case Type::Scale:
      prepareTransform(0);
      break;
    case Type::Move:
      prepareTransform(7);
      break;
    case Type::Rotate:
      prepareTransform(14);
      break;
    case Type::Stab:
      prepareStab();
      break;
    case Type::FollowPath:
      preparePath();
      break;
    case Type::Audio:
      prepareAudio();
      break;
    default:
      engine::log::debug("please choose a correct type");
      break;
  }
}

void MotionCue::prepareTransform(int32_t offset) {
  const int32_t m = int32_t(method);
  if (m < int32_t(Method::To) || m > int32_t(Method::Shake)) {
    engine::log::debug("there is no method in Type" + nameOf(kTypeNames, int32_t(type)));
    return;
  }
  engine::SceneObject* o = object();
  tw::Params& h = *hash;
  // What the fields of axes left out take: this object's own value now.
  engine::Vec3 own;
  if (type == Type::Scale) {
    own = o->localScale();
  } else if (type == Type::Move) {
    own = o->localPosition();
  } else {
    const engine::Quat q = o->localRotation();
    own = {q.x, q.y, q.z};
  }
  // Only the chosen axes enter the parameter table. With axis X and x = 2, the library gets x = 2
  // and no y or z, while the component's own y and z fields are overwritten with the object's
  // values.
  auto give = [&](bool gx, bool gy, bool gz) {
    if (gx) h.set("x", x);
    if (gy) h.set("y", y);
    if (gz) h.set("z", z);
    if (!(gx && gy && gz)) {
      if (!gx) x = own.x;
      if (!gy) y = own.y;
      if (!gz) z = own.z;
    }
  };
  switch (axis) {
    case Axis::X:
      give(true, false, false);
      break;
    case Axis::Y:
      give(false, true, false);
      break;
    case Axis::Z:
      give(false, false, true);
      break;
    case Axis::XY:
      give(true, true, false);
      break;
    case Axis::XZ:
      give(true, false, true);
      break;
    case Axis::YZ:
      give(false, true, true);
      break;
    case Axis::XYZ:
      give(true, true, true);
      break;
    case Axis::Sceneobject: {
      // Only these combinations take their target from Location; the others use the x field alone,
      // as axis X does.
      const bool fromObject = method == Method::To || method == Method::From ||
                              (type == Type::Move && method == Method::Update);
      if (!fromObject) {
        give(true, false, false);
        break;
      }
      // Returning here leaves the stored code as it was, so this preparation gives tick nothing
      // new to play.
      if (!Location) {
        engine::log::error("MotionCue on '" + o->name() +
                           "': axis Sceneobject needs a Location; no tween");
        return;
      }
      // Scale and rotation are read in Location's local space, but the position is its world
      // position.
      if (type == Type::Scale)
        h.set("scale", Location->localScale());
      else if (type == Type::Move)
        h.set("position", Location->position());
      else
        h.set("rotation", Location->localEulerAngles());
      break;
    }
    default:
      return;  // no axis: nothing to tween
  }
  // Update is left to tick, which calls it each frame, and an Onclick cue waits for its click. The
  // code is stored in either case, so a click can also replay a tween that has already started
  // here.
  if (method != Method::Update && !Onclick) play(m + offset);
  *a = m + offset;
}

void MotionCue::prepareStab() {
  tw::Params& h = *hash;
  h.set("Audioclip",
        clip.empty() ? std::shared_ptr<engine::AudioClip>() : engine::AudioClip::get(clip));
  h.set("pitch", pitch);
  h.set("volume", volume);
  // Code 22 is table::stab; method and axis play no part in this choice.
  if (!Onclick) play(22);
  *a = 22;
}

void MotionCue::preparePath() {
  // The path has to be registered by now, which is why the first preparation happens in start and
  // not in onEnable.
  const std::vector<engine::Vec3>* points = table::findPath(pathName);
  if (!points) {
    engine::log::error("MotionCue on '" + object()->name() + "': no path named '" + pathName +
                       "'; no tween");
    return;
  }
  hash->set("path", *points);
  // Code 23 is moveTo again, told apart from code 8 by the "path" key in place of coordinates.
  if (!Onclick) play(23);
  *a = 23;
}

void MotionCue::prepareAudio() {
  // `volume` and `pitch` are the stab's: an audio tween gets only the shared keys, so a cue
  // left at volume 0 never fades its source to silence.
  tw::Params& h = *hash;
  switch (method) {
    case Method::To:
      if (!Onclick) play(24);
      *a = 24;
      break;
    case Method::From:
      if (!Onclick) play(25);
      *a = 25;
      break;
    case Method::Update:
      // Update makes one audioFrom call here, and the stored code 26 then has tick call
      // audioUpdate.
      if (!Onclick) table::audioFrom(object(), h);
      *a = 26;
      break;
    default:
      // Add, By, Punch and Shake have no audio call, so they end here with no code stored.
      engine::log::debug("there is no method in Type " + nameOf(kTypeNames, int32_t(type)));
      break;
  }
}

}  // namespace game
