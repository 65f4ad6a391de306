/*
 * Keeps the objects and components of a scene in buckets, by tag and by concrete class, so that a
 * search reads a bucket and not the whole tree. Entering appends to a bucket and leaving punches a
 * hole in it, and both are cheap because each member stores its own bucket and slot. Sorting into
 * depth-first order waits until order() is called on a bucket, so a caller that needs that order
 * calls it before reading the items.
 */
#include "engine/scene/search_index.h"

#include <algorithm>

#include "engine/scene/scene.h"

namespace engine::detail {

namespace {
uint32_t g_nextSlot = 0;

int depthOf(const SceneObject* o) {
  int d = 0;
  for (o = o->parent(); o; o = o->parent()) ++d;
  return d;
}

// Appends keeping order when the new member goes last, which is the usual case (objects are
// made and activated in depth-first order).
template <class Item, class Before>
void append(IndexBucket<Item>& b, Item* item, int32_t& slot, Before before) {
  if (!b.unordered) {
    size_t k = b.items.size();
    while (k > 0 && !b.items[k - 1]) --k;
    // Comparing with the last live member is enough: while the flag is false, everything before it
    // is already in order.
    if (k > 0 && !before(b.items[k - 1], item)) b.unordered = true;
  }
  slot = int32_t(b.items.size());
  b.items.push_back(item);
}

template <class Item, class SlotOf>
void drop(IndexBucket<Item>& b, int32_t& slot, SlotOf slotOf) {
  // A hole leaves the slots stored in the other members valid; erasing here would shift them all.
  b.items[size_t(slot)] = nullptr;
  ++b.holes;
  slot = -1;
  // Trailing holes go at once, so that an object made and destroyed over and over (a shot, a
  // prediction's copy) leaves nothing for the next append to walk back over.
  while (!b.items.empty() && !b.items.back()) {
    b.items.pop_back();
    --b.holes;
  }
  if (b.items.empty()) b.unordered = false;
  // Only a search compacts a bucket; one that nobody searches keeps its holes under half.
  if (b.holes > 32 && b.holes * 2 > b.items.size()) {
    // Erasing keeps the relative order, so the unordered flag stays as it is. With 33 holes, 65
    // entries are compacted (66 > 65) but 66 are not.
    std::erase(b.items, nullptr);
    b.holes = 0;
    for (size_t k = 0; k < b.items.size(); ++k) slotOf(b.items[k]) = int32_t(k);
  }
}

template <class Item, class Before, class SlotOf>
void reorder(IndexBucket<Item>& b, Before before, SlotOf slotOf) {
  if (b.holes == 0 && !b.unordered) return;
  // Holes go before the sort, since the comparison dereferences its arguments.
  std::erase(b.items, nullptr);
  b.holes = 0;
  if (b.unordered) std::stable_sort(b.items.begin(), b.items.end(), before);
  b.unordered = false;
  for (size_t k = 0; k < b.items.size(); ++k) slotOf(b.items[k]) = int32_t(k);
}
}  // namespace

uint32_t newSearchSlot() {
  return g_nextSlot++;
}

// Depth-first pre-order, ancestors first. For an object at depth 3 and one at depth 1, the deeper
// climbs two levels; meeting the other on the way settles it.
bool treeBefore(const SceneObject* a, const SceneObject* b) {
  if (a == b) return false;
  int da = depthOf(a), db = depthOf(b);
  while (da > db) {
    a = a->parent();
    --da;
    if (a == b) return false;  // b is an ancestor of a
  }
  while (db > da) {
    b = b->parent();
    --db;
    if (b == a) return true;  // a is an ancestor of b
  }
  // Both are at equal depth here, so they climb in step until they are siblings, or two roots
  // whose parents are both null.
  while (a->parent() != b->parent()) {
    a = a->parent();
    b = b->parent();
  }
  return a->orderSeq_ < b->orderSeq_;  // siblings (or roots) in the order they joined
}

bool componentBefore(const Component* a, const Component* b) {
  if (a->object() != b->object()) return treeBefore(a->object(), b->object());
  for (const auto& c : a->object()->components()) {
    if (c.get() == a) return a != b;
    if (c.get() == b) return false;
  }
  return false;
}

SceneIndex::~SceneIndex() {
  for (TypeBucket* b : typeList_)
    for (Component* c : b->items)
      if (c) {
        c->typeBucket_ = nullptr;
        c->typeSlot_ = -1;
      }
  for (auto& [tag, b] : tags_)
    for (SceneObject* o : b->items)
      if (o) {
        o->tagBucket_ = nullptr;
        o->tagSlot_ = -1;
        o->index_ = nullptr;
      }
}

void SceneIndex::enter(SceneObject* o) {
  if (o->index_) return;
  o->index_ = this;
  for (const auto& c : o->components()) enterComponent(c.get());
  enterTag(o);
}

void SceneIndex::leave(SceneObject* o) {
  if (!o->index_) return;
  for (const auto& c : o->components()) leaveComponent(c.get());
  leaveTag(o);
  o->index_ = nullptr;
}

void SceneIndex::enterComponent(Component* c) {
  if (c->typeBucket_) return;
  // Keyed by the concrete class, so all members of a bucket give the same answer to a type test.
  auto& slot = types_[std::type_index(typeid(*c))];
  if (!slot) {
    slot = std::make_unique<TypeBucket>();
    typeList_.push_back(slot.get());
  }
  c->typeBucket_ = slot.get();
  append(*slot, c, c->typeSlot_, componentBefore);
}

void SceneIndex::leaveComponent(Component* c) {
  if (!c->typeBucket_) return;
  drop(*c->typeBucket_, c->typeSlot_, [](Component* x) -> int32_t& { return x->typeSlot_; });
  c->typeBucket_ = nullptr;
}

void SceneIndex::enterTag(SceneObject* o) {
  auto it = tags_.find(std::string_view(o->tag()));
  if (it == tags_.end()) it = tags_.emplace(o->tag(), std::make_unique<TagBucket>()).first;
  o->tagBucket_ = it->second.get();
  append(*o->tagBucket_, o, o->tagSlot_, treeBefore);
}

void SceneIndex::leaveTag(SceneObject* o) {
  if (!o->tagBucket_) return;
  drop(*o->tagBucket_, o->tagSlot_, [](SceneObject* x) -> int32_t& { return x->tagSlot_; });
  o->tagBucket_ = nullptr;
}

void SceneIndex::retag(SceneObject* o, std::string_view tag) {
  // The old tag's bucket is left before the name changes. enterTag inserts without checking
  // index_, so the object must already belong to this index.
  leaveTag(o);
  o->tag_ = tag;
  enterTag(o);
}

// Tests one live member per bucket and remembers the answer for this slot, so a slot must always
// come with the same test. The result is the cache itself, and later calls can extend it.
const std::vector<TypeBucket*>& SceneIndex::bucketsOf(uint32_t slot, TypeTest is) {
  if (slot >= slots_.size()) slots_.resize(slot + 1);
  SlotCache& s = slots_[slot];
  auto sort = [&](TypeBucket* b) {
    for (Component* c : b->items)
      if (c) {
        if (is(c)) s.matching.push_back(b);
        return true;
      }
    return false;
  };
  // A bucket with no live member cannot be tested, so it waits in unknown. The predicate also
  // files matches as it runs, and returns true once the bucket is decided.
  if (!s.unknown.empty()) std::erase_if(s.unknown, sort);
  for (; s.scanned < typeList_.size(); ++s.scanned)
    if (!sort(typeList_[s.scanned])) s.unknown.push_back(typeList_[s.scanned]);
  return s.matching;
}

TagBucket* SceneIndex::tagBucket(std::string_view tag) {
  auto it = tags_.find(tag);
  return it == tags_.end() ? nullptr : it->second.get();
}

void SceneIndex::order(TypeBucket& b) {
  reorder(b, componentBefore, [](Component* c) -> int32_t& { return c->typeSlot_; });
}

void SceneIndex::order(TagBucket& b) {
  reorder(b, treeBefore, [](SceneObject* o) -> int32_t& { return o->tagSlot_; });
}

}  // namespace engine::detail
