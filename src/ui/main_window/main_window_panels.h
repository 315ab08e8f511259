// The feature panels and the tray icon the main window hosts, each from its own library.
#pragma once

#include "app_tray.h"
#include "frm_main_background.h"
#include "frm_main_beauty.h"
#include "frm_main_eye_contact.h"
#include "frm_main_gesture.h"
#include "frm_main_more_setting.h"
#include "frm_main_ptz.h"
#include "frm_main_setting.h"
#include "frm_preview_beauty.h"  // the presets panel the view model binds
