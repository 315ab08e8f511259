// The effects engine works on one thread and is destroyed by another once that one stopped, as
// the pipeline does at preview stop.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "core/effects/gpupixel_adapter.h"
#include "core/effects/gpupixel_engine.h"
#include "effects_support.h"

TEST(engine_thread, an_adapter_used_on_a_worker_is_destroyed_on_the_owner_thread) {
  const QString layout = effects_test::copy_program_layout("thread");
  auto adapter = std::make_unique<core::beauty::gpupixel_adapter>([&] {
    return core::beauty::gpupixel_root_s{layout, layout + "/beauty"};
  });
  bool processed = false;
  std::thread worker([&] {
    adapter->set_effect_enabled("Beauty", true);
    adapter->set_effect_enabled("Makeup", true);
    adapter->set_lipstick(1.f);
    adapter->set_effect_enabled("BackgroundBlur", true);
    auto in = effects_test::to_frame(effects_test::photo());
    core::av::video_frame_s out;
    processed = adapter->ensure_initialized(in.width, in.height) && adapter->process(in, out);
  });
  worker.join();
  ASSERT_TRUE(processed) << adapter->last_error().toStdString();
  adapter->destroy_engine();
  EXPECT_EQ(adapter->engine(), nullptr);
  EXPECT_FALSE(adapter->is_initialized());
  adapter.reset();
}
