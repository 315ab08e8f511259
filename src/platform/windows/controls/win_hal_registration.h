// Fills the camera control layer's two factory slots with the Windows implementations. main()
// calls it once, before the QApplication and any other thread exist.
#pragma once

namespace platform {
void register_hal_platform_creators();
}

namespace win_dshow {
void register_windows_hal();
}
