// Handles of the engine's registry and the life of its objects.

#include <gtest/gtest.h>

#include "engine/media/core/hx.h"
#include "engine/media/core/object_registry.h"

namespace {

class tProbe : public tRegisteredObject {
 public:
  tProbe(uint64_t type, int* closes, int* deletes) : tRegisteredObject(type), m_closes(closes), m_deletes(deletes) {}
  ~tProbe() override { ++*m_deletes; }
  void OnClose() override { ++*m_closes; }

 private:
  int* m_closes;
  int* m_deletes;
};

TEST(ObjectRegistry, HandlesMasksAndClose) {
  int closes = 0, deletes = 0;
  tObjectRegistry registry;
  tProbe* camera = new tProbe(HX_OBJ_CAMERA, &closes, &deletes);
  tProbe* sound = new tProbe(HX_OBJ_PLAY_SOUND, &closes, &deletes);
  EXPECT_EQ(1u, registry.Add(camera));
  EXPECT_EQ(2u, registry.Add(sound));
  EXPECT_EQ(1u, registry.Add(camera));  // already registered
  tObjectRef ref;
  EXPECT_FALSE(registry.Find(0, &ref, 0));
  EXPECT_FALSE(registry.Find(1, &ref, HX_OBJ_PLAY_SOUND));
  EXPECT_TRUE(registry.Find(1, &ref, HX_OBJ_VIDEO_SOURCE));
  EXPECT_EQ(camera, ref.Get());
  // Enumeration by mask.
  tObjectRef walk;
  EXPECT_TRUE(registry.Next(&walk, HX_OBJ_PLAY_SOUND));
  EXPECT_EQ(sound, walk.Get());
  EXPECT_FALSE(registry.Next(&walk, HX_OBJ_PLAY_SOUND));
  EXPECT_EQ(nullptr, walk.Get());
  // Closing once; the caller's reference keeps it alive.
  EXPECT_FALSE(tRegisteredObject::Close(camera));
  EXPECT_FALSE(tRegisteredObject::Close(camera));
  EXPECT_EQ(1, closes);
  EXPECT_EQ(0, deletes);
  EXPECT_FALSE(registry.Find(1, &ref, 0));  // dropped the reference it held
  EXPECT_EQ(1, deletes);
  registry.ReleaseAll();
  EXPECT_EQ(2, closes);  // the sound, never closed, closes with its last release
  EXPECT_EQ(2, deletes);
}

TEST(ObjectRegistry, HandlesWrapAndSkipTakenOnes) {
  int closes = 0, deletes = 0;
  tObjectRegistry registry;
  tProbe* first = new tProbe(HX_OBJ_RENDER, &closes, &deletes);
  EXPECT_EQ(1u, registry.Add(first));
  registry.SetLastHandle(UINT64_MAX);
  tProbe* second = new tProbe(HX_OBJ_RENDER, &closes, &deletes);
  EXPECT_EQ(2u, registry.Add(second));  // 0 is skipped, 1 is taken
  registry.SetLastHandle(UINT64_MAX - 1);
  tProbe* third = new tProbe(HX_OBJ_RENDER, &closes, &deletes);
  EXPECT_EQ(UINT64_MAX, registry.Add(third));
  EXPECT_EQ(3u, registry.GetCount());
  // A closed object cannot be registered again.
  third->AddRef();
  tRegisteredObject::Close(third);
  EXPECT_EQ(0u, registry.Add(third));
  third->Release();
}

}  // namespace
