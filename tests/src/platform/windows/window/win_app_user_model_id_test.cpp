// The taskbar identity is set through shell32.dll, loaded and looked up at run time.
#include <gtest/gtest.h>

#include <string>

#include <combaseapi.h>
#include <shobjidl.h>

#include "platform/windows/window/win_platform_adapter.h"

TEST(app_user_model_id, reaches_the_shell_through_the_library_loaded_at_run_time) {
  platform::win_platform_adapter adapter;
  adapter.set_app_user_model_id(QStringLiteral("VelkClient.Vistorra"));
  LPWSTR id = nullptr;
  ASSERT_EQ(GetCurrentProcessExplicitAppUserModelID(&id), 0);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(id)), u"VelkClient.Vistorra");
  CoTaskMemFree(id);
  EXPECT_EQ(GetModuleHandleW(u"shell32.dll"), nullptr) << "the library is freed again";
}
