// The feature panels and the tray icon the main window hosts. Each comes from its own library;
// the build defines VISTORRA_HAS_<NAME> for every one of them that it links, and the window
// leaves out what is not there.
#pragma once

#ifdef VISTORRA_HAS_PTZ_PANEL
#include VISTORRA_PTZ_PANEL_HEADER
#endif
#ifdef VISTORRA_HAS_SETTING_PANEL
#include VISTORRA_SETTING_PANEL_HEADER
#endif
#ifdef VISTORRA_HAS_GESTURE_PANEL
#include VISTORRA_GESTURE_PANEL_HEADER
#endif
#ifdef VISTORRA_HAS_BEAUTY_PANEL
#include VISTORRA_BEAUTY_PANEL_HEADER
#include "frm_preview_beauty.h"  // the presets panel the view model binds
#endif
#ifdef VISTORRA_HAS_BACKGROUND_PANEL
#include VISTORRA_BACKGROUND_PANEL_HEADER
#endif
#ifdef VISTORRA_HAS_EYE_CONTACT_PANEL
#include VISTORRA_EYE_CONTACT_PANEL_HEADER
#endif
#ifdef VISTORRA_HAS_MORE_SETTING_PANEL
#include VISTORRA_MORE_SETTING_PANEL_HEADER
#endif
#ifdef VISTORRA_HAS_APP_TRAY
#include VISTORRA_APP_TRAY_HEADER
#endif
